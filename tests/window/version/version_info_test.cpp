// The version record's reader and the About box's texts, in a test program
// linked with the program's generated record.
#include "window/version_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "window/version/build_date_form.h"
#include "window/version/record_builder.h"

namespace {

using ::testing::ElementsAre;

// These are the texts the program's generated record is expected to hold.
constexpr char kDescription[] = "MIVOLT - Finds Kelvara I/O modules on the network and helps debug them";
constexpr char kCopyright[] = "Copyright (C) 2026 Kelvara";
constexpr char kTrademarks[] = "MIVOLT is a trademark of Kelvara";
// kDate is a fixed date for the text functions that take one, so their expected results do not
// depend on when the test program was built.
constexpr char kDate[] = "2021-07-05 at 20:10:33";

// Copies the module's record into a vector that tests can cut or damage.
Bytes ProgramRecord() {
  const std::span<const uint8_t> module = ProgramModule();
  return Bytes(module.begin(), module.end());
}

// Returns the fresh reader whether or not the load succeeded, so each test checks its Loaded flag
// itself.
std::unique_ptr<TVersionInfo> Loaded(const Bytes &record) {
  auto info = TVersionInfo::Create();
  info->LoadFromModule(record);
  return info;
}

TEST(ProgramRecordTest, HoldsTheFixedPartTheTableAndTheTranslation) {
  const auto info = Loaded(ProgramRecord());
  ASSERT_TRUE(info->Loaded);
  const TVersionFixedInfo &fixed = info->FixedInfo();
  EXPECT_THAT(fixed.FileVersion, ElementsAre(0, 9, 14, 66));
  EXPECT_THAT(fixed.ProductVersion, ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(fixed.FileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed.FileFlags, 2u);
  EXPECT_EQ(fixed.FileOS, 0x40004u);
  EXPECT_EQ(fixed.FileType, 1u);
  EXPECT_EQ(fixed.FileSubType, 0u);
  EXPECT_EQ(fixed.FileDate, 0u);

  // The table keeps its entries in record order, and blank ones such as Comments stay in it. Only
  // the text functions treat a blank value as absent.
  ASSERT_EQ(info->StringFileInfo().size(), 1u);
  const TVersionStringTable &table = info->StringFileInfo()[0];
  EXPECT_EQ(table.Name(), "040904E4");
  std::vector<std::pair<std::string, std::string>> entries;
  // Keys and Values are indexed from 0 to Count() - 1, pairing each key with its value by
  // position.
  for (int i = 0; i < table.Count(); ++i) entries.emplace_back(table.Keys(i), table.Values(i));
  EXPECT_THAT(entries, ElementsAre(std::pair<std::string, std::string>{"CompanyName", "Kelvara"},
                                   std::pair<std::string, std::string>{"FileDescription", kDescription},
                                   std::pair<std::string, std::string>{"InternalName", "qarnu / mivolt"},
                                   std::pair<std::string, std::string>{"LegalCopyright", kCopyright},
                                   std::pair<std::string, std::string>{"LegalTrademarks", kTrademarks},
                                   std::pair<std::string, std::string>{"ProductName", "mivolt"},
                                   std::pair<std::string, std::string>{"Comments", ""},
                                   std::pair<std::string, std::string>{"FileVersion", "0.9.14.66"},
                                   std::pair<std::string, std::string>{"OriginalFilename", ""},
                                   std::pair<std::string, std::string>{"ProductVersion", ""}));

  ASSERT_EQ(info->VarFileInfo().size(), 1u);
  EXPECT_EQ(info->VarFileInfo()[0].Language, 0x0409);
  EXPECT_EQ(info->VarFileInfo()[0].CodePage, 0x04E4);
}

TEST(ProgramRecordTest, NamedTextsComeFromTheRecord) {
  EXPECT_EQ(FileVersionText(), "0.9.14.66");
  EXPECT_EQ(ProductVersionText(), "0.0.0.0");
  EXPECT_EQ(FileDescriptionText(), kDescription);
  EXPECT_EQ(LegalCopyrightText(), kCopyright);
  EXPECT_EQ(CompanyNameText(), "Kelvara");
  EXPECT_EQ(LegalTrademarksText(), kTrademarks);
  // Once a record is loaded, a blank value, an unknown key and an empty key all give "" rather
  // than the "N/A" of an unloaded reader.
  EXPECT_EQ(VersionValue("iNTERNALnAME"), "qarnu / mivolt");  // letter case not regarded
  EXPECT_EQ(VersionValue("Comments"), "");                    // blank: no line
  EXPECT_EQ(VersionValue("NoSuchKey"), "");
  EXPECT_EQ(VersionValue(""), "");
}

// One "key=value" line is made for each non-blank value, in table order. Comments,
// OriginalFilename and ProductVersion are blank, so seven of the ten entries remain. The caller's
// old entry is dropped first.
TEST(ProgramRecordTest, ListHoldsTheNonBlankStringsInOrder) {
  std::vector<std::string> list = {"left=over"};
  ASSERT_TRUE(VersionStringsToList(list));
  EXPECT_THAT(list, ElementsAre("CompanyName=Kelvara", std::string("FileDescription=") + kDescription,
                                "InternalName=qarnu / mivolt", std::string("LegalCopyright=") + kCopyright,
                                std::string("LegalTrademarks=") + kTrademarks, "ProductName=mivolt",
                                "FileVersion=0.9.14.66"));
}

TEST(ProgramRecordTest, AboutBlockAndReport) {
  const TVersionInfo &info = VersionInfoInstance();
  EXPECT_EQ(AboutVersionText(info, kDate),
            std::string(kDescription) + "\r\nVersion: 0.9.14.66, Compiled: 2021-07-05 at 20:10:33\r\n" +
                kCopyright + "\r\nKelvara");
  EXPECT_EQ(VersionReport(info, kDate), std::string("Description: ") + kDescription +
                                            "\r\nFile Version: 0.9.14.66\r\nDate: 2021-07-05 at 20:10:33\r\n"
                                            "Copyright: " +
                                            kCopyright + "\r\nCompany Name: Kelvara");
  // The named forms take this build's date.
  EXPECT_EQ(AboutVersionText(), AboutVersionText(info, BuildDateText()));
  EXPECT_EQ(VersionReport(), VersionReport(info, BuildDateText()));
}

// Repeated calls give the same object, already loaded from the program's record.
TEST(ProgramRecordTest, SharedReaderIsMadeOnce) {
  TVersionInfo &first = VersionInfoInstance();
  EXPECT_TRUE(first.Loaded);
  EXPECT_EQ(&VersionInfoInstance(), &first);
}

// The EXPECTED_ macros come from the build. ArchitectureText has the form " <bits>b
// <family>_<bits>", for example " 64b x_64" for a 64-bit build of a family named x.
TEST(BuildTextTest, DescribeThisBuild) {
  EXPECT_EQ(CompilerText(), EXPECTED_COMPILER);
  EXPECT_EQ(TargetOSText(), EXPECTED_SYSTEM);
#ifdef EXPECTED_PROCESSOR
  EXPECT_EQ(TargetText(), std::string(EXPECTED_PROCESSOR) + " - " + EXPECTED_SYSTEM);
  EXPECT_EQ(ArchitectureText(), " " EXPECTED_BITS "b " EXPECTED_FAMILY "_" EXPECTED_BITS);
#else
  // A processor this test has no name for: only the parts it knows.
  EXPECT_TRUE(TargetText().ends_with(" - " EXPECTED_SYSTEM)) << TargetText();
  EXPECT_TRUE(ArchitectureText().starts_with(" " EXPECTED_BITS "b ")) << ArchitectureText();
  EXPECT_TRUE(ArchitectureText().ends_with("_" EXPECTED_BITS)) << ArchitectureText();
#endif
  const std::string date = BuildDateText();
  EXPECT_TRUE(IsBuildDateForm(date)) << date;
}

TEST(BuildTextTest, DateSlashesBecomeDashes) {
  // The date's slashes become dashes and " at " joins the time, for example "2021/07/05" and
  // "20:10:33" give "2021-07-05 at 20:10:33".
  EXPECT_EQ(BuildDateText("2021/07/05", "20:10:33"), "2021-07-05 at 20:10:33");
  EXPECT_EQ(BuildDateText("1999/12/31", "00:00:00"), "1999-12-31 at 00:00:00");
}

// Each part is printed in decimal, so 65535 needs all five digits and 0 stays a single zero.
TEST(VersionNumberTextTest, DecimalWithoutLeadingZeros) {
  EXPECT_EQ(VersionNumberText(1, 2, 3, 4), "1.2.3.4");
  EXPECT_EQ(VersionNumberText(0, 0, 0, 0), "0.0.0.0");
  EXPECT_EQ(VersionNumberText(0, 9, 14, 66), "0.9.14.66");
  EXPECT_EQ(VersionNumberText(65535, 10, 100, 65535), "65535.10.100.65535");
}

// ShortText keeps at most 255 bytes and moves the cut back to the start of any UTF-8 character the
// cut would split. For example, 254 'a' plus the two bytes C3 A9 make 256 bytes; the cut at 255
// falls inside the pair, so 254 bytes remain. With 253 'a' the pair ends exactly at 255 and is
// kept.
TEST(ShortTextTest, CutsAt255BytesOnACharacterBoundary) {
  struct Case {
    std::string text;
    size_t length;
  };
  const std::string a254(254, 'a');
  const Case cases[] = {
      {"", 0},
      {std::string(255, 'a'), 255},
      {std::string(256, 'a'), 255},
      {std::string(1000, 'a'), 255},
      {a254 + "\xC3\xA9", 254},                                 // two-byte character across the cut
      {a254.substr(1) + "\xC3\xA9", 255},                       // ends at the limit: kept
      {a254.substr(1) + "\xE2\x82\xAC", 253},                   // three-byte character
      {a254.substr(2) + "\xF0\x9F\x98\x80", 252},               // four-byte character
      {a254 + "b\xC3\xA9", 255},                                // the character starts after the cut
      {std::string(200, 'x') + std::string(100, '\x80'), 255},  // not UTF-8: a plain cut
  };
  for (const Case &c : cases) {
    const std::string cut = ShortText(c.text);
    EXPECT_EQ(cut.size(), c.length) << c.text.size();
    // The result must also be a prefix of the input: bytes are dropped only at the end.
    EXPECT_EQ(cut, c.text.substr(0, c.length));
  }
}

Bytes WithEntries(const Entries &entries) { return VersionRecord({{u"040904E4", entries}}); }

// A value of only spaces, tabs, CR and LF counts as blank. The About block keeps its line as an
// empty line between the version line and the company.
TEST(BuiltRecordTest, BlankCopyrightLeavesItsLineEmpty) {
  const auto info = Loaded(
      WithEntries({{u"FileDescription", u"D"}, {u"LegalCopyright", u" \t \r\n "}, {u"CompanyName", u"C"}}));
  ASSERT_TRUE(info->Loaded);
  EXPECT_EQ(VersionValue(*info, "LegalCopyright"), "");
  EXPECT_EQ(AboutVersionText(*info, kDate),
            "D\r\nVersion: 1.2.3.4, Compiled: 2021-07-05 at 20:10:33\r\n\r\nC");
  EXPECT_EQ(ProductVersionText(*info), "5.6.7.8");
}

// FileDescription is cut to 255 bytes, and then the whole About block is cut to 255 bytes as well,
// so the description alone fills it. In the report, "Description: " takes 13 bytes, leaving 242
// for the description.
TEST(BuiltRecordTest, LongDescriptionCutsAwayTheRestOfTheBlock) {
  const std::u16string description(300, u'D');
  const auto info = Loaded(WithEntries({{u"FileDescription", description}, {u"CompanyName", u"C"}}));
  ASSERT_TRUE(info->Loaded);
  EXPECT_EQ(VersionValue(*info, "FileDescription"), std::string(255, 'D'));
  EXPECT_EQ(AboutVersionText(*info, kDate), std::string(255, 'D'));
  EXPECT_EQ(VersionReport(*info, kDate), "Description: " + std::string(242, 'D'));
  // Lines of the list are not cut.
  std::vector<std::string> list;
  ASSERT_TRUE(VersionStringsToList(*info, list));
  EXPECT_EQ(list[0], "FileDescription=" + std::string(300, 'D'));
}

// Two tables are read in order. A later non-blank value replaces the earlier one with the same
// key, matched regardless of case, at the earlier position. "  " is blank, so Comments keeps c1. A
// key new to the later table, such as Extra, is appended at the end.
TEST(BuiltRecordTest, LaterTablesReplaceValuesInPlace) {
  const auto info = Loaded(VersionRecord({
      {u"040904E4", {{u"CompanyName", u"First"}, {u"ProductName", u"p"}, {u"Comments", u"c1"}}},
      {u"040704b0", {{u"companyname", u"Second"}, {u"Comments", u"  "}, {u"Extra", u"e"}}},
  }));
  ASSERT_TRUE(info->Loaded);
  ASSERT_EQ(info->StringFileInfo().size(), 2u);
  EXPECT_EQ(info->StringFileInfo()[1].Name(), "040704b0");
  std::vector<std::string> list;
  ASSERT_TRUE(VersionStringsToList(*info, list));
  // A blank value does not replace; the replaced line takes the later key's spelling.
  EXPECT_THAT(list, ElementsAre("companyname=Second", "ProductName=p", "Comments=c1", "Extra=e"));
  EXPECT_EQ(VersionValue(*info, "CompanyName"), "Second");
}

// UTF-16 values are converted to UTF-8. é becomes C3 A9 and the euro sign becomes three bytes. A
// surrogate pair becomes one four-byte character, and each unpaired surrogate becomes U+FFFD,
// which is EF BF BD.
TEST(BuiltRecordTest, Utf16TextsBecomeUtf8) {
  const auto info = Loaded(WithEntries({
      {u"CompanyName", u"K\u00e9lvara \u20ac"},
      {u"LegalCopyright", u"\U0001F600"},
      {u"FileDescription", std::u16string(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDC00)},
      {u"Comments", std::u16string(u"cut") + char16_t(0) + u"after"},
  }));
  ASSERT_TRUE(info->Loaded);
  EXPECT_EQ(VersionValue(*info, "CompanyName"), "K\xC3\xA9lvara \xE2\x82\xAC");
  EXPECT_EQ(VersionValue(*info, "LegalCopyright"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(VersionValue(*info, "FileDescription"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");                         // lone surrogates
  // The entry's wValueLength counts every unit, including "after", yet the reader stops at the
  // first NUL.
  EXPECT_EQ(VersionValue(*info, "Comments"), "cut");  // a value ends at its first NUL
}

// Neither an empty table nor a missing StringFileInfo child counts as damage. The record still
// loads, so lookups give "" and the version comes from the fixed part.
TEST(BuiltRecordTest, EmptyTablesAndNoTables) {
  const auto empty_table = Loaded(VersionRecord({{u"040904E4", {}}}));
  ASSERT_TRUE(empty_table->Loaded);
  EXPECT_EQ(VersionValue(*empty_table, "CompanyName"), "");
  EXPECT_EQ(FileVersionText(*empty_table), "1.2.3.4");
  const auto no_table = Loaded(VersionRecord({}));
  ASSERT_TRUE(no_table->Loaded);
  EXPECT_TRUE(no_table->StringFileInfo().empty());
}

// The Translation value is a list of 4-byte language/code-page pairs: a
// value of 2 or 6 bytes (with the node's lengths to match) is no record,
// one of 8 bytes gives two pairs.
TEST(BuiltRecordTest, TranslationValuesAreWholePairs) {
  // These are two little-endian pairs: 0409h/04E4h, then 0407h/04B0h. The builder sets
  // wValueLength to the value's byte count, so the 2- and 6-byte cases fail only because the value
  // is not whole pairs.
  const Bytes entries = {0x09, 0x04, 0xE4, 0x04, 0x07, 0x04, 0xB0, 0x04};
  for (const size_t length : {2u, 6u}) {
    SCOPED_TRACE(length);
    const auto info =
        Loaded(VersionRecord({{u"040904E4", {{u"CompanyName", u"C"}}}},
                             Bytes(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(length))));
    // A rejected Translation discards the whole record, including the string table that was itself
    // intact.
    EXPECT_FALSE(info->Loaded);
    EXPECT_TRUE(info->VarFileInfo().empty());
    EXPECT_TRUE(info->StringFileInfo().empty());
    EXPECT_EQ(VersionValue(*info, "CompanyName"), "N/A");
  }
  const auto two = Loaded(VersionRecord({{u"040904E4", {{u"CompanyName", u"C"}}}}, entries));
  ASSERT_TRUE(two->Loaded);
  ASSERT_EQ(two->VarFileInfo().size(), 2u);
  EXPECT_EQ(two->VarFileInfo()[0].Language, 0x0409);
  EXPECT_EQ(two->VarFileInfo()[0].CodePage, 0x04E4);
  EXPECT_EQ(two->VarFileInfo()[1].Language, 0x0407);
  EXPECT_EQ(two->VarFileInfo()[1].CodePage, 0x04B0);
  EXPECT_EQ(VersionValue(*two, "CompanyName"), "C");
}

// Where the length fields of each node of a record are. Walks the record
// on its own, the same way a resource editor would.
struct NodeAt {
  // at is the node's byte offset in the record; the other fields hold its wLength, wValueLength
  // and wType as read.
  size_t at;
  uint16_t length;
  uint16_t value_length;
  uint16_t type;
};

// Reads a little-endian 16-bit field at the given offset.
uint16_t U16(const Bytes &b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Walks the nodes depth first, so the results list the root, then StringFileInfo, its table and
// the ten strings, then VarFileInfo and Translation. For the root, the key's 15 units start at 6
// and its NUL sits at 36. Rounding 38 up gives the fixed part at 40, and its 52 bytes end at 92.
void WalkNodes(const Bytes &b, size_t at, std::vector<NodeAt> &out) {
  const NodeAt node{at, U16(b, at), U16(b, at + 2), U16(b, at + 4)};
  out.push_back(node);
  size_t p = at + 6;
  while (U16(b, p) != 0) p += 2;
  // Adds 2 to step past the key's NUL, then rounds up to a multiple of 4.
  p = (p + 2 + 3) & ~size_t{3};
  // Text nodes (type 1) count wValueLength in UTF-16 units, so it is doubled; other nodes count it
  // in bytes.
  p += node.type == 1 ? node.value_length * 2u : node.value_length;
  const size_t end = at + node.length;
  // Uses the next aligned offset, so padding that ends exactly at the node's end is not taken for
  // a child.
  while (((p + 3) & ~size_t{3}) < end) {
    p = (p + 3) & ~size_t{3};
    WalkNodes(b, p, out);
    // Each child's own wLength moves p past it; the loop then aligns p before looking for the next
    // child.
    p += U16(b, p);
  }
}

class DamagedRecordTest : public ::testing::Test {
 protected:
  // Cuts the record to the root's wLength, dropping whatever follows it in the module. This lets
  // the tests below damage exactly the record's bytes. The size check keeps the first U16 read in
  // range.
  void SetUp() override {
    record = ProgramRecord();
    ASSERT_GE(record.size(), 2u);
    record.resize(U16(record, 0));
    WalkNodes(record, 0, nodes);
  }
  // The record as the reader must see a damaged one: nothing.
  static void ExpectNotLoaded(const Bytes &damaged, const std::string &what) {
    const auto info = Loaded(damaged);
    EXPECT_FALSE(info->Loaded) << what;
    // A damaged record must leave nothing partly read: the fixed part returns to zeros as well as
    // the tables being emptied.
    EXPECT_THAT(info->FixedInfo().FileVersion, ElementsAre(0, 0, 0, 0)) << what;
    EXPECT_TRUE(info->StringFileInfo().empty()) << what;
    EXPECT_TRUE(info->VarFileInfo().empty()) << what;
    EXPECT_EQ(VersionValue(*info, "CompanyName"), "N/A") << what;
    EXPECT_EQ(FileVersionText(*info), "Not available") << what;
    EXPECT_EQ(ProductVersionText(*info), "N/A") << what;
  }

  Bytes record;
  std::vector<NodeAt> nodes;
};

TEST_F(DamagedRecordTest, RecordReadsWhole) {
  // The root, StringFileInfo, one table of ten strings, VarFileInfo, Translation.
  ASSERT_EQ(nodes.size(), 15u);
  // SetUp cut the record to the root's wLength, so here that length and the byte count agree.
  EXPECT_EQ(nodes[0].length, record.size());
  EXPECT_EQ(record.size() % 4, 0u);
  EXPECT_TRUE(Loaded(record)->Loaded);
  // Bytes beyond the root's wLength are ignored, even odd ones, so the reader goes by wLength
  // rather than by the size it is handed.
  Bytes padded = record;
  padded.insert(padded.end(), {0, 0, 0, 0, 0xFF, 0xFF});  // what may follow in the section
  EXPECT_TRUE(Loaded(padded)->Loaded);
}

TEST_F(DamagedRecordTest, EveryLengthFieldTooLongTooShortOddOrZero) {
  ASSERT_EQ(nodes.size(), 15u);
  int tried = 0;
  for (const NodeAt &node : nodes) {
    const std::tuple<size_t, int, const char *> fields[] = {{0, node.length, "wLength"},
                                                            {2, node.value_length, "wValueLength"}};
    for (const auto &[offset, value, name] : fields) {
      // Every node's wLength and wValueLength are set in turn to zero, to off by 1, 2 and 4, and
      // to 0xFFFF. Each change must make the whole load fail.
      for (int changed : {0, value - 4, value - 2, value - 1, value + 1, value + 2, value + 4, 0xFFFF}) {
        // Negative results and unchanged values are skipped, which matters for fields of 0 or 1.
        if (changed < 0 || changed == value) continue;
        Bytes damaged = record;
        damaged[node.at + offset] = static_cast<uint8_t>(changed & 0xFF);
        damaged[node.at + offset + 1] = static_cast<uint8_t>(changed >> 8);
        ExpectNotLoaded(damaged, std::string(name) + " of the node at " + std::to_string(node.at) +
                                     " set to " + std::to_string(changed) + " (was " + std::to_string(value) +
                                     ")");
        ++tried;
      }
    }
  }
  // There are at most 15 × 2 × 8 = 240 cases. Requiring more than 120 makes sure the skips left
  // most of them run.
  EXPECT_GT(tried, 15 * 8);
}

TEST_F(DamagedRecordTest, EveryTypeFieldChanged) {
  for (const NodeAt &node : nodes) {
    // XOR with 1 swaps type 0 and 1. 0x100 changes only the high byte, so the whole 16-bit field
    // must be checked.
    for (uint16_t changed : {uint16_t(node.type ^ 1), uint16_t(2), uint16_t(0x100)}) {
      Bytes damaged = record;
      damaged[node.at + 4] = static_cast<uint8_t>(changed & 0xFF);
      damaged[node.at + 5] = static_cast<uint8_t>(changed >> 8);
      ExpectNotLoaded(
          damaged, "wType of the node at " + std::to_string(node.at) + " set to " + std::to_string(changed));
    }
  }
}

// Every prefix from empty up to one byte short of the whole record must be rejected.
TEST_F(DamagedRecordTest, TruncatedAtEveryByte) {
  for (size_t size = 0; size < record.size(); ++size)
    ExpectNotLoaded(Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(size)),
                    "cut to " + std::to_string(size) + " bytes");
}

TEST_F(DamagedRecordTest, WrongKeysAndSignature) {
  struct Case {
    const char *what;
    size_t at;
    uint8_t byte;
  };
  // Offsets into the generated record: the root's key starts at 6, the fixed
  // part at 40, StringFileInfo's key at nodes[1].at + 6 and so on.
  const Case cases[] = {
      {"root key", 6, 'W'},
      {"root key loses its NUL", 36, 'X'},
      {"signature", 40, 0xBE},
      {"StringFileInfo key", nodes[1].at + 6, 's'},
      {"table name not hex", nodes[2].at + 6, 'G'},
      {"VarFileInfo key", nodes[13].at + 6, 'v'},
      {"Translation key", nodes[14].at + 6, 't'},
  };
  for (const Case &c : cases) {
    Bytes damaged = record;
    ASSERT_LT(c.at, damaged.size());
    // Makes sure each case really changes the byte it names.
    ASSERT_NE(damaged[c.at], c.byte) << c.what;
    damaged[c.at] = c.byte;
    ExpectNotLoaded(damaged, c.what);
  }
}

// After a successful load, a failed one clears everything read before, so the texts fall back to
// N/A. Dropping four bytes leaves the root's wLength longer than the data; an empty buffer fails
// too.
TEST_F(DamagedRecordTest, FailedLoadForgetsTheEarlierRecord) {
  const auto info = TVersionInfo::Create();
  info->LoadFromModule(record);
  ASSERT_TRUE(info->Loaded);
  info->LoadFromModule(Bytes(record.begin(), record.end() - 4));
  EXPECT_FALSE(info->Loaded);
  EXPECT_TRUE(info->StringFileInfo().empty());
  EXPECT_EQ(AboutVersionText(*info, kDate),
            "N/A\r\nVersion: Not available, Compiled: 2021-07-05 at 20:10:33\r\nN/A\r\nN/A");
  info->LoadFromModule({});
  EXPECT_FALSE(info->Loaded);
}

// A freshly created reader behaves like one whose load failed. The list call returns false and
// clears the list, and the report's date line still holds the given date.
TEST(CreateTest, ReadsNothing) {
  const auto info = TVersionInfo::Create();
  EXPECT_FALSE(info->Loaded);
  std::vector<std::string> list = {"a=b"};
  EXPECT_FALSE(VersionStringsToList(*info, list));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(VersionReport(*info, kDate),
            "Description: N/A\r\nFile Version: Not available\r\nDate: 2021-07-05 at 20:10:33\r\n"
            "Copyright: N/A\r\nCompany Name: N/A");
}

}  // namespace
