/*
 * Derives RFC 3414 localized keys through a process-wide two-level cache, and keeps HMAC and
 * cipher contexts keyed once so each message only restarts them. CachedLocalizedKey first looks
 * for the localized key, then for the password's 1 MiB digest, and derives and stores whatever is
 * missing. One mutex guards both tables and the shared tick that orders their use. PreparedHmac
 * and PreparedCipher each own one OpenSSL context and a copy of their key, so IsPreparedFor can
 * tell when Prepare must run again. Drop frees the context and wipes the key on re-prepare, on
 * failure and on destruction.
 */
#include "snmp/snmp_keys.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The result names the digest for the HMAC's OSSL_MAC_PARAM_DIGEST parameter; anything other than
// MD5 is SHA1.
const char *DigestName(SnmpHash hash) { return hash == SnmpHash::MD5 ? "MD5" : "SHA1"; }

// Keys are secrets: wiped before their memory is given back.
void Wipe(std::string &s) {
  // The cleanse overwrites the bytes first, because clear alone leaves the old contents in the
  // string's buffer.
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

// Inputs longer than these are derived every time rather than kept: real
// passwords and engine IDs (5 to 32 bytes) are far shorter, and the cache
// then stays small whatever a peer sends as its engine ID.
constexpr size_t kMaxCachedPassword = 1024;
constexpr size_t kMaxCachedEngineID = 256;

// One cache slot. The password-key table stores an empty engineID, and its key is the unlocalized
// password digest.
struct Entry {
  SnmpHash hash = SnmpHash::MD5;
  std::string password;
  std::string engineID;  // unused in the password-key cache
  std::string key;
  // Ticks are pre-incremented from 0, so a used slot never holds 0.
  uint64_t lastUse = 0;  // 0: free slot

  bool Matches(SnmpHash h, std::string_view p, std::string_view e) const {
    return lastUse != 0 && hash == h && password == p && engineID == e;
  }
  void Clear() {
    Wipe(password);
    Wipe(engineID);
    Wipe(key);
    lastUse = 0;
  }
};

// A fixed number of slots with least-recently-used replacement; a linear
// search over a few dozen short entries is faster than any hashing.
class LruTable {
 public:
  // The slots start value-initialized, so every slot is free.
  explicit LruTable(size_t size) : slots_(size) {}

  // A hit stamps the current tick, so a lookup counts as a use for replacement.
  const Entry *Find(SnmpHash hash, std::string_view password, std::string_view engineID, uint64_t tick) {
    for (Entry &e : slots_) {
      if (e.Matches(hash, password, engineID)) {
        e.lastUse = tick;
        return &e;
      }
    }
    return nullptr;
  }

  void Put(SnmpHash hash, std::string_view password, std::string_view engineID, std::string_view key,
           uint64_t tick) {
    // The victim is the slot with the lowest lastUse, so free slots (0) are taken first and ties
    // keep the earliest slot. For lastUse {5, 0, 3}, slot 1 is replaced.
    Entry *victim = &slots_[0];
    for (Entry &e : slots_) {
      if (e.lastUse < victim->lastUse) victim = &e;
    }
    // The old entry's secrets are wiped before the slot is reused.
    victim->Clear();
    victim->hash = hash;
    victim->password.assign(password);
    victim->engineID.assign(engineID);
    victim->key.assign(key);
    victim->lastUse = tick;
  }

 private:
  std::vector<Entry> slots_;
};

struct KeyCache {
  std::mutex mutex;
  // Shared by both tables and incremented only under mutex.
  uint64_t tick = 0;
  LruTable localized{kLocalizedKeyCacheSize};
  LruTable passwordKeys{kPasswordKeyCacheSize};
};

// Never destroyed: receiver threads may still look up keys while the
// process exits.
KeyCache &Cache() {
  // Heap-allocated and never deleted, so the object is never destroyed.
  static KeyCache *cache = new KeyCache();
  return *cache;
}

// hash(ku + engineID + ku), RFC 3414 A.2's localization.
bool Localize(SnmpHash hash, std::string_view ku, std::string_view engineID, std::string &key) {
  // The && chain stops at the first failing step, and the context is freed on every path before
  // the result is used.
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLen = 0;
  const bool ok = ctx != nullptr &&
                  EVP_DigestInit_ex(ctx, hash == SnmpHash::MD5 ? EVP_md5() : EVP_sha1(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, ku.data(), ku.size()) == 1 &&
                  EVP_DigestUpdate(ctx, engineID.data(), engineID.size()) == 1 &&
                  EVP_DigestUpdate(ctx, ku.data(), ku.size()) == 1 &&
                  EVP_DigestFinal_ex(ctx, out, &outLen) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) return false;
  key.assign(reinterpret_cast<const char *>(out), outLen);
  // The stack copy of the key is cleansed as well.
  OPENSSL_cleanse(out, sizeof out);
  return true;
}

EVP_MAC *HmacAlgorithm() {
  // Fetched once from the default library context. If the fetch fails, it stays nullptr and every
  // Prepare fails.
  static EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

}  // namespace

bool CachedLocalizedKey(SnmpHash hash, std::string_view password, std::string_view engineID,
                        std::string &key) {
  key.clear();
  // An empty password is rejected before any cache lookup, so it is never stored.
  if (password.empty()) return false;
  // Oversized inputs bypass both tables and pay the full 1 MiB derivation on every call.
  if (password.size() > kMaxCachedPassword || engineID.size() > kMaxCachedEngineID) {
    std::string ku = PasswordToKey(hash, password);
    const bool ok = !ku.empty() && Localize(hash, ku, engineID, key);
    Wipe(ku);
    return ok;
  }

  KeyCache &cache = Cache();
  std::string ku;
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    const uint64_t tick = ++cache.tick;
    if (const Entry *e = cache.localized.Find(hash, password, engineID, tick)) {
      // The key is copied while the lock is held, because once unlocked another thread may
      // overwrite this slot.
      key = e->key;
      return true;
    }
    // The empty engine ID matches how the password-key table stores its entries.
    if (const Entry *e = cache.passwordKeys.Find(hash, password, std::string_view(), tick)) ku = e->key;
  }
  // The 1 MiB hash runs outside the lock; two threads that miss together
  // both derive, and both store the same key.
  if (ku.empty()) ku = PasswordToKey(hash, password);
  if (ku.empty() || !Localize(hash, ku, engineID, key)) {
    Wipe(ku);
    // Clearing the key on failure means the caller never sees a partial or stale key.
    key.clear();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    const uint64_t tick = ++cache.tick;
    // Both tables are checked again before storing, because another thread may have stored the
    // same entry while the lock was released; without the check, duplicate slots would crowd out
    // other keys.
    if (cache.passwordKeys.Find(hash, password, std::string_view(), tick) == nullptr)
      cache.passwordKeys.Put(hash, password, std::string_view(), ku, tick);
    if (cache.localized.Find(hash, password, engineID, tick) == nullptr)
      cache.localized.Put(hash, password, engineID, key, tick);
  }
  // Only the local copy is wiped; the cache keeps its own copy.
  Wipe(ku);
  return true;
}

// ---- PreparedHmac ----------------------------------------------------------------

PreparedHmac::~PreparedHmac() { Drop(); }

void PreparedHmac::Drop() {
  EVP_MAC_CTX_free(ctx_);
  ctx_ = nullptr;
  Wipe(key_);
}

bool PreparedHmac::IsPreparedFor(SnmpHash hash, std::string_view key) const {
  return ctx_ != nullptr && hash_ == hash && key_ == key;
}

bool PreparedHmac::Prepare(SnmpHash hash, std::string_view key) {
  // Dropping first means any early false below leaves the object unprepared.
  Drop();
  if (HmacAlgorithm() == nullptr) return false;
  ctx_ = EVP_MAC_CTX_new(HmacAlgorithm());
  if (ctx_ == nullptr) return false;
  std::string extended(key);
  if (extended.size() < 64) extended.resize(64, '\0');
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char *>(DigestName(hash)), 0),
      OSSL_PARAM_construct_end()};
  // EVP_MAC_init with a key hashes the inner and outer pads that Mac96 later restarts from.
  const bool ok = EVP_MAC_init(ctx_, reinterpret_cast<const unsigned char *>(extended.data()),
                               extended.size(), params) == 1;
  Wipe(extended);
  if (!ok) {
    Drop();
    return false;
  }
  hash_ = hash;
  // The key is stored as given, not extended, because IsPreparedFor compares it with the caller's
  // unextended key.
  key_.assign(key);
  return true;
}

bool PreparedHmac::Mac96(std::string_view head, std::string_view tail, unsigned char out[kHmac96Length]) {
  // Twelve zero bytes are hashed where the MAC field sits in the message.
  static const unsigned char kZeros[kHmac96Length] = {};
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t macLen = 0;
  // A NULL key restarts the MAC from the prepared pads.
  if (ctx_ == nullptr || EVP_MAC_init(ctx_, nullptr, 0, nullptr) != 1 ||
      EVP_MAC_update(ctx_, reinterpret_cast<const unsigned char *>(head.data()), head.size()) != 1 ||
      EVP_MAC_update(ctx_, kZeros, sizeof kZeros) != 1 ||
      EVP_MAC_update(ctx_, reinterpret_cast<const unsigned char *>(tail.data()), tail.size()) != 1 ||
      EVP_MAC_final(ctx_, mac, &macLen, sizeof mac) != 1 || macLen < kHmac96Length)
    return false;
  std::memcpy(out, mac, kHmac96Length);
  return true;
}

// ---- PreparedCipher --------------------------------------------------------------

PreparedCipher::~PreparedCipher() { Drop(); }

void PreparedCipher::Drop() {
  EVP_CIPHER_CTX_free(ctx_);
  ctx_ = nullptr;
  Wipe(key_);
}

bool PreparedCipher::IsPreparedFor(SnmpCipher cipher, bool encrypt, std::string_view key) const {
  return ctx_ != nullptr && cipher_ == cipher && encrypt_ == encrypt && key_ == key;
}

bool PreparedCipher::Prepare(SnmpCipher cipher, bool encrypt, std::string_view key) {
  Drop();
  const SnmpCipherSpec suite = CipherSpecOf(cipher);
  // The key size is checked against CipherSpecOf before any context is allocated.
  if (suite.evp == nullptr || key.size() != suite.keyLength) return false;
  ctx_ = EVP_CIPHER_CTX_new();
  if (ctx_ == nullptr ||
      EVP_CipherInit_ex(ctx_, suite.evp, nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                        nullptr, encrypt ? 1 : 0) != 1) {
    Drop();
    return false;
  }
  EVP_CIPHER_CTX_set_padding(ctx_, 0);
  cipher_ = cipher;
  encrypt_ = encrypt;
  key_.assign(key);
  return true;
}

bool PreparedCipher::Run(std::string_view iv, std::string_view data, char *out) {
  const SnmpCipherSpec suite = CipherSpecOf(cipher_);
  // A failed or missing Prepare leaves ctx_ null, which this check rejects before cipher_ matters.
  if (ctx_ == nullptr || iv.size() != suite.ivLength || data.size() % suite.block != 0 ||
      data.size() > 0x7FFFFFFF)
    return false;
  unsigned char *outBytes = reinterpret_cast<unsigned char *>(out);
  int len = 0;
  // Cipher and key stay; only the IV (and the chaining state) starts anew.
  if (EVP_CipherInit_ex(ctx_, nullptr, nullptr, nullptr, reinterpret_cast<const unsigned char *>(iv.data()),
                        encrypt_ ? 1 : 0) != 1 ||
      EVP_CipherUpdate(ctx_, outBytes, &len, reinterpret_cast<const unsigned char *>(data.data()),
                       static_cast<int>(data.size())) != 1)
    return false;
  // No padding and whole blocks: the final step adds nothing.
  int tail = 0;
  unsigned char spare[32];
  // The final step must write nothing, and the update must have produced exactly data.size()
  // bytes, so out receives all the output and spare receives none.
  if (EVP_CipherFinal_ex(ctx_, spare, &tail) != 1 || tail != 0 || static_cast<size_t>(len) != data.size())
    return false;
  return true;
}
