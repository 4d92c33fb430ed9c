/*
 * Tests TSNMPRec: its defaults after construction, which fields Reset keeps and which it clears, a
 * salt counter drawn anew at each Reset and construction, GetBulk accessors that alias the error
 * fields, and how the binding list behaves. The binding list tests cover order, duplicates, index
 * bounds, deletion, pointer stability and binary values. The SnmpBindings fixture loads three
 * bindings, two of them under one OID, and most binding tests rely on that layout.
 */
#include "snmp/snmprec.h"

#include <gtest/gtest.h>

#include <set>

#include "snmp/berutil.h"
#include "snmp/snmp_defaults.h"

namespace {

const std::string kUptimeOid = "1.3.6.1.2.1.1.3.0";

// Pins the construction defaults; the community must equal DefaultReadCommunity, so changing that
// default changes this expectation with it.
TEST(SnmpRecord, DefaultsAfterCreate) {
  TSNMPRec rec;
  EXPECT_EQ(rec.Version, 0);
  EXPECT_EQ(rec.Community, "mardel");
  EXPECT_EQ(rec.Community, DefaultReadCommunity());
  EXPECT_EQ(DefaultWriteCommunity(), "tolvern");
  EXPECT_EQ(rec.ID, 1);
  EXPECT_EQ(rec.MaxSize, 1472);
  EXPECT_EQ(rec.AuthMode, TV3Auth::AuthMD5);
  EXPECT_EQ(rec.PrivMode, TV3Priv::PrivDES);
  EXPECT_EQ(rec.Flags, TV3Flags::NoAuthNoPriv);
  EXPECT_TRUE(rec.Password.empty());
  EXPECT_TRUE(rec.PrivPassword.empty());
  EXPECT_EQ(rec.BindingCount(), 0);
  EXPECT_LE(rec.SaltCounter, 0x7FFFFFFEu);
}

// Every field is moved off its default before Reset. Afterwards the ID, MaxSize, both modes and
// both passwords survive. Every per-message field, including the community and the trap fields,
// returns to its constructor value, and the bindings are dropped.
TEST(SnmpRecord, ResetKeepsStandingSettingsAndEmptiesTheMessage) {
  TSNMPRec rec;
  rec.ID = 7;
  rec.MaxSize = 999;
  rec.AuthMode = TV3Auth::AuthSHA1;
  rec.Password = "authpass";
  rec.PrivMode = TV3Priv::PrivAES;
  rec.PrivPassword = "privpass";
  rec.Version = 3;
  rec.Community = "other";
  rec.UserName = "user";
  rec.PDUType = PDU_SET;
  rec.ErrorStatus = 2;
  rec.ErrorIndex = 1;
  rec.Flags = TV3Flags::AuthPriv;
  rec.FlagReportable = true;
  rec.ContextEngineID = "ce";
  rec.ContextName = "cn";
  rec.AuthEngineID = "e";
  rec.AuthEngineBoots = 5;
  rec.AuthEngineTime = 6;
  rec.AuthEngineTimeStamp = 7;
  rec.AuthKey = "k";
  rec.PrivKey = "p";
  rec.PrivacySalt = "s";
  rec.OldTrapEnterprise = "1.3";
  rec.OldTrapHost = "1.2.3.4";
  rec.OldTrapGen = 6;
  rec.OldTrapSpec = 1;
  rec.OldTrapTimeTicks = 100;
  rec.AddBinding(kUptimeOid, "5", BER_TIMETICKS);

  rec.Reset();

  EXPECT_EQ(rec.ID, 7);
  EXPECT_EQ(rec.MaxSize, 999);
  EXPECT_EQ(rec.AuthMode, TV3Auth::AuthSHA1);
  EXPECT_EQ(rec.Password, "authpass");
  EXPECT_EQ(rec.PrivMode, TV3Priv::PrivAES);
  EXPECT_EQ(rec.PrivPassword, "privpass");

  EXPECT_EQ(rec.Version, 0);
  EXPECT_EQ(rec.Community, DefaultReadCommunity());
  EXPECT_EQ(rec.UserName, "");
  EXPECT_EQ(rec.PDUType, 0);
  EXPECT_EQ(rec.ErrorStatus, 0);
  EXPECT_EQ(rec.ErrorIndex, 0);
  EXPECT_EQ(rec.Flags, TV3Flags::NoAuthNoPriv);
  EXPECT_FALSE(rec.FlagReportable);
  EXPECT_EQ(rec.ContextEngineID, "");
  EXPECT_EQ(rec.ContextName, "");
  EXPECT_EQ(rec.AuthEngineID, "");
  EXPECT_EQ(rec.AuthEngineBoots, 0);
  EXPECT_EQ(rec.AuthEngineTime, 0);
  EXPECT_EQ(rec.AuthEngineTimeStamp, 0u);
  EXPECT_EQ(rec.AuthKey, "");
  EXPECT_EQ(rec.PrivKey, "");
  EXPECT_EQ(rec.PrivacySalt, "");
  EXPECT_EQ(rec.OldTrapEnterprise, "");
  EXPECT_EQ(rec.OldTrapHost, "");
  EXPECT_EQ(rec.OldTrapGen, 0);
  EXPECT_EQ(rec.OldTrapSpec, 0);
  EXPECT_EQ(rec.OldTrapTimeTicks, 0u);
  EXPECT_EQ(rec.BindingCount(), 0);
}

// Each Reset must draw a fresh counter no larger than 0x7FFFFFFE, and 50 draws are expected to
// give 50 distinct values.
TEST(SnmpRecord, EveryResetDrawsANewSaltCounterInRange) {
  TSNMPRec rec;
  std::set<uint32_t> seen;
  for (int i = 0; i < 50; ++i) {
    rec.Reset();
    EXPECT_LE(rec.SaltCounter, 0x7FFFFFFEu);
    seen.insert(rec.SaltCounter);
  }
  // 50 draws from 2^31 values: a repeat would point at a broken source.
  EXPECT_EQ(seen.size(), 50u);
  // Two fresh records do not start from the same counter.
  TSNMPRec a;
  TSNMPRec b;
  // Construction draws a counter too, so two records built back to back must differ.
  EXPECT_NE(a.SaltCounter, b.SaltCounter);
}

// NonRepeaters and MaxRepetitions return writable references to ErrorStatus and ErrorIndex, so
// writing 1 and 10 through them must show up in the error fields.
TEST(SnmpRecord, GetBulkNamesShareTheErrorFields) {
  TSNMPRec rec;
  rec.NonRepeaters() = 1;
  rec.MaxRepetitions() = 10;
  EXPECT_EQ(rec.ErrorStatus, 1);
  EXPECT_EQ(rec.ErrorIndex, 10);
}

// Three bindings, the last two under the same OID with values "5" then "6", so duplicates and
// first-match lookup can be checked.
class SnmpBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    rec.AddBinding("1.3.6.1.4.1.1", "first", BER_OCTSTR);
    rec.AddBinding(kUptimeOid, "5", BER_TIMETICKS);
    rec.AddBinding(kUptimeOid, "6", BER_TIMETICKS);
  }
  TSNMPRec rec;
};

TEST_F(SnmpBindings, KeepsOrderAndDuplicates) {
  ASSERT_EQ(rec.BindingCount(), 3);
  EXPECT_EQ(rec.BindingAt(0)->OID, "1.3.6.1.4.1.1");
  EXPECT_EQ(rec.BindingAt(1)->Value, "5");
  EXPECT_EQ(rec.BindingAt(2)->Value, "6");
  EXPECT_EQ(rec.BindingAt(2)->ValueType, BER_TIMETICKS);
}

// Both -1 and BindingCount() lie one step outside the valid range and must give nullptr, not
// throw.
TEST_F(SnmpBindings, BindingAtOutOfRangeIsNone) {
  EXPECT_EQ(rec.BindingAt(-1), nullptr);
  EXPECT_EQ(rec.BindingAt(rec.BindingCount()), nullptr);
}

TEST_F(SnmpBindings, FindBindingValueTakesTheFirstExactMatch) {
  EXPECT_EQ(rec.FindBindingValue(kUptimeOid), "5");
  EXPECT_EQ(rec.FindBindingValue("1.3.6.1.2.1.1.5.0"), "");
  // The leading dot makes the lookup miss, because OIDs are compared as exact strings.
  EXPECT_EQ(rec.FindBindingValue("." + kUptimeOid), "");  // no normalisation
}

// Indexes -1 and 3 are ignored. Deleting index 0 moves the remaining binding objects down without
// rebuilding them, so a pointer taken earlier still matches its binding.
TEST_F(SnmpBindings, DeleteBindingShiftsTheRestAndIgnoresBadIndexes) {
  const TSNMPMib *second = rec.BindingAt(1);
  rec.DeleteBinding(-1);
  rec.DeleteBinding(3);
  EXPECT_EQ(rec.BindingCount(), 3);
  rec.DeleteBinding(0);
  ASSERT_EQ(rec.BindingCount(), 2);
  // The former second binding, the same object, is now at index 0.
  EXPECT_EQ(rec.BindingAt(0), second);
  EXPECT_EQ(rec.BindingAt(0)->Value, "5");
}

// A hundred additions must not move existing bindings, so pointers from BindingAt stay valid while
// the list grows.
TEST_F(SnmpBindings, BindingsStayValidWhileOthersAreAdded) {
  const TSNMPMib *first = rec.BindingAt(0);
  for (int i = 0; i < 100; ++i) rec.AddBinding("1.3", std::to_string(i), BER_INT);
  EXPECT_EQ(first->Value, "first");
}

// The value is built with an explicit length of 4, so its embedded NULs must survive both
// BindingAt and FindBindingValue.
TEST(SnmpRecord, BindingValueMayHoldNulBytes) {
  TSNMPRec rec;
  const std::string value("a\0b\0", 4);
  rec.AddBinding("1.3.6.1", value, BER_OCTSTR);
  EXPECT_EQ(rec.BindingAt(0)->Value, value);
  EXPECT_EQ(rec.FindBindingValue("1.3.6.1"), value);
}

}  // namespace
