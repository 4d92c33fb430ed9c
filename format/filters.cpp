// Key filters of number fields and the cleaning of number texts.
//
// A key filter follows the toolkit's key-press convention: it gets the typed
// character and returns the one to insert, NUL meaning the key is swallowed.
// Backspace passes both filters so that editing still works; the cleaning
// routines therefore keep backspace characters.
#include "format/format.h"

char DecimalPoint = '.';
char PointSeparator = '.';

namespace {

constexpr char kBackspace = '\b';

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string ReplaceChar(std::string_view text, char from, char to) {
  std::string result(text);
  for (char &c : result) {
    if (c == from) c = to;
  }
  return result;
}

}  // namespace

char FloatKeyFilter(char key) {
  if (key == kBackspace || key == '-' || IsDigit(key) || key == 'E' || key == 'e') return key;
  if (key == ',' || key == '.') return DecimalPoint;
  return '\0';
}

char IntKeyFilter(char key) {
  if (key == kBackspace || key == '-' || IsDigit(key)) return key;
  return '\0';
}

std::string CleanFloatText(std::string_view text) {
  std::string result;
  for (char c : text) {
    const char kept = FloatKeyFilter(c);
    if (kept != '\0') result += kept;
  }
  return result;
}

std::string CleanFloatTextKeep(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (FloatKeyFilter(c) != '\0') result += c;
  }
  return result;
}

std::string CleanIntText(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (IntKeyFilter(c) != '\0') result += c;
  }
  return result;
}

std::string PointToSeparator(std::string_view text) {
  if (PointSeparator == '.') return std::string(text);
  return ReplaceChar(text, '.', PointSeparator);
}

std::string CommaToPoint(std::string_view text) { return ReplaceChar(text, ',', '.'); }
