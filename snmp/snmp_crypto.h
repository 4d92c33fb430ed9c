// Hashes, HMAC and block ciphers of the SNMPv3 user-based security model,
// all from OpenSSL 3 libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class SnmpHash { MD5, SHA1 };

// The record's authentication protocol (snmp/snmprec.h).
enum class TV3Auth : uint8_t;
// The hash of an authentication protocol: SHA-1 for AuthSHA1, MD5 otherwise.
SnmpHash HashOf(TV3Auth mode);

enum class SnmpCipher {
  DesCbc,        // 8-byte key, 8-byte IV (OpenSSL's legacy provider)
  TripleDesCbc,  // 24-byte key (three DES keys, encrypt-decrypt-encrypt), 8-byte IV
  Aes128Cfb128,  // 16-byte key, 16-byte IV, any data length
};

// The OpenSSL cipher behind an SnmpCipher, with its sizes; evp is nullptr
// when OpenSSL lacks it (DES without the legacy provider).
struct SnmpCipherSpec {
  const struct evp_cipher_st *evp = nullptr;
  size_t keyLength = 0;
  size_t ivLength = 0;
  size_t block = 1;  // CBC ciphers take whole 8-byte blocks only
};
SnmpCipherSpec CipherSpecOf(SnmpCipher cipher);

// MD5 or SHA-1 digest (16 or 20 bytes).
std::string HashDigest(SnmpHash hash, std::string_view data);

// HMAC-MD5 or HMAC-SHA1 (RFC 2104), the whole digest.
std::string HmacDigest(SnmpHash hash, std::string_view key, std::string_view data);

// Length of the truncated HMAC that USM messages carry.
inline constexpr size_t kHmac96Length = 12;

// HMAC-MD5-96 or HMAC-SHA-96 (RFC 3414 6.3, 7.3): the first 12 bytes of the
// HMAC of data under key. Empty when OpenSSL fails.
std::string Hmac96(SnmpHash hash, std::string_view key, std::string_view data);

// RFC 3414 A.2 password to key: the digest of the first 1,048,576 bytes of
// the password repeated from its start. The password must not be empty.
std::string PasswordToKey(SnmpHash hash, std::string_view password);

// Runs the cipher without padding. For the CBC ciphers the data must be a
// whole number of 8-byte blocks. nullopt when the key or IV has the wrong
// size, the data is not whole blocks, or OpenSSL fails (DES needs the legacy
// provider).
std::optional<std::string> CipherRun(SnmpCipher cipher, bool encrypt, std::string_view key,
                                     std::string_view iv, std::string_view data);

// Uniform random number in 0..0x7FFFFFFE from a generator seeded once per
// thread from the system's random source.
int32_t RandomSaltSeed();
