#include "shell/send_to.h"

#include <gtest/gtest.h>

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
  }
  void PutExecutable(const Text& name) {
    std::ofstream(InFolder(run_, name)) << "#!/bin/sh\n";
    qp::testing::MakeExecutable(InFolder(run_, name));
  }
  // Where the entries must land: the Start Menu's parent and each name.
  std::vector<Text> Entries() const {
    std::vector<Text> entries;
    for (const Text& name : shelllink::SendToEntryNames())
      entries.push_back(home_->EntryFolder() + name);
    return entries;
  }
  bool Exists(const Text& path) const { return files::FindEntry(path).has_value(); }

  std::string root_, run_;
  std::unique_ptr<qp::testing::ScopedUserHome> home_;
  SendToUi ui_;
  std::vector<std::string> said_;
  int exits_ = 0;
};

const char kOk[] = "提示|64|成功！";
const char kFailed[] = "提示|16|失败！请检查信息或以管理员身份运行。";
const char kRemoved[] = "提示|64|删除成功！";
const char kNotRemoved[] = "提示|16|删除失败！请检查信息或以管理员身份运行。";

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
  // Each subset of the entries left in place before the removal, as bits.
  for (unsigned kept = 0; kept < (1u << entries.size()); ++kept) {
    InstallSendToShortcut(ui_);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!(kept & (1u << i)))
        files::RemoveFile(entries[i]);
    }
    said_.clear();
    exits_ = 0;
    RemoveSendToShortcut(ui_);
    EXPECT_EQ(said_, std::vector<std::string>{kept ? kRemoved : kNotRemoved}) << kept;
    EXPECT_EQ(exits_, kept ? 1 : 0) << kept;
    for (const Text& entry : entries)
      EXPECT_FALSE(Exists(entry)) << kept;
  }
}

}  // namespace
}  // namespace qp::shell
