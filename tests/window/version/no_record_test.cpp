// The About box's texts in a program linked without the version record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/version/build_date_form.h"
#include "window/version_info.h"

namespace {

// The test program is linked without the record, so ProgramModule gives no bytes and the shared
// reader stays unloaded. The two calls return one address, so VersionInfoInstance hands out a
// single object rather than a new reader each time.
TEST(NoRecordTest, ProgramHasNoRecord) {
  EXPECT_TRUE(ProgramModule().empty());
  EXPECT_FALSE(VersionInfoInstance().Loaded);
  EXPECT_EQ(&VersionInfoInstance(), &VersionInfoInstance());
}

TEST(NoRecordTest, TextsSayNotAvailable) {
  std::vector<std::string> list = {"left=over"};
  // With nothing loaded, the list call returns false and still empties the caller's vector, so the
  // stale "left=over" entry must be gone afterwards.
  EXPECT_FALSE(VersionStringsToList(list));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(VersionValue("CompanyName"), "N/A");
  EXPECT_EQ(VersionValue("NoSuchKey"), "N/A");
  EXPECT_EQ(FileDescriptionText(), "N/A");
  EXPECT_EQ(LegalCopyrightText(), "N/A");
  EXPECT_EQ(CompanyNameText(), "N/A");
  EXPECT_EQ(LegalTrademarksText(), "N/A");
  // Only the file version says "Not available"; every other text says "N/A", even for a key no
  // record could hold.
  EXPECT_EQ(FileVersionText(), "Not available");
  EXPECT_EQ(ProductVersionText(), "N/A");
}

TEST(NoRecordTest, AboutBlockKeepsTheBuildDate) {
  const std::string date = BuildDateText();
  EXPECT_TRUE(IsBuildDateForm(date)) << date;
  EXPECT_EQ(AboutVersionText(), "N/A\r\nVersion: Not available, Compiled: " + date + "\r\nN/A\r\nN/A");
  EXPECT_EQ(VersionReport(), "Description: N/A\r\nFile Version: Not available\r\nDate: " + date +
                                 "\r\nCopyright: N/A\r\nCompany Name: N/A");
  // The build texts do not depend on the record.
  EXPECT_EQ(CompilerText(), EXPECTED_COMPILER);
  EXPECT_EQ(TargetOSText(), EXPECTED_SYSTEM);
}

}  // namespace
