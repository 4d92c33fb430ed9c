// The program's version record and the texts of the About box.
//
// The record is a VS_VERSION_INFO record generated at build time and linked
// into the program in the section kelvara_version (window/version_record.cmake
// holds its values). The reader checks every length and offset against the
// record's end and never throws: a damaged record reads as no record.
//
// Plain C++ without Qt, so the fuzzer builds it alone. Every text returned
// here is UTF-8 of at most 255 bytes (ShortText); the toolkit's version text
// is in version_info_qt.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The fixed part of the record.
struct TVersionFixedInfo {
  std::array<uint16_t, 4> FileVersion{};  // most significant first
  std::array<uint16_t, 4> ProductVersion{};
  uint32_t FileFlagsMask = 0;
  uint32_t FileFlags = 0;
  uint32_t FileOS = 0;
  uint32_t FileType = 0;
  uint32_t FileSubType = 0;
  uint64_t FileDate = 0;
};

// One string table: its key/value pairs in the record's order.
class TVersionStringTable {
 public:
  explicit TVersionStringTable(std::string Name) : name_(std::move(Name)) {}
  // Language and code page as eight hex digits, "040904E4".
  const std::string &Name() const { return name_; }
  int Count() const { return static_cast<int>(entries_.size()); }
  // Index counts from 0 and must be below Count().
  const std::string &Keys(int Index) const { return entries_.at(static_cast<size_t>(Index)).first; }
  const std::string &Values(int Index) const { return entries_.at(static_cast<size_t>(Index)).second; }
  void Add(std::string Key, std::string Value) { entries_.emplace_back(std::move(Key), std::move(Value)); }

 private:
  std::string name_;
  std::vector<std::pair<std::string, std::string>> entries_;
};

using TVersionStringFileInfo = std::vector<TVersionStringTable>;

struct TVersionTranslation {
  uint16_t Language = 0;
  uint16_t CodePage = 0;
};
using TVersionVarFileInfo = std::vector<TVersionTranslation>;

// A parsed record.
struct TVersionResource {
  TVersionFixedInfo FixedInfo;
  TVersionStringFileInfo StringFileInfo;
  TVersionVarFileInfo VarFileInfo;
};

// Parses a whole record from the start of Bytes; bytes after the record's
// length are ignored. False when any length, offset, key or signature is
// wrong, with Resource then unspecified. Texts come out as UTF-8.
bool ReadVersionResource(std::span<const uint8_t> Bytes, TVersionResource &Resource);

// The program's own module as far as the record goes: the bytes of its
// kelvara_version section, empty when the program was linked without it.
std::span<const uint8_t> ProgramModule();

class TVersionInfo {
 public:
  // A reader that has read nothing: Loaded false, an empty record.
  static std::unique_ptr<TVersionInfo> Create();
  TVersionInfo(const TVersionInfo &) = delete;
  TVersionInfo &operator=(const TVersionInfo &) = delete;

  // Reads the record that Module holds (ProgramModule() for the program's
  // own). Loaded tells whether it was there and sound; when not, the record
  // stays empty.
  void LoadFromModule(std::span<const uint8_t> Module);

  const TVersionFixedInfo &FixedInfo() const { return VersionResource->FixedInfo; }
  const TVersionStringFileInfo &StringFileInfo() const { return VersionResource->StringFileInfo; }
  const TVersionVarFileInfo &VarFileInfo() const { return VersionResource->VarFileInfo; }

  bool Loaded = false;
  const std::unique_ptr<TVersionResource> VersionResource;

 private:
  TVersionInfo();
};

// The shared reader, made and loaded from ProgramModule() on the first call;
// the record is read once per run. GUI thread only.
TVersionInfo &VersionInfoInstance();

// Text at most 255 bytes long: a longer one is cut at 255 bytes and then
// further back to the start of the UTF-8 character that the cut would split.
std::string ShortText(std::string Text);

// Fills List with the record's strings as "name=value" lines: tables in
// order, entries in order, a later entry replacing an earlier one of the
// same name (letter case not regarded), and blank values (only bytes below
// 33) left out. False, with List empty, when the record is not loaded.
bool VersionStringsToList(const TVersionInfo &Info, std::vector<std::string> &List);
bool VersionStringsToList(std::vector<std::string> &List);

// The value of one string key; empty when absent or blank; "N/A" when the
// record is not loaded.
std::string VersionValue(const TVersionInfo &Info, std::string_view Key);
std::string VersionValue(std::string_view Key);

std::string FileDescriptionText();
std::string LegalCopyrightText();
std::string CompanyNameText();
std::string LegalTrademarksText();

// "1.2.3.4".
std::string VersionNumberText(uint16_t Major, uint16_t Minor, uint16_t Release, uint16_t Build);
// The fixed file version; "Not available" when the record is not loaded.
std::string FileVersionText(const TVersionInfo &Info);
std::string FileVersionText();
// The fixed product version; "N/A" when the record is not loaded.
std::string ProductVersionText(const TVersionInfo &Info);
std::string ProductVersionText();

// The About box's version block: description, version and build date,
// copyright, company; lines end in CR LF, the last has none. BuildDate is
// the text BuildDateText gives.
std::string AboutVersionText(const TVersionInfo &Info, std::string_view BuildDate);
std::string AboutVersionText();
// Five "Label: value" lines of the same facts.
std::string VersionReport(const TVersionInfo &Info, std::string_view BuildDate);
std::string VersionReport();

// The build, from the compiler's own macros.
// "GCC 12.2.0", "Clang 14.0.6".
std::string CompilerText();
// "x86_64 - Linux", "arm - Linux".
std::string TargetText();
// "Linux".
std::string TargetOSText();
// The word size, then the processor family and word size: " 64b X86_64",
// " 32b ARM_32".
std::string ArchitectureText();
// Date "yyyy/mm/dd" and time "hh:mm:ss" as "yyyy-mm-dd at hh:mm:ss".
std::string BuildDateText(std::string_view Date, std::string_view Time);
// This build's date and time (window/build_stamp.h).
std::string BuildDateText();
