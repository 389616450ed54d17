#include "shell/send_to.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/files.h"
#include "platform/gui.h"
#include "platform/process.h"
#include "scratch_files.h"

namespace qp::shell {
namespace {

// A run directory and an empty home in a temporary folder, and a record of
// what the handlers told the user.
class SendToTest : public ::testing::Test {
 public:
  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  void SetUp() override {
    root_ = scratch_.path();
    run_ = root_ + "/run dir";
    home_ = root_ + "/home";
    ::mkdir(run_.c_str(), 0755);
    ::mkdir(home_.c_str(), 0755);
    const char* home = ::getenv("HOME");
    savedHome_ = home ? home : "";
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    process::SetRunDirectory(run_);
    ui_.showMessage = [this](const Text& text, std::uint32_t flags, const Text& caption) {
      said_.push_back(caption + "|" + std::to_string(flags) + "|" + text);
    };
    ui_.exitProgram = [this] { ++exits_; };
  }
  void TearDown() override {
    ::setenv("HOME", savedHome_.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    process::SetRunDirectory("");
  }

  void PutExecutable(const Text& name) {
    std::ofstream(run_ + "/" + name) << "#!/bin/sh\n";
    ::chmod((run_ + "/" + name).c_str(), 0755);
  }
  // Every entry, in the order the platform lists them.
  std::vector<Text> Entries() const {
    return {home_ + "/.local/share/nautilus/scripts/Quillpost",
            home_ + "/.config/caja/scripts/Quillpost",
            home_ + "/.local/share/nemo/actions/quillpost.nemo_action",
            home_ + "/.local/share/kio/servicemenus/quillpost.desktop",
            home_ + "/.local/share/applications/quillpost.desktop"};
  }
  bool Exists(const Text& path) const { return files::FindEntry(path).has_value(); }

  std::string root_, run_, home_, savedHome_;
  SendToUi ui_;
  std::vector<std::string> said_;
  int exits_ = 0;
};

const char kOk[] = "提示|64|成功！";
const char kFailed[] = "提示|16|失败！请检查信息或以管理员身份运行。";
const char kRemoved[] = "提示|64|删除成功！";
const char kNotRemoved[] = "提示|16|删除失败！请检查信息或以管理员身份运行。";

TEST_F(SendToTest, InstallWritesEveryEntryIntoAFreshHomeAndEnds) {
  PutExecutable("quillpost");
  EXPECT_EQ(SendToTargetPath(), run_ + "/quillpost");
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
       [](SendToTest* t) { ::mkdir((t->run_ + "/quillpost").c_str(), 0755); }},
  };
  for (const auto& c : cases) {
    said_.clear();
    c.prepare(this);
    InstallSendToShortcut(ui_);
    EXPECT_EQ(said_, std::vector<std::string>{kFailed}) << c.what;
    EXPECT_EQ(exits_, 0) << c.what;
    EXPECT_FALSE(Exists(home_ + "/.local")) << c.what;
  }
}

TEST_F(SendToTest, InstallFailsWhereTheEntriesCantBeWritten) {
  PutExecutable("quillpost");
  std::ofstream(root_ + "/not-a-folder") << "x";
  ::setenv("XDG_DATA_HOME", (root_ + "/not-a-folder/share").c_str(), 1);
  InstallSendToShortcut(ui_);
  EXPECT_EQ(said_, std::vector<std::string>{kFailed});
  EXPECT_EQ(exits_, 0);
}

TEST_F(SendToTest, RemoveSucceedsWhenAnyEntryWasThere) {
  PutExecutable("quillpost");
  const std::size_t count = Entries().size();
  // Which entries are left when the user clicks remove: every one, each one
  // alone, none.
  std::vector<std::vector<bool>> cases = {std::vector<bool>(count, true)};
  for (std::size_t only = 0; only < count; ++only) {
    cases.emplace_back(count, false);
    cases.back()[only] = true;
  }
  cases.emplace_back(count, false);
  for (const std::vector<bool>& left : cases) {
    const std::string input = ::testing::PrintToString(left);
    InstallSendToShortcut(ui_);
    for (std::size_t i = 0; i < count; ++i) {
      if (!left[i])
        ::unlink(Entries()[i].c_str());
    }
    const bool any = std::find(left.begin(), left.end(), true) != left.end();
    said_.clear();
    exits_ = 0;
    RemoveSendToShortcut(ui_);
    EXPECT_EQ(said_, std::vector<std::string>{any ? kRemoved : kNotRemoved}) << input;
    EXPECT_EQ(exits_, any ? 1 : 0) << input;
    for (const Text& entry : Entries())
      EXPECT_FALSE(Exists(entry)) << input << entry;
  }
}

}  // namespace
}  // namespace qp::shell
