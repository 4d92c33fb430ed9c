/*
 * Wraps OpenSSL libcrypto for the SNMPv3 primitives. It provides one-shot digests and HMACs chosen
 * by SnmpHash, the RFC 3414 password-to-key stretch, and unpadded cipher runs chosen by
 * SnmpCipher. Failures come back as an empty string or nullopt, never as exceptions, so every
 * caller must check the result. CipherSpecOf pairs each cipher with its key, IV and block sizes,
 * and CipherRun checks its inputs against those sizes before OpenSSL sees them. DES is fetched
 * once from a private library context, and RandomSaltSeed keeps one generator per thread.
 */
#include "snmp/snmp_crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <cstdint>
#include <memory>
#include <random>

#include "snmp/snmprec.h"

namespace {

// Any value other than MD5 selects SHA-1.
const EVP_MD *Md(SnmpHash hash) { return hash == SnmpHash::MD5 ? EVP_md5() : EVP_sha1(); }

// Single DES lives in OpenSSL 3's legacy provider. It is loaded into a library
// context of our own, so the process-wide default context stays as it is.
// Created once and never freed: a receiver thread may still decrypt while the
// process exits, and the pointer stays reachable for leak checkers.
struct LegacyDes {
  OSSL_LIB_CTX *ctx = nullptr;
  EVP_CIPHER *desCbc = nullptr;

  // If the context or either provider fails to load, desCbc stays nullptr. CipherSpecOf then
  // reports DES as missing and CipherRun rejects it.
  LegacyDes() {
    ctx = OSSL_LIB_CTX_new();
    if (ctx == nullptr) return;
    if (OSSL_PROVIDER_load(ctx, "legacy") == nullptr || OSSL_PROVIDER_load(ctx, "default") == nullptr) return;
    desCbc = EVP_CIPHER_fetch(ctx, "DES-CBC", nullptr);
  }
};

const EVP_CIPHER *DesCbcCipher() {
  // The function-local static is built once under C++'s thread-safe initialization. A failed fetch
  // is not retried on later calls.
  static LegacyDes *legacy = new LegacyDes();
  return legacy->desCbc;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

// Only reinterprets the view's bytes for OpenSSL, so the view's storage must outlive the call that
// uses the pointer.
const unsigned char *Bytes(std::string_view s) { return reinterpret_cast<const unsigned char *>(s.data()); }

}  // namespace

std::string HashDigest(SnmpHash hash, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLen = 0;
  if (EVP_Digest(data.data(), data.size(), out, &outLen, Md(hash), nullptr) != 1) return std::string();
  return std::string(reinterpret_cast<char *>(out), outLen);
}

std::string HmacDigest(SnmpHash hash, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLen = 0;
  // The key length is narrowed to int for the HMAC API.
  if (HMAC(Md(hash), key.data(), static_cast<int>(key.size()), Bytes(data), data.size(), out, &outLen) ==
      nullptr)
    return std::string();
  return std::string(reinterpret_cast<char *>(out), outLen);
}

SnmpHash HashOf(TV3Auth mode) { return mode == TV3Auth::AuthSHA1 ? SnmpHash::SHA1 : SnmpHash::MD5; }

std::string Hmac96(SnmpHash hash, std::string_view key, std::string_view data) {
  // RFC 3414 extends the key with zero bytes to 64; HMAC pads it the same way.
  std::string extended(key);
  // Zero-extending leaves the HMAC unchanged, because HMAC-MD5 and HMAC-SHA1 zero-pad shorter keys
  // to their 64-byte block anyway. A 16-byte MD5 key becomes 64 bytes, and a key of 64 or more is
  // used as is.
  if (extended.size() < 64) extended.resize(64, '\0');
  std::string mac = HmacDigest(hash, extended, data);
  // A working digest is 16 or 20 bytes, so only a failed HmacDigest (empty) reaches this return.
  if (mac.size() < kHmac96Length) return std::string();
  mac.resize(kHmac96Length);
  return mac;
}

std::string PasswordToKey(SnmpHash hash, std::string_view password) {
  constexpr size_t kStreamLength = 1048576;
  if (password.empty()) return std::string();
  // A chunk of whole copies of the password; the stream is this chunk
  // repeated, then a prefix of it. A password of 1 MiB or more is its own
  // chunk, and only its first 1 MiB counts.
  std::string chunk;
  if (password.size() >= kStreamLength) {
    chunk.assign(password.data(), kStreamLength);
  } else {
    // The number of copies is ceil(65536 / size), so the chunk is a whole multiple of the password
    // and each chunk starts at the password's first byte, which keeps the repetition seamless
    // across chunks. For a 3-byte password: 21846 copies make a 65538-byte chunk, 15 full updates
    // feed 983070 bytes, and a 65506-byte prefix completes the 1048576.
    const size_t copies = (65536 + password.size() - 1) / password.size();
    chunk.reserve(copies * password.size());
    for (size_t i = 0; i < copies; ++i) chunk.append(password.data(), password.size());
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), Md(hash), nullptr) != 1) return std::string();
  size_t left = kStreamLength;
  while (left > 0) {
    // The last update takes only the prefix needed to reach exactly 1048576 bytes.
    const size_t n = left < chunk.size() ? left : chunk.size();
    if (EVP_DigestUpdate(ctx.get(), chunk.data(), n) != 1) return std::string();
    left -= n;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLen = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out, &outLen) != 1) return std::string();
  return std::string(reinterpret_cast<char *>(out), outLen);
}

SnmpCipherSpec CipherSpecOf(SnmpCipher cipher) {
  SnmpCipherSpec suite;
  // There is no default case, so a value outside the enum returns a spec with evp nullptr, which
  // CipherRun rejects.
  switch (cipher) {
    case SnmpCipher::DesCbc:
      suite = {DesCbcCipher(), 8, 8, 8};
      break;
    case SnmpCipher::TripleDesCbc:
      suite = {EVP_des_ede3_cbc(), 24, 8, 8};
      break;
    case SnmpCipher::Aes128Cfb128:
      suite = {EVP_aes_128_cfb128(), 16, 16, 1};
      break;
  }
  return suite;
}

std::optional<std::string> CipherRun(SnmpCipher cipher, bool encrypt, std::string_view key,
                                     std::string_view iv, std::string_view data) {
  const SnmpCipherSpec suite = CipherSpecOf(cipher);
  const EVP_CIPHER *evp = suite.evp;
  // With AES-CFB128 the block is 1, so any data length passes this check.
  if (evp == nullptr || key.size() != suite.keyLength || iv.size() != suite.ivLength ||
      data.size() % suite.block != 0)
    return std::nullopt;
  // EVP_CipherUpdate takes an int length.
  if (data.size() > 0x7FFFFFFF) return std::nullopt;

  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), evp, nullptr, Bytes(key), Bytes(iv), encrypt ? 1 : 0) != 1)
    return std::nullopt;
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // The 16 spare bytes cover anything EVP_CipherFinal_ex could write; the resize below trims to
  // the bytes actually produced.
  std::string out(data.size() + 16, '\0');
  unsigned char *outBytes = reinterpret_cast<unsigned char *>(out.data());
  int len = 0;
  int total = 0;
  if (EVP_CipherUpdate(ctx.get(), outBytes, &len, Bytes(data), static_cast<int>(data.size())) != 1)
    return std::nullopt;
  total = len;
  if (EVP_CipherFinal_ex(ctx.get(), outBytes + total, &len) != 1) return std::nullopt;
  total += len;
  out.resize(static_cast<size_t>(total));
  return out;
}

int32_t RandomSaltSeed() {
  // The lambda runs once per thread, on that thread's first call, and seeds from eight
  // random_device words.
  thread_local std::mt19937 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937(seed);
  }();
  // The bounds are inclusive, so the result is never negative.
  std::uniform_int_distribution<int32_t> distribution(0, 0x7FFFFFFE);
  return distribution(generator);
}
