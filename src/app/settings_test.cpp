#include "app/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/text_find.h"
#include "scratch_files.h"

namespace qp::app {
namespace {

using codepage::SystemText;
using qp::testing::InFolder;

class SettingsTest : public ::testing::Test {
 protected:
  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  void SetUp() override {
    dir_ = scratch_.path();
    path_ = qp::testing::InFolder(dir_, "设置.ini");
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
  // At the root of a drive the executable's folder is the drive letter and
  // colon alone. (POSIX's root is writable by root alone, so where the file
  // lives there depends on the user: the case below covers it.)
  if (files::kPathSeparator == '\\') {
    process::SetRunDirectory("C:");
    EXPECT_EQ(SettingsFilePath(), "C:\\设置.ini");
  }
}

// Installed system-wide, the executable's folder can't be written, and a
// file there could never keep a session; the user's settings folder can.
TEST_F(SettingsTest, AnInstallFolderTheUserCantWriteKeepsTheFileInTheUsersSettings) {
  if (!qp::testing::FileMode(dir_))
    GTEST_SKIP() << "Windows keeps the settings file beside the executable";
  const std::string home = InFolder(dir_, "home"), config = InFolder(dir_, "config");
  const std::string install = InFolder(dir_, "install");
  for (const std::string& folder : {home, install})
    ASSERT_TRUE(qp::testing::MakeFolder(folder));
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
      env.Unset("XDG_CONFIG_HOME");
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
    files::RemoveFile(expected);
  }
  EXPECT_FALSE(files::FindEntry(install + "/设置.ini"));
  // Where it can write, the file stays beside the executable.
  EXPECT_EQ(SettingsFilePath(), install + "/设置.ini");
}

// Where the settings of each kind of copy live, and what the first write
// does: an installed copy (its install leaves a marker beside it) keeps them
// in the user's settings folder even where it could write beside itself, as
// root can; a portable copy in a folder it can't write reads the file the
// user filled in beside it, and its first write carries that file over to
// the user's settings folder, so the account is kept and the session saved.
TEST_F(SettingsTest, InstalledOrUnwritableCopiesKeepTheSettingsInTheUsersFolder) {
  const std::string account = "[lanzouyun]\nusername=u\npassword=p\n";
  static const struct {
    const char* what;
    bool marker, writable, besideFilled;
    bool readsOwn;     // before the first write
    bool told;         // the first write says where the settings went
    bool besideStays;  // the file beside the copy after the writes: as it was
  } cases[] = {
      {"installed, writable (root)", true, true, false, true, false, true},
      {"installed, writable, a file beside it", true, true, true, true, false, true},
      {"installed, read-only", true, false, false, true, false, true},
      {"portable, writable", false, true, false, false, false, false},
      {"portable, read-only, nothing yet", false, false, false, true, true, true},
      {"portable, read-only, filled in beside", false, false, true, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qp::testing::ScratchFolder scratch;  // a fresh home and copy for each case
    const std::string home = InFolder(scratch.path(), "home");
    const std::string copy = InFolder(scratch.path(), "copy");
    // Paths are UTF-8 on every system.
    const std::string beside = InFolder(copy, "设置.ini");
    for (const std::string& folder : {home, copy})
      ASSERT_TRUE(qp::testing::MakeFolder(folder));
    qp::testing::ScopedEnvironment env;
    env.Set("HOME", home);
    env.Unset("XDG_CONFIG_HOME");
    // Windows: the user's real application data folder, cleaned up below.
    const std::string own =
        files::kPathSeparator == '/'
            ? home + "/.config/quillpost/设置.ini"
            : InFolder(InFolder(*folders::SpecialFolder(folders::Kind::kAppData), "Quillpost"),
                       "设置.ini");
    files::RemoveFile(own);
    if (c.marker)
      std::ofstream(InFolder(copy, "quillpost-installed")) << "installed\n";
    if (c.besideFilled) {
      ASSERT_TRUE(qp::testing::PutFile(beside, account));
    }
    if (!c.writable) {
      ASSERT_TRUE(qp::testing::RefuseNewFiles(copy));
    }
    process::SetRunDirectory(copy);
    ASSERT_TRUE(qp::testing::WithoutPermissionOverride([&] {
      EXPECT_EQ(SettingsFilePath(), c.readsOwn ? own : beside);
      EXPECT_EQ(ReadSetting("username"), c.besideFilled && !c.readsOwn ? "u" : "");
      ::testing::internal::CaptureStderr();
      EXPECT_TRUE(WriteSetting("cookies", "phpdisk_info=1"));
      EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                c.told ? SystemText("程序所在的文件夹无法写入，设置改存在：") +
                             codepage::PathToText(own) + "\n"
                       : "");
      // Afterwards everything reads from where the write went, the account
      // carried over included; a second write says nothing more.
      EXPECT_EQ(SettingsFilePath(), c.readsOwn || c.told ? own : beside);
      EXPECT_EQ(ReadSetting("cookies"), "phpdisk_info=1");
      EXPECT_EQ(ReadSetting("username"), c.besideFilled && !c.marker ? "u" : "");
      ::testing::internal::CaptureStderr();
      EXPECT_TRUE(WriteSetting("cookies", "phpdisk_info=2"));
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }));
    Bytes besideNow;
    const bool besideThere = files::ReadWholeFile(beside, &besideNow);
    if (c.besideStays) {
      EXPECT_EQ(besideThere, c.besideFilled);
      if (besideThere) {
        EXPECT_EQ(ToText(besideNow), account);
      }
    }
    EXPECT_EQ(files::FindEntry(own).has_value(), c.readsOwn || c.told);
    if (const auto mode = qp::testing::FileMode(own)) {
      EXPECT_EQ(*mode, 0600u);
    }
    files::RemoveFile(own);
    ASSERT_TRUE(qp::testing::RefuseNewFiles(copy, false));
  }
}

// The file holds a password. POSIX: whatever the user left readable by
// others is narrowed at the first write, and said once. Windows leaves the
// file's access list alone, and says nothing.
TEST_F(SettingsTest, EveryWriteLeavesTheFileToItsOwnerAloneAndSaysSoOnce) {
  const bool modes = qp::testing::FileMode(dir_).has_value();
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
  const std::string kept = InFolder(dir_, "kept.ini");
  for (const auto& c : cases) {
    // Windows makes symbolic links for administrators alone.
    if (c.link && !modes)
      continue;
    files::RemoveFile(path_);
    const std::string file = c.link ? kept : path_;
    ASSERT_TRUE(qp::testing::PutFile(file, "[lanzouyun]\r\nusername=u\r\npassword=p\r\n"));
    if (modes) {
      ASSERT_TRUE(qp::testing::SetFileMode(file, c.mode));
    }
    if (c.link) {
      ASSERT_TRUE(qp::testing::MakeSymbolicLink(file, path_)) << c.what;
    }

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(WriteSetting("cookies", "a=1")) << c.what;
    EXPECT_TRUE(WriteSetting("cookies", "a=2")) << c.what;
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (modes) {
      EXPECT_EQ(qp::testing::FileMode(file), 0600u) << c.what;
      EXPECT_EQ(said, c.told ? "设置文件含有密码，已改为仅本人可读写：" + path_ + "\n" : "")
          << c.what;
    } else {
      EXPECT_EQ(said, "") << c.what;
    }
    EXPECT_EQ(ReadSetting("cookies"), "a=2") << c.what;
  }
}

// What the settings path leads to when it is no file the user may write:
// nothing is changed, and the user learns why, once for all the writes of a
// run.
TEST_F(SettingsTest, AFileThatIsNotTheUsersToWriteIsLeftAloneAndTheUserToldWhy) {
  if (!qp::testing::FileMode(dir_))
    GTEST_SKIP() << "Windows keeps the file's rights to its folder";
  static const struct {
    const char* what;
    const char* said;
  } cases[] = {
      {"a folder", "设置文件不是本人的普通文件（设备、文件夹或其他用户的文件），所以没有写入："},
      {"a link to a pipe",
       "设置文件不是本人的普通文件（设备、文件夹或其他用户的文件），所以没有写入："},
      {"read-only", "设置文件是只读的，所以没有写入："},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what, run = InFolder(dir_, std::to_string(++n));
    const std::string pipe = InFolder(run, "pipe");
    ASSERT_TRUE(qp::testing::MakeFolder(run));
    process::SetRunDirectory(run);
    path_ = InFolder(run, SystemText("设置.ini"));
    if (what == "a folder") {
      ASSERT_TRUE(qp::testing::MakeFolder(path_));
    } else if (what == "a link to a pipe") {
      // What no settings file is, like a device, kept in the scratch folder:
      // a test that failed must not narrow the machine's own devices. (The
      // files' own test makes a device node.)
      ASSERT_TRUE(qp::testing::MakeFifo(pipe));
      ASSERT_TRUE(qp::testing::SetFileMode(pipe, 0644));
      ASSERT_TRUE(qp::testing::MakeSymbolicLink(pipe, path_));
    } else {
      std::ofstream(path_, std::ios::binary) << "[lanzouyun]\nusername=u\n";
      ASSERT_TRUE(qp::testing::SetFileMode(path_, 0400));
    }
    const auto pipeMode = qp::testing::FileMode(pipe);
    const auto modeBefore = qp::testing::FileMode(path_);
    const Text before = File();

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteSetting("username", ""));
    EXPECT_FALSE(WriteSetting("password", ""));
    EXPECT_FALSE(RemoveSetting("cookies"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), SystemText(c.said) + path_ + "\n");

    EXPECT_EQ(qp::testing::FileMode(path_), modeBefore);
    EXPECT_EQ(qp::testing::FileMode(pipe), pipeMode);
    EXPECT_EQ(File(), before);
  }
}

// A file far larger than any settings file (one of 120 MB took gigabytes
// and minutes to read, or ended the program) is neither read nor written.
TEST_F(SettingsTest, AHugeFileIsRefusedBeforeItIsRead) {
  const Text head = "[lanzouyun]\r\nusername=u\r\npassword=p\r\n";
  ASSERT_TRUE(qp::testing::PutFile(path_, head + Text((5 << 20) - head.size(), ';')));
  const std::uint64_t size = files::FindEntry(path_)->size;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ReadSetting("username"), "");
  EXPECT_EQ(ReadSetting("password"), "");
  EXPECT_FALSE(WriteSetting("cookies", "a=1"));
  const std::string said = ::testing::internal::GetCapturedStderr();
  // Where the test can see the program's standard error.
  if (qp::testing::FileMode(dir_)) {
    EXPECT_EQ(said, SystemText("设置文件超过 4 MiB，不像设置文件，所以没有读取也没有写入：") +
                        codepage::PathToText(path_) + "\n");
  }
  EXPECT_EQ(files::FindEntry(path_)->size, size);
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
  if (const auto mode = qp::testing::FileMode(path_)) {
    EXPECT_EQ(*mode, 0600u);
  }
}

TEST_F(SettingsTest, SignInKeepsTheUsersLinesAndAnEmptyCookieRemovesTheKey) {
  ASSERT_TRUE(qp::testing::PutFile(
      path_, SystemText("; 账号\r\n[lanzouyun]\r\nusername=张三\r\npassword = pw\r\n")));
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
