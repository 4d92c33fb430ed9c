// Numbers with SI and binary prefixes, and byte counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "format/format.h"

namespace {

// Expected prefix text of the 2.2e-6 row, the one scaled by 1e6.
const std::string kMicro = "\xC2\xB5";

// One value and the expected text of each SI routine. The two differ only on rows without a
// prefix, where the padded routine keeps a trailing blank in the prefix place. Zero and values
// that fall to zero keep that blank in both routines.
struct SICase {
  double value;
  std::string pad;    // FormatSIValue
  std::string noPad;  // FormatSIValueNoPad
};

// The table walks every prefix row from y up to Y, with both sides of each bound. The upper bounds
// are strict: 1e18 still prints as "1000.000P", and "E" starts only above it. Values beyond Y stay
// on Y and grow past the field width, as -1e30 does. The lower end keeps 1e-24 on "y", while 1e-25
// falls to the zero text. Ties are rounded away from zero by the routine itself, since 2.0625 is
// exact in binary: 2062.5 / 1000 = 2.0625 gives "2.063K", not the "2.062" that round-half-even
// would print.
TEST(FormatSIValue, PrefixRowsAndTheirBounds) {
  const SICase cases[] = {
      {0, "    0.000 ", "    0.000 "},  // zero takes the blank in both
      {5, "    5.000 ", "    5.000"},
      {-5, "   -5.000 ", "   -5.000"},
      {1, "    1.000 ", "    1.000"},
      {999, "  999.000 ", "  999.000"},
      {999.5, "    1.000K", "    1.000K"},  // above 999 already takes "K"
      {1000, "    1.000K", "    1.000K"},
      {1500, "    1.500K", "    1.500K"},
      {-1500, "   -1.500K", "   -1.500K"},
      {999999, "  999.999K", "  999.999K"},
      {1e6, "    1.000M", "    1.000M"},
      {2.5e9, "    2.500G", "    2.500G"},
      {1e12, "    1.000T", "    1.000T"},
      {1e15, "    1.000P", "    1.000P"},
      {1e18, " 1000.000P", " 1000.000P"},  // "E" starts above 1e18 itself
      {2e18, "    2.000E", "    2.000E"},
      {1e21, " 1000.000E", " 1000.000E"},
      {1e24, " 1000.000Z", " 1000.000Z"},
      {1e27, " 1000.000Y", " 1000.000Y"},
      {-1e30, "-1000000.000Y", "-1000000.000Y"},  // wider than the field
      {0.5, "  500.000m", "  500.000m"},
      {0.0015, "    1.500m", "    1.500m"},
      {-0.5, " -500.000m", " -500.000m"},
      {2.2e-6, "    2.200" + kMicro, "    2.200" + kMicro},
      {4.7e-9, "    4.700n", "    4.700n"},
      {3.3e-12, "    3.300p", "    3.300p"},
      {1e-13, "  100.000f", "  100.000f"},
      {5e-16, "  500.000a", "  500.000a"},
      {5e-19, "  500.000z", "  500.000z"},
      {5e-22, "  500.000y", "  500.000y"},
      {1e-24, "    1.000y", "    1.000y"},  // the bound itself is not below 1e-24
      {1e-25, "    0.000 ", "    0.000 "},
      // Exact ties after scaling go away from zero.
      {2.0625, "    2.063 ", "    2.063"},
      {-2.0625, "   -2.063 ", "   -2.063"},
      {2062.5, "    2.063K", "    2.063K"},  // 2062.5 / 1000 is exactly 2.0625
  };
  for (const auto &c : cases) {
    // Failures are labelled with the row's expected padded text.
    SCOPED_TRACE(c.pad);
    EXPECT_EQ(FormatSIValue(c.value), c.pad);
    EXPECT_EQ(FormatSIValueNoPad(c.value), c.noPad);
  }
}

// NaN cannot be placed on any row. Both routines give the zero text with "-" where the prefix
// would go.
TEST(FormatSIValue, NaNGivesTheFailedScalingText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(FormatSIValue(nan), "    0.000-");
  EXPECT_EQ(FormatSIValueNoPad(nan), "    0.000-");
}

// The format variables are read at every call; each test puts them back.
class FormatVariablesTest : public ::testing::Test {
 protected:
  // Every call reads the three global format strings. SetUp saves them and TearDown writes them
  // back, so a test that changes them cannot change the results of later tests.
  void SetUp() override {
    si_ = SIFormat;
    noPad_ = SIFormatNoPad;
    iec_ = IECFormat;
  }
  void TearDown() override {
    SIFormat = si_;
    SIFormatNoPad = noPad_;
    IECFormat = iec_;
  }

 private:
  std::string si_, noPad_, iec_;
};

// The SI formats have no trailing blank; the IEC format has one. So 1536 prints as "%7.3f " giving
// "  1.500 ", followed by "Ki".
TEST_F(FormatVariablesTest, StartValues) {
  EXPECT_EQ(SIFormat, "%9.3f");
  EXPECT_EQ(SIFormatNoPad, "%9.3f");
  EXPECT_EQ(IECFormat, "%7.3f ");
}

// Changing SIFormat leaves FormatSIValueNoPad on its own "%9.3f". The "%.0f" case shows the tie
// rule still holds under a custom format: 2500 scales to 2.5, which gives "3K".
TEST_F(FormatVariablesTest, EachRoutineReadsItsOwnVariable) {
  SIFormat = "%.1f";
  EXPECT_EQ(FormatSIValue(1500), "1.5K");
  EXPECT_EQ(FormatSIValueNoPad(1500), "    1.500K");
  SIFormatNoPad = "%.0f";
  EXPECT_EQ(FormatSIValueNoPad(2500), "3K");
  IECFormat = "%.2f_";
  EXPECT_EQ(FormatIECValue(1536), "1.50_Ki");
}

// Only the first 32 characters of the format are used. "%.2f" plus 28 of the 40 '#' survive, so
// the 40-byte format gives "1.50", 28 '#', then "K".
TEST_F(FormatVariablesTest, OnlyTheFirst32CharactersCount) {
  SIFormat = "%.2f" + std::string(40, '#');
  EXPECT_EQ(FormatSIValue(1500), "1.50" + std::string(28, '#') + "K");
}

// Zero and -0.0 give the bare "  0" with no prefix field. Negative values and values below 1
// always print unprefixed with three blanks. 1023 stays unprefixed while 1023.5 takes "Ki". Each
// power of 1024 from 2^60 up stays on the lower row ("1024.000 Pi", "1024.000 Ei").
TEST(FormatIECValue, BinaryPrefixRows) {
  struct Case {
    double value;
    std::string want;
  };
  const Case cases[] = {
      {0, "  0"},
      {-0.0, "  0"},
      {5, "  5.000   "},
      {1023, "1023.000   "},
      {1023.5, "  1.000 Ki"},  // 0.99951171875
      {1024, "  1.000 Ki"},
      {1536, "  1.500 Ki"},
      {1088, "  1.063 Ki"},  // 1.0625: tie away from zero
      {1048575, "1023.999 Ki"},
      {1048576, "  1.000 Mi"},  // the bound is 2^20 - 1
      {0x1p30, "  1.000 Gi"},
      {0x1p40, "  1.000 Ti"},
      {0x1p50, "  1.000 Pi"},
      {0x1p60, "1024.000 Pi"},  // "Ei" starts above 2^60 itself
      {0x1p61, "  2.000 Ei"},
      {0x1p70, "1024.000 Ei"},
      {0x1p71, "  2.000 Zi"},
      {0x1p81, "  2.000 Yi"},
      {-2048, "-2048.000   "},  // negative values never take a prefix
      {-1e9, "-1000000000.000   "},
      {0.5, "  0.500   "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatIECValue(c.value), c.want);
  }
}

// One byte count with the expected texts of the 7.3 routine, the 5.1 routine, and the spaced
// routine, which puts a blank between the number and the prefix.
struct ByteCase {
  std::int64_t n;
  std::string f73;
  std::string f51;
  std::string spaced;
};

// Counts up to 1024 are divided by 1000 and marked "k": 1024 gives "1.024k". Above that they are
// divided by 1024: 1025 / 1024 = 1.000976… gives "1.001Ki". Every exact power of 1024 stays on the
// row below ("1024.000Ki"). Negative counts always use 1000 and "k". The int64 maximum reaches
// 2^63 / 2^40 = 8388608 on "Ti". The minimum is converted to a double first, so it prints as
// -9223372036854776 thousands.
TEST(FormatByteCount, RowsBoundsAndRounding) {
  constexpr std::int64_t Ki = 1024, Mi = Ki * Ki, Gi = Mi * Ki, Ti = Gi * Ki;
  const ByteCase cases[] = {
      {0, "      0  ", "      0", "       0"},
      {1, "  0.001k ", "  0.0k ", "  0.0 k "},
      {500, "  0.500k ", "  0.5k ", "  0.5 k "},
      {1000, "  1.000k ", "  1.0k ", "  1.0 k "},
      {1024, "  1.024k ", "  1.0k ", "  1.0 k "},  // up to 1024: divided by 1000
      {1025, "  1.001Ki", "  1.0Ki", "  1.0 Ki"},
      {1088, "  1.063Ki", "  1.1Ki", "  1.1 Ki"},  // 1.0625
      {1280, "  1.250Ki", "  1.3Ki", "  1.3 Ki"},  // 1.25: tie away from zero
      {1536, "  1.500Ki", "  1.5Ki", "  1.5 Ki"},
      {2304, "  2.250Ki", "  2.3Ki", "  2.3 Ki"},  // 2.25
      {Mi - 1, "1023.999Ki", "1024.0Ki", "1024.0 Ki"},
      {Mi, "1024.000Ki", "1024.0Ki", "1024.0 Ki"},  // the tests are strict
      {Mi + 1, "  1.000Mi", "  1.0Mi", "  1.0 Mi"},
      {Gi, "1024.000Mi", "1024.0Mi", "1024.0 Mi"},
      {Gi + 1, "  1.000Gi", "  1.0Gi", "  1.0 Gi"},
      {Ti, "1024.000Gi", "1024.0Gi", "1024.0 Gi"},
      {Ti + 1, "  1.000Ti", "  1.0Ti", "  1.0 Ti"},
      {5 * Ti, "  5.000Ti", "  5.0Ti", "  5.0 Ti"},
      {Ti * 1024 * 1024, "1048576.000Ti", "1048576.0Ti", "1048576.0 Ti"},
      {-1, " -0.001k ", " -0.0k ", " -0.0 k "},
      {-250, " -0.250k ", " -0.3k ", " -0.3 k "},   // -0.25: away from zero
      {-1536, " -1.536k ", " -1.5k ", " -1.5 k "},  // negative counts never scale by 1024
      {-2250, " -2.250k ", " -2.3k ", " -2.3 k "},
      // Extremes: the scaled value is a double, no integer overflow.
      {std::numeric_limits<std::int64_t>::max(), "8388608.000Ti", "8388608.0Ti", "8388608.0 Ti"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854776.000k ", "-9223372036854776.0k ",
       "-9223372036854776.0 k "},
  };
  for (const auto &c : cases) {
    // Failures are labelled with the row's count.
    SCOPED_TRACE(c.n);
    EXPECT_EQ(FormatByteCount73(c.n), c.f73);
    EXPECT_EQ(FormatByteCount51(c.n), c.f51);
    EXPECT_EQ(FormatByteCountSpaced(c.n), c.spaced);
  }
}

// A zero count has no prefix, so adding "B" gives a bare "0B" beside the "KiB" of other sizes.
TEST(FormatByteCount, LabelTextsOfTheWindow) {
  // The size labels append "B".
  EXPECT_EQ(FormatByteCountSpaced(0) + "B", "       0B");
  EXPECT_EQ(FormatByteCountSpaced(1536) + "B", "  1.5 KiB");
}

}  // namespace
