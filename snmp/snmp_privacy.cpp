// SNMPv3 key localisation (RFC 3414) and privacy: DES-CBC (RFC 3414 8),
// triple-DES EDE in CBC mode with the key extension K1 + LocalizeKey(K1),
// and AES-128 in CFB128 mode (RFC 3826). Localized keys come from the
// process-wide cache of snmp_keys, and the record keeps its last keys with
// their prepared cipher contexts (TSNMPRec::Security).
#include <openssl/crypto.h>

#include <cstring>

#include "snmp/berutil.h"
#include "snmp/snmp_crypto.h"
#include "snmp/snmp_keys.h"
#include "snmp/snmprec.h"
#include "snmp/snmprec_internal.h"

namespace {

// The first n bytes of k, zero-filled when k is shorter.
std::string Cut(std::string_view k, size_t n) {
  std::string out(k.substr(0, n < k.size() ? n : k.size()));
  out.resize(n, '\0');
  return out;
}

void PutBE32(char *out, uint32_t v) {
  out[0] = static_cast<char>(v >> 24);
  out[1] = static_cast<char>(v >> 16);
  out[2] = static_cast<char>(v >> 8);
  out[3] = static_cast<char>(v);
}

std::string BE32(uint32_t v) {
  std::string out(4, '\0');
  PutBE32(out.data(), v);
  return out;
}

void WipeText(std::string &s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

bool ValidAuthMode(TV3Auth mode) { return mode == TV3Auth::AuthMD5 || mode == TV3Auth::AuthSHA1; }

// LocalizeKey for an explicit engine ID and hash.
bool KeyFor(TV3Auth mode, std::string_view password, std::string_view engineID, std::string &key) {
  if (!ValidAuthMode(mode)) {
    key.clear();
    return false;
  }
  return CachedLocalizedKey(HashOf(mode), password, engineID, key);
}

// The IV of a DES or triple-DES message: pre-IV XOR the salt's first 8
// bytes (zero-filled when shorter).
void DesIV(std::string_view preIV, std::string_view salt, char iv[8]) {
  for (size_t i = 0; i < 8; ++i) {
    const char s = i < salt.size() ? salt[i] : '\0';
    iv[i] = static_cast<char>(preIV[i] ^ s);
  }
}

}  // namespace

TSNMPRec::Security::~Security() {
  WipeText(authPassword);
  WipeText(privPassword);
  WipeText(privKey);
  WipeText(cipherKey);
  WipeText(preIV);
  WipeText(plainMessage);
}

TSNMPRec::Security &TSNMPRecAccess::SecurityOf(const TSNMPRec &rec) {
  if (!rec.Sec) rec.Sec = std::make_unique<TSNMPRec::Security>();
  return *rec.Sec;
}

PreparedHmac *TSNMPRecAccess::Hmac(const TSNMPRec &rec) {
  TSNMPRec::Security &sec = SecurityOf(rec);
  if (!ValidAuthMode(rec.AuthMode)) return nullptr;
  const SnmpHash hash = HashOf(rec.AuthMode);
  if (sec.authValid && sec.authHash == hash && sec.authPassword == rec.Password &&
      sec.authEngineID == rec.AuthEngineID)
    return &sec.hmac;
  sec.authValid = false;
  std::string key;
  if (!KeyFor(rec.AuthMode, rec.Password, rec.AuthEngineID, key)) return nullptr;
  const bool ok = sec.hmac.IsPreparedFor(hash, key) || sec.hmac.Prepare(hash, key);
  WipeText(key);
  if (!ok) return nullptr;
  sec.authHash = hash;
  sec.authPassword = rec.Password;
  sec.authEngineID = rec.AuthEngineID;
  sec.authValid = true;
  return &sec.hmac;
}

bool TSNMPRecAccess::PreparePrivacy(TSNMPRec &rec) {
  TSNMPRec::Security &sec = SecurityOf(rec);
  const SnmpHash hash = HashOf(rec.AuthMode);
  if (!(sec.privValid && ValidAuthMode(rec.AuthMode) && sec.privHash == hash &&
        sec.privMode == rec.PrivMode && sec.privPassword == rec.PrivPassword &&
        sec.privEngineID == rec.AuthEngineID)) {
    sec.privValid = false;
    std::string k1;
    if (!KeyFor(rec.AuthMode, rec.PrivPassword, rec.AuthEngineID, k1)) return false;
    switch (rec.PrivMode) {
      case TV3Priv::Priv3DES: {
        // The localized key is too short for three DES keys and an IV; it is
        // extended by localizing it again, with itself as the password.
        std::string k2;
        KeyFor(rec.AuthMode, k1, rec.AuthEngineID, k2);
        sec.privKey = k1 + k2;
        WipeText(k2);
        sec.cipher = SnmpCipher::TripleDesCbc;
        sec.cipherKey = Cut(sec.privKey, 24);
        sec.preIV = Cut(sec.privKey, 32).substr(24, 8);
        break;
      }
      case TV3Priv::PrivAES:
        sec.privKey = k1;
        sec.cipher = SnmpCipher::Aes128Cfb128;
        sec.cipherKey = Cut(sec.privKey, 16);
        sec.preIV.clear();
        break;
      case TV3Priv::PrivDES:
      default:
        sec.privKey = k1;
        sec.cipher = SnmpCipher::DesCbc;
        sec.cipherKey = Cut(sec.privKey, 8);
        sec.preIV = Cut(sec.privKey, 16).substr(8, 8);
        break;
    }
    WipeText(k1);
    sec.privHash = hash;
    sec.privMode = rec.PrivMode;
    sec.privPassword = rec.PrivPassword;
    sec.privEngineID = rec.AuthEngineID;
    sec.privValid = true;
  }
  rec.PrivKey = sec.privKey;
  return true;
}

bool TSNMPRecAccess::Decrypt(TSNMPRec &rec, std::string_view ciphertext, char *out) {
  if (!PreparePrivacy(rec)) return false;
  TSNMPRec::Security &sec = SecurityOf(rec);
  PreparedCipher &cipher = sec.decryptor;
  if (!cipher.IsPreparedFor(sec.cipher, false, sec.cipherKey) &&
      !cipher.Prepare(sec.cipher, false, sec.cipherKey))
    return false;

  if (sec.cipher == SnmpCipher::Aes128Cfb128) {
    char iv[16] = {};
    PutBE32(iv, static_cast<uint32_t>(rec.AuthEngineBoots));
    PutBE32(iv + 4, static_cast<uint32_t>(rec.AuthEngineTime));
    std::memcpy(iv + 8, rec.PrivacySalt.data(), rec.PrivacySalt.size() < 8 ? rec.PrivacySalt.size() : 8);
    return cipher.Run(std::string_view(iv, 16), ciphertext, out);
  }

  char iv[8];
  DesIV(sec.preIV, rec.PrivacySalt, iv);
  const size_t whole = ciphertext.size() / 8 * 8;
  if (!cipher.Run(std::string_view(iv, 8), ciphertext.substr(0, whole), out)) return false;
  if (whole < ciphertext.size()) {
    // A ciphertext that is not whole blocks is not rejected: its tail is
    // XORed with the encryption of the last whole ciphertext block (or of
    // the IV). CBC-encrypting a zero block with that block as IV gives
    // exactly that encryption.
    const std::string previous =
        whole > 0 ? std::string(ciphertext.substr(whole - 8, 8)) : std::string(iv, 8);
    const std::optional<std::string> stream =
        CipherRun(sec.cipher, true, sec.cipherKey, previous, std::string(8, '\0'));
    if (!stream) return false;
    for (size_t i = whole; i < ciphertext.size(); ++i)
      out[i] = static_cast<char>(ciphertext[i] ^ (*stream)[i - whole]);
  }
  return true;
}

std::string TSNMPRec::LocalizeKey(const std::string &password) const {
  std::string key;
  KeyFor(AuthMode, password, AuthEngineID, key);
  return key;
}

std::optional<std::string> TSNMPRec::EncryptScopedPDU(const std::string &ScopedPDU, int32_t EngineTime) {
  PrivKey.clear();
  if (Flags != TV3Flags::AuthPriv) return ScopedPDU;
  if (!TSNMPRecAccess::PreparePrivacy(*this)) return std::nullopt;
  Security &sec = TSNMPRecAccess::SecurityOf(*this);
  const bool aes = sec.cipher == SnmpCipher::Aes128Cfb128;
  PrivacySalt = BE32(aes ? 0 : static_cast<uint32_t>(AuthEngineBoots)) + BE32(SaltCounter);
  ++SaltCounter;

  std::string iv;
  std::string plain = ScopedPDU;
  if (aes) {
    iv = BE32(static_cast<uint32_t>(AuthEngineBoots)) + BE32(static_cast<uint32_t>(EngineTime)) + PrivacySalt;
  } else {
    iv.resize(8);
    DesIV(sec.preIV, PrivacySalt, iv.data());
    plain.resize((plain.size() + 7) / 8 * 8, '\0');
  }
  // Salt and counter have advanced even when the cipher then fails.
  PreparedCipher &cipher = sec.encryptor;
  if (!cipher.IsPreparedFor(sec.cipher, true, sec.cipherKey) &&
      !cipher.Prepare(sec.cipher, true, sec.cipherKey))
    return std::nullopt;
  std::string cipherText(plain.size(), '\0');
  if (!cipher.Run(iv, plain, cipherText.data())) return std::nullopt;
  return BerTLV(cipherText, BER_OCTSTR);
}

std::optional<std::string> TSNMPRec::DecryptScopedPDU(const std::string &Ciphertext) {
  PrivKey.clear();
  if (Flags != TV3Flags::AuthPriv) return Ciphertext;
  std::string plain(Ciphertext.size(), '\0');
  if (!TSNMPRecAccess::Decrypt(*this, Ciphertext, plain.data())) return std::nullopt;
  return plain;
}
