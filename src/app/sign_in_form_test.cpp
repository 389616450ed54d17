// The window's own sign-in on the recording FakeGui, against the service
// emulator on loopback: what the user types, what the console answers, and
// what the settings file holds afterwards.
#include "app/sign_in_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/app_run_test.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/settings.h"
#include "cloud/origins.h"
#include "emulator/emulator.h"
#include "platform/gui_fake.h"
#include "scratch_files.h"
#include "xvfb.h"

namespace qp::app {
namespace {

const char kWrongCredentials[] = "用户名或密码错误";

class SignInFormTest : public AppRunTest {
 protected:
  emulator::Options EmulatorOptions() override {
    emulator::Options o = AppRunTest::EmulatorOptions();
    // Values a settings file would trim or unquote if written as they are.
    o.accounts["blanks"] = " p 1 ";
    o.accounts["quotes"] = "\"q\"";
    o.accounts["tab"] = "\tq";
    return o;
  }
  std::string Settings() {
    std::ifstream in(settings_, std::ios::binary);
    if (!in)
      return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void PutSettings(const std::string& content) {
    std::ofstream(settings_, std::ios::binary) << content;
  }
  static void Type(gui::FakeGui& gui, const std::string& username, const std::string& password) {
    gui.QueueTyping(form::kUsernameEntry, username);
    gui.QueueTyping(form::kPasswordEntry, password);
  }
  // The program with the file (none when `withFile` is false).
  void Run(gui::FakeGui& gui, bool withFile = true) {
    RunProgram(gui, {std::nullopt, withFile ? std::vector<Text>{file_} : std::vector<Text>{}, ""});
  }
  // The calls among `calls` that `keep` names, in order.
  static Calls Only(const Calls& calls, std::initializer_list<const char*> keep) {
    Calls kept;
    for (const std::string& call : calls) {
      for (const char* prefix : keep) {
        if (call.starts_with(prefix)) {
          kept.push_back(call);
          break;
        }
      }
    }
    return kept;
  }
  std::size_t SignInPosts() {
    const auto requests = emulator_->Requests();
    return std::count_if(requests.begin(), requests.end(), [](const auto& r) {
      return r.method == "POST" && r.target.starts_with("/account.php");
    });
  }
};

// No account in the settings: the window asks for one instead of a message,
// and closing it there ends the program with nothing written or sent.
TEST_F(SignInFormTest, WithoutAnAccountTheWindowAsksAndClosingItWritesNothing) {
  static const struct {
    const char* what;
    const char* before;  // nullptr: no settings file
  } cases[] = {
      {"no settings file", nullptr},
      {"only a username", "[lanzouyun]\r\nusername = 阿明 \r\n"},
      {"keys set out empty", "[lanzouyun]\nusername=\npassword=\ncookies=\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(settings_.c_str());
    if (c.before)
      PutSettings(c.before);
    for (bool withFile : {true, false}) {
      gui::FakeGui gui;
      Run(gui, withFile);
      EXPECT_TRUE(gui.Messages().empty());
      EXPECT_TRUE(gui.IsVisible(form::kSignInGroup));
      EXPECT_FALSE(gui.IsVisible(form::kStatusLabel));
      EXPECT_FALSE(gui.IsVisible(form::kAssociationGroup));
      EXPECT_FALSE(gui.IsVisible(form::kHistoryBox));
      EXPECT_EQ(gui.exitCode(), std::nullopt);  // the user closed the window
      EXPECT_EQ(Settings(), c.before ? c.before : "<missing>");
    }
  }
  EXPECT_TRUE(emulator_->Requests().empty());
}

// A wrong password saves nothing and says so, the fields left as typed; the
// next try signs in, saves the account, then publishes the file.
TEST_F(SignInFormTest, AWrongPasswordSavesNothingAndTheNextTrySavesThenPublishes) {
  const std::string before = "; mine\n[lanzouyun]\nusername=\n";
  PutSettings(before);
  gui::FakeGui gui;
  Type(gui, kUser, "wrong");
  gui.QueueClick(form::kSignInButton);
  gui.QueueTyping(form::kPasswordEntry, kPassword);
  gui.QueueClick(form::kSignInButton);

  Run(gui);

  const Calls calls = gui.Calls();
  const Calls expected = {
      "SetVisible 分组框_登录 1",
      "Click 按钮_登录",
      "SetText 标签_登录提示 正在登录...",
      std::string("SetText 标签_登录提示 ") + kWrongCredentials,
      "Click 按钮_登录",
      "SetText 标签_登录提示 正在登录...",
      "SetVisible 分组框_登录 0",
      "SetText 标签2 上传文件...",
      "SetVisible 标签2 1",
  };
  EXPECT_EQ(Only(calls, {"Click", "SetText 标签_登录提示", "SetVisible 分组框_登录",
                         "SetText 标签2 上传文件...", "SetVisible 标签2 1"}),
            expected);
  EXPECT_EQ(SignInPosts(), 2u);
  ASSERT_EQ(emulator_->Files().size(), 1u);
  EXPECT_EQ(emulator_->Files()[0].content, "hello");
  // The link stands in the window, as no clipboard took it.
  EXPECT_NE(gui.TextOf(form::kLinkBox).find(emulator_->Files()[0].shareId), std::string::npos);
  EXPECT_TRUE(gui.Messages().empty());

  // The user's own lines stay; the account and the new session follow.
  const std::string after = Settings();
  EXPECT_TRUE(
      after.starts_with("; mine\n[lanzouyun]\nusername=阿明\npassword=p&ss+=% 1\n"
                        "cookies=phpdisk_info="))
      << after;
  EXPECT_EQ(ReadSetting("username"), kUser);
  EXPECT_EQ(ReadSetting("password"), kPassword);
  EXPECT_FALSE(ReadSetting("cookies").empty());
}

// Between the two tries the settings file is byte for byte what it was.
TEST_F(SignInFormTest, ARefusedSignInLeavesTheSettingsFileAsItWas) {
  static const struct {
    const char* what;
    const char* before;
  } cases[] = {
      {"no settings file", nullptr},
      {"a file of the user's", "\xEF\xBB\xBF[lanzouyun]\r\nusername=阿明\r\n; note\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(settings_.c_str());
    if (c.before)
      PutSettings(c.before);
    for (const char* user : {kUser, "nobody"}) {
      gui::FakeGui gui;
      Type(gui, user, "wrong");
      gui.QueueClick(form::kSignInButton);
      Run(gui);
      EXPECT_EQ(gui.TextOf(form::kSignInNote), kWrongCredentials);
      // The fields stay as typed, for another try.
      EXPECT_EQ(gui.EnteredText(form::kUsernameEntry), user);
      EXPECT_EQ(gui.EnteredText(form::kPasswordEntry), "wrong");
      EXPECT_TRUE(gui.IsVisible(form::kSignInGroup));
      EXPECT_TRUE(gui.Messages().empty());
      EXPECT_EQ(Settings(), c.before ? c.before : "<missing>");
    }
  }
  EXPECT_TRUE(emulator_->Files().empty());
}

// What can't be a sign-in is said on the note line, without a request.
TEST_F(SignInFormTest, EmptyFieldsOrLineBreaksAreNamedWithoutARequest) {
  static const struct {
    const char* username;
    const char* password;
    const char* note;
  } cases[] = {
      {"", "", "请填写用户名和密码"},
      {kUser, "", "请填写用户名和密码"},
      {"", kPassword, "请填写用户名和密码"},
      {kUser, "p\nusername=x", "用户名和密码不能含有换行"},
      {"a\r", kPassword, "用户名和密码不能含有换行"},
  };
  for (const auto& c : cases) {
    gui::FakeGui gui;
    Type(gui, c.username, c.password);
    gui.QueueClick(form::kSignInButton);
    Run(gui);
    EXPECT_EQ(gui.TextOf(form::kSignInNote), c.note) << c.username << "/" << c.password;
  }
  EXPECT_TRUE(emulator_->Requests().empty());
  EXPECT_EQ(Settings(), "<missing>");
}

// A password that begins or ends in blanks or quotes reads back as typed.
TEST_F(SignInFormTest, TheSavedAccountReadsBackAsTyped) {
  static const struct {
    const char* username;
    const char* password;
  } cases[] = {
      {kUser, kPassword},
      {"blanks", " p 1 "},
      {"quotes", "\"q\""},
      {"tab", "\tq"},
  };
  for (const auto& c : cases) {
    std::remove(settings_.c_str());
    gui::FakeGui gui;
    Type(gui, c.username, c.password);
    gui.QueueClick(form::kSignInButton);
    Run(gui, /*withFile=*/false);
    EXPECT_EQ(ReadSetting("username"), c.username);
    EXPECT_EQ(ReadSetting("password"), c.password) << Settings();
    EXPECT_FALSE(ReadSetting("cookies").empty()) << c.username;
  }
}

// The clicks that signed in are no click into the success: with a clipboard
// to take the link the window leaves after its pause, as for a saved account.
TEST_F(SignInFormTest, TheClicksThatSignedInDoNotKeepTheSuccessOpen) {
  qp::testing::ScopedXvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  qp::testing::ScopedEnvironment display;
  display.Set("DISPLAY", x.display());
  gui::FakeGui gui;
  Type(gui, kUser, kPassword);
  gui.QueueClick(form::kSignInButton);
  Run(gui);
  ASSERT_EQ(emulator_->Files().size(), 1u);
  EXPECT_EQ(gui.exitCode(), 0);
}

// Without a file the Send To buttons take the sign-in's place once signed in,
// the history below them as in any association look, and nothing is
// uploaded.
TEST_F(SignInFormTest, WithoutAFileTheButtonsFollowTheSignIn) {
  gui::FakeGui gui;
  Type(gui, kUser, kPassword);
  gui.QueueClick(form::kSignInButton);
  Run(gui, /*withFile=*/false);
  EXPECT_FALSE(gui.IsVisible(form::kSignInGroup));
  EXPECT_TRUE(gui.IsVisible(form::kAssociationGroup));
  EXPECT_TRUE(gui.IsVisible(form::kHistoryBox));
  EXPECT_EQ(gui.TextOf(form::kHistoryBox), "还没有发布过文件。发布的文件会列在这里。");
  EXPECT_FALSE(gui.IsVisible(form::kStatusLabel));
  EXPECT_EQ(gui.exitCode(), std::nullopt);
  EXPECT_TRUE(emulator_->Files().empty());
  EXPECT_EQ(ReadSetting("username"), kUser);
}

// Closing the window while the sign-in waits for its answer: the request is
// given up and nothing is kept.
TEST_F(SignInFormTest, ClosingTheWindowDuringTheSignInSavesNothing) {
  // The window is closed as the sign-in starts.
  class ClosingGui : public gui::FakeGui {
   public:
    void SetText(gui::ControlId control, const Text& text) override {
      if (control == form::kSignInNote && text == "正在登录...")
        RequestCancel();
      FakeGui::SetText(control, text);
    }
  };
  ClosingGui gui;
  Type(gui, kUser, kPassword);
  gui.QueueClick(form::kSignInButton);
  EXPECT_EQ(RunProgram(gui, {std::nullopt, {file_}, ""}), 0);
  EXPECT_EQ(Settings(), "<missing>");
  EXPECT_EQ(SignInPosts(), 0u);
  EXPECT_TRUE(emulator_->Files().empty());
  EXPECT_TRUE(gui.Messages().empty());
  EXPECT_TRUE(SessionCookies().empty());
}

}  // namespace
}  // namespace qp::app
