#include "shell/send_to.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/process.h"
#include "platform/shell_link.h"
#include "scratch_files.h"

namespace qp::shell {
namespace {

using qp::testing::InFolder;

std::string Utf8(const Text& text) {
  return codepage::Convert(text, codepage::TextCodePage(), codepage::kUtf8);
}

// A run directory and an empty home in a temporary folder, and a record of
// what the handlers told the user.
class SendToTest : public ::testing::Test {
 public:
  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  // The shell's link object needs COM on the thread, as the program's UI
  // thread has it from its start-up.
  com::ScopedInitialize com_;
  void SetUp() override {
    root_ = scratch_.path();
    run_ = InFolder(root_, "run dir");
    ASSERT_TRUE(qp::testing::MakeFolder(run_));
    UseHome(InFolder(root_, "home"));
    process::SetRunDirectory(run_);
    // Noted in UTF-8, as the expectations are written.
    ui_.showMessage = [this](const Text& text, std::uint32_t flags, const Text& caption) {
      said_.push_back(Utf8(caption) + "|" + std::to_string(flags) + "|" + Utf8(text));
    };
    ui_.exitProgram = [this] { ++exits_; };
  }
  void TearDown() override { process::SetRunDirectory(""); }

  // Points the user's folders at `home`; a file there gives a user whose
  // folders can't be made.
  void UseHome(const Text& home) {
    home_.reset();
    qp::testing::MakeFolder(home);
    home_ = std::make_unique<qp::testing::ScopedUserHome>(home);
    homePath_ = home;
  }
  void PutExecutable(const Text& name) {
    std::ofstream(InFolder(run_, name)) << "#!/bin/sh\n";
    qp::testing::MakeExecutable(InFolder(run_, name));
  }
  // Where the entries must land, in the order the platform lists them: the
  // SendTo folder beside the Start Menu on Windows; on POSIX each file
  // manager's own folder under the user's data and settings folders.
  std::vector<Text> Entries() const {
    const Text data = home_->EntryFolder();
    if (files::kPathSeparator == '\\')
      return {data + "Sendto\\Quillpost.lnk"};
    return {data + "nautilus/scripts/Quillpost", homePath_ + "/.config/caja/scripts/Quillpost",
            data + "nemo/actions/quillpost.nemo_action",
            data + "kio/servicemenus/quillpost.desktop", data + "applications/quillpost.desktop"};
  }
  bool Exists(const Text& path) const { return files::FindEntry(path).has_value(); }

  std::string root_, run_, homePath_;
  std::unique_ptr<qp::testing::ScopedUserHome> home_;
  SendToUi ui_;
  std::vector<std::string> said_;
  int exits_ = 0;
};

const char kOk[] = "提示|64|成功！";
const char kFailed[] = "提示|16|失败！请检查信息或以管理员身份运行。";
const char kRemoved[] = "提示|64|删除成功！";
const char kNotRemoved[] = "提示|16|删除失败！请检查信息或以管理员身份运行。";
const char kNothingThere[] = "提示|64|右键菜单中没有 Quillpost，无需取消关联。";

TEST_F(SendToTest, InstallWritesEveryEntryIntoAFreshHomeAndEnds) {
  PutExecutable(shelllink::ExecutableName());
  EXPECT_EQ(SendToTargetPath(), InFolder(run_, shelllink::ExecutableName()));
  EXPECT_EQ(SendToShortcutPaths(), Entries());

  InstallSendToShortcut(ui_);
  EXPECT_EQ(said_, std::vector<std::string>{kOk});
  EXPECT_EQ(exits_, 1);
  for (const Text& entry : Entries())
    EXPECT_TRUE(Exists(entry)) << entry;

  // Installing over an earlier install replaces the entries.
  InstallSendToShortcut(ui_);
  EXPECT_EQ(said_, (std::vector<std::string>{kOk, kOk}));
  EXPECT_EQ(exits_, 2);
}

TEST_F(SendToTest, InstallFailsWithoutTheExecutableUnderItsFixedName) {
  static const struct {
    const char* what;
    std::function<void(SendToTest*)> prepare;
  } cases[] = {
      {"nothing there", [](SendToTest*) {}},
      {"saved under another name", [](SendToTest* t) { t->PutExecutable("quillpost-copy"); }},
      {"a folder of that name",
       [](SendToTest* t) {
         qp::testing::MakeFolder(InFolder(t->run_, shelllink::ExecutableName()));
       }},
  };
  for (const auto& c : cases) {
    said_.clear();
    c.prepare(this);
    InstallSendToShortcut(ui_);
    EXPECT_EQ(said_, std::vector<std::string>{kFailed}) << c.what;
    EXPECT_EQ(exits_, 0) << c.what;
    for (const Text& entry : Entries())
      EXPECT_FALSE(Exists(entry)) << c.what;
  }
}

TEST_F(SendToTest, InstallFailsWhereTheEntriesCantBeWritten) {
  PutExecutable(shelllink::ExecutableName());
  const Text notAFolder = InFolder(root_, "not-a-folder");
  std::ofstream(notAFolder) << "x";
  UseHome(notAFolder);
  InstallSendToShortcut(ui_);
  EXPECT_EQ(said_, std::vector<std::string>{kFailed});
  EXPECT_EQ(exits_, 0);
}

TEST_F(SendToTest, RemoveSucceedsWhenAnyEntryWasThere) {
  PutExecutable(shelllink::ExecutableName());
  const std::vector<Text> entries = Entries();
  // Which entries are left when the user clicks remove: every one, each one
  // alone, none.
  std::vector<std::vector<bool>> cases = {std::vector<bool>(entries.size(), true)};
  for (std::size_t only = 0; only < entries.size(); ++only) {
    cases.emplace_back(entries.size(), false);
    cases.back()[only] = true;
  }
  cases.emplace_back(entries.size(), false);
  for (const std::vector<bool>& left : cases) {
    const std::string input = ::testing::PrintToString(left);
    InstallSendToShortcut(ui_);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!left[i])
        files::RemoveFile(entries[i]);
    }
    const bool any = std::find(left.begin(), left.end(), true) != left.end();
    said_.clear();
    exits_ = 0;
    RemoveSendToShortcut(ui_);
    EXPECT_EQ(said_, std::vector<std::string>{any ? kRemoved : kNothingThere}) << input;
    EXPECT_EQ(exits_, any ? 1 : 0) << input;
    for (const Text& entry : entries)
      EXPECT_FALSE(Exists(entry)) << input << entry;
  }
}

// The folders the install made in a fresh home go with the entries; one that
// holds something else of the user's stays. An entry that can't be deleted
// is a failure, said as one.
TEST_F(SendToTest, RemoveTakesTheFoldersItMadeAndSaysWhatFailed) {
  if (files::kPathSeparator == '\\')
    GTEST_SKIP() << "Windows: the SendTo folder is the system's own";
  PutExecutable(shelllink::ExecutableName());
  const Text data = home_->EntryFolder();
  const Text config = homePath_ + "/.config/";
  InstallSendToShortcut(ui_);
  std::ofstream(data + "nemo/actions/mine.nemo_action") << "[Nemo Action]\n";
  said_.clear();
  RemoveSendToShortcut(ui_);
  EXPECT_EQ(said_, std::vector<std::string>{kRemoved});
  for (const Text& gone : {data + "nautilus", data + "kio", config + "caja", data + "applications"})
    EXPECT_FALSE(Exists(gone)) << gone;
  EXPECT_TRUE(Exists(data + "nemo/actions/mine.nemo_action"));
  EXPECT_TRUE(Exists(data)) << "the user's data folder itself stays";

  InstallSendToShortcut(ui_);
  const Text scripts = data + "nautilus/scripts";
  for (const Text& entry : Entries()) {
    if (entry.rfind(scripts, 0) != 0)
      files::RemoveFile(entry);
  }
  ASSERT_TRUE(qp::testing::SetFileMode(scripts, 0555));
  said_.clear();
  exits_ = 0;
  ASSERT_TRUE(qp::testing::WithoutPermissionOverride([&] { RemoveSendToShortcut(ui_); }));
  EXPECT_EQ(said_, std::vector<std::string>{kNotRemoved});
  EXPECT_EQ(exits_, 0);
  qp::testing::SetFileMode(scripts, 0755);
}

}  // namespace
}  // namespace qp::shell
