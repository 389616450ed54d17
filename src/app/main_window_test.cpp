/*
 * Tests drive the whole program through RunProgram on a FakeGui, or the WatchingGui subclass, and
 * compare the recorded calls, messages and exit codes. They also check the settings file, the Send
 * To entries and the process-wide values left afterwards. MainWindowTest builds a scratch run
 * folder holding a file under the executable's name and an empty user home, and points
 * process::SetRunDirectory at it; 设置.ini is only named there, so each test starts without one.
 * ProgramTest instead creates the window by hand, installs its FakeGui through UseGui and calls
 * program.h's shared operations directly. Both fixtures undo their process-wide setting in
 * TearDown, so no test sees another's folder or GUI.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "app/program.h"
#include "cloud/origins.h"
#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/files.h"
#include "platform/gui_fake.h"
#include "platform/shell_link.h"
#include "scratch_files.h"
#include "shell/send_to.h"

namespace qp::app {
namespace {

// The hint names the file managers' menus: Send To on Windows, Scripts and
// Open With on Linux.
#ifdef _WIN32
constexpr char kHint[] = "选择文件-鼠标右键-发送到-Quillpost";
#else
constexpr char kHint[] = "选择文件-鼠标右键-脚本或打开方式-Quillpost";
#endif

using Calls = std::vector<std::string>;

// A FakeGui that also notes the process-wide values at the moment the session
// check starts on saved cookies (it gives the window its upload look first),
// before its requests and the exit that follows change or release them.
class WatchingGui : public gui::FakeGui {
 public:
  using FakeGui::FakeGui;
  // The base call keeps the recorded "SetTopmost" call and topmost() as a plain FakeGui has them,
  // so expectations about calls still hold for this subclass.
  void SetTopmost() override {
    argumentsSeen = Arguments();
    cookiesSeen = SessionCookies();
    FakeGui::SetTopmost();
  }
  // Empty until SetTopmost runs; left empty, they show that no upload look began.
  std::vector<Text> argumentsSeen;
  Text cookiesSeen;
};

// A run directory with the executable and an empty home, in a temporary
// folder.
class MainWindowTest : public ::testing::Test {
 protected:
  // The expectations are written in UTF-8; the code pages' own cases are
  // the layers' below.
  codepage::ScopedTextCodePage utf8_{codepage::kUtf8};
  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  // The Send To link object needs COM, as the program's UI thread has it.
  com::ScopedInitialize com_;
  // The home folder is made before ScopedUserHome points at it, and the executable is written
  // before SetRunDirectory names the folder. The settings path is only computed here, so
  // Settings() gives "<missing>" until a test writes the file.
  void SetUp() override {
    root_ = scratch_.path();
    run_ = qp::testing::InFolder(root_, "run");
    settings_ = qp::testing::InFolder(run_, "设置.ini");
    ASSERT_TRUE(qp::testing::MakeFolder(run_));
    const std::string home = qp::testing::InFolder(root_, "home");
    ASSERT_TRUE(qp::testing::MakeFolder(home));
    home_ = std::make_unique<qp::testing::ScopedUserHome>(home);
    std::ofstream(qp::testing::InFolder(run_, shelllink::ExecutableName())) << "#!/bin/sh\n";
    process::SetRunDirectory(run_);
  }
  // Clears the run directory so later code does not use a scratch folder already removed.
  void TearDown() override { process::SetRunDirectory(""); }
  // "<missing>" tells an absent file apart from an empty one. The tests compare the whole content
  // to show the program wrote nothing.
  Text Settings() {
    Bytes content;
    return files::ReadWholeFile(settings_, &content) ? ToText(content) : "<missing>";
  }
  // Where the entries lie is the Send To tests' concern; here only whether
  // they are there.
  bool EntriesExist() {
    // True only when every listed path exists; an empty list of paths would also give true.
    for (const Text& entry : shell::SendToShortcutPaths()) {
      if (!files::FindEntry(entry))
        return false;
    }
    return true;
  }
  // No whole line and an empty start folder. A relative argument then has nothing to be resolved
  // against, which the refusal test relies on.
  static process::CommandLine Split(std::vector<Text> args) { return {std::nullopt, args, ""}; }

  std::string root_, run_, settings_;
  std::unique_ptr<qp::testing::ScopedUserHome> home_;
};

// Each case's id indexes f.controls directly, so the ids in form must equal the controls'
// positions. value_or(-1) maps a control without a parent to the -1 used in the table.
TEST_F(MainWindowTest, FormMatchesTheLayout) {
  const gui::Form f = MainForm();
  EXPECT_EQ(f.title, "我");
  EXPECT_EQ((std::vector<int>{f.left, f.top, f.width, f.height}),
            (std::vector<int>{50, 50, 461, 175}));
  static const struct {
    gui::ControlId id;
    const char* name;
    gui::ControlKind kind;
    int parent;  // -1: the client area
    int left, top, width, height;
    const char* text;
    bool visible;
  } cases[] = {
      {form::kAssociationGroup, "分组框1", gui::ControlKind::kGroupBox, -1, 2, 10, 448, 64, "",
       false},
      {form::kHintLabel, "标签1", gui::ControlKind::kLabel, form::kAssociationGroup, 14, 22, 232,
       25, kHint, true},
      {form::kInstallButton, "按钮_关联右键", gui::ControlKind::kButton, form::kAssociationGroup,
       256, 22, 64, 24, "关联右键", true},
      {form::kRemoveButton, "按钮_取消关联", gui::ControlKind::kButton, form::kAssociationGroup,
       320, 22, 64, 24, "取消关联", true},
      {form::kStatusLabel, "标签2", gui::ControlKind::kLabel, -1, 10, 10, 448, 73,
       "正在创建链接...", true},
      {form::kLinkBox, "编辑框_链接", gui::ControlKind::kSelectableText, -1, 10, 10, 448, 73, "",
       false},
      // The sign-in, in 分组框1's place.
      {form::kSignInGroup, "分组框_登录", gui::ControlKind::kGroupBox, -1, 2, 10, 448, 80, "",
       false},
      {form::kUsernameLabel, "标签_用户名", gui::ControlKind::kLabel, form::kSignInGroup, 10, 17,
       44, 18, "用户名", true},
      {form::kUsernameEntry, "编辑框_用户名", gui::ControlKind::kTextEntry, form::kSignInGroup, 58,
       14, 118, 22, "", true},
      {form::kPasswordLabel, "标签_密码", gui::ControlKind::kLabel, form::kSignInGroup, 184, 17, 30,
       18, "密码", true},
      {form::kPasswordEntry, "编辑框_密码", gui::ControlKind::kPasswordEntry, form::kSignInGroup,
       218, 14, 120, 22, "", true},
      {form::kSignInButton, "按钮_登录", gui::ControlKind::kButton, form::kSignInGroup, 348, 13, 64,
       24, "登录", true},
      {form::kSignInNote, "标签_登录提示", gui::ControlKind::kLabel, form::kSignInGroup, 12, 42,
       424, 32, "", true},
      // The history, in the band below both groups.
      {form::kHistoryBox, "编辑框_历史", gui::ControlKind::kSelectableText, -1, 2, 84, 448, 76, "",
       false},
  };
  // Asserted before the loop: with fewer controls, f.controls[c.id] would index past the end.
  ASSERT_EQ(f.controls.size(), std::size(cases));
  for (const auto& c : cases) {
    const gui::Control& got = f.controls[c.id];
    EXPECT_EQ(got.name, c.name);
    EXPECT_EQ(got.kind, c.kind) << c.name;
    EXPECT_EQ(got.parent.value_or(-1), c.parent) << c.name;
    EXPECT_EQ((std::vector<int>{got.left, got.top, got.width, got.height}),
              (std::vector<int>{c.left, c.top, c.width, c.height}))
        << c.name;
    EXPECT_EQ(got.text, c.text) << c.name;
    EXPECT_EQ(got.visible, c.visible) << c.name;
  }
}

// With an account the window offers the Send To buttons; without one (no
// cookies, and a username or password missing) the sign-in comes first.
// Either way, nothing is written.
TEST_F(MainWindowTest, WithoutAFileTheWindowOffersTheButtonsAndWritesNothing) {
  // With an account, the status line is hidden and the association group shown before the loop. As
  // no 历史.txt exists, 编辑框_历史 gets the empty-history text. The sign-in path shows only its own
  // group.
  const Calls buttons = {
      "CreateMainWindow 我",      "SetVisible 标签2 0",
      "SetVisible 分组框1 1",     "SetText 编辑框_历史 还没有发布过文件。发布的文件会列在这里。",
      "SetVisible 编辑框_历史 1", "RunMessageLoop"};
  const Calls signIn = {"CreateMainWindow 我", "SetVisible 标签2 0", "SetVisible 分组框_登录 1",
                        "RunMessageLoop"};
  // An account counts when cookies are set or both username and password are. Case two has cookies
  // without a password, case three a password without cookies, and case four's empty values count
  // as missing.
  static const struct {
    const char* file;  // nullptr: none
    bool account;
  } cases[] = {
      {nullptr, false},
      {"[lanzouyun]\ncookies=c=1\nusername=u\n", true},
      {"[lanzouyun]\nusername=u\npassword=p\n", true},
      {"[lanzouyun]\nusername=u\npassword=\ncookies=\n", false},
  };
  // The first case runs before any settings file exists; each later case overwrites it.
  for (const auto& c : cases) {
    const char* file = c.file;
    SCOPED_TRACE(file ? file : "no file");
    if (file) {
      ASSERT_TRUE(qp::testing::PutFile(settings_, file));
    }
    gui::FakeGui gui;
    // 0 because this is the window form, and with no queued clicks the fake message loop returns.
    EXPECT_EQ(RunProgram(gui, Split({})), 0);
    EXPECT_EQ(gui.Calls(), c.account ? buttons : signIn);
    EXPECT_TRUE(gui.created());
    EXPECT_FALSE(gui.topmost());
    EXPECT_EQ(gui.extendedStyle(), 0u);
    EXPECT_EQ(Settings(), file ? file : "<missing>");
    // Both are empty again because RunProgram runs ReleaseGlobals on the way out.
    EXPECT_TRUE(Arguments().empty());
    EXPECT_TRUE(SessionCookies().empty());
  }
}

// The last four published files stand under the buttons, oldest first, to
// be selected and copied again.
TEST_F(MainWindowTest, WithoutAFileTheWindowShowsTheLastPublishedFiles) {
  // Username and password make an account, so the association look and the history appear.
  ASSERT_TRUE(qp::testing::PutFile(settings_, "[lanzouyun]\nusername=u\npassword=p\n"));
  std::string history;
  // Six tab-separated lines: time, name, a third field, link and password, with only the sixth
  // carrying a password.
  for (int i = 1; i <= 6; ++i)
    history += "2026-12-0" + std::to_string(i) + "T09:05:07+08:00	f" + std::to_string(i) +
               ".txt	1	https://s/i" + std::to_string(i) + "	" + (i == 6 ? "pw" : "") +
               "\n";
  ASSERT_TRUE(qp::testing::PutFile(qp::testing::InFolder(run_, "历史.txt"), history));
  gui::FakeGui gui;
  RunProgram(gui, Split({}));
  EXPECT_TRUE(gui.IsVisible(form::kHistoryBox));
  // Only f3 to f6 are kept. Each time loses its seconds and offset, the third field is dropped, "
  // 密码:" and the password follow only where one is set, and no newline ends the last line.
  EXPECT_EQ(gui.TextOf(form::kHistoryBox),
            "2026-12-03 09:05  f3.txt  https://s/i3\n"
            "2026-12-04 09:05  f4.txt  https://s/i4\n"
            "2026-12-05 09:05  f5.txt  https://s/i5\n"
            "2026-12-06 09:05  f6.txt  https://s/i6 密码:pw");
}

TEST_F(MainWindowTest, ButtonsInstallAndRemoveTheEntriesAndEndAfterASuccess) {
  static const struct {
    const char* what;
    bool installedBefore;
    std::vector<gui::ControlId> clicks;
    Calls messages;
    std::optional<int> exitCode;
    bool entries;
  } cases[] = {
      {"install",
       false,
       {form::kInstallButton},
       {"ShowMessage 提示 0x2040 成功！", "EndProcess 0"},
       0,
       true},
      {"remove when nothing is there, then install",
       false,
       {form::kRemoveButton, form::kInstallButton, form::kRemoveButton},
       {"ShowMessage 提示 0x2040 右键菜单中没有 Quillpost，无需取消关联。",
        "ShowMessage 提示 0x2040 成功！", "EndProcess 0"},
       0,
       true},
      {"remove what is there",
       true,
       {form::kRemoveButton},
       {"ShowMessage 提示 0x2040 删除成功！", "EndProcess 0"},
       0,
       false},
      {"label clicks do nothing", false, {form::kHintLabel}, {}, std::nullopt, false},
  };
  // Any entries are removed first, so each case starts from its own installedBefore state.
  for (const auto& c : cases) {
    for (const Text& entry : shell::SendToShortcutPaths())
      files::RemoveFile(entry);
    // The callbacks given ignore what they are told, so preparing the entries shows nothing
    // through any GUI.
    if (c.installedBefore)
      shell::InstallSendToShortcut({[](const Text&, std::uint32_t, const Text&) {}, [] {}});
    ASSERT_EQ(EntriesExist(), c.installedBefore);
    gui::FakeGui gui;
    // In the second case the first remove finds nothing and leaves the window open, and the
    // install succeeds and ends the process. The last remove therefore never shows its message:
    // two messages are expected and the entries remain.
    for (gui::ControlId click : c.clicks)
      gui.QueueClick(click);
    RunProgram(gui, Split({}));
    Calls messages;
    // rfind with position 0 is a starts-with test; only the message boxes and the exit are
    // compared.
    for (const std::string& call : gui.Calls()) {
      if (call.rfind("ShowMessage", 0) == 0 || call.rfind("EndProcess", 0) == 0)
        messages.push_back(call);
    }
    EXPECT_EQ(messages, c.messages) << c.what;
    // For the label click exitCode stays nullopt: EndProcess was never called and RunProgram
    // simply returned after the loop.
    EXPECT_EQ(gui.exitCode(), c.exitCode) << c.what;
    EXPECT_EQ(EntriesExist(), c.entries) << c.what;
    EXPECT_EQ(Settings(), "<missing>") << c.what;
  }
}

// Saved cookies select the upload look, where WatchingGui takes its snapshot.
TEST_F(MainWindowTest, WithAFileTheSessionCheckRunsAfterTheSettingsAreRead) {
  ASSERT_TRUE(
      qp::testing::PutFile(settings_, "[lanzouyun]\ncookies=a=1; b=2\nusername=u\npassword=p\n"));
  static const struct {
    const char* what;
    process::CommandLine line;
    std::vector<Text> arguments;
  } cases[] = {
      {"split by the caller",
       {std::nullopt, {"/home/u/a b.txt", "/x"}, ""},
       {"/home/u/a b.txt", "/x"}},
      {"one whole line",
       {Text("\"C:\\Q.exe\" \"/d/a b.txt\" /e/c.txt"), {}, ""},
       {"/d/a b.txt", "/e/c.txt"}},
      {"relative to the start folder",
       {std::nullopt, {"a b.txt", "/x"}, "/home/u"},
       {qp::testing::InFolder("/home/u", "a b.txt"), "/x"}},
      {"one whole line, relative",
       {Text("Q.exe \"a b.txt\""), {}, "/home/u"},
       {qp::testing::InFolder("/home/u", "a b.txt")}},
  };
  // Nothing listens there, and nothing goes there either: the files named do
  // not exist, so the check ends at the file, before its first request.
  cloud::ScopedOrigins nowhere({"http://127.0.0.1:1", "http://127.0.0.1:1", "http://127.0.0.1:1"});
  // In every case the arguments are absolute by the time the upload look starts. Quoted names keep
  // their spaces, the whole line's first word, the program, is dropped, and relative names are
  // joined to the start folder. The named files do not exist, so one error box ends each run.
  for (const auto& c : cases) {
    WatchingGui gui;
    RunProgram(gui, c.line);
    EXPECT_EQ(gui.argumentsSeen, c.arguments) << c.what;
    EXPECT_EQ(gui.cookiesSeen, "a=1; b=2") << c.what;
    ASSERT_EQ(gui.Messages().size(), 1u) << c.what;
    // Only the start is fixed; the rest of the text carries the failure's details.
    EXPECT_TRUE(gui.Messages()[0].text.starts_with("上传文件失败 -1\n")) << gui.Messages()[0].text;
    EXPECT_EQ(gui.Messages()[0].caption, "错误");
    // The task-modal flag is there because ShowMessage adds it when system-modal is absent.
    EXPECT_EQ(gui.Messages()[0].flags, gui::kMbIconError | gui::kMbTaskModal);
    EXPECT_EQ(gui.exitCode(), 0) << c.what;
    EXPECT_TRUE(Arguments().empty()) << c.what;  // released on the way out
    EXPECT_TRUE(SessionCookies().empty()) << c.what;
  }
}

// Started in a folder it can't name, the program would find a relative name
// in its own folder after the change into it: the settings file, with the
// password, when that is the name.
TEST_F(MainWindowTest, ARelativeFileWithoutAStartFolderIsRefusedBeforeAnythingElse) {
  // The settings hold a password. The comparison at the end shows the refusal came before anything
  // rewrote them.
  const std::string settings = "[lanzouyun]\ncookies=a=1\nusername=u\npassword=p\n";
  ASSERT_TRUE(qp::testing::PutFile(settings_, settings));
  static const struct {
    const char* what;
    process::CommandLine line;
  } cases[] = {
      {"split by the caller", {std::nullopt, {"设置.ini"}, ""}},
      {"one whole line", {Text("Q.exe 设置.ini"), {}, ""}},
      {"only the second argument", {std::nullopt, {"/tmp/a.txt", "b.txt"}, ""}},
  };
  // Nothing listens there, so a request would still end in a message.
  cloud::ScopedOrigins nowhere({"http://127.0.0.1:1", "http://127.0.0.1:1", "http://127.0.0.1:1"});
  // The same refusal appears in both forms. Only the terminal form turns the error icon into exit
  // code 1; the window form always ends with 0.
  for (const bool terminal : {false, true}) {
    for (const auto& c : cases) {
      gui::FakeGui gui(terminal);
      EXPECT_EQ(RunProgram(gui, c.line), terminal ? 1 : 0) << c.what;
      ASSERT_EQ(gui.Messages().size(), 1u) << c.what;
      EXPECT_EQ(gui.Messages()[0].text,
                "无法确定启动时的当前文件夹，不能按相对路径找到要上传的文件：请使用完整路径");
      EXPECT_EQ(gui.Messages()[0].flags, gui::kMbIconError | gui::kMbTaskModal);
      EXPECT_EQ(gui.exitCode(), terminal ? 1 : 0) << c.what;
      // No SetTopmost means the upload look, and so the session check, never began.
      EXPECT_FALSE(gui.topmost()) << c.what;  // no session check began
      EXPECT_EQ(Settings(), settings) << c.what;
    }
  }
}

// In the terminal form, both cases end with one error box and exit code 1. Without a file, the
// association buttons cannot be offered without a desktop. A file without account data still shows
// the association group before failing.
TEST_F(MainWindowTest, TerminalFormEndsWithOneWhenItHadToSayNo) {
  static const struct {
    const char* what;
    std::vector<Text> args;
    bool groupBoxShown;
  } cases[] = {
      {"no file: the buttons need a desktop", {}, false},
      // No settings file: the window would turn into the association window.
      {"a file without account data", {"/tmp/file"}, true},
  };
  for (const auto& c : cases) {
    gui::FakeGui gui(/*terminal=*/true);
    const int code = RunProgram(gui, Split(c.args));
    EXPECT_EQ(code, 1) << c.what;
    ASSERT_EQ(gui.Messages().size(), 1u) << c.what;
    // Only the icon bits are compared; the rest of the flags, such as the added task-modal flag,
    // may vary.
    EXPECT_EQ(gui.Messages()[0].flags & gui::kMbIconMask, gui::kMbIconError) << c.what;
    EXPECT_EQ(gui.IsVisible(form::kAssociationGroup), c.groupBoxShown) << c.what;
  }
}

// The shared operations, each against a fresh FakeGui.
class ProgramTest : public ::testing::Test {
 protected:
  codepage::ScopedTextCodePage utf8_{codepage::kUtf8};
  // A fresh FakeGui per call. The window is created with MainForm and no events, and its calls are
  // cleared so only the operation under test is recorded. UseGui also resets the failure, touch
  // and cancel flags.
  void Use(bool terminal) {
    gui_ = std::make_unique<gui::FakeGui>(terminal);
    gui_->CreateMainWindow(MainForm(), {});
    gui_->ClearCalls();
    UseGui(gui_.get());
  }
  // Leaves no pointer to the FakeGui that the fixture is about to destroy.
  void TearDown() override { UseGui(nullptr); }
  std::unique_ptr<gui::FakeGui> gui_;
};

// Example: kMbOk | kMbIconError lacks the system-modal flag, so ShowMessage adds task-modal and
// 0x2010 reaches the GUI. Given system-modal, it passes as it is.
TEST_F(ProgramTest, MessagesAreTaskModalUnlessSystemModal) {
  static const struct {
    std::uint32_t given, shown;
  } cases[] = {
      {gui::kMbOk | gui::kMbIconError, 0x2010},
      {gui::kMbOk | gui::kMbIconInformation, 0x2040},
      {gui::kMbSystemModal | gui::kMbIconError, 0x1010},
      {gui::kMbTaskModal | gui::kMbIconInformation, 0x2040},
  };
  Use(false);
  for (const auto& c : cases)
    ShowMessage("t", c.given, "c");
  ASSERT_EQ(gui_->Messages().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(gui_->Messages()[i].flags, cases[i].shown) << cases[i].given;
}

// ExitProgram returns under FakeGui, so the globals can be checked afterwards. In the terminal
// form, an error box followed by an information box still gives 1, because the failure flag is
// never cleared within a run.
TEST_F(ProgramTest, OrderlyExitReleasesTheGlobalsAndPicksTheCode) {
  static const struct {
    bool terminal;
    std::vector<std::uint32_t> messages;
    int code;
  } cases[] = {
      {false, {}, 0},
      {false, {gui::kMbIconError}, 0},
      {true, {}, 0},
      {true, {gui::kMbIconInformation}, 0},
      {true, {gui::kMbIconWarning}, 0},  // 0x30 holds the error bit but is no error
      {true, {gui::kMbIconError}, 1},
      {true, {gui::kMbIconError, gui::kMbIconInformation}, 1},
  };
  for (const auto& c : cases) {
    Use(c.terminal);
    // Filled first, so that their emptiness afterwards shows ExitProgram released them.
    Arguments() = {"/a"};
    SessionCookies() = "a=1";
    for (std::uint32_t flags : c.messages)
      ShowMessage("t", flags, "c");
    ExitProgram();
    EXPECT_EQ(gui_->exitCode(), c.code) << c.terminal << " " << c.messages.size();
    EXPECT_TRUE(Arguments().empty());
    EXPECT_TRUE(SessionCookies().empty());
  }
}

// Worked through the code: a colour key of 0 gives alpha-only layering (flags 2) even when alpha
// is 0, because the key is tested first. Alpha 0 with a key gives colour-key only (1), and both
// nonzero give 3. Only with keep is the old style read: 0x8 becomes 0x80028.
TEST_F(ProgramTest, LayeringChoosesStyleAndFlagsLikeTheWindowsCall) {
  static const struct {
    std::uint8_t alpha;
    std::uint32_t colorKey;
    bool keep;
    std::uint32_t styleBefore;
    Calls calls;
  } cases[] = {
      {0,
       0xFFFFFF,
       false,
       0x8,
       {"SetExtendedStyle 0x80000", "SetLayeredAttributes key=0xFFFFFF alpha=0 flags=1"}},
      {0,
       0xFFFFFF,
       true,
       0x8,
       {"ExtendedStyle", "SetExtendedStyle 0x80028",
        "SetLayeredAttributes key=0xFFFFFF alpha=0 flags=1"}},
      {128,
       0,
       false,
       0,
       {"SetExtendedStyle 0x80000", "SetLayeredAttributes key=0x000000 alpha=128 flags=2"}},
      {0,
       0,
       false,
       0,
       {"SetExtendedStyle 0x80000", "SetLayeredAttributes key=0x000000 alpha=0 flags=2"}},
      {200,
       0x00FF00,
       false,
       0,
       {"SetExtendedStyle 0x80000", "SetLayeredAttributes key=0x00FF00 alpha=200 flags=3"}},
  };
  for (const auto& c : cases) {
    Use(false);
    // The style before is set and then its call cleared, so only the calls of SetWindowLayering
    // are compared.
    gui_->SetExtendedStyle(c.styleBefore);
    gui_->ClearCalls();
    SetWindowLayering(c.alpha, c.colorKey, c.keep);
    EXPECT_EQ(gui_->Calls(), c.calls) << int(c.alpha) << " " << c.colorKey << " " << c.keep;
  }
}

// The upload look puts the window on top before layering it with alpha 0 and a white key. The
// association look after a missing account raises the group before showing it, and the z-order
// check shows the group moved last among its siblings. That look leaves the topmost state and the
// extended style untouched.
TEST_F(ProgramTest, LooksOfTheModes) {
  Use(false);
  ShowUploadLook();
  EXPECT_EQ(gui_->Calls(), (Calls{"SetTopmost", "SetExtendedStyle 0x80000",
                                  "SetLayeredAttributes key=0xFFFFFF alpha=0 flags=1"}));
  EXPECT_TRUE(gui_->topmost());

  Use(false);
  ShowAssociationLookAfterMissingAccount();
  EXPECT_EQ(gui_->Calls(),
            (Calls{"BringToTop 分组框1", "SetVisible 标签2 0", "SetVisible 分组框1 1"}));
  EXPECT_EQ(gui_->ZOrderAround(form::kAssociationGroup),
            (std::vector<gui::ControlId>{form::kStatusLabel, form::kLinkBox, form::kSignInGroup,
                                         form::kHistoryBox, form::kAssociationGroup}));
  EXPECT_FALSE(gui_->topmost());
  EXPECT_EQ(gui_->extendedStyle(), 0u);

  Use(false);
  // Only the label's text changes; its visibility is left as the form set it.
  SetStatusText("上传文件...");
  EXPECT_EQ(gui_->TextOf(form::kStatusLabel), "上传文件...");
}

}  // namespace
}  // namespace qp::app
