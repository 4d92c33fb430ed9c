/*
 * Checks the SNMPv3 security helpers: full and 12-byte HMAC digests, password-to-key derivation
 * and its localisation under an engine ID, and the record's EncryptScopedPDU and DecryptScopedPDU
 * for DES, triple DES and AES under MD5 and SHA-1 keys. The SnmpPrivacy fixture gives every test a
 * record with fixed engine ID, boots, time, privacy password and salt counter, plus a 45-byte
 * scoped PDU, so keys and salts come out the same each run. Encrypting fills PrivKey and
 * PrivacySalt, which later decrypt calls and the cross-checks read, so tests encrypt before they
 * inspect those fields. Where the openssl program is installed, its enc command is run on scratch
 * files to confirm both directions of each cipher.
 */
#include <gtest/gtest.h>

#include "snmp/berutil.h"
#include "snmp/snmp_crypto.h"
#include "snmp/snmprec.h"
#include "support/child_process.h"
#include "support/hex.h"

namespace {

// The engine ID that LocalizeKey and the privacy key derivation mix into every key in this file,
// so the expected localised keys below depend on it.
const std::string kRfcEngineID = Hex("00 00 00 00 00 00 00 00 00 00 00 02");

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(SnmpCrypto, HmacMatchesRfc2202) {
  std::string key4;
  // Builds the 25-byte key 0x01, 0x02, ... 0x19.
  for (int i = 1; i <= 25; ++i) key4 += static_cast<char>(i);
  const std::string long1 = "Test Using Larger Than Block-Size Key - Hash Key First";
  const std::string long2 = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
  const struct {
    SnmpHash hash;
    std::string key;
    std::string data;
    // The full digest as unspaced hex: 32 digits (16 bytes) for MD5, 40 digits (20 bytes) for
    // SHA-1.
    const char *digest;
  } cases[] = {
      {SnmpHash::MD5, Repeat('\x0b', 16), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {SnmpHash::MD5, "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {SnmpHash::MD5, Repeat('\xaa', 16), Repeat('\xdd', 50), "56be34521d144c88dbb8c733f0e8b3f6"},
      {SnmpHash::MD5, key4, Repeat('\xcd', 50), "697eaf0aca3a3aea3a75164746ffaa79"},
      {SnmpHash::MD5, Repeat('\x0c', 16), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
      {SnmpHash::MD5, Repeat('\xaa', 80), long1, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {SnmpHash::MD5, Repeat('\xaa', 80), long2, "6f630fad67cda0ee1fb1f562db3aa53e"},
      {SnmpHash::SHA1, Repeat('\x0b', 20), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {SnmpHash::SHA1, "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {SnmpHash::SHA1, Repeat('\xaa', 20), Repeat('\xdd', 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {SnmpHash::SHA1, key4, Repeat('\xcd', 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {SnmpHash::SHA1, Repeat('\x0c', 20), "Test With Truncation",
       "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {SnmpHash::SHA1, Repeat('\xaa', 80), long1, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {SnmpHash::SHA1, Repeat('\xaa', 80), long2, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.digest);
    EXPECT_EQ(HmacDigest(c.hash, c.key, c.data), Hex(c.digest));
  }
}

// HMAC-96 is the first 12 bytes (RFC 2202 test cases 1, 5 and 6), also under
// a key longer than the 64 bytes RFC 3414 extends keys to.
TEST(SnmpCrypto, Hmac96IsTheTruncatedHmac) {
  const struct {
    SnmpHash hash;
    std::string key;
    std::string data;
    const char *mac;
  } cases[] = {
      {SnmpHash::MD5, Repeat('\x0b', 16), "Hi There", "92 94 72 7a 36 38 bb 1c 13 f4 8e f8"},
      {SnmpHash::MD5, Repeat('\x0c', 16), "Test With Truncation", "56 46 1e f2 34 2e dc 00 f9 ba b9 95"},
      {SnmpHash::SHA1, Repeat('\x0b', 20), "Hi There", "b6 17 31 86 55 05 72 64 e2 8b c0 b6"},
      {SnmpHash::SHA1, Repeat('\xaa', 80), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa 4a e5 e1 52 72 d0 0e 95 70 56 37"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mac);
    // Each expected MAC is the first 12 bytes of the matching full digest in the previous test.
    EXPECT_EQ(Hmac96(c.hash, c.key, c.data), Hex(c.mac));
  }
  EXPECT_EQ(kHmac96Length, 12u);
  EXPECT_EQ(HashOf(TV3Auth::AuthMD5), SnmpHash::MD5);
  EXPECT_EQ(HashOf(TV3Auth::AuthSHA1), SnmpHash::SHA1);
}

// A fresh record starts in MD5 mode, so the first LocalizeKey call gives a 16-byte key; setting
// AuthMode afterwards makes the same call hash with SHA-1 and return 20 bytes.
TEST(SnmpKeys, LocalizeKeyMatchesRfc3414A3) {
  TSNMPRec rec;
  rec.AuthEngineID = kRfcEngineID;
  EXPECT_EQ(PasswordToKey(SnmpHash::MD5, "maplesyrup"), Hex("9fd9e9ce2eefe8ee2b4e8fd37572d4c7"));
  EXPECT_EQ(rec.LocalizeKey("maplesyrup"), Hex("526f5eed9fcce26f8964c2930787d82b"));
  rec.AuthMode = TV3Auth::AuthSHA1;
  EXPECT_EQ(PasswordToKey(SnmpHash::SHA1, "maplesyrup"), Hex("9fb9edb50aa3aa372e0b6e1feee83b5a83e4e190"));
  EXPECT_EQ(rec.LocalizeKey("maplesyrup"), Hex("6695febc9288e36282235fc7151f128497b38f3f"));
}

TEST(SnmpKeys, PasswordStreamIsOneMebibyte) {
  constexpr size_t kMiB = 1048576;
  // A password that does not divide 1 MiB: whole copies, then a part of one.
  const std::string seven = "abcdefg";
  std::string stream;
  while (stream.size() < kMiB) stream += seven;
  // 1048576 / 7 leaves 149796 whole copies (1048572 bytes), then the 4 bytes "abcd" end the
  // stream.
  stream.resize(kMiB);
  EXPECT_EQ(PasswordToKey(SnmpHash::MD5, seven), HashDigest(SnmpHash::MD5, stream));

  std::string exact(kMiB, 'x');
  exact[12345] = 'y';
  // A password of exactly 1 MiB hashes as itself, and anything past the first MiB is ignored.
  EXPECT_EQ(PasswordToKey(SnmpHash::SHA1, exact), HashDigest(SnmpHash::SHA1, exact));
  const std::string longer = exact + "tail";
  EXPECT_EQ(PasswordToKey(SnmpHash::SHA1, longer), HashDigest(SnmpHash::SHA1, exact));
}

TEST(SnmpKeys, EmptyPasswordGivesNoKey) {
  TSNMPRec rec;
  rec.AuthEngineID = kRfcEngineID;
  // An empty password yields an empty key instead of a hash, which is what makes the encryption
  // and decryption calls fail in EmptyPrivacyPasswordFails.
  EXPECT_EQ(rec.LocalizeKey(""), "");
  EXPECT_EQ(PasswordToKey(SnmpHash::MD5, ""), "");
}

// A scoped PDU of 45 bytes.
std::string ScopedPDU45() { return BerTLV(std::string(3, 'e') + std::string(40, 'p'), BER_SEQ); }

class SnmpPrivacy : public ::testing::Test {
 protected:
  void SetUp() override {
    rec.Flags = TV3Flags::AuthPriv;
    rec.AuthEngineID = kRfcEngineID;
    rec.AuthEngineBoots = 5;
    rec.AuthEngineTime = 1234;
    rec.PrivPassword = "maplesyrup";
    // The salt counter shows up as the last four salt bytes, 01 02 03 04, on the first encryption.
    rec.SaltCounter = 0x01020304;
  }
  TSNMPRec rec;
  // Two header bytes plus 43 content bytes: not a multiple of 8, so the DES ciphers must fill it
  // out.
  const std::string pdu = ScopedPDU45();
};

TEST_F(SnmpPrivacy, TripleDesKeyExtension) {
  rec.PrivMode = TV3Priv::Priv3DES;
  ASSERT_TRUE(rec.EncryptScopedPDU(pdu, rec.AuthEngineTime));
  // K1 (RFC 3414 A.3) followed by the localisation of K1 used as a password.
  EXPECT_EQ(rec.PrivKey, Hex("526f5eed9fcce26f8964c2930787d82b79eff44a90650ee0a3a40abfac5acc12"));
  // With SHA-1 each localised half is 20 bytes, so PrivKey grows to 40 bytes, of which the ciphers
  // read only the first 32.
  rec.AuthMode = TV3Auth::AuthSHA1;
  ASSERT_TRUE(rec.EncryptScopedPDU(pdu, rec.AuthEngineTime));
  EXPECT_EQ(rec.PrivKey, Hex("6695febc9288e36282235fc7151f128497b38f3f"
                             "9b8b6d78936ba6e7d19dfd9cd2d5065547743fb5"));
}

TEST_F(SnmpPrivacy, NoPrivacyPassesThrough) {
  for (const TV3Flags flags : {TV3Flags::NoAuthNoPriv, TV3Flags::AuthNoPriv}) {
    rec.Flags = flags;
    rec.PrivacySalt = "salt";
    rec.PrivKey = "old";
    // Without privacy the PDU comes back unchanged and PrivKey is cleared, while salt and counter
    // stay as they were.
    EXPECT_EQ(rec.EncryptScopedPDU(pdu, 0), pdu);
    EXPECT_EQ(rec.PrivKey, "");
    rec.PrivKey = "old";
    EXPECT_EQ(rec.DecryptScopedPDU(pdu), pdu);
    EXPECT_EQ(rec.PrivKey, "");
    EXPECT_EQ(rec.PrivacySalt, "salt");
    EXPECT_EQ(rec.SaltCounter, 0x01020304u);
  }
}

TEST_F(SnmpPrivacy, CiphertextSizes) {
  rec.PrivMode = TV3Priv::PrivDES;
  const auto des = rec.EncryptScopedPDU(pdu, rec.AuthEngineTime);
  ASSERT_TRUE(des);
  // 45 bytes are filled out to 48, the next multiple of the 8-byte DES block, and the two OCTET
  // STRING header bytes make 50.
  EXPECT_EQ(des->size(), 50u);
  EXPECT_EQ(ToHex(des->substr(0, 2)), "04 30");  // OCTET STRING of 48 bytes
  rec.PrivMode = TV3Priv::PrivAES;
  const auto aes = rec.EncryptScopedPDU(pdu, rec.AuthEngineTime);
  ASSERT_TRUE(aes);
  EXPECT_EQ(ToHex(aes->substr(0, 2)), "04 2D");  // stays 45 bytes
  EXPECT_EQ(aes->size(), 47u);
}

TEST_F(SnmpPrivacy, SaltsCountUpFromTheCounter) {
  rec.PrivMode = TV3Priv::PrivDES;
  ASSERT_TRUE(rec.EncryptScopedPDU(pdu, 0));
  // The first four bytes are the engine boots, 5, as a big-endian 32-bit number; the counter is
  // used and then increased, so the next salt ends in 05.
  EXPECT_EQ(ToHex(rec.PrivacySalt), "00 00 00 05 01 02 03 04");  // boots, counter
  ASSERT_TRUE(rec.EncryptScopedPDU(pdu, 0));
  EXPECT_EQ(ToHex(rec.PrivacySalt), "00 00 00 05 01 02 03 05");
  rec.PrivMode = TV3Priv::PrivAES;
  ASSERT_TRUE(rec.EncryptScopedPDU(pdu, 0));
  // After two DES encryptions the counter stands at 0x01020306.
  EXPECT_EQ(ToHex(rec.PrivacySalt), "00 00 00 00 01 02 03 06");  // AES: zero, counter
  rec.SaltCounter = 0xFFFFFFFF;
  ASSERT_TRUE(rec.EncryptScopedPDU(pdu, 0));
  EXPECT_EQ(ToHex(rec.PrivacySalt), "00 00 00 00 FF FF FF FF");
  // The counter 0xFFFFFFFF is used as it is, and only the increase after it wraps.
  EXPECT_EQ(rec.SaltCounter, 0u);  // wraps at 32 bits
}

TEST_F(SnmpPrivacy, DecryptReversesEncryptForEveryProtocol) {
  for (const TV3Auth auth : {TV3Auth::AuthMD5, TV3Auth::AuthSHA1}) {
    for (const TV3Priv priv : {TV3Priv::PrivDES, TV3Priv::Priv3DES, TV3Priv::PrivAES}) {
      SCOPED_TRACE(static_cast<int>(auth) * 10 + static_cast<int>(priv));
      rec.AuthMode = auth;
      rec.PrivMode = priv;
      // The header's engine time, not AuthEngineTime, goes into the AES IV.
      const auto item = rec.EncryptScopedPDU(pdu, 4321);
      ASSERT_TRUE(item);
      size_t pos = 0;
      int32_t type = 0;
      const std::string cipher = ReadBerItem(pos, *item, type);
      EXPECT_EQ(type, BER_OCTSTR);
      const std::string sentKey = rec.PrivKey;
      // Decryption takes the AES IV time from AuthEngineTime, so it is set to the header time here
      // and put back to the fixture's 1234 before the next iteration.
      rec.AuthEngineTime = 4321;
      const auto plain = rec.DecryptScopedPDU(cipher);
      rec.AuthEngineTime = 1234;
      ASSERT_TRUE(plain);
      // Decrypting derives the key again from the password and engine ID, and arrives at the key
      // used to encrypt.
      EXPECT_EQ(rec.PrivKey, sentKey);
      std::string expected = pdu;
      if (priv != TV3Priv::PrivAES) expected.resize(48, '\0');  // the fill bytes come back
      EXPECT_EQ(*plain, expected);
    }
  }
}

TEST_F(SnmpPrivacy, EmptyPrivacyPasswordFails) {
  rec.PrivPassword.clear();
  for (const TV3Priv priv : {TV3Priv::PrivDES, TV3Priv::Priv3DES, TV3Priv::PrivAES}) {
    rec.PrivMode = priv;
    // The calls return an empty optional for all three ciphers, not an empty string.
    EXPECT_FALSE(rec.EncryptScopedPDU(pdu, 0));
    EXPECT_FALSE(rec.DecryptScopedPDU(pdu));
  }
}

// Runs openssl enc over data; empty when it fails.
std::string OpensslEnc(const std::vector<std::string> &options, const std::string &data) {
  // Input and output go through files in a scratch directory that each call creates anew.
  ScratchDir dir;
  WriteWholeFile(dir.File("in"), data);
  std::vector<std::string> argv = {FindProgram("openssl"), "enc"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-in", dir.File("in"), "-out", dir.File("out")});
  std::string output;
  if (RunToEnd(argv, &output) != 0) {
    // ADD_FAILURE marks the test failed but lets it run on, so the empty result then fails the
    // comparison it feeds.
    ADD_FAILURE() << "openssl failed: " << output;
    return std::string();
  }
  return ReadWholeFile(dir.File("out"));
}

// ToHex writes uppercase digits split by spaces; HexKey drops the spaces and Lower lowercases them
// to form the -K and -iv arguments.
std::string Lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string HexKey(const std::string &bytes) {
  std::string out;
  for (const char c : ToHex(bytes))
    if (c != ' ') out += c;
  return out;
}

std::string XorBytes(const std::string &a, const std::string &b) {
  // Only a.size() bytes are combined, so b must be at least as long as a.
  std::string out(a.size(), '\0');
  for (size_t i = 0; i < a.size(); ++i) out[i] = static_cast<char>(a[i] ^ b[i]);
  return out;
}

TEST_F(SnmpPrivacy, CiphersAgreeWithOpensslCommand) {
  if (FindProgram("openssl").empty()) GTEST_SKIP() << "the openssl program is not installed";
  struct Case {
    TV3Auth auth;
    TV3Priv priv;
    std::vector<std::string> options;
    size_t keyLength;
  };
  // Single DES is reached through the legacy provider, and naming the default provider as well
  // keeps the other algorithms available in the same command.
  const std::vector<std::string> des = {"-des-cbc", "-nopad", "-provider", "legacy", "-provider", "default"};
  const Case cases[] = {
      {TV3Auth::AuthMD5, TV3Priv::Priv3DES, {"-des-ede3-cbc", "-nopad"}, 24},
      {TV3Auth::AuthMD5, TV3Priv::PrivDES, des, 8},
      {TV3Auth::AuthMD5, TV3Priv::PrivAES, {"-aes-128-cfb"}, 16},
      // SHA-1 keys are longer: the 40-byte triple-DES key gives the cipher
      // key from bytes 1-24 and the pre-IV from bytes 25-32.
      {TV3Auth::AuthSHA1, TV3Priv::Priv3DES, {"-des-ede3-cbc", "-nopad"}, 24},
      {TV3Auth::AuthSHA1, TV3Priv::PrivDES, des, 8},
      {TV3Auth::AuthSHA1, TV3Priv::PrivAES, {"-aes-128-cfb"}, 16},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options[0] + (c.auth == TV3Auth::AuthSHA1 ? " SHA-1" : " MD5"));
    rec.AuthMode = c.auth;
    rec.PrivMode = c.priv;
    const auto item = rec.EncryptScopedPDU(pdu, 777);
    ASSERT_TRUE(item);
    size_t pos = 0;
    int32_t type = 0;
    const std::string ours = ReadBerItem(pos, *item, type);

    // The cipher key is the start of PrivKey: 8 bytes for DES, 24 for triple DES and 16 for AES.
    const std::string key = rec.PrivKey.substr(0, c.keyLength);
    std::string iv;
    std::string plain = pdu;
    if (c.priv == TV3Priv::PrivAES) {
      // 777 is 0x309, so the time field reads 00 00 03 09; with the 8-byte salt the IV is 16
      // bytes, one AES block.
      iv = Hex("00 00 00 05 00 00 03 09") + rec.PrivacySalt;  // boots, header time 777, salt
    } else {
      const std::string preIV =
          c.priv == TV3Priv::PrivDES ? rec.PrivKey.substr(8, 8) : rec.PrivKey.substr(24, 8);
      iv = XorBytes(preIV, rec.PrivacySalt);
      // With -nopad the plaintext has to be a whole number of blocks already, as ours is after the
      // fill bytes.
      plain.resize(48, '\0');
    }
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"-K", Lower(HexKey(key)), "-iv", Lower(HexKey(iv))});
    EXPECT_EQ(ToHex(OpensslEnc(options, plain)), ToHex(ours));

    // And the other way: what openssl encrypts, we decrypt.
    const std::string theirs = OpensslEnc(options, plain);
    // For AES the IV needs the header time 777 from AuthEngineTime; the next line restores the
    // fixture value.
    if (c.priv == TV3Priv::PrivAES) rec.AuthEngineTime = 777;
    const auto back = rec.DecryptScopedPDU(theirs);
    rec.AuthEngineTime = 1234;
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plain);
  }
}

TEST_F(SnmpPrivacy, DesTailThatIsNotAWholeBlock) {
  if (FindProgram("openssl").empty()) GTEST_SKIP() << "the openssl program is not installed";
  rec.PrivMode = TV3Priv::PrivDES;
  rec.PrivacySalt = Hex("00 00 00 05 0A 0B 0C 0D");
  const std::string cipher =
      Hex("11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00 12 34 56 78 9A");  // 21 bytes
  const auto plain = rec.DecryptScopedPDU(cipher);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), 21u);
  const std::string key = rec.PrivKey.substr(0, 8);
  const std::string iv = XorBytes(rec.PrivKey.substr(8, 8), rec.PrivacySalt);
  const std::vector<std::string> legacy = {"-provider", "legacy", "-provider", "default"};
  // The whole blocks are plain CBC.
  std::vector<std::string> cbc = {"-d",  "-des-cbc",       "-nopad", "-K", Lower(HexKey(key)),
                                  "-iv", Lower(HexKey(iv))};
  cbc.insert(cbc.end(), legacy.begin(), legacy.end());
  EXPECT_EQ(ToHex(plain->substr(0, 16)), ToHex(OpensslEnc(cbc, cipher.substr(0, 16))));
  // The tail is XORed with the encryption of the last whole ciphertext block.
  std::vector<std::string> ecb = {"-des-ecb", "-nopad", "-K", Lower(HexKey(key))};
  ecb.insert(ecb.end(), legacy.begin(), legacy.end());
  // Encrypting the second ciphertext block on its own in ECB mode gives the bytes that the tail is
  // XORed with.
  const std::string stream = OpensslEnc(ecb, cipher.substr(8, 8));
  ASSERT_EQ(stream.size(), 8u);
  EXPECT_EQ(ToHex(plain->substr(16)), ToHex(XorBytes(cipher.substr(16), stream.substr(0, 5))));

  // With no whole block the IV takes that block's place.
  const auto shortPlain = rec.DecryptScopedPDU(cipher.substr(0, 3));
  ASSERT_TRUE(shortPlain);
  const std::string ivStream = OpensslEnc(ecb, iv);
  EXPECT_EQ(ToHex(*shortPlain), ToHex(XorBytes(cipher.substr(0, 3), ivStream.substr(0, 3))));
}

TEST_F(SnmpPrivacy, ReceivedSaltIsPaddedOrCut) {
  rec.PrivMode = TV3Priv::PrivDES;
  const auto item = rec.EncryptScopedPDU(pdu, 0);
  ASSERT_TRUE(item);
  // The first two bytes are the OCTET STRING tag and the one-byte length 48, so the rest is the
  // bare ciphertext.
  const std::string cipher = item->substr(2);
  const std::string salt = rec.PrivacySalt;
  rec.PrivacySalt = salt + "extra";  // only the first 8 bytes count
  const auto a = rec.DecryptScopedPDU(cipher);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->substr(0, 45), pdu);
  // Only the first three salt bytes remain; the missing five are taken as zeros, which gives a
  // different IV.
  rec.PrivacySalt = salt.substr(0, 3);  // padded with zeros: decrypts, to other bytes
  const auto b = rec.DecryptScopedPDU(cipher);
  ASSERT_TRUE(b);
  // 48 bytes, as the input was filled out to whole blocks when encrypted.
  EXPECT_EQ(b->size(), 48u);
  EXPECT_EQ(b->substr(8), a->substr(8));  // CBC: only the first block depends on the IV
}

}  // namespace
