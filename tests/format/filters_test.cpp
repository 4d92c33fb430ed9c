// Key filters of number fields and the cleaning of number texts.
#include <gtest/gtest.h>

#include <string>

#include "format/format.h"

using namespace std::string_literals;

namespace {

// Only '0' to '9' count as digits here, whatever the locale.
bool IsDigit(int v) { return v >= '0' && v <= '9'; }

TEST(KeyFilters, EveryByteValue) {
  for (int v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    const char key = static_cast<char>(v);
    // IntKeyFilter lets through backspace, minus and digits; any other key comes back as NUL,
    // which means it is refused.
    const bool intKey = v == '\b' || v == '-' || IsDigit(v);
    EXPECT_EQ(IntKeyFilter(key), intKey ? key : '\0');

    char floatWant = '\0';
    // The float filter also lets through the exponent letters, and both comma and period become
    // '.' while DecimalPoint keeps its start value.
    if (intKey || v == 'E' || v == 'e') floatWant = key;
    if (v == ',' || v == '.') floatWant = '.';
    EXPECT_EQ(FloatKeyFilter(key), floatWant);

    // Backspace belongs to the hex sets so that editing keys get through: 1 + 10 digits + 6
    // upper-case + 6 lower-case letters = 23.
    const bool hex = v == '\b' || IsDigit(v) || (v >= 'A' && v <= 'F') || (v >= 'a' && v <= 'f');
    EXPECT_EQ(HexKeyChars.contains(key), hex);
    EXPECT_EQ(SignedHexKeyChars.contains(key), hex || v == '-');
  }
}

TEST(KeyFilters, KeySetSizes) {
  static_assert(HexKeyChars.size() == 23);
  // SignedHexKeyChars is the hex set plus '-', 23 + 1 = 24.
  static_assert(SignedHexKeyChars.size() == 24);
  static_assert(HexKeyChars.contains('\b') && !HexKeyChars.contains('-'));
  EXPECT_EQ(DigitChars.size(), 16u);
}

class DecimalMarksTest : public ::testing::Test {
 protected:
  // The global marks are saved here and put back in TearDown, so a test that changes them cannot
  // affect the next one.
  void SetUp() override {
    decimalPoint_ = DecimalPoint;
    pointSeparator_ = PointSeparator;
  }
  void TearDown() override {
    DecimalPoint = decimalPoint_;
    PointSeparator = pointSeparator_;
  }

 private:
  char decimalPoint_ = '.';
  char pointSeparator_ = '.';
};

TEST_F(DecimalMarksTest, StartValues) {
  EXPECT_EQ(DecimalPoint, '.');
  EXPECT_EQ(PointSeparator, '.');
}

TEST_F(DecimalMarksTest, FloatFilterWritesTheCurrentDecimalPoint) {
  DecimalPoint = ',';
  EXPECT_EQ(FloatKeyFilter('.'), ',');
  // CleanFloatText writes the current DecimalPoint, while CleanFloatTextKeep keeps the mark that
  // was typed.
  EXPECT_EQ(CleanFloatText("1.5"), "1,5");
  EXPECT_EQ(CleanFloatTextKeep("1.5"), "1.5");
}

TEST_F(DecimalMarksTest, PointToSeparator) {
  EXPECT_EQ(PointToSeparator("1.5"), "1.5");
  PointSeparator = ',';
  EXPECT_EQ(PointToSeparator("1.5.6"), "1,5,6");
  EXPECT_EQ(PointToSeparator("15"), "15");
  // With a NUL separator each point is replaced in place, so "1.5" still has three characters.
  PointSeparator = '\0';
  EXPECT_EQ(PointToSeparator("1.5"),
            "1\0"
            "5"s);  // length kept
}

struct CleanCase {
  std::string text;
  std::string floatText;  // CleanFloatText
  std::string floatKeep;  // CleanFloatTextKeep
  std::string intText;    // CleanIntText
};

TEST(CleanText, KeepsWhatTheFiltersPass) {
  const CleanCase cases[] = {
      {"", "", "", ""},
      {"1,5", "1.5", "1,5", "15"},
      {"12 345.6 V", "12345.6", "12345.6", "123456"},
      {"12 345,6 V", "12345.6", "12345,6", "123456"},
      {"abc", "", "", ""},
      {"+1.5e-3", "1.5e-3", "1.5e-3", "15-3"},
      {"8080/status", "8080", "8080", "8080"},
      {"-12a3", "-123", "-123", "-123"},
      {"1\b2", "1\b2", "1\b2", "1\b2"},  // backspace passes both filters
      {"1\0"
       "2\t3"s,
       "123", "123", "123"},  // NUL and TAB are dropped
      {"\xB5"
       "5"s,
       "5", "5", "5"},  // bytes above 127 too
      {"192.168.0.1:80", "192.168.0.180", "192.168.0.180", "1921680180"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CleanFloatText(c.text), c.floatText);
    EXPECT_EQ(CleanFloatTextKeep(c.text), c.floatKeep);
    EXPECT_EQ(CleanIntText(c.text), c.intText);
  }
}

TEST(CommaToPoint, ReplacesEveryComma) {
  EXPECT_EQ(CommaToPoint("1,2,3"), "1.2.3");
  EXPECT_EQ(CommaToPoint("1.5"), "1.5");
  EXPECT_EQ(CommaToPoint(",\0,"s), ".\0."s);
}

}  // namespace
