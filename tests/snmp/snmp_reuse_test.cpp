// One record decoding message after message (as the trap receiver does)
// gives the records that fresh ones give, and the cached v3 keys follow
// every change of password, engine ID and hash.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "snmp/berutil.h"
#include "snmp/snmprec.h"
#include "support/hex.h"

namespace {

std::string Captured(const std::string &name) {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/fuzz/corpus/snmp/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The credentials of the corpus user dpuser (tests/fuzz/make_corpus.sh).
void SetCredentials(TSNMPRec &rec) {
  rec.AuthMode = TV3Auth::AuthMD5;
  rec.PrivMode = TV3Priv::PrivDES;
  rec.Password = "authpass-des";
  rec.PrivPassword = "privpass-des";
}

// Every field and binding; SaltCounter is drawn at random and the time stamp
// is a clock reading, so of those only whether a stamp was taken counts.
void ExpectSameRecord(const TSNMPRec &a, const TSNMPRec &b) {
  EXPECT_EQ(a.Version, b.Version);
  EXPECT_EQ(a.PDUType, b.PDUType);
  EXPECT_EQ(a.ID, b.ID);
  EXPECT_EQ(a.MsgID, b.MsgID);
  EXPECT_EQ(a.ErrorStatus, b.ErrorStatus);
  EXPECT_EQ(a.ErrorIndex, b.ErrorIndex);
  EXPECT_EQ(a.Community, b.Community);
  EXPECT_EQ(a.MaxSize, b.MaxSize);
  EXPECT_EQ(a.Flags, b.Flags);
  EXPECT_EQ(a.FlagReportable, b.FlagReportable);
  EXPECT_EQ(a.ContextEngineID, b.ContextEngineID);
  EXPECT_EQ(a.ContextName, b.ContextName);
  EXPECT_EQ(a.AuthMode, b.AuthMode);
  EXPECT_EQ(a.AuthEngineID, b.AuthEngineID);
  EXPECT_EQ(a.AuthEngineBoots, b.AuthEngineBoots);
  EXPECT_EQ(a.AuthEngineTime, b.AuthEngineTime);
  EXPECT_EQ(a.AuthEngineTimeStamp == 0, b.AuthEngineTimeStamp == 0);
  EXPECT_EQ(a.UserName, b.UserName);
  EXPECT_EQ(a.Password, b.Password);
  EXPECT_EQ(a.AuthKey, b.AuthKey);
  EXPECT_EQ(a.PrivMode, b.PrivMode);
  EXPECT_EQ(a.PrivPassword, b.PrivPassword);
  EXPECT_EQ(a.PrivKey, b.PrivKey);
  EXPECT_EQ(a.PrivacySalt, b.PrivacySalt);
  EXPECT_EQ(a.OldTrapEnterprise, b.OldTrapEnterprise);
  EXPECT_EQ(a.OldTrapHost, b.OldTrapHost);
  EXPECT_EQ(a.OldTrapGen, b.OldTrapGen);
  EXPECT_EQ(a.OldTrapSpec, b.OldTrapSpec);
  EXPECT_EQ(a.OldTrapTimeTicks, b.OldTrapTimeTicks);
  ASSERT_EQ(a.BindingCount(), b.BindingCount());
  for (int32_t i = 0; i < a.BindingCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.BindingAt(i)->OID, b.BindingAt(i)->OID);
    EXPECT_EQ(a.BindingAt(i)->Value, b.BindingAt(i)->Value);
    EXPECT_EQ(a.BindingAt(i)->ValueType, b.BindingAt(i)->ValueType);
  }
  EXPECT_EQ(a.BindingAt(a.BindingCount()), nullptr);
  EXPECT_EQ(b.BindingAt(b.BindingCount()), nullptr);
}

// A v2c trap whose second binding has a NULL name (an empty OID, skipped),
// with OIDs that share their first arcs, a two-byte arc, an OBJID value, a
// TimeTicks of 4294967295 and a first sub-identifier of 1079 (2.999).
const char kMixedTrap[] =
    "30 65 02 01 01 04 03 70 75 62 a7 5b 02 01 05 02 01 00 02 01 00 30 50"
    " 30 0f 06 0a 2b 06 01 04 01 81 fd 59 01 01 04 01 61"
    " 30 05 05 00 02 01 07"
    " 30 18 06 0b 2b 06 01 04 01 81 fd 59 02 82 2c 06 09 2b 06 01 04 01 81 fd 59 01"
    " 30 10 06 08 2b 06 01 02 01 01 03 00 43 04 ff ff ff ff"
    " 30 0a 06 03 88 37 01 40 03 0a 01 02";

// The v3 MD5/DES trap with its msgData tag (at byte 81) turned into an
// INTEGER: decoding fails after the header and USM fields are set.
std::string PrivTrapWithIntegerMsgData() {
  std::string m = Captured("v3-md5-des-trap.bin");
  if (m.size() > 81 && m[81] == '\x04') m[81] = '\x02';
  return m;
}

TEST(SnmpRecordReuse, ReusedRecordDecodesLikeFreshOnes) {
  struct Step {
    const char *label;
    std::string message;
    bool ok;
    int32_t bindings;
  };
  const std::vector<Step> steps = {
      {"v2c get, 1 binding",
       Hex("30 20 02 01 01 04 00 A0 19 02 01 01 02 01 00 02 01 00 30 0E 30 0C 06 08 2B 06 "
           "01 02 01 01 03 00 05 00"),
       true, 1},
      {"v2c trap, 8 bindings", Captured("v2c-trap.bin"), true, 8},
      {"mixed v2c trap, 4 bindings", Hex(kMixedTrap), true, 4},
      {"v3 MD5/DES trap, 8 bindings", Captured("v3-md5-des-trap.bin"), true, 8},
      {"failed: AuthPriv msgData not an OCTET STRING", PrivTrapWithIntegerMsgData(), false, 0},
      {"v1 trap, 6 bindings", Captured("v1-trap.bin"), true, 6},
      {"failed: first byte not constructed", Hex("02 01 00"), false, 0},
      {"v2c getbulk, 2 bindings", Captured("v2c-bulk.bin"), true, 2},
      {"v3 SHA/AES trap under the wrong keys", Captured("v3-sha-aes-trap.bin"), true, -1},
      {"v3 authNoPriv trap, 8 bindings", Captured("v3-md5-trap.bin"), true, 8},
      {"failed: outer length past the data", Hex("30 05 02 01"), false, 0},
      {"v2c trap again, 8 bindings", Captured("v2c-trap.bin"), true, 8},
      {"v1 getnext, 1 binding", Captured("v1-getnext.bin"), true, 1},
      {"v3 discovery, no bindings", Captured("v3-discovery.bin"), true, 0},
      {"mixed v2c trap again", Hex(kMixedTrap), true, 4},
  };
  TSNMPRec reused;
  SetCredentials(reused);
  for (const Step &step : steps) {
    SCOPED_TRACE(step.label);
    ASSERT_FALSE(step.message.empty());
    // ID and MaxSize survive a reset, so a message without them (a v1 trap,
    // a failed decode) leaves the last ones in both records.
    TSNMPRec fresh;
    SetCredentials(fresh);
    fresh.ID = reused.ID;
    fresh.MaxSize = reused.MaxSize;
    EXPECT_EQ(fresh.DecodeMessage(step.message), step.ok);
    EXPECT_EQ(reused.DecodeMessage(step.message), step.ok);
    if (step.bindings >= 0) {
      EXPECT_EQ(reused.BindingCount(), step.bindings);
    }
    ExpectSameRecord(reused, fresh);
  }
}

TEST(SnmpRecordReuse, MixedTrapTexts) {
  TSNMPRec rec;
  ASSERT_TRUE(rec.DecodeMessage(Hex(kMixedTrap)));
  ASSERT_EQ(rec.BindingCount(), 4);
  EXPECT_EQ(rec.BindingAt(0)->OID, "1.3.6.1.4.1.32473.1.1");
  EXPECT_EQ(rec.BindingAt(0)->Value, "a");
  EXPECT_EQ(rec.BindingAt(1)->OID, "1.3.6.1.4.1.32473.2.300");
  EXPECT_EQ(rec.BindingAt(1)->Value, "1.3.6.1.4.1.32473.1");
  EXPECT_EQ(rec.BindingAt(1)->ValueType, BER_OBJID);
  EXPECT_EQ(rec.BindingAt(2)->OID, "1.3.6.1.2.1.1.3.0");
  EXPECT_EQ(rec.BindingAt(2)->Value, "4294967295");
  EXPECT_EQ(rec.BindingAt(3)->OID, "2.999.1");
  EXPECT_EQ(rec.BindingAt(3)->Value, "10.1.2");
  EXPECT_EQ(rec.ID, 5);
  EXPECT_EQ(rec.Community, "pub");
}

// Bindings added by hand after a decode, and a delete, on a record whose
// spare slots hold texts of an earlier message.
TEST(SnmpRecordReuse, AddAndDeleteAfterDecode) {
  TSNMPRec rec;
  ASSERT_TRUE(rec.DecodeMessage(Captured("v2c-trap.bin")));
  ASSERT_TRUE(rec.DecodeMessage(Hex(kMixedTrap)));
  rec.AddBinding("1.2.3", "x", BER_OCTSTR);
  ASSERT_EQ(rec.BindingCount(), 5);
  EXPECT_EQ(rec.BindingAt(4)->OID, "1.2.3");
  rec.DeleteBinding(0);
  ASSERT_EQ(rec.BindingCount(), 4);
  EXPECT_EQ(rec.BindingAt(0)->OID, "1.3.6.1.4.1.32473.2.300");
  EXPECT_EQ(rec.BindingAt(3)->OID, "1.2.3");
  EXPECT_EQ(rec.FindBindingValue("1.3.6.1.4.1.32473.1.1"), "");
  rec.Reset();
  EXPECT_EQ(rec.BindingCount(), 0);
  EXPECT_EQ(rec.BindingAt(0), nullptr);
  EXPECT_EQ(rec.FindBindingValue("1.2.3"), "");
}

const std::string kRfcEngine2 = Hex("00 00 00 00 00 00 00 00 00 00 00 02");

// RFC 3414 A.3 (maplesyrup) and A.5 (newsyrup) keys for engine ...02; the
// keys for engine ...03 are computed independently (Python hashlib).
TEST(SnmpKeyCache, EveryChangeGivesTheNewKey) {
  TSNMPRec rec;
  rec.AuthEngineID = kRfcEngine2;
  EXPECT_EQ(rec.LocalizeKey("maplesyrup"), Hex("526f5eed9fcce26f8964c2930787d82b"));
  EXPECT_EQ(rec.LocalizeKey("newsyrup"), Hex("87021d7bd9d101ba05ea6e3bf9d9bd4a"));
  rec.AuthEngineID = Hex("00 00 00 00 00 00 00 00 00 00 00 03");
  EXPECT_EQ(rec.LocalizeKey("maplesyrup"), Hex("fa36289d774819227161fb109b5198ea"));
  rec.AuthMode = TV3Auth::AuthSHA1;
  EXPECT_EQ(rec.LocalizeKey("maplesyrup"), Hex("99dc91ea70ff4f3919759c7579cb7431c9f41f94"));
  rec.AuthEngineID = kRfcEngine2;
  EXPECT_EQ(rec.LocalizeKey("maplesyrup"), Hex("6695febc9288e36282235fc7151f128497b38f3f"));
  EXPECT_EQ(rec.LocalizeKey("newsyrup"), Hex("78e2dcce79d59403b58c1bbaa5bff46391f1cd25"));
  rec.AuthMode = TV3Auth::AuthMD5;
  EXPECT_EQ(rec.LocalizeKey("maplesyrup"), Hex("526f5eed9fcce26f8964c2930787d82b"));
  // A second record sees the same keys (the cache is shared).
  TSNMPRec other;
  other.AuthMode = TV3Auth::AuthSHA1;
  other.AuthEngineID = kRfcEngine2;
  EXPECT_EQ(other.LocalizeKey("newsyrup"), Hex("78e2dcce79d59403b58c1bbaa5bff46391f1cd25"));
}

// More passwords than the cache holds, then the first again: still right.
TEST(SnmpKeyCache, EvictedKeysAreDerivedAgain) {
  TSNMPRec rec;
  rec.AuthEngineID = kRfcEngine2;
  EXPECT_EQ(rec.LocalizeKey("maplesyrup"), Hex("526f5eed9fcce26f8964c2930787d82b"));
  for (int i = 0; i < 80; ++i) {
    rec.AuthEngineID = kRfcEngine2 + std::to_string(i);
    EXPECT_EQ(rec.LocalizeKey("maplesyrup").size(), 16u);
  }
  rec.AuthEngineID = kRfcEngine2;
  EXPECT_EQ(rec.LocalizeKey("maplesyrup"), Hex("526f5eed9fcce26f8964c2930787d82b"));
}

// Records in several threads (the trap receiver's and the window's) share
// the cache; each gets its own right keys while the others change theirs.
TEST(SnmpKeyCache, ThreadsShareTheCache) {
  struct Vector {
    TV3Auth mode;
    const char *password;
    const char *key;
  };
  const Vector vectors[] = {
      {TV3Auth::AuthMD5, "maplesyrup", "526f5eed9fcce26f8964c2930787d82b"},
      {TV3Auth::AuthMD5, "newsyrup", "87021d7bd9d101ba05ea6e3bf9d9bd4a"},
      {TV3Auth::AuthSHA1, "maplesyrup", "6695febc9288e36282235fc7151f128497b38f3f"},
      {TV3Auth::AuthSHA1, "newsyrup", "78e2dcce79d59403b58c1bbaa5bff46391f1cd25"},
  };
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      TSNMPRec rec;
      rec.AuthEngineID = kRfcEngine2;
      for (int i = 0; i < 40; ++i) {
        const Vector &v = vectors[(t + i) % 4];
        rec.AuthMode = v.mode;
        if (rec.LocalizeKey(v.password) != Hex(v.key)) ++wrong[static_cast<size_t>(t)];
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// The record's prepared MAC follows Password, AuthMode and AuthEngineID.
TEST(SnmpKeyCache, VerifyAuthenticationFollowsEveryChange) {
  const std::string m = Captured("v3-md5-trap.bin");  // user muser, MD5, authpass-md5
  TSNMPRec rec;
  rec.Password = "authpass-md5";
  ASSERT_TRUE(rec.DecodeMessage(m));
  EXPECT_TRUE(rec.VerifyAuthentication(m));
  EXPECT_TRUE(rec.VerifyAuthentication(m));  // the prepared MAC, restarted
  std::string tampered = m;
  tampered.back() ^= 1;
  EXPECT_FALSE(rec.VerifyAuthentication(tampered));
  EXPECT_TRUE(rec.VerifyAuthentication(m));
  rec.Password = "authpass-mdx";
  EXPECT_FALSE(rec.VerifyAuthentication(m));
  rec.Password = "authpass-md5";
  EXPECT_TRUE(rec.VerifyAuthentication(m));
  rec.AuthMode = TV3Auth::AuthSHA1;
  EXPECT_FALSE(rec.VerifyAuthentication(m));
  rec.AuthMode = TV3Auth::AuthMD5;
  const std::string engine = rec.AuthEngineID;
  rec.AuthEngineID.back() ^= 1;
  EXPECT_FALSE(rec.VerifyAuthentication(m));
  rec.AuthEngineID = engine;
  EXPECT_TRUE(rec.VerifyAuthentication(m));
  rec.Password.clear();
  EXPECT_FALSE(rec.VerifyAuthentication(m));
}

// The record's prepared cipher follows PrivPassword and PrivMode: a wrong
// one in between gives other plaintext, the right one the bindings again.
TEST(SnmpKeyCache, DecryptionFollowsEveryChange) {
  const std::string m = Captured("v3-md5-des-trap.bin");
  TSNMPRec rec;
  SetCredentials(rec);
  ASSERT_TRUE(rec.DecodeMessage(m));
  ASSERT_EQ(rec.BindingCount(), 8);
  EXPECT_EQ(rec.BindingAt(2)->Value, "hello world");
  const std::string privKey = rec.PrivKey;

  rec.PrivPassword = "privpass-dex";
  rec.DecodeMessage(m);
  EXPECT_NE(rec.PrivKey, privKey);
  EXPECT_NE(rec.BindingCount(), 8);

  rec.PrivPassword = "privpass-des";
  ASSERT_TRUE(rec.DecodeMessage(m));
  EXPECT_EQ(rec.PrivKey, privKey);
  ASSERT_EQ(rec.BindingCount(), 8);
  EXPECT_EQ(rec.BindingAt(2)->Value, "hello world");

  rec.PrivMode = TV3Priv::PrivAES;
  rec.DecodeMessage(m);
  EXPECT_NE(rec.BindingCount(), 8);
  rec.PrivMode = TV3Priv::PrivDES;
  rec.PrivPassword.clear();
  EXPECT_FALSE(rec.DecodeMessage(m));
  rec.PrivPassword = "privpass-des";
  ASSERT_TRUE(rec.DecodeMessage(m));
  EXPECT_EQ(rec.BindingCount(), 8);
}

}  // namespace
