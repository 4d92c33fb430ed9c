/*
 * Parses a VS_VERSION_INFO record from the bytes of a linker section and turns it into the About
 * box's texts. RecordReader walks the record's tree of nodes and checks every length against the
 * parent's end. ReadVersionResource reads the root's fixed part, then passes StringFileInfo and
 * VarFileInfo children to their readers. Any other child fails the whole record. TVersionInfo
 * holds one parsed record, and VersionInfoInstance loads the program's own record once. The text
 * functions flatten the string tables into name=value lines, look keys up there and cap each
 * returned text at 255 bytes with ShortText.
 */
#include "window/version_info.h"

#include <cstdio>
#include <exception>
#include <new>

#include "window/build_stamp.h"

// The linker defines these for a section whose name is a C identifier, when
// some object puts bytes in it. Weak, so a program linked without the record
// still links and finds null here.
extern "C" {
extern const uint8_t __start_kelvara_version[] __attribute__((weak));
extern const uint8_t __stop_kelvara_version[] __attribute__((weak));
}

namespace {

constexpr size_t kShortTextMax = 255;
// The first 32-bit word the root's value must hold, checked by ReadVersionResource before any
// fixed field is read.
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
// The only value length the binary root accepts, in bytes; the last fixed field read starts at
// offset 48 and ends at 52, so every read stays inside it.
constexpr uint16_t kFixedInfoSize = 52;
// The two wType values ReadNode accepts: text values count their length in 16-bit words, binary
// ones in bytes.
constexpr uint16_t kBinary = 0;
constexpr uint16_t kText = 1;

// Rounds up to a multiple of 4: 5, 6, 7 and 8 all give 8, while 4 stays 4.
size_t Align4(size_t at) { return (at + 3) & ~size_t{3}; }

// Picks one to four bytes by the code point's range; callers pass single units below 0x10000,
// U+FFFD, or pair results of at most 0x10FFFF.
void AppendUtf8(std::string &out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf8Of(const std::u16string &text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A high surrogate followed by a low one combines, and the low unit is skipped: D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    const uint32_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

// One node of the record: wLength, wValueLength, wType, the key with its NUL,
// padding to 4 bytes, the value, then the children, each on a 4-byte
// boundary. The node ends exactly at the end of its value or last child.
struct Node {
  // Byte offsets within the record; end is start plus wLength.
  size_t start = 0;
  size_t end = 0;
  uint16_t value_length = 0;  // as written: words for text, bytes for binary
  uint16_t type = 0;
  std::u16string key;
  // The value's byte range, after the key's padding; for text it spans value_length * 2 bytes.
  size_t value_start = 0;
  size_t value_end = 0;
};

class RecordReader {
 public:
  explicit RecordReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // Little-endian reads without bounds checks: callers must keep at + 1, or at + 3 for U32, inside
  // the bytes.
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8)); }
  uint32_t U32(size_t at) const { return U16(at) | (static_cast<uint32_t>(U16(at + 2)) << 16); }

  // The node at Start, which must lie within [Start, Limit).
  bool ReadNode(size_t start, size_t limit, Node &node) const {
    // A limit beyond the buffer is refused here, so every later read that stays below limit stays
    // inside the bytes.
    if (start % 4 != 0 || limit > bytes_.size() || start > limit || limit - start < 6) return false;
    const uint16_t length = U16(start);
    // wLength must cover the 6-byte header, be even so the key reads in whole units, and fit
    // before the limit: with start 8 and limit 40, at most 32.
    if (length < 6 || length % 2 != 0 || length > limit - start) return false;
    node.start = start;
    node.end = start + length;
    node.value_length = U16(start + 2);
    node.type = U16(start + 4);
    if (node.type != kBinary && node.type != kText) return false;
    node.key.clear();
    size_t at = start + 6;
    for (;;) {
      // A key that runs to the node's end without its NUL fails the node.
      if (node.end - at < 2) return false;  // no NUL before the node's end
      const uint16_t unit = U16(at);
      at += 2;
      if (unit == 0) break;
      node.key.push_back(static_cast<char16_t>(unit));
    }
    node.value_start = Align4(at);
    // A text value_length of 5 means 10 bytes, a binary one 5 bytes.
    const size_t value_bytes = node.type == kText ? size_t{node.value_length} * 2 : node.value_length;
    // value_start is compared with end first, so end - value_start cannot wrap.
    if (node.value_start > node.end || value_bytes > node.end - node.value_start) return false;
    node.value_end = node.value_start + value_bytes;
    return true;
  }

  // Calls Visit for each child of Parent in order; false when a child cannot
  // be read, Visit says no, or the children do not end exactly where the
  // parent does.
  template <typename Visit>
  bool ForEachChild(const Node &parent, Visit visit) const {
    // Children start after the parent's value. The last child must end exactly at the parent's
    // end: child ends are even, so any gap left is 2 bytes, and ReadNode then sees fewer than 6
    // bytes and fails.
    size_t at = parent.value_end;
    while (at < parent.end) {
      at = Align4(at);
      Node child;
      if (!ReadNode(at, parent.end, child) || !visit(child)) return false;
      at = child.end;
    }
    return at == parent.end;
  }

  // A text value up to its first NUL.
  std::u16string Text(const Node &node) const {
    std::u16string text;
    // Reads whole units only, so an odd trailing byte is dropped.
    for (size_t at = node.value_start; at + 1 < node.value_end; at += 2) {
      const uint16_t unit = U16(at);
      if (unit == 0) break;
      text.push_back(static_cast<char16_t>(unit));
    }
    return text;
  }

 private:
  std::span<const uint8_t> bytes_;
};

// Table keys must be exactly eight ASCII hex digits, in either case.
bool IsTableName(const std::u16string &key) {
  if (key.size() != 8) return false;
  for (char16_t c : key) {
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    if (!hex) return false;
  }
  return true;
}

bool ReadStringFileInfo(const RecordReader &reader, const Node &info, TVersionResource &resource) {
  // StringFileInfo and each of its tables must be text nodes with no value of their own. A table
  // is kept only when all its entries read; one bad entry fails the table, and that fails the
  // whole record.
  if (info.type != kText || info.value_length != 0) return false;
  return reader.ForEachChild(info, [&](const Node &table) {
    if (table.type != kText || table.value_length != 0 || !IsTableName(table.key)) return false;
    TVersionStringTable strings(Utf8Of(table.key));
    const bool sound = reader.ForEachChild(table, [&](const Node &entry) {
      // An entry may have no children: its value must run to the node's end.
      if (entry.type != kText || entry.value_end != entry.end) return false;
      strings.Add(Utf8Of(entry.key), Utf8Of(reader.Text(entry)));
      return true;
    });
    if (sound) resource.StringFileInfo.push_back(std::move(strings));
    return sound;
  });
}

// Each Translation child is a binary node of whole 4-byte pairs, read as language then code page:
// 8 value bytes give two translations.
bool ReadVarFileInfo(const RecordReader &reader, const Node &info, TVersionResource &resource) {
  if (info.type != kText || info.value_length != 0) return false;
  return reader.ForEachChild(info, [&](const Node &var) {
    if (var.key != u"Translation" || var.type != kBinary || var.value_length % 4 != 0 ||
        var.value_end != var.end)
      return false;
    for (size_t at = var.value_start; at < var.value_end; at += 4)
      resource.VarFileInfo.push_back({reader.U16(at), reader.U16(at + 2)});
    return true;
  });
}

// Strips leading and trailing bytes below 33; the unsigned cast keeps bytes of 128 and up, such as
// UTF-8, in the text.
std::string Trimmed(const std::string &text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<uint8_t>(text[first]) < 33) ++first;
  while (last > first && static_cast<uint8_t>(text[last - 1]) < 33) --last;
  return text.substr(first, last - first);
}

// Names of list lines compare ASCII letters without regard to case.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only A to Z fold; every other byte, UTF-8 included, must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Everything before the first '=', or the whole line when it has none.
std::string_view NameOf(std::string_view line) { return line.substr(0, line.find('=')); }

// Rewrites the first line whose name matches, with Name's own spelling, or appends one: "Comments"
// after "comments" leaves the single line "Comments=value".
void SetListValue(std::vector<std::string> &list, const std::string &name, const std::string &value) {
  for (std::string &line : list) {
    if (line.find('=') != std::string::npos && SameName(NameOf(line), name)) {
      line = name + "=" + value;
      return;
    }
  }
  list.push_back(name + "=" + value);
}

// The value after the first '=' of the first matching line; empty when no line matches.
std::string ListValue(const std::vector<std::string> &list, std::string_view name) {
  for (const std::string &line : list) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos && SameName(std::string_view(line).substr(0, equals), name))
      return line.substr(equals + 1);
  }
  return {};
}

// Two levels make the argument expand before it is made a string, so VERSION_INFO_TEXT(__GNUC__)
// gives the number and not the macro's name.
#define VERSION_INFO_TEXT2(x) #x
#define VERSION_INFO_TEXT(x) VERSION_INFO_TEXT2(x)

#if defined(__x86_64__)
// The first matching macro wins, so __x86_64__ is tested before __i386__, __aarch64__ before
// __arm__ and __powerpc64__ before __powerpc__.
constexpr char kProcessor[] = "x86_64";
constexpr char kFamily[] = "X86";
#elif defined(__i386__)
constexpr char kProcessor[] = "i386";
constexpr char kFamily[] = "X86";
#elif defined(__aarch64__)
constexpr char kProcessor[] = "aarch64";
constexpr char kFamily[] = "ARM";
#elif defined(__arm__)
constexpr char kProcessor[] = "arm";
constexpr char kFamily[] = "ARM";
#elif defined(__riscv)
constexpr char kProcessor[] = "riscv" VERSION_INFO_TEXT(__riscv_xlen);
constexpr char kFamily[] = "RISCV";
#elif defined(__powerpc64__)
constexpr char kProcessor[] = "powerpc64";
constexpr char kFamily[] = "POWERPC";
#elif defined(__powerpc__)
constexpr char kProcessor[] = "powerpc";
constexpr char kFamily[] = "POWERPC";
#elif defined(__s390x__)
constexpr char kProcessor[] = "s390x";
constexpr char kFamily[] = "S390";
#elif defined(__mips__)
constexpr char kProcessor[] = "mips";
constexpr char kFamily[] = "MIPS";
#elif defined(__loongarch__)
constexpr char kProcessor[] = "loongarch" VERSION_INFO_TEXT(__loongarch_grlen);
constexpr char kFamily[] = "LOONGARCH";
#else
constexpr char kProcessor[] = "unknown";
constexpr char kFamily[] = "UNKNOWN";
#endif

#if defined(__linux__)
constexpr char kSystem[] = "Linux";
#elif defined(__FreeBSD__)
constexpr char kSystem[] = "FreeBSD";
#elif defined(__OpenBSD__)
constexpr char kSystem[] = "OpenBSD";
#elif defined(__NetBSD__)
constexpr char kSystem[] = "NetBSD";
#elif defined(__APPLE__)
constexpr char kSystem[] = "Darwin";
#elif defined(_WIN64)
constexpr char kSystem[] = "Win64";
#elif defined(_WIN32)
constexpr char kSystem[] = "Win32";
#else
constexpr char kSystem[] = "unknown";
#endif

#if defined(__clang__)
// Clang is tested first because it also defines __GNUC__. Adjacent literals join into one text of
// major, minor and patch level.
constexpr char kCompiler[] = "Clang " VERSION_INFO_TEXT(__clang_major__) "." VERSION_INFO_TEXT(
    __clang_minor__) "." VERSION_INFO_TEXT(__clang_patchlevel__);
#elif defined(__GNUC__)
constexpr char kCompiler[] = "GCC " VERSION_INFO_TEXT(__GNUC__) "." VERSION_INFO_TEXT(
    __GNUC_MINOR__) "." VERSION_INFO_TEXT(__GNUC_PATCHLEVEL__);
#else
constexpr char kCompiler[] = "unknown";
#endif

// The word size is that of a pointer, which is what the program addresses
// with (32 on armhf and on x32, 64 on x86-64 and arm64).
constexpr int kWordBits = static_cast<int>(sizeof(void *)) * 8;

}  // namespace

bool ReadVersionResource(std::span<const uint8_t> Bytes, TVersionResource &Resource) {
  // Reset first, so a failed parse leaves whatever tables and translations were read before the
  // failure.
  Resource = TVersionResource{};
  const RecordReader reader(Bytes);
  Node root;
  if (!reader.ReadNode(0, Bytes.size(), root)) return false;
  // The root must be binary with exactly kFixedInfoSize value bytes, which covers every offset
  // read below.
  if (root.key != u"VS_VERSION_INFO" || root.type != kBinary || root.value_length != kFixedInfoSize)
    return false;
  const size_t fixed = root.value_start;
  if (reader.U32(fixed) != kFixedInfoSignature) return false;
  TVersionFixedInfo &info = Resource.FixedInfo;
  // Each version is two little-endian 32-bit words whose high halves sit 2 bytes further on.
  // Reading offset 10 before 8, and 14 before 12, puts the most significant part first.
  info.FileVersion = {reader.U16(fixed + 10), reader.U16(fixed + 8), reader.U16(fixed + 14),
                      reader.U16(fixed + 12)};
  info.ProductVersion = {reader.U16(fixed + 18), reader.U16(fixed + 16), reader.U16(fixed + 22),
                         reader.U16(fixed + 20)};
  info.FileFlagsMask = reader.U32(fixed + 24);
  info.FileFlags = reader.U32(fixed + 28);
  info.FileOS = reader.U32(fixed + 32);
  info.FileType = reader.U32(fixed + 36);
  info.FileSubType = reader.U32(fixed + 40);
  // The word at 44 becomes the high half and the one at 48 the low half.
  info.FileDate = (static_cast<uint64_t>(reader.U32(fixed + 44)) << 32) | reader.U32(fixed + 48);

  return reader.ForEachChild(root, [&](const Node &child) {
    if (child.key == u"StringFileInfo") return ReadStringFileInfo(reader, child, Resource);
    if (child.key == u"VarFileInfo") return ReadVarFileInfo(reader, child, Resource);
    return false;
  });
}

// Empty when the section is absent, since both weak bounds are then null, or when its bounds are
// reversed.
std::span<const uint8_t> ProgramModule() {
  const uint8_t *start = __start_kelvara_version;
  const uint8_t *stop = __stop_kelvara_version;
  if (start == nullptr || stop == nullptr || stop <= start) return {};
  return {start, static_cast<size_t>(stop - start)};
}

TVersionInfo::TVersionInfo() : VersionResource(std::make_unique<TVersionResource>()) {}

std::unique_ptr<TVersionInfo> TVersionInfo::Create() {
  // std::make_unique cannot reach the private constructor, so the pointer wraps a plain new.
  return std::unique_ptr<TVersionInfo>(new TVersionInfo());
}

void TVersionInfo::LoadFromModule(std::span<const uint8_t> Module) {
  // Loaded stays false until a parse succeeds, and a failure resets the record, so a half-read
  // record is never left behind.
  Loaded = false;
  try {
    Loaded = !Module.empty() && ReadVersionResource(Module, *VersionResource);
  } catch (const std::bad_alloc &) {
    // Sizes come from 16-bit fields of a small record; this is out of memory
    // elsewhere, and the About box can live without the record.
  }
  if (!Loaded) *VersionResource = TVersionResource{};
}

// Filled on the first call only; later calls return the same reader without reading the module
// again.
TVersionInfo &VersionInfoInstance() {
  static std::unique_ptr<TVersionInfo> instance;
  if (!instance) {
    instance = TVersionInfo::Create();
    instance->LoadFromModule(ProgramModule());
  }
  return *instance;
}

std::string ShortText(std::string Text) {
  if (Text.size() > kShortTextMax) {
    // A byte of the form 10xxxxxx continues a UTF-8 character.
    auto continuation = [&Text](size_t at) { return (static_cast<uint8_t>(Text[at]) & 0xC0) == 0x80; };
    // Back off to the first byte of the character the cut would split; a
    // character has at most three bytes after its first. Text that is not
    // UTF-8 there is cut at 255 as it is.
    size_t cut = kShortTextMax;
    while (cut > kShortTextMax - 3 && continuation(cut)) --cut;
    if (continuation(cut)) cut = kShortTextMax;
    // A two-byte character starting at byte 254 stops the loop at 254, so 254 bytes are kept
    // without the split character.
    Text.resize(cut);
  }
  return Text;
}

bool VersionStringsToList(const TVersionInfo &Info, std::vector<std::string> &List) {
  List.clear();
  if (!Info.Loaded) return false;
  for (const TVersionStringTable &table : Info.StringFileInfo()) {
    for (int i = 0; i < table.Count(); ++i) {
      // Blankness is tested on the trimmed value, but the untrimmed value is stored.
      if (!Trimmed(table.Values(i)).empty()) SetListValue(List, table.Keys(i), table.Values(i));
    }
  }
  return true;
}

bool VersionStringsToList(std::vector<std::string> &List) {
  return VersionStringsToList(VersionInfoInstance(), List);
}

std::string VersionValue(const TVersionInfo &Info, std::string_view Key) {
  // Building the list can only fail by running out of memory; that key then
  // reads "N/A" like a record that is not loaded.
  try {
    std::vector<std::string> list;
    if (!VersionStringsToList(Info, list)) return "N/A";
    // An absent key yields an empty text from ListValue.
    return ShortText(ListValue(list, Key));
  } catch (const std::exception &) {
    return "N/A";
  }
}

std::string VersionValue(std::string_view Key) { return VersionValue(VersionInfoInstance(), Key); }

std::string FileDescriptionText() { return VersionValue("FileDescription"); }
std::string LegalCopyrightText() { return VersionValue("LegalCopyright"); }
std::string CompanyNameText() { return VersionValue("CompanyName"); }
std::string LegalTrademarksText() { return VersionValue("LegalTrademarks"); }

std::string VersionNumberText(uint16_t Major, uint16_t Minor, uint16_t Release, uint16_t Build) {
  return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Release) + "." +
         std::to_string(Build);
}

namespace {
std::string VersionPartsText(const std::array<uint16_t, 4> &parts) {
  return VersionNumberText(parts[0], parts[1], parts[2], parts[3]);
}
}  // namespace

std::string FileVersionText(const TVersionInfo &Info) {
  // The two fixed versions use different fallbacks: "Not available" here and "N/A" for the product
  // version.
  return Info.Loaded ? VersionPartsText(Info.FixedInfo().FileVersion) : "Not available";
}
std::string FileVersionText() { return FileVersionText(VersionInfoInstance()); }

std::string ProductVersionText(const TVersionInfo &Info) {
  return Info.Loaded ? VersionPartsText(Info.FixedInfo().ProductVersion) : "N/A";
}
std::string ProductVersionText() { return ProductVersionText(VersionInfoInstance()); }

std::string AboutVersionText(const TVersionInfo &Info, std::string_view BuildDate) {
  // Each step caps the text so far at 255 bytes, so later lines are lost first when the block
  // grows long, and a cut can drop a line's CR LF too.
  std::string text = ShortText(VersionValue(Info, "FileDescription") + "\r\n");
  text = ShortText(text + "Version: " + FileVersionText(Info) + ", Compiled: " + std::string(BuildDate) +
                   "\r\n");
  text = ShortText(text + VersionValue(Info, "LegalCopyright") + "\r\n");
  return ShortText(text + VersionValue(Info, "CompanyName"));
}
std::string AboutVersionText() { return AboutVersionText(VersionInfoInstance(), BuildDateText()); }

std::string VersionReport(const TVersionInfo &Info, std::string_view BuildDate) {
  // Capped line by line as in AboutVersionText.
  std::string text = ShortText("Description: " + VersionValue(Info, "FileDescription") + "\r\n");
  text = ShortText(text + "File Version: " + FileVersionText(Info) + "\r\n");
  text = ShortText(text + "Date: " + std::string(BuildDate) + "\r\n");
  text = ShortText(text + "Copyright: " + VersionValue(Info, "LegalCopyright") + "\r\n");
  return ShortText(text + "Company Name: " + VersionValue(Info, "CompanyName"));
}
std::string VersionReport() { return VersionReport(VersionInfoInstance(), BuildDateText()); }

std::string CompilerText() { return ShortText(kCompiler); }

std::string TargetText() { return ShortText(std::string(kProcessor) + " - " + kSystem); }

std::string TargetOSText() { return ShortText(kSystem); }

// With 64-bit pointers on x86-64 this gives " 64b X86_64", leading blank included.
std::string ArchitectureText() {
  const std::string bits = std::to_string(kWordBits);
  return ShortText(" " + bits + "b " + kFamily + "_" + bits);
}

// Only '/' changes: "2024/01/31" becomes "2024-01-31", and the time is kept as given.
std::string BuildDateText(std::string_view Date, std::string_view Time) {
  std::string date(Date);
  for (char &c : date) {
    if (c == '/') c = '-';
  }
  return ShortText(date + " at " + std::string(Time));
}

std::string BuildDateText() { return BuildDateText(kBuildDate, kBuildTime); }
