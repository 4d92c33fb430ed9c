// One SNMP message in decoded form (TSNMPRec) with its variable bindings
// (TSNMPMib), and the coding of SNMP v1, v2c and v3 messages with the
// user-based security model: HMAC-MD5-96/HMAC-SHA-96 authentication and
// DES, triple-DES and AES-128 privacy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// SNMPv3 security level.
enum class TV3Flags : uint8_t { NoAuthNoPriv = 0, AuthNoPriv = 1, AuthPriv = 2 };
// Authentication protocol (also the hash of every key derivation).
enum class TV3Auth : uint8_t { AuthMD5 = 0, AuthSHA1 = 1 };
// Privacy protocol.
enum class TV3Priv : uint8_t { PrivDES = 0, Priv3DES = 1, PrivAES = 2 };

// One variable binding.
struct TSNMPMib {
  std::string OID;        // dotted object identifier
  std::string Value;      // the value as text (see ReadBerItem), may hold NUL bytes
  int32_t ValueType = 0;  // the value's ASN.1 tag
};

class TSNMPRec {
 public:
  // A reset record with the standing defaults: ID 1, MaxSize 1472, AuthMD5,
  // PrivDES, empty passwords.
  TSNMPRec();
  ~TSNMPRec();
  TSNMPRec(const TSNMPRec &) = delete;
  TSNMPRec &operator=(const TSNMPRec &) = delete;

  int32_t Version = 0;      // as carried in the message: 0 v1, 1 v2c, 3 v3
  int32_t PDUType = 0;      // the PDU's tag
  int32_t ID = 1;           // request-id; also the v3 msgID sent. Survives Reset.
  int32_t MsgID = 0;        // msgID of the last decoded v3 message; 0 otherwise
  int32_t ErrorStatus = 0;  // also non-repeaters of a GetBulk
  int32_t ErrorIndex = 0;   // also max-repetitions of a GetBulk
  std::string Community;    // v1 and v2c
  int32_t MaxSize = 1472;   // v3 msgMaxSize. Survives Reset.
  TV3Flags Flags = TV3Flags::NoAuthNoPriv;
  bool FlagReportable = false;
  std::string ContextEngineID;
  std::string ContextName;
  TV3Auth AuthMode = TV3Auth::AuthMD5;  // survives Reset
  std::string AuthEngineID;
  int32_t AuthEngineBoots = 0;
  int32_t AuthEngineTime = 0;  // seconds
  // SnmpTickMs() at which AuthEngineTime was learnt; 0 = none.
  uint64_t AuthEngineTimeStamp = 0;
  std::string UserName;
  std::string Password;                 // authentication password; survives Reset
  std::string AuthKey;                  // the MAC sent (after encoding) or received (after decoding)
  TV3Priv PrivMode = TV3Priv::PrivDES;  // survives Reset
  std::string PrivPassword;             // survives Reset
  std::string PrivKey;                  // set by the last encryption or decryption
  std::string PrivacySalt;              // msgPrivacyParameters, 8 bytes with privacy
  uint32_t SaltCounter = 0;             // next salt; random after every Reset, wraps at 32 bits
  std::string OldTrapEnterprise;        // v1 trap enterprise, dotted OID
  std::string OldTrapHost;              // v1 trap agent-addr, dotted IPv4
  int32_t OldTrapGen = 0;
  int32_t OldTrapSpec = 0;
  uint32_t OldTrapTimeTicks = 0;  // TimeTicks are unsigned 32-bit

  // A GetBulk carries these in the places of error-status and error-index.
  int32_t &NonRepeaters() { return ErrorStatus; }
  int32_t &MaxRepetitions() { return ErrorIndex; }

  // Empties the message fields and draws a new SaltCounter. Keeps ID,
  // MaxSize, AuthMode, Password, PrivMode and PrivPassword.
  void Reset();

  void AddBinding(const std::string &OID, const std::string &Value, int32_t ValueType);
  // Does nothing when Index is out of range.
  void DeleteBinding(int32_t Index);
  int32_t BindingCount() const;
  // The binding at that 0-based index, owned by the record; nullptr when
  // out of range. Stays valid until it is deleted or the record is reset.
  const TSNMPMib *BindingAt(int32_t Index) const;
  // Value of the first binding whose OID is byte for byte OID; empty when none.
  std::string FindBindingValue(const std::string &OID) const;

  // The complete message of the fields and bindings; increments ID.
  // Returns an empty string, with ID unchanged, when a v3 key cannot be
  // derived (empty Password with authentication, empty PrivPassword with
  // privacy) or the cipher fails.
  std::string EncodeMessage();
  // EncodeMessage with NowMs (on SnmpTickMs's clock) as the time to which a
  // v3 header's engine time is advanced from AuthEngineTimeStamp.
  std::string EncodeMessageAt(uint64_t NowMs);

  // Resets the record (without drawing a SaltCounter: decoding uses none),
  // then reads the message into it. False when the data
  // is shorter than 2 bytes, does not start with a constructed item, its
  // outer length runs past the data, an AuthPriv message's msgData is not
  // an OCTET STRING, or it cannot be decrypted (empty PrivPassword). Any
  // other malformation decodes as far as its items go and returns true.
  // The MAC is not verified here; see VerifyAuthentication.
  bool DecodeMessage(std::string_view Buffer);

  // True when message (a v3 message, as received) carries in its
  // msgAuthenticationParameters the 12-byte HMAC-96 of itself under the
  // key localized from Password for AuthEngineID with AuthMode.
  //
  // Localized keys come from a bounded process-wide cache keyed by hash,
  // password and engine ID (snmp/snmp_keys.h), and the record keeps the
  // HMAC and cipher contexts of its last keys; both are checked against the
  // current fields on every use, so changing them needs no other step.
  bool VerifyAuthentication(std::string_view message) const;

  // RFC 3414 password to key, localized to AuthEngineID with AuthMode's
  // hash: 16 bytes for MD5, 20 for SHA-1. Empty for an empty password.
  std::string LocalizeKey(const std::string &password) const;

  // With Flags AuthPriv: the OCTET STRING item of the encrypted scoped PDU;
  // sets PrivKey and PrivacySalt and advances SaltCounter. EngineTime is the
  // engine time this message's header carries (part of the AES IV).
  // Otherwise: ScopedPDU unchanged. nullopt when PrivPassword is empty or
  // the cipher fails.
  std::optional<std::string> EncryptScopedPDU(const std::string &ScopedPDU, int32_t EngineTime);

  // With Flags AuthPriv: the plaintext, as long as Ciphertext, from the
  // decoded AuthEngineBoots, AuthEngineTime and PrivacySalt; sets PrivKey.
  // Otherwise: Ciphertext unchanged. nullopt when PrivPassword is empty or
  // the cipher fails.
  std::optional<std::string> DecryptScopedPDU(const std::string &Ciphertext);

 private:
  friend struct TSNMPRecAccess;  // the codec's own access (snmp/snmprec_internal.h)
  struct Security;               // the prepared keys and contexts

  void ClearFields();

  // The first LiveBindings are the record's bindings; the slots after them
  // keep their allocations for the next message decoded into the record.
  std::vector<std::unique_ptr<TSNMPMib>> Bindings;
  int32_t LiveBindings = 0;
  mutable std::unique_ptr<Security> Sec;
};

// The monotonic millisecond tick of engine-time stamps; never 0.
uint64_t SnmpTickMs();

// The engine time a v3 header carries: engineTime advanced by the whole
// seconds from stamp to now. No advance when stamp is 0 or lies after now.
// Wraps at 32 bits.
int32_t HeaderEngineTime(int32_t engineTime, uint64_t stamp, uint64_t now);
