#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/files.h"
#include "platform/process.h"
#include "scratch_files.h"

namespace qp::app {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  void SetUp() override {
    dir_ = scratch_.path();
    process::SetRunDirectory(dir_);
  }
  void TearDown() override { process::SetRunDirectory(""); }
  Text File() {
    Bytes content;
    return files::ReadWholeFile(dir_ + "/设置.ini", &content) ? ToText(content) : "<missing>";
  }
  std::string dir_;
};

TEST_F(SettingsTest, LivesBesideTheExecutable) {
  EXPECT_EQ(SettingsFilePath(), dir_ + "/设置.ini");
}

// Installed system-wide, the executable's folder can't be written, and a
// file there could never keep a session; the user's settings folder can.
TEST_F(SettingsTest, AnInstallFolderTheUserCantWriteKeepsTheFileInTheUsersSettings) {
  const std::string home = dir_ + "/home", config = dir_ + "/config", install = dir_ + "/install";
  for (const std::string& folder : {home, install})
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(qp::testing::SetFileMode(install, 0555));
  process::SetRunDirectory(install);
  static const struct {
    const char* xdgConfigHome;  // nullptr: not set
    const char* folder;         // under the scratch folder
  } cases[] = {
      {nullptr, "/home/.config/quillpost"},
      {"", "/home/.config/quillpost"},
      {"relative/config", "/home/.config/quillpost"},  // ignored, as the convention asks
      {"CONFIG", "/config/quillpost"},                 // stands for the absolute path
  };
  for (const auto& c : cases) {
    qp::testing::ScopedEnvironment env;
    env.Set("HOME", home);
    if (!c.xdgConfigHome)
      env.Remove("XDG_CONFIG_HOME");
    else
      env.Set("XDG_CONFIG_HOME", Text(c.xdgConfigHome) == "CONFIG" ? config : c.xdgConfigHome);
    const std::string expected = dir_ + c.folder + "/设置.ini";
    ASSERT_TRUE(qp::testing::WithoutPermissionOverride([&] {
      EXPECT_EQ(SettingsFilePath(), expected);
      EXPECT_EQ(ReadSetting("cookies"), "");
      // The first write makes the folders, private, as beside the executable.
      EXPECT_TRUE(WriteSetting("cookies", "phpdisk_info=1"));
      EXPECT_EQ(ReadSetting("cookies"), "phpdisk_info=1");
    }));
    EXPECT_EQ(qp::testing::FileMode(expected), 0600u) << expected;
    EXPECT_EQ(qp::testing::FileMode(dir_ + c.folder), 0700u) << expected;
    std::remove(expected.c_str());
  }
  EXPECT_FALSE(files::FindEntry(install + "/设置.ini"));
  // Where it can write, the file stays beside the executable.
  EXPECT_EQ(SettingsFilePath(), install + "/设置.ini");
}

TEST_F(SettingsTest, EveryWriteLeavesTheFileToItsOwnerAloneAndSaysSoOnce) {
  static const struct {
    const char* what;
    unsigned mode;
    bool link;  // the settings file is a link to the file
    bool told;
  } cases[] = {
      {"hand-written", 0644, false, true},          {"shared with the group", 0660, false, true},
      {"others may only write", 0602, false, true}, {"already private", 0600, false, false},
      {"kept elsewhere, linked", 0644, true, true},
  };
  const std::string settings = dir_ + "/设置.ini", kept = dir_ + "/kept.ini";
  for (const auto& c : cases) {
    std::remove(settings.c_str());
    const std::string file = c.link ? kept : settings;
    std::ofstream(file) << "[lanzouyun]\nusername=u\npassword=p\n";
    ASSERT_TRUE(qp::testing::SetFileMode(file, c.mode));
    if (c.link) {
      ASSERT_EQ(::symlink(file.c_str(), settings.c_str()), 0);
    }

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(WriteSetting("cookies", "a=1")) << c.what;
    EXPECT_TRUE(WriteSetting("cookies", "a=2")) << c.what;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(qp::testing::FileMode(file), 0600u) << c.what;
    EXPECT_EQ(said, c.told ? "设置文件含有密码，已改为仅本人可读写：" + settings + "\n" : "")
        << c.what;
    EXPECT_EQ(ReadSetting("cookies"), "a=2") << c.what;
  }
}

TEST_F(SettingsTest, MissingFileReadsEmptyAndTheResetCreatesItReadyToFillIn) {
  for (const char* key : {"cookies", "username", "password"})
    EXPECT_EQ(ReadSetting(key), "") << key;
  EXPECT_EQ(File(), "<missing>");  // reading writes nothing

  WriteSetting("username", "");
  WriteSetting("password", "");
  WriteSetting("cookies", "");
  EXPECT_EQ(File(), "[lanzouyun]\nusername=\npassword=\ncookies=\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/设置.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, SignInKeepsTheUsersLinesAndAnEmptyCookieRemovesTheKey) {
  std::ofstream(dir_ + "/设置.ini") << "; 账号\n[lanzouyun]\nusername = 张三\npassword = pw\n";
  EXPECT_EQ(ReadSetting("username"), "张三");
  EXPECT_TRUE(WriteSetting("cookies", "ylogin=1; phpdisk_info=abc"));
  EXPECT_EQ(
      File(),
      "; 账号\n[lanzouyun]\nusername = 张三\npassword = pw\ncookies=ylogin=1; phpdisk_info=abc\n");
  EXPECT_EQ(ReadSetting("Cookies"), "ylogin=1; phpdisk_info=abc");
  EXPECT_TRUE(RemoveSetting("cookies"));
  EXPECT_EQ(File(), "; 账号\n[lanzouyun]\nusername = 张三\npassword = pw\n");
  EXPECT_EQ(ReadSetting("cookies"), "");
}

TEST_F(SettingsTest, LongCookieTextIsCutToTheReadBuffer) {
  const Text cookie(20000, 'k');
  ASSERT_TRUE(WriteSetting("cookies", cookie));
  EXPECT_EQ(ReadSetting("cookies"), cookie.substr(0, 10239));
}

}  // namespace
}  // namespace qp::app
