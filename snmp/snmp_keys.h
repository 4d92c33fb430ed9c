// SNMPv3 keys without the 1 MiB of hashing per message: localized keys
// cached per (hash, password, engine ID), and HMAC and cipher contexts
// prepared once per key and reused for every message under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "snmp/snmp_crypto.h"

// RFC 3414 password to key localized to engineID (LocalizeKey's result)
// into key: 16 bytes for MD5, 20 for SHA-1. False, with key empty, for an
// empty password or when OpenSSL fails.
//
// Results come from a bounded process-wide cache whose entries are keyed
// by all three inputs, so a changed password, engine ID or hash always
// derives anew. The password-to-key digests of recent passwords are cached
// too: an engine ID the cache has not seen costs one short hash, not 1 MiB.
// Safe to call from any thread.
bool CachedLocalizedKey(SnmpHash hash, std::string_view password, std::string_view engineID,
                        std::string &key);

// Entries the cache keeps; older ones are wiped and dropped.
inline constexpr size_t kLocalizedKeyCacheSize = 64;
inline constexpr size_t kPasswordKeyCacheSize = 16;

// HMAC-MD5-96 / HMAC-SHA-96 under one key, with the key's inner and outer
// pads hashed once. Not thread-safe: one owner at a time.
class PreparedHmac {
 public:
  PreparedHmac() = default;
  ~PreparedHmac();
  PreparedHmac(const PreparedHmac &) = delete;
  PreparedHmac &operator=(const PreparedHmac &) = delete;

  // Prepares for key under hash (the key extended with zero bytes to 64, as
  // RFC 3414 says; HMAC pads it the same way). False when OpenSSL fails;
  // the object is then unprepared.
  bool Prepare(SnmpHash hash, std::string_view key);
  bool IsPreparedFor(SnmpHash hash, std::string_view key) const;

  // The first 12 bytes of the HMAC of head + twelve zero bytes + tail: the
  // MAC of a USM message whose MAC field lies between head and tail.
  bool Mac96(std::string_view head, std::string_view tail, unsigned char out[kHmac96Length]);

 private:
  void Drop();
  struct evp_mac_ctx_st *ctx_ = nullptr;
  SnmpHash hash_ = SnmpHash::MD5;
  std::string key_;
};

// One block cipher with one key in one direction, keyed once; each run sets
// only its IV. Not thread-safe: one owner at a time.
class PreparedCipher {
 public:
  PreparedCipher() = default;
  ~PreparedCipher();
  PreparedCipher(const PreparedCipher &) = delete;
  PreparedCipher &operator=(const PreparedCipher &) = delete;

  // False when the key has the wrong size or OpenSSL fails; the object is
  // then unprepared.
  bool Prepare(SnmpCipher cipher, bool encrypt, std::string_view key);
  bool IsPreparedFor(SnmpCipher cipher, bool encrypt, std::string_view key) const;

  // CipherRun's work into out (data.size() bytes): the same checks of the
  // IV and the data's length, no padding.
  bool Run(std::string_view iv, std::string_view data, char *out);

 private:
  void Drop();
  struct evp_cipher_ctx_st *ctx_ = nullptr;
  SnmpCipher cipher_ = SnmpCipher::DesCbc;
  bool encrypt_ = false;
  std::string key_;
};
