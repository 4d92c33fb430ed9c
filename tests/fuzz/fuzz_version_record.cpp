// The version record's reader on arbitrary bytes, and the texts built from
// whatever it reads.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "window/version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto info = TVersionInfo::Create();
  info->LoadFromModule(std::span<const uint8_t>(data, size));

  std::vector<std::string> list;
  if (VersionStringsToList(*info, list) != info->Loaded) std::abort();
  // Every text of the block is short, whatever the record holds.
  for (const std::string &text :
       {AboutVersionText(*info, "2021-07-05 at 20:10:33"), VersionReport(*info, "2021-07-05 at 20:10:33"),
        VersionValue(*info, "CompanyName"), FileVersionText(*info), ProductVersionText(*info)}) {
    if (text.size() > 255) std::abort();
  }
  if (!info->Loaded && (!info->StringFileInfo().empty() || !info->VarFileInfo().empty())) std::abort();
  return 0;
}
