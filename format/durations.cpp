// Backslash escape sequences, uptime texts and duration texts.
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <utility>

#include "format/format.h"

namespace {

// Replaces every occurrence of `from`, scanning left to right; what was put
// in is not scanned again.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    result.append(text, pos, hit - pos);
    result.append(to);
    pos = hit + from.size();
  }
  result.append(text, pos);
  return result;
}

// Each step runs over the whole text left by the one before. So removing
// "\z" late can join a backslash to a letter that an earlier step has
// already passed: "\\zn" ends as "\n". That order is kept.
std::string ReplaceInOrder(std::string_view text,
                           std::initializer_list<std::pair<std::string_view, std::string_view>> steps) {
  std::string result(text);
  for (const auto &[from, to] : steps) result = ReplaceAll(result, from, to);
  return result;
}

constexpr std::int32_t kWeek = 604800;
constexpr std::int32_t kDay = 86400;
constexpr std::int32_t kHour = 3600;
constexpr std::int32_t kMinute = 60;

struct Parts {
  std::int32_t weeks, days, hours, minutes, seconds;
};

Parts Split(std::int32_t n) {
  return {n / kWeek, n % kWeek / kDay, n % kDay / kHour, n % kHour / kMinute, n % kMinute};
}

std::string Num(std::int32_t value) { return std::to_string(value); }

constexpr std::int64_t kMaxDuration = std::numeric_limits<std::int32_t>::max();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a text of digits only, leading zeros allowed; false when empty or
// above kMaxDuration.
bool ReadCount(std::string_view digits, std::int64_t &value) {
  if (digits.empty()) return false;
  value = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
    if (value > kMaxDuration) return false;
  }
  return true;
}

std::int64_t UnitSeconds(char letter) {
  switch (letter) {
    case 'W':
      return kWeek;
    case 'D':
      return kDay;
    case 'H':
      return kHour;
    case 'M':
      return kMinute;
    default:
      return 1;  // 'S'
  }
}

}  // namespace

std::string ExpandEscapesCRLF(std::string_view text) {
  return ReplaceInOrder(text, {{"\\n", "\r\n"}, {"\\t", "\t"}, {"\\s", " "}, {"\\e", "\x1B"}, {"\\z", ""}});
}

std::string ExpandEscapes(std::string_view text) {
  return ReplaceInOrder(
      text, {{"\\r", "\r"}, {"\\n", "\n"}, {"\\t", "\t"}, {"\\s", " "}, {"\\e", "\x1B"}, {"\\z", ""}});
}

std::string FormatUptimeShort(std::int32_t seconds) {
  if (seconds <= 0) return "0s";
  const Parts p = Split(seconds);
  if (p.weeks > 0) return Num(p.weeks) + "w " + Num(p.days) + "d " + Num(p.hours) + "h";
  if (p.days > 0) return Num(p.days) + "d " + Num(p.hours) + "h";
  if (p.hours > 0) return Num(p.hours) + "h " + Num(p.minutes) + "m";
  return Num(p.minutes) + "m " + Num(p.seconds) + "s";
}

std::string FormatUptimeLong(std::int32_t seconds) {
  if (seconds <= 0) return "0s";
  const Parts p = Split(seconds);
  std::string text;
  if (p.weeks > 0) text += Num(p.weeks) + "w ";
  if (p.weeks > 0 || p.days > 0) text += Num(p.days) + "d ";
  if (p.weeks > 0 || p.days > 0 || p.hours > 0) text += Num(p.hours) + "h ";
  return text + Num(p.minutes) + "m " + Num(p.seconds) + "s";
}

std::string FormatUptimeFixed(std::int32_t seconds) {
  if (seconds <= 0) return "0s";
  const Parts p = Split(seconds);
  char text[64];
  std::snprintf(text, sizeof text, "%2dw%2dd%2dh%2dm%2ds", static_cast<int>(p.weeks),
                static_cast<int>(p.days), static_cast<int>(p.hours), static_cast<int>(p.minutes),
                static_cast<int>(p.seconds));
  return text;
}

std::string DurationToken(char c) {
  const char upper = AsciiUpper(c);
  switch (upper) {
    case 'W':
    case 'D':
    case 'H':
    case 'M':
    case 'S':
      return std::string{'!', upper, '*'};
    default:
      if (IsDigit(c)) return std::string(1, c);
      return {};
  }
}

std::int32_t ParseDuration(std::string_view text) {
  constexpr std::int32_t kInvalid = -3;

  // Everything but digits and unit letters vanishes, so "1 5m" is 15 minutes.
  std::string work;
  for (char c : text) work += DurationToken(c);

  std::int64_t total = 0;
  if (ReadCount(work, total)) return static_cast<std::int32_t>(total);  // bare seconds

  // Groups "<count>!<unit>*", in any order, repeats adding up.
  std::string_view rest = work;
  total = 0;
  do {
    const std::size_t star = rest.find('*');
    if (star == std::string_view::npos) return kInvalid;
    const std::string_view group = rest.substr(0, star + 1);  // "<digits>!U*"
    const std::size_t bang = group.find('!');
    std::int64_t count = 0;
    if (!ReadCount(group.substr(0, bang), count)) return kInvalid;
    total += count * UnitSeconds(group[bang + 1]);
    // A total past 32 bits cannot be returned; it does not read either.
    if (total > kMaxDuration) return kInvalid;
    rest.remove_prefix(group.size());
  } while (rest.size() >= 3);

  // One or two trailing digits are seconds ("1m30"); three or more went
  // round the loop again and found no unit.
  std::int64_t tail = 0;
  if (ReadCount(rest, tail)) total += tail;
  if (total > kMaxDuration) return kInvalid;
  return static_cast<std::int32_t>(total);
}
