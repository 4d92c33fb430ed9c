// SNMPv3 key localisation (RFC 3414) and privacy: DES-CBC (RFC 3414 8),
// triple-DES EDE in CBC mode with the key extension K1 + LocalizeKey(K1),
// and AES-128 in CFB128 mode (RFC 3826). Nothing is cached: every message
// derives its keys again.
#include "snmp/berutil.h"
#include "snmp/snmp_crypto.h"
#include "snmp/snmprec.h"

namespace {

// The first n bytes of k, zero-filled when k is shorter.
std::string Cut(const std::string &k, size_t n) {
  std::string out = k.substr(0, n < k.size() ? n : k.size());
  out.resize(n, '\0');
  return out;
}

std::string BE32(uint32_t v) {
  std::string out(4, '\0');
  out[0] = static_cast<char>(v >> 24);
  out[1] = static_cast<char>(v >> 16);
  out[2] = static_cast<char>(v >> 8);
  out[3] = static_cast<char>(v);
  return out;
}

std::string Xor8(const std::string &a, const std::string &b) {
  std::string out(8, '\0');
  for (size_t i = 0; i < 8; ++i) out[i] = static_cast<char>(a[i] ^ b[i]);
  return out;
}

struct PrivacyKeys {
  SnmpCipher cipher = SnmpCipher::DesCbc;
  std::string key;
  std::string preIV;  // empty for AES
};

// Derives rec.PrivKey and the cipher key and pre-IV of rec.PrivMode.
// False when the privacy password is empty.
bool DerivePrivacy(TSNMPRec &rec, PrivacyKeys &keys) {
  const std::string k1 = rec.LocalizeKey(rec.PrivPassword);
  if (k1.empty()) return false;
  switch (rec.PrivMode) {
    case TV3Priv::Priv3DES: {
      // The localized key is too short for three DES keys and an IV; it is
      // extended by localizing it again, with itself as the password.
      rec.PrivKey = k1 + rec.LocalizeKey(k1);
      keys.cipher = SnmpCipher::TripleDesCbc;
      keys.key = Cut(rec.PrivKey, 24);
      keys.preIV = Cut(rec.PrivKey, 32).substr(24, 8);
      return true;
    }
    case TV3Priv::PrivAES:
      rec.PrivKey = k1;
      keys.cipher = SnmpCipher::Aes128Cfb128;
      keys.key = Cut(rec.PrivKey, 16);
      return true;
    case TV3Priv::PrivDES:
    default:
      rec.PrivKey = k1;
      keys.cipher = SnmpCipher::DesCbc;
      keys.key = Cut(rec.PrivKey, 8);
      keys.preIV = Cut(rec.PrivKey, 16).substr(8, 8);
      return true;
  }
}

}  // namespace

std::string TSNMPRec::LocalizeKey(const std::string &password) const {
  if (AuthMode != TV3Auth::AuthMD5 && AuthMode != TV3Auth::AuthSHA1) return std::string();
  const SnmpHash hash = HashOf(AuthMode);
  const std::string ku = PasswordToKey(hash, password);
  if (ku.empty()) return std::string();
  return HashDigest(hash, ku + AuthEngineID + ku);
}

std::optional<std::string> TSNMPRec::EncryptScopedPDU(const std::string &ScopedPDU, int32_t EngineTime) {
  PrivKey.clear();
  if (Flags != TV3Flags::AuthPriv) return ScopedPDU;
  PrivacyKeys keys;
  if (!DerivePrivacy(*this, keys)) return std::nullopt;

  const bool aes = keys.cipher == SnmpCipher::Aes128Cfb128;
  PrivacySalt = BE32(aes ? 0 : static_cast<uint32_t>(AuthEngineBoots)) + BE32(SaltCounter);
  ++SaltCounter;

  std::string iv;
  std::string plain = ScopedPDU;
  if (aes) {
    iv = BE32(static_cast<uint32_t>(AuthEngineBoots)) + BE32(static_cast<uint32_t>(EngineTime)) + PrivacySalt;
  } else {
    iv = Xor8(keys.preIV, PrivacySalt);
    plain.resize((plain.size() + 7) / 8 * 8, '\0');
  }
  const std::optional<std::string> cipherText = CipherRun(keys.cipher, true, keys.key, iv, plain);
  if (!cipherText) return std::nullopt;
  return BerTLV(*cipherText, BER_OCTSTR);
}

std::optional<std::string> TSNMPRec::DecryptScopedPDU(const std::string &Ciphertext) {
  PrivKey.clear();
  if (Flags != TV3Flags::AuthPriv) return Ciphertext;
  PrivacyKeys keys;
  if (!DerivePrivacy(*this, keys)) return std::nullopt;

  if (keys.cipher == SnmpCipher::Aes128Cfb128) {
    const std::string iv = Cut(BE32(static_cast<uint32_t>(AuthEngineBoots)) +
                                   BE32(static_cast<uint32_t>(AuthEngineTime)) + PrivacySalt,
                               16);
    return CipherRun(keys.cipher, false, keys.key, iv, Ciphertext);
  }

  const std::string iv = Xor8(keys.preIV, Cut(PrivacySalt, 8));
  const size_t whole = Ciphertext.size() / 8 * 8;
  std::optional<std::string> plain =
      CipherRun(keys.cipher, false, keys.key, iv, std::string_view(Ciphertext).substr(0, whole));
  if (!plain) return std::nullopt;
  if (whole < Ciphertext.size()) {
    // A ciphertext that is not whole blocks is not rejected: its tail is
    // XORed with the encryption of the last whole ciphertext block (or of
    // the IV). CBC-encrypting a zero block with that block as IV gives
    // exactly that encryption.
    const std::string previous = whole > 0 ? Ciphertext.substr(whole - 8, 8) : iv;
    const std::optional<std::string> stream =
        CipherRun(keys.cipher, true, keys.key, previous, std::string(8, '\0'));
    if (!stream) return std::nullopt;
    for (size_t i = whole; i < Ciphertext.size(); ++i)
      *plain += static_cast<char>(Ciphertext[i] ^ (*stream)[i - whole]);
  }
  return plain;
}
