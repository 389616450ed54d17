// The session check and the upload job on the recording FakeGui, against the
// service emulator on loopback: the window's looks, the status texts, the
// worker thread and the ending, where the end-to-end tests see only output.
#include "app/session_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "app/app_run_test.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/settings.h"
#include "app/upload_job.h"
#include "app/upload_status.h"
#include "cloud/origins.h"
#include "emulator/emulator.h"
#include "loopback_server.h"
#include "platform/gui_fake.h"
#include "scratch_files.h"
#include "xvfb.h"

namespace qp::app {
namespace {

const char kSeeded[] = "phpdisk_info=seeded";
const char kSuccess[] = "创建链接成功!并且已经复制到剪辑版，请按 Ctrl + V 粘贴！";
const char kNotCopied[] = "创建链接成功!但无法复制到剪辑版，请选中下面的链接复制：";

class SessionCheckTest : public AppRunTest {
 protected:
  emulator::Options EmulatorOptions() override {
    emulator::Options o = AppRunTest::EmulatorOptions();
    o.sessions = {kSeeded};
    return o;
  }
  void WriteSettings(const std::string& lines) {
    std::ofstream(settings_) << "[lanzouyun]\n" << lines;
  }
  // The program with the file, on `gui`; what it printed on standard output.
  std::string Run(gui::FakeGui& gui) {
    ::testing::internal::CaptureStdout();
    RunProgram(gui, {std::nullopt, {file_}, ""});
    return ::testing::internal::GetCapturedStdout();
  }
  // The calls from the check's first step on, without the window's creation.
  static Calls After(const gui::FakeGui& gui, const std::string& first) {
    Calls calls = gui.Calls();
    auto from = std::find(calls.begin(), calls.end(), first);
    return Calls(from, calls.end());
  }
  std::string Link() {
    return emulator_->origin(emulator::Origin::kShare) + "/" + emulator_->Files().back().shareId;
  }
  // The window's ending when no clipboard took the (last) link: it shows the link,
  // selectable, says why, and waits for the user to close it.
  Calls LinkShownNotCopied() { return LinkShown(kNotCopied); }
  // The link, selectable, in the status line's place under `status`.
  Calls LinkShown(const std::string& status) {
    return {"SetText 标签2 " + status, "SetText 编辑框_链接 " + status + "\n" + Link(),
            "SetVisible 标签2 0", "SetVisible 编辑框_链接 1"};
  }
  // The history file's lines.
  std::vector<std::string> History() {
    std::ifstream in(run_ + "/历史.txt", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
};

// The success text says the link was copied only where a clipboard took it;
// elsewhere the link stands in the window, which stays until it is closed.
TEST_F(SessionCheckTest, SavedCookiesGiveTheUploadLookAndTheLinkReachesTheUser) {
  WriteSettings(std::string("cookies=") + kSeeded + "\n");
  for (const bool desktop : {true, false}) {
    SCOPED_TRACE(desktop ? "a clipboard" : "no clipboard");
    std::optional<qp::testing::ScopedXvfb> x;
    qp::testing::ScopedEnvironment display;
    if (desktop) {
      x.emplace();
      ASSERT_TRUE(x->ok()) << "Xvfb did not start";
      display.Set("DISPLAY", x->display());
    }
    gui::FakeGui gui;
    std::string printed = Run(gui);
    Calls expected = {
        "SetTopmost",
        "SetExtendedStyle 0x80000",
        "SetLayeredAttributes key=0xFFFFFF alpha=0 flags=1",
        "SetText 标签2 判断账号信息...",
        "StartThread",
        "RunMessageLoop",
        "SetText 标签2 上传文件...",
    };
    if (desktop) {
      const Calls shown = LinkShown(kSuccess);
      expected.insert(expected.end(), shown.begin(), shown.end());
      expected.insert(expected.end(), {"Wait 3000", "EndProcess 0"});
    } else {
      const Calls shown = LinkShownNotCopied();
      expected.insert(expected.end(), shown.begin(), shown.end());
    }
    EXPECT_EQ(After(gui, "SetTopmost"), expected);
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(gui.Messages().empty());
    if (desktop) {
      EXPECT_EQ(qp::testing::RunCapture("DISPLAY=" + x->display() +
                                        " xclip -o -selection clipboard 2>/dev/null"),
                Link());
    }
    emulator_->ClearRequests();
  }
}

// A click into the window while the success shows keeps it open until the
// user closes it; the run still ends well.
TEST_F(SessionCheckTest, AWindowClickedDuringTheSuccessStaysOpen) {
  qp::testing::ScopedXvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  qp::testing::ScopedEnvironment display;
  display.Set("DISPLAY", x.display());
  WriteSettings(std::string("cookies=") + kSeeded + "\n");
  gui::FakeGui gui;
  gui.TouchDuringNextWait();
  EXPECT_EQ(RunProgram(gui, {std::nullopt, {file_}, ""}), 0);
  EXPECT_EQ(After(gui, "Wait 3000"), (Calls{"Wait 3000", "Touch"}));
  EXPECT_FALSE(gui.exitCode());
  EXPECT_TRUE(gui.IsVisible(form::kLinkBox));
  EXPECT_EQ(gui.TextOf(form::kLinkBox), std::string(kSuccess) + "\n" + Link());
}

// Each published file is added to the history beside the settings; a
// failure adds nothing.
TEST_F(SessionCheckTest, ThePublishedFilesGoIntoTheHistoryAndFailuresDoNot) {
  WriteSettings(std::string("cookies=") + kSeeded + "\n");
  emulator_->SetFaults({.failUpload = true});
  {
    gui::FakeGui gui;
    Run(gui);
  }
  EXPECT_TRUE(History().empty());
  emulator_->SetFaults({});
  {
    gui::FakeGui gui;
    Run(gui);
  }
  const std::vector<std::string> lines = History();
  ASSERT_EQ(lines.size(), 1u);
  // The time, then the name without its folder, the size, the link and no
  // password.
  const std::string rest = "\ta.txt\t5\t" + Link() + "\t";
  ASSERT_GT(lines[0].size(), rest.size());
  EXPECT_EQ(lines[0].substr(lines[0].size() - rest.size()), rest);
  EXPECT_EQ(lines[0].size(), 25 + rest.size()) << lines[0];
  EXPECT_EQ(lines[0][10], 'T') << lines[0];
}

TEST_F(SessionCheckTest, TheStatusLineShowsTheUploadsProgressAFewTimesASecond) {
  // A slow line: 16 MiB at 8 MiB/s.
  emulator_->SetFaults({.uploadBytesPerSecond = 8 << 20});
  ASSERT_TRUE(qp::testing::MakeSparseFile(file_, 16 << 20));
  WriteSettings(std::string("cookies=") + kSeeded + "\n");
  gui::FakeGui gui;
  const auto start = std::chrono::steady_clock::now();
  Run(gui);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(emulator_->Files().size(), 1u) << ::testing::PrintToString(gui.Calls());
  Calls progress, rest;
  for (const std::string& call : After(gui, "RunMessageLoop"))
    (call.starts_with("ShowProgress") ? progress : rest).push_back(call);
  // A few times a second, not once for each of the 18 pieces of the body. The
  // bound follows the upload's own length, so a slow machine, whose upload
  // lasts longer and is rightly shown more often, does not break it.
  ASSERT_GE(progress.size(), 3u);
  const auto intervals = static_cast<std::size_t>(elapsed / UploadStatus::kInterval);
  EXPECT_LE(progress.size(), intervals + 2) << std::chrono::duration<double>(elapsed).count();
  for (const std::string& call : progress)
    EXPECT_TRUE(call.starts_with("ShowProgress 标签2 上传文件... ")) << call;
  EXPECT_NE(progress.back().find(" 100% "), std::string::npos) << progress.back();
  EXPECT_TRUE(progress.back().ends_with(" MB/s (done)")) << progress.back();
  Calls expected = {"RunMessageLoop", "SetText 标签2 上传文件..."};
  const Calls shown = LinkShownNotCopied();
  expected.insert(expected.end(), shown.begin(), shown.end());
  EXPECT_EQ(rest, expected);
}

TEST_F(SessionCheckTest, ASignInWithoutCookiesLeavesTheWindowAsItIs) {
  WriteSettings(std::string("username=") + kUser + "\npassword=" + kPassword + "\n");
  gui::FakeGui gui;
  std::string printed = Run(gui);
  EXPECT_FALSE(gui.topmost());
  EXPECT_EQ(gui.extendedStyle(), 0u);
  Calls expected = {"SetText 标签2 判断账号信息...", "StartThread", "RunMessageLoop"};
  const Calls shown = LinkShownNotCopied();
  expected.insert(expected.end(), shown.begin(), shown.end());
  EXPECT_EQ(After(gui, "SetText 标签2 判断账号信息..."), expected);
  EXPECT_EQ(printed, "");
  // The new session is kept for the next run.
  EXPECT_EQ(ReadSetting("cookies").find("phpdisk_info="), 0u) << ReadSetting("cookies");
}

TEST_F(SessionCheckTest, AWorkerThatCantStartOrAWaitThatCantBeSetUpStillEnds) {
  WriteSettings(std::string("cookies=") + kSeeded + "\n");
  {
    gui::FakeGui gui;
    gui.FailThreads();
    EXPECT_EQ(Run(gui), "");
    ASSERT_EQ(gui.Messages().size(), 1u);
    EXPECT_EQ(gui.Messages()[0].text, "上传文件失败 -1");
    EXPECT_EQ(gui.exitCode(), 0);
    EXPECT_TRUE(emulator_->Files().empty());
  }
  {
    qp::testing::ScopedXvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    qp::testing::ScopedEnvironment display;
    display.Set("DISPLAY", x.display());
    gui::FakeGui gui;
    gui.FailWaits();
    Run(gui);
    Calls expected = {"Wait 3000", "EndProcess 0"};
    EXPECT_EQ(After(gui, "Wait 3000"), expected);
  }
}

TEST_F(SessionCheckTest, ASignInAnswerWithoutCookiesRemovesTheSavedKey) {
  // A console that accepts any sign-in and sets no cookie.
  testing::LoopbackServer console;
  console.server().Get("/account.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<input name=\"formhash\" value=\"t\" />", "text/html");
  });
  console.server().Post("/account.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("登录成功，欢迎您回来", "text/html; charset=utf-8");
  });
  ASSERT_NE(console.Start(), 0);
  cloud::ScopedOrigins origins({console.Origin(), console.Origin(), console.Origin()});
  WriteSettings("cookies=stale=1\nusername=u\npassword=p\n");
  gui::FakeGui gui;
  Run(gui);
  EXPECT_FALSE(After(gui, "SetText 标签2 判断账号信息...").empty());
  std::ifstream in(run_ + "/设置.ini");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "[lanzouyun]\nusername=u\npassword=p\n");
}

TEST_F(SessionCheckTest, AFileThatCantBeSentEndsTheProgramBeforeAnyRequest) {
  const std::string fifo = run_ + "/fifo";
  ASSERT_TRUE(qp::testing::MakeFifo(fifo));
  const struct {
    std::string path;
    const char* cause;
  } files[] = {{run_ + "/missing", "文件不存在"},
               {run_, "不是普通文件（文件夹、管道或设备）"},
               {fifo, "不是普通文件（文件夹、管道或设备）"},
               {"/dev/zero", "不是普通文件（文件夹、管道或设备）"}};
  const std::string settings[] = {
      std::string("cookies=") + kSeeded + "\n",
      std::string("username=") + kUser + "\npassword=" + kPassword + "\n",
  };
  for (const auto& [path, cause] : files) {
    for (const std::string& lines : settings) {
      WriteSettings(lines);
      gui::FakeGui gui(/*terminal=*/true);
      ::testing::internal::CaptureStdout();
      EXPECT_EQ(RunProgram(gui, {std::nullopt, {path}, ""}), 1) << path;
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << path;
      ASSERT_EQ(gui.Messages().size(), 1u) << path;
      EXPECT_EQ(gui.Messages()[0].text, std::string("上传文件失败 -1 — ") + cause) << path;
      EXPECT_TRUE(emulator_->Requests().empty()) << path << " " << lines;
    }
  }
}

TEST_F(SessionCheckTest, WithoutAnAccountOnlyTheMissingKeysAreAdded) {
  const std::string longName(20000, 'n');  // longer than a read takes in
  static const struct {
    const char* what;
    std::string before;  // "" for no file at all
    std::string after;
  } cases[] = {
      {"no file", "", "[lanzouyun]\nusername=\npassword=\ncookies=\n"},
      {"only a username", "[lanzouyun]\r\nusername = 阿明 \r\n",
       "[lanzouyun]\r\nusername = 阿明 \r\npassword=\r\ncookies=\r\n"},
      {"only a password", "; mine\n[lanzouyun]\npassword=p\n",
       "; mine\n[lanzouyun]\npassword=p\nusername=\ncookies=\n"},
      {"a username longer than a read", "[lanzouyun]\nusername=" + longName + "\n",
       "[lanzouyun]\nusername=" + longName + "\npassword=\ncookies=\n"},
  };
  for (const auto& c : cases) {
    const std::string settings = run_ + "/设置.ini";
    std::remove(settings.c_str());
    if (!c.before.empty())
      std::ofstream(settings, std::ios::binary) << c.before;
    // The terminal form: the window asks for the account instead.
    gui::FakeGui gui(/*terminal=*/true);
    Run(gui);
    ASSERT_EQ(gui.Messages().size(), 1u) << c.what;
    EXPECT_EQ(gui.Messages()[0].text,
              "未配置账号信息，ID登录或者cookies! -5 请在此设置文件中填写账号：" + settings)
        << c.what;
    std::ifstream in(settings, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              c.after)
        << c.what;
  }
  EXPECT_TRUE(emulator_->Requests().empty());
}

TEST(UploadJob, WaitUnitsInMilliseconds) {
  static const struct {
    std::int32_t count;
    std::int64_t unit;
    std::uint32_t ms;
  } cases[] = {
      {3, 1, 3000}, {5, 0, 5},  {2, 2, 120000}, {1, 3, 3600000},       {4, 250, 1000},
      {0, 1, 0},    {-3, 1, 0}, {3, -1, 0},     {2000, 3, UINT32_MAX},  // past the 32-bit wait
                                                                        // range
  };
  for (const auto& c : cases)
    EXPECT_EQ(WaitMilliseconds(c.count, c.unit), c.ms) << c.count << " x " << c.unit;
}

}  // namespace
}  // namespace qp::app
