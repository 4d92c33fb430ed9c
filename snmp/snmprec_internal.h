// The record's internals shared by the codec's source files; not for users
// of the record.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "snmp/snmp_keys.h"
#include "snmp/snmprec.h"

// The keys of the record's last security settings with their prepared
// contexts. Each slot remembers the inputs it was derived from and is used
// only while they equal the record's current fields.
struct TSNMPRec::Security {
  // Authentication: HMAC under LocalizeKey(Password).
  bool authValid = false;
  SnmpHash authHash = SnmpHash::MD5;
  std::string authPassword;
  std::string authEngineID;
  PreparedHmac hmac;

  // Privacy: PrivKey, the cipher key and pre-IV of PrivMode.
  bool privValid = false;
  SnmpHash privHash = SnmpHash::MD5;
  TV3Priv privMode = TV3Priv::PrivDES;
  std::string privPassword;
  std::string privEngineID;
  std::string privKey;
  SnmpCipher cipher = SnmpCipher::DesCbc;
  std::string cipherKey;
  std::string preIV;  // empty for AES
  PreparedCipher encryptor;
  PreparedCipher decryptor;

  // The message being decoded with its scoped PDU decrypted in place.
  std::string plainMessage;

  ~Security();
};

struct TSNMPRecAccess {
  static TSNMPRec::Security &SecurityOf(const TSNMPRec &rec);

  // The HMAC prepared under the key of rec's Password, AuthEngineID and
  // AuthMode; nullptr when no key can be derived (empty password, unknown
  // mode) or OpenSSL fails.
  static PreparedHmac *Hmac(const TSNMPRec &rec);

  // Derives (or finds still valid) the privacy keys of rec's PrivPassword,
  // PrivMode, AuthMode and AuthEngineID and sets rec.PrivKey. False when the
  // privacy password is empty.
  static bool PreparePrivacy(TSNMPRec &rec);

  // DecryptScopedPDU's work for an AuthPriv record into out, which
  // receives ciphertext.size() bytes. False as DecryptScopedPDU fails.
  static bool Decrypt(TSNMPRec &rec, std::string_view ciphertext, char *out);

  // Reset without drawing a salt.
  static void ClearFields(TSNMPRec &rec) { rec.ClearFields(); }

  // A binding slot to fill: the one after the live bindings, created when
  // there is none. Commit makes it live.
  static TSNMPMib &NextBindingSlot(TSNMPRec &rec) {
    const size_t next = static_cast<size_t>(rec.LiveBindings);
    if (next == rec.Bindings.size()) rec.Bindings.push_back(std::make_unique<TSNMPMib>());
    return *rec.Bindings[next];
  }
  static void CommitBindingSlot(TSNMPRec &rec) { ++rec.LiveBindings; }
};
