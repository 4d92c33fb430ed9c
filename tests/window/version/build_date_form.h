// The form of the build date the About box shows, for the version tests.
#pragma once

#include <string>

// "yyyy-mm-dd at hh:mm:ss" with digits where the letters are.
inline bool IsBuildDateForm(const std::string &text) {
  const std::string form = "9999-99-99 at 99:99:99";
  if (text.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '9' ? (text[i] < '0' || text[i] > '9') : text[i] != form[i]) return false;
  }
  return true;
}
