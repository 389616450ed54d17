#include "app/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text_find.h"
#include "scratch_files.h"

namespace qp::app {
namespace {

using codepage::SystemText;

class SettingsTest : public ::testing::Test {
 protected:
  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  void SetUp() override {
    dir_ = scratch_.path();
    path_ = qp::testing::InFolder(dir_, SystemText("设置.ini"));
    process::SetRunDirectory(dir_);
  }
  void TearDown() override { process::SetRunDirectory(""); }
  // The file's lines, whichever line breaks the system writes.
  Text File() {
    Bytes content;
    if (!files::ReadWholeFile(path_, &content))
      return "<missing>";
    return text::ReplaceAll(ToText(content), "\r\n", "\n");
  }
  std::string dir_, path_;
};

TEST_F(SettingsTest, LivesBesideTheExecutable) {
  EXPECT_EQ(SettingsFilePath(), path_);
  // At the root: "/" on POSIX, a drive letter and colon on Windows.
  const bool posix = files::kPathSeparator == '/';
  process::SetRunDirectory(posix ? "/" : "C:");
  EXPECT_EQ(SettingsFilePath(), (posix ? "/" : "C:\\") + SystemText("设置.ini"));
}

TEST_F(SettingsTest, MissingFileReadsEmptyAndTheResetCreatesItReadyToFillIn) {
  for (const char* key : {"cookies", "username", "password"})
    EXPECT_EQ(ReadSetting(key), "") << key;
  EXPECT_EQ(File(), "<missing>");  // reading writes nothing

  WriteSetting("username", "");
  WriteSetting("password", "");
  WriteSetting("cookies", "");
  EXPECT_EQ(File(), "[lanzouyun]\nusername=\npassword=\ncookies=\n");
  // It will hold a password: private, where the system has plain modes.
  if (const auto ownerOnly = qp::testing::IsPrivateToOwner(path_)) {
    EXPECT_TRUE(*ownerOnly);
  }
}

TEST_F(SettingsTest, SignInKeepsTheUsersLinesAndAnEmptyCookieRemovesTheKey) {
  std::ofstream(path_, std::ios::binary)
      << SystemText("; 账号\r\n[lanzouyun]\r\nusername=张三\r\npassword = pw\r\n");
  EXPECT_EQ(ReadSetting("username"), SystemText("张三"));
  EXPECT_TRUE(WriteSetting("cookies", "ylogin=1; phpdisk_info=abc"));
  EXPECT_TRUE(text::ContainsText(File(), SystemText("; 账号\n")));
  EXPECT_EQ(ReadSetting("Cookies"), "ylogin=1; phpdisk_info=abc");
  EXPECT_EQ(ReadSetting("username"), SystemText("张三"));
  EXPECT_EQ(ReadSetting("password"), "pw");
  EXPECT_TRUE(RemoveSetting("cookies"));
  EXPECT_FALSE(text::ContainsText(File(), "cookies"));
  EXPECT_EQ(ReadSetting("cookies"), "");
  EXPECT_EQ(ReadSetting("password"), "pw");
}

TEST_F(SettingsTest, LongCookieTextIsCutToTheReadBuffer) {
  const Text cookie(20000, 'k');
  ASSERT_TRUE(WriteSetting("cookies", cookie));
  EXPECT_EQ(ReadSetting("cookies"), cookie.substr(0, 10239));
}

}  // namespace
}  // namespace qp::app
