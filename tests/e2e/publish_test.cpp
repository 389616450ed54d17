// Quillpost publishing a file end to end: the real executable, a copy of it
// with its settings file in a fresh folder, the service emulator on loopback
// ports of the system's choosing, which the test build takes from its
// environment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "emulator/emulator.h"
#include "forward_proxy.h"
#include "loopback_server.h"
#include "raw_server.h"
#include "run.h"
#include "scratch_files.h"
#include "xvfb.h"

namespace qp {
namespace {

using emulator::Origin;
using KeyValues = std::vector<std::pair<std::string, std::string>>;

const char kUser[] = "阿明";
const char kPassword[] = "p&ss+=% 1";  // every character a form would mangle
const char kSeeded[] = "phpdisk_info=seeded";
const char kSuccessText[] = "创建链接成功!并且已经复制到剪辑版，请按 Ctrl + V 粘贴！";
// The terminal form leaves the clipboard alone and says no more than this.
const char kPrintedText[] = "创建链接成功!";
const char kCancelled[] = "上传文件失败 -1 — 已取消";

std::string ReadAll(const std::string& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

class PublishTest : public ::testing::Test {
 protected:
  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  void SetUp() override {
#ifndef QUILLPOST_TEST_HOOKS
    GTEST_SKIP() << "this build always talks to the real service; configure with "
                    "QUILLPOST_TEST_HOOKS (scripts/test does) to run the end-to-end tests";
#endif
    dir_ = scratch_.path();
    exe_ = dir_ + "/quillpost";
    std::system(("cp '" QUILLPOST_EXE "' '" + exe_ + "'").c_str());
    settings_ = dir_ + "/设置.ini";
  }
  void TearDown() override {
    emulator_.reset();
  }
  // `sharePassword`: the account puts it on every share it makes.
  void StartEmulator(emulator::Faults faults = {}, const std::string& sharePassword = "") {
    emulator::Options o;
    o.accounts[kUser] = kPassword;
    o.sessions = {kSeeded};
    o.faults = faults;
    o.sharePassword = sharePassword;
    emulator_ = std::make_unique<emulator::Emulator>(o);
    ASSERT_TRUE(emulator_->Start()) << emulator_->error();
  }
  void WriteSettings(const KeyValues& keys) {
    std::ofstream out(settings_, std::ios::binary);
    out << "[lanzouyun]\r\n";
    for (const auto& [key, value] : keys)
      out << key << "=" << value << "\r\n";
  }
  // The keys of the section, in file order.
  KeyValues ReadSettings() {
    KeyValues keys;
    std::istringstream in(ReadAll(settings_));
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      if (!line.empty() && line[0] == '[') {
        inSection = line == "[lanzouyun]";
        continue;
      }
      size_t eq = line.find('=');
      if (inSection && eq != std::string::npos)
        keys.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return keys;
  }
  std::string WriteFile(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // What points Quillpost at the emulator, plus `more`.
  std::vector<std::string> Environment(std::vector<std::string> more = {}) {
    more.push_back("QUILLPOST_TEST_ORIGINS=" + emulator_->origin(Origin::kAccount) + " " +
                   emulator_->origin(Origin::kUpload) + " " + emulator_->origin(Origin::kShare));
    return more;
  }
  // Quillpost in the terminal form: no desktop.
  testing::RunResult Publish(const std::string& path, std::vector<std::string> env = {},
                             const std::vector<std::string>& morePaths = {}) {
    env.insert(env.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
    std::vector<std::string> argv = {exe_, path};
    argv.insert(argv.end(), morePaths.begin(), morePaths.end());
    return testing::Run({argv, dir_, Environment(env), 60});
  }
  std::vector<std::string> Sequence() {
    std::vector<std::string> out;
    for (const auto& r : emulator_->Requests())
      out.push_back(r.Summary());
    return out;
  }
  std::string LinkOf(size_t fileIndex) {
    return emulator_->origin(Origin::kShare) + "/" + emulator_->Files().at(fileIndex).shareId;
  }

  std::string dir_, exe_, settings_;
  std::unique_ptr<emulator::Emulator> emulator_;
};

const std::string kProbe = "account GET /mydisk.php";
const std::string kLoginPage = "account GET /account.php?action=login&ref=/mydisk.php";
const std::string kLogin = "account POST /account.php";
const std::string kUpload = "upload POST /fileup.php";
const std::string kShare = "account POST /doupload.php";

TEST_F(PublishTest, EveryEndingOfTheSessionCheck) {
  enum class Saved { kUnchanged, kNewSession, kReset, kKeysAdded };
  const struct {
    const char* what;
    KeyValues settings;
    std::vector<std::string> sequence;
    const char* message;  // "" for success
    Saved saved;
  } cases[] = {
      {"cookie accepted",
       {{"cookies", kSeeded}, {"username", kUser}, {"password", kPassword}},
       {kProbe, kUpload, kShare},
       "",
       Saved::kUnchanged},
      {"cookie rejected, sign-in",
       {{"cookies", "phpdisk_info=stale"}, {"username", kUser}, {"password", kPassword}},
       {kProbe, kLoginPage, kLogin, kUpload, kShare},
       "",
       Saved::kNewSession},
      {"username and password only",
       {{"username", kUser}, {"password", kPassword}},
       {kLoginPage, kLogin, kUpload, kShare},
       "",
       Saved::kNewSession},
      {"cookie of blanks is probed",
       {{"cookies", "\"   \""}, {"username", kUser}, {"password", kPassword}},
       {kProbe, kLoginPage, kLogin, kUpload, kShare},
       "",
       Saved::kNewSession},
      {"cookie rejected, no password",
       {{"cookies", "phpdisk_info=stale"}, {"username", kUser}},
       {kProbe, kLoginPage, kLogin},
       "登录失败 — 用户名或密码错误",
       Saved::kUnchanged},
      {"wrong password",
       {{"username", kUser}, {"password", "wrong"}},
       {kLoginPage, kLogin},
       "判断账号信息 -1 — 用户名或密码错误",
       Saved::kUnchanged},
      {"only a username",
       {{"username", kUser}},
       {},
       "未配置账号信息，ID登录或者cookies! -5",
       Saved::kKeysAdded},
      {"nothing configured", {}, {}, "未配置账号信息，ID登录或者cookies! -5", Saved::kReset},
  };
  StartEmulator();
  std::string file = WriteFile("a.txt", "hello");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    emulator_->ClearRequests();
    size_t filesBefore = emulator_->Files().size();
    WriteSettings(c.settings);
    KeyValues before = ReadSettings();
    std::vector<std::string> sessionsBefore = emulator_->Sessions();

    testing::RunResult r = Publish(file);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    // The terminal form tells a failure by its exit code.
    EXPECT_EQ(r.exitCode, *c.message ? 1 : 0);
    EXPECT_EQ(Sequence(), c.sequence);
    if (*c.message == '\0') {
      ASSERT_EQ(emulator_->Files().size(), filesBefore + 1);
      EXPECT_EQ(r.out, LinkOf(filesBefore) + "\n");
      // No clipboard was written, and none is claimed.
      EXPECT_NE(r.err.find(std::string("\n") + kPrintedText + "\n"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("剪辑版"), std::string::npos) << r.err;
      // Done once the link is out: the window's three seconds are not sat
      // through. Timed from the link, so a slow sign-in or upload does not count.
      ASSERT_GE(r.firstLine.count(), 0);
      EXPECT_LT(r.elapsed - r.firstLine, std::chrono::seconds(3));
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    switch (c.saved) {
      case Saved::kUnchanged:
        EXPECT_EQ(ReadSettings(), before);
        break;
      case Saved::kReset:
        EXPECT_EQ(ReadSettings(), (KeyValues{{"username", ""}, {"password", ""}, {"cookies", ""}}));
        break;
      case Saved::kKeysAdded:  // what the user wrote stays
        EXPECT_EQ(ReadSettings(),
                  (KeyValues{{"username", kUser}, {"password", ""}, {"cookies", ""}}));
        break;
      case Saved::kNewSession: {
        KeyValues after = ReadSettings();
        std::string cookies;
        for (const auto& [key, value] : after)
          if (key == "cookies")
            cookies = value;
        // The fresh session, issued by this run's sign-in, and sent with the upload.
        EXPECT_EQ(cookies.find("phpdisk_info="), 0u) << cookies;
        EXPECT_EQ(cookies.find(kSeeded), std::string::npos) << cookies;
        EXPECT_EQ(emulator_->Sessions().size(), sessionsBefore.size() + 1);
        auto requests = emulator_->Requests();
        EXPECT_NE(requests[requests.size() - 2].Header("Cookie").find(cookies.substr(0, 45)),
                  std::string::npos);
        break;
      }
    }
  }
}

TEST_F(PublishTest, FilesArriveByteForByte) {
  StartEmulator();
  WriteSettings({{"cookies", kSeeded}});
  // The placeholders, a NUL, and a delimiter line of the form's own boundary.
  static const char kTricky[] =
      "[文件名]\0[数据]\r\n-----------------------------81971010215309--[目录ID]";
  // Delimiter lines elsewhere: the content goes out in chunks of 1 MiB.
  const std::string line = "\r\n-----------------------------81971010215309";
  const std::string chunk(1 << 20, 'c');
  const struct {
    std::string name, content;
  } cases[] = {
      {"中 文 名.txt", "你好, world"},
      {"placeholders.bin", std::string(kTricky, sizeof kTricky - 1)},
      {"empty", ""},
      {"line first", line.substr(2) + "\r\nrest"},
      {"line across chunks", chunk.substr(30) + line + "\r\nrest"},
      {"line last", chunk + line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = emulator_->Files().size();
    emulator_->ClearRequests();
    testing::RunResult r = Publish(WriteFile(c.name, c.content));
    EXPECT_EQ(r.exitCode, 0);
    // One request took the file, once.
    EXPECT_EQ(Sequence(), (std::vector<std::string>{kProbe, kUpload, kShare}));
    ASSERT_EQ(emulator_->Files().size(), before + 1) << r.err;
    const emulator::StoredFile stored = emulator_->Files().back();
    EXPECT_EQ(stored.name, c.name);
    EXPECT_TRUE(stored.content == c.content) << stored.content.size();
    EXPECT_EQ(r.out, LinkOf(before) + "\n");
    // The link serves the very bytes.
    EXPECT_TRUE(testing::RunCapture("curl -s " + LinkOf(before)) == c.content);
  }
}

// Linux names are bytes. One that is not UTF-8 goes out under its name with
// U+FFFD in place of each broken sequence, and its own bytes, never those of
// the file beside it that bears the replaced name.
TEST_F(PublishTest, ANameThatIsNoUtf8IsPublishedWithReplacementCharacters) {
  StartEmulator();
  WriteSettings({{"cookies", kSeeded}});
  const std::string broken = WriteFile("bad\xFF.txt", "the broken name's own bytes");
  const std::string replaced = WriteFile("bad\xEF\xBF\xBD.txt", "PRIVATE: the other file");
  for (const auto& [path, content] : {std::pair{broken, "the broken name's own bytes"},
                                      std::pair{replaced, "PRIVATE: the other file"}}) {
    const size_t before = emulator_->Files().size();
    testing::RunResult r = Publish(path);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(emulator_->Files().size(), before + 1) << r.err;
    EXPECT_EQ(emulator_->Files().back().name, "bad\xEF\xBF\xBD.txt");
    EXPECT_EQ(emulator_->Files().back().content, content);
    EXPECT_TRUE(testing::RunCapture("curl -s " + LinkOf(before)) == content);
  }
}

TEST_F(PublishTest, FailuresEndWithTheMessageItsCauseAndNoLink) {
  using emulator::Endpoint;
  const std::string fifo = dir_ + "/fifo";
  ASSERT_TRUE(testing::MakeFifo(fifo));
  const std::string notAFile = "不是普通文件（文件夹、管道或设备）";
  const struct {
    const char* what;
    emulator::Faults faults;
    std::string path;  // "": a file that can be sent
    std::vector<std::string> sequence;
    std::string cause;
  } cases[] = {
      // A file that can't be sent ends before the first request.
      {"missing file", {}, dir_ + "/missing.txt", {}, "文件不存在"},
      {"a folder", {}, dir_, {}, notAFile},
      {"a pipe nobody writes to", {}, fifo, {}, notAFile},
      {"a device", {}, "/dev/zero", {}, notAFile},
      {"upload refused",
       {.failUpload = true},
       "",
       {kProbe, kUpload},
       "服务拒绝了上传：上传失败，文件格式不支持"},
      // The file is on the account: the user is told so.
      {"share lookup fails",
       {.failShare = true},
       "",
       {kProbe, kUpload, kShare},
       "文件已上传，但获取分享链接失败"},
      {"share id is a number", {.numericId = true}, "", {kProbe, kUpload}, "服务的回答无法读取"},
      // Once the body went out, the upload is never sent again.
      {"upload connection dropped",
       {.drop = {Endpoint::kUpload}},
       "",
       {kProbe, kUpload},
       "与服务的连接中断"},
      {"share connection dropped",
       {.drop = {Endpoint::kShareData}},
       "",
       {kProbe, kUpload, kShare, kShare, kShare},
       "文件已上传，但获取分享链接失败"},
  };
  StartEmulator();
  WriteSettings({{"cookies", kSeeded}});
  std::string file = WriteFile("a.txt", "hello");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    emulator_->SetFaults(c.faults);
    emulator_->ClearRequests();
    testing::RunResult r = Publish(c.path.empty() ? file : c.path);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("上传文件失败 -1 — " + c.cause + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(Sequence(), c.sequence);
  }
}

TEST_F(PublishTest, AShareLookupThatFailsTwiceThenAnswersEndsInTheLink) {
  StartEmulator({.shareUnavailable = 2});
  WriteSettings({{"cookies", kSeeded}});
  testing::RunResult r = Publish(WriteFile("a.txt", "hello"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, LinkOf(0) + "\n");
  EXPECT_EQ(Sequence(), (std::vector<std::string>{kProbe, kUpload, kShare, kShare, kShare}));
}

// Every file the file manager passes goes, in order, in one session; one that
// fails does not stop the others and is named at the end.
TEST_F(PublishTest, SeveralFilesGoInOneRunAndAFailedOneIsNamed) {
  StartEmulator();
  WriteSettings({{"username", kUser}, {"password", kPassword}});
  const std::string first = WriteFile("一.txt", "1");
  const std::string missing = dir_ + "/没有.txt";
  const std::string third = WriteFile("报告\"终稿\".txt", "3");
  testing::RunResult r = Publish(first, {}, {missing, third});
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(emulator_->Files().size(), 2u) << r.err;
  // One line per file given, in order, so a script can pair them.
  EXPECT_EQ(r.out, LinkOf(0) + "\n\n" + LinkOf(1) + "\n");
  EXPECT_NE(r.err.find("上传文件失败 -1 — 共 3 个文件：成功 2 个，失败 1 个; " + missing +
                       "：文件不存在\n"),
            std::string::npos)
      << r.err;
  // One sign-in for all of them.
  EXPECT_EQ(Sequence(),
            (std::vector<std::string>{kLoginPage, kLogin, kUpload, kShare, kUpload, kShare}));

  // --with-names: each line is the file's path, a tab and its link, empty
  // for a file that failed, even when it is the only one.
  r = Publish("--with-names", {}, {first, missing, third});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            first + "\t" + LinkOf(2) + "\n" + missing + "\t\n" + third + "\t" + LinkOf(3) + "\n");
  r = Publish("--with-names", {}, {missing});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, missing + "\t\n");
}

TEST_F(PublishTest, SeveralFilesGoOntoTheClipboardOnePerLine) {
  testing::ScopedXvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  StartEmulator();
  WriteSettings({{"cookies", kSeeded}});
  testing::RunResult r = testing::Run(
      {{exe_, WriteFile("一.txt", "1"), WriteFile("报告\"终稿\".txt", "2"), WriteFile("c", "3")},
       dir_,
       Environment({"DISPLAY=" + x.display()}),
       60});
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(emulator_->Files().size(), 3u) << r.err;
  const std::string links = LinkOf(0) + "\n" + LinkOf(1) + "\n" + LinkOf(2);
  std::string clip;
  for (int i = 0; i < 300 && clip != links; ++i) {
    clip = testing::RunCapture("DISPLAY=" + x.display() +
                               " xclip -o -selection clipboard 2>/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(clip, links);
}

// An account that puts a password on its shares: the line the user hands on
// is the link, a blank and "密码:" with the password, on standard output and
// on the clipboard alike, and what it says opens the file. A password that
// would break that line makes no link at all: the link alone opens nothing.
TEST_F(PublishTest, ASharesPasswordGoesWithItsLinkAndTheTwoOpenTheFile) {
  // What the recipient does with a line: the link, given the password.
  auto download = [](const std::string& line) {
    const std::string label = " 密码:";
    const size_t at = line.find(label);
    if (at == std::string::npos)
      return std::string("no password in: ") + line;
    return testing::RunCapture("curl -sf '" + line.substr(0, at) +
                               "?pwd=" + line.substr(at + label.size()) + "'");
  };
  StartEmulator({}, "ab12");
  WriteSettings({{"cookies", kSeeded}});
  const std::string a = WriteFile("a.txt", "hello");
  testing::RunResult r = Publish(a);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(emulator_->Files().size(), 1u) << r.err;
  EXPECT_EQ(r.out, LinkOf(0) + " 密码:ab12\n");
  EXPECT_EQ(download(LinkOf(0) + " 密码:ab12"), "hello");
  // The link alone opens nothing: the password is what made it work.
  EXPECT_EQ(testing::RunCapture("curl -sf '" + LinkOf(0) + "' || echo refused"), "refused\n");

  // Among several files, and with their names, each line carries its own.
  const std::string missing = dir_ + "/没有.txt";
  r = Publish("--with-names", {}, {a, missing, WriteFile("b.txt", "two")});
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(emulator_->Files().size(), 3u) << r.err;
  EXPECT_EQ(r.out, a + "\t" + LinkOf(1) + " 密码:ab12\n" + missing + "\t\n" + dir_ + "/b.txt\t" +
                       LinkOf(2) + " 密码:ab12\n");

  // In the window the clipboard takes the same lines.
  testing::ScopedXvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  r = testing::Run(
      {{exe_, a, WriteFile("c.txt", "three")}, dir_, Environment({"DISPLAY=" + x.display()}), 60});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(emulator_->Files().size(), 5u) << r.err;
  const std::string lines = LinkOf(3) + " 密码:ab12\n" + LinkOf(4) + " 密码:ab12";
  std::string clip;
  for (int i = 0; i < 300 && clip != lines; ++i) {
    clip = testing::RunCapture("DISPLAY=" + x.display() +
                               " xclip -o -selection clipboard 2>/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(clip, lines);
  EXPECT_EQ(download(clip.substr(clip.find('\n') + 1)), "three");

  // The history keeps each file's password in the field of its own, after
  // the link.
  std::istringstream history(ReadAll(dir_ + "/历史.txt"));
  std::vector<std::string> kept;
  for (std::string line; std::getline(history, line);)
    kept.push_back(line);
  ASSERT_EQ(kept.size(), 5u);
  for (std::size_t i = 0; i < kept.size(); ++i)
    EXPECT_TRUE(kept[i].ends_with("\t" + LinkOf(i) + "\tab12")) << kept[i];

  // A password that would split the line, or hand on something else, is
  // never passed through.
  for (const char* password : {"a\tb", "a\nb", "a b", "\x1b[31m"}) {
    SCOPED_TRACE(password);
    StartEmulator({}, password);
    WriteSettings({{"cookies", kSeeded}});
    r = Publish(a);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(emulator_->Files().size(), 1u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("上传文件失败 -1 — 文件已上传，但获取分享链接失败"), std::string::npos)
        << r.err;
  }
}

// Started in a folder that has since been deleted, a relative name can't be
// resolved. It is refused instead of being looked up beside Quillpost, where
// the settings file with the password lies under the very name given here.
TEST_F(PublishTest, ARelativeNameFromADeletedFolderIsRefusedAndNothingIsSent) {
  StartEmulator();
  WriteSettings({{"cookies", kSeeded}, {"username", kUser}, {"password", kPassword}});
  const std::string settings = ReadAll(settings_);
  testing::RunResult r = testing::Run(
      {{"/bin/sh", "-c", "mkdir gone && cd gone && rmdir ../gone && exec \"$0\" 设置.ini", exe_},
       dir_,
       Environment({"DISPLAY", "WAYLAND_DISPLAY"}),
       60});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("无法确定启动时的当前文件夹"), std::string::npos) << r.err;
  EXPECT_TRUE(emulator_->Requests().empty());
  EXPECT_TRUE(emulator_->Files().empty());
  EXPECT_EQ(ReadAll(settings_), settings);
}

TEST_F(PublishTest, AnswersInOtherShapesStillWork) {
  const struct {
    const char* what;
    emulator::Faults faults;
  } cases[] = {
      {"pretty-printed JSON", {.pretty = true}},
      {"unescaped JSON", {.unescaped = true}},
      {"GBK console", {.gbkConsole = true}},
  };
  StartEmulator();
  std::string file = WriteFile("a.txt", "hello");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    emulator_->SetFaults(c.faults);
    WriteSettings(
        {{"cookies", "phpdisk_info=stale"}, {"username", kUser}, {"password", kPassword}});
    size_t before = emulator_->Files().size();
    testing::RunResult r = Publish(file);
    ASSERT_EQ(emulator_->Files().size(), before + 1) << r.err;
    EXPECT_EQ(r.out, LinkOf(before) + "\n") << r.err;
  }
}

TEST_F(PublishTest, AStalledServerEndsInTheFailureMessageWithinTheTimeout) {
  StartEmulator({.stall = {emulator::Endpoint::kUpload}, .stallSeconds = 120});
  WriteSettings({{"cookies", kSeeded}});
  // The phase limit shortened from 30 seconds, so the wait ends soon.
  testing::RunResult r = Publish(WriteFile("a.txt", "hello"), {"QUILLPOST_TEST_TIMEOUT_SECONDS=2"});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("上传文件失败 -1"), std::string::npos) << r.err;
  // Ended by the limit, long before the stalled server would let go.
  EXPECT_GE(r.elapsed, std::chrono::seconds(2));
  EXPECT_LT(r.elapsed, std::chrono::seconds(40));
}

TEST_F(PublishTest, ProgressShowsOnATerminalAndNowhereElse) {
  // A slow line, so the upload lasts long enough to show progress.
  StartEmulator({.uploadBytesPerSecond = 8 << 20});
  WriteSettings({{"cookies", kSeeded}});
  const std::string file = dir_ + "/big.bin";
  ASSERT_TRUE(testing::MakeSparseFile(file, 16 << 20));
  const std::string lines = std::string("判断账号信息...\n上传文件...\n") + kPrintedText + "\n";

  testing::RunResult t = testing::Run({.argv = {exe_, file},
                                       .directory = dir_,
                                       .env = Environment({"DISPLAY", "WAYLAND_DISPLAY"}),
                                       .stderrTerminal = true});
  EXPECT_EQ(t.exitCode, 0);
  std::string err;  // as the program wrote it, before the terminal made CR LF of LF
  for (std::size_t at = 0; at < t.err.size(); ++at) {
    if (!t.err.compare(at, 2, "\r\n"))
      ++at;
    err += t.err[at];
  }
  // One line rewritten in place, ended when the next line comes.
  const std::string progress = "\r上传文件... ";
  EXPECT_TRUE(err.starts_with("判断账号信息...\n上传文件...\n" + progress)) << err;
  EXPECT_NE(err.find("100% "), std::string::npos) << err;
  // Ended at 100%, before the link comes out on the same terminal; blanks
  // cover what a longer line before it left.
  const std::string last = err.substr(err.rfind(progress));
  EXPECT_TRUE(last.starts_with(progress + "100% ")) << err;
  const std::size_t unit = last.find(" MB/s");
  ASSERT_NE(unit, std::string::npos) << err;
  EXPECT_EQ(last.find_first_not_of(' ', unit + 5), last.find("\n" + std::string(kPrintedText)))
      << err;
  EXPECT_TRUE(err.ends_with(std::string(kPrintedText) + "\n")) << err;
  std::size_t updates = 0;
  for (std::size_t at = err.find(progress); at != std::string::npos;
       at = err.find(progress, at + 1))
    ++updates;
  EXPECT_GE(updates, 2u) << err;

  // A pipe holds the lines it always held.
  testing::RunResult p = Publish(file);
  EXPECT_EQ(p.exitCode, 0);
  EXPECT_EQ(p.err, lines);
}

TEST_F(PublishTest, AFileChangedWhileItGoesOutEndsInTheFailureAndNoLink) {
  // A slow line: the change lands while the file is still going out.
  StartEmulator({.uploadBytesPerSecond = 16 << 20});
  WriteSettings({{"cookies", kSeeded}});
  static const struct {
    const char* what;
    void (*change)(const std::string& path);
  } cases[] = {
      {"cut short", [](const std::string& p) { testing::MakeSparseFile(p, 1 << 20); }},
      {"grown", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; }},
      {"rewritten in place",
       [](const std::string& p) {
         std::fstream(p, std::ios::in | std::ios::out | std::ios::binary) << "X";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir_ + "/changing.bin";
    ASSERT_TRUE(testing::MakeSparseFile(file, 32 << 20));
    emulator_->ClearRequests();
    testing::RunResult r;
    std::thread run([&] { r = Publish(file); });
    // After the session probe, when the upload of two seconds is under way,
    // however long the program took to start.
    for (int i = 0; i < 6000 && Sequence().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c.change(file);
    run.join();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("上传文件失败 -1"), std::string::npos) << r.err;
    // The server never took the body as a whole request.
    EXPECT_TRUE(emulator_->Files().empty());
    EXPECT_EQ(Sequence(), std::vector<std::string>{kProbe});
  }
}

TEST_F(PublishTest, AHostileServerEndsInTheFailureMessageWithinTheDeadline) {
  const std::string kHeaders = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
  static const struct {
    const char* what;
    std::string opening, piece;
    int pauseMs;
    bool atTheConsole;  // the session probe meets it; otherwise the upload
    const char* message;
  } cases[] = {
      {"upload answered a byte at a time", kHeaders + "Content-Length: 100000\r\n\r\n", "a", 200,
       false, "上传文件失败 -1"},
      {"upload answer's headers dripping", kHeaders + "X-Drip: ", "a", 200, false,
       "上传文件失败 -1"},
      {"upload answered without end", kHeaders + "\r\n", std::string(65536, 'x'), 0, false,
       "上传文件失败 -1"},
      {"a huge upload answer", kHeaders + "Content-Length: 1073741824\r\n\r\n",
       std::string(65536, 'x'), 0, false, "上传文件失败 -1"},
      // The probe fails, and so does the sign-in that follows it.
      {"console dripping", kHeaders + "Content-Length: 100000\r\n\r\n", "a", 200, true, "登录失败"},
  };
  StartEmulator();
  WriteSettings({{"cookies", kSeeded}});
  const std::string file = WriteFile("a.txt", "hello");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RawServer hostile(c.opening, c.piece, std::chrono::milliseconds(c.pauseMs));
    ASSERT_NE(hostile.Start(), 0);
    const std::string origins =
        (c.atTheConsole ? hostile.Origin() : emulator_->origin(Origin::kAccount)) + " " +
        (c.atTheConsole ? emulator_->origin(Origin::kUpload) : hostile.Origin()) + " " +
        emulator_->origin(Origin::kShare);
    testing::RunResult r =
        testing::Run({{exe_, file},
                      dir_,
                      {"DISPLAY", "WAYLAND_DISPLAY", "QUILLPOST_TEST_ORIGINS=" + origins,
                       "QUILLPOST_TEST_DEADLINE_SECONDS=2"},
                      60});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_LT(r.elapsed, std::chrono::seconds(40));
  }
}

TEST_F(PublishTest, WindowFormPutsTheLinkOnTheClipboardAndLeavesAfterThreeSeconds) {
  testing::ScopedXvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  StartEmulator();
  WriteSettings({{"cookies", kSeeded}});
  testing::RunResult r = testing::Run(
      {{exe_, WriteFile("a.txt", "hello")}, dir_, Environment({"DISPLAY=" + x.display()}), 60});
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(emulator_->Files().size(), 1u) << r.err;
  EXPECT_GE(r.elapsed, std::chrono::seconds(3));
  EXPECT_LT(r.elapsed, std::chrono::seconds(40));
  EXPECT_EQ(r.out, "");
  std::string clip;
  for (int i = 0; i < 300 && clip != LinkOf(0); ++i) {
    clip = testing::RunCapture("xclip -o -selection clipboard 2>/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(clip, LinkOf(0));
}

TEST_F(PublishTest, WindowFormFailureWaitsForTheBoxThenEndsWithZero) {
  testing::ScopedXvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  StartEmulator({.failUpload = true});
  WriteSettings({{"cookies", kSeeded}});
  // The user: waits for the box "错误" and dismisses it with Return.
  std::atomic<bool> dismissed{false}, found{false};
  std::thread user([&] {
    for (int i = 0; i < 300 && !dismissed; ++i) {
      std::string box =
          testing::RunCapture("xdotool search --onlyvisible --name '^错误$' 2>/dev/null | head -1");
      if (!box.empty()) {
        box.pop_back();
        testing::RunCapture("xdotool windowfocus --sync " + box + " key Return");
        found = dismissed = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  testing::RunResult r = testing::Run(
      {{exe_, WriteFile("a.txt", "hello")}, dir_, Environment({"DISPLAY=" + x.display()}), 60});
  dismissed = true;
  user.join();
  EXPECT_TRUE(found) << "no box 错误 while it ran";
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);  // the window form ends with 0 on every path
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("上传文件失败 -1"), std::string::npos) << r.err;
  int status = 0;
  EXPECT_EQ(testing::RunCapture("xclip -o -selection clipboard 2>/dev/null", &status), "");
}

// The user closes the window "我" with its close button, once it shows.
void CloseTheWindow(const std::string& display) {
  for (int i = 0; i < 1200 && !testing::CloseWindow(display, "我"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool WindowShows(const std::string& display) {
  return !testing::RunCapture("DISPLAY=" + display +
                              " xdotool search --onlyvisible --name '^我$' 2>/dev/null")
              .empty();
}

// Ctrl+C in the terminal form, and closing the window, stop an upload that a
// stalled server holds: the program ends within a second and says so.
TEST_F(PublishTest, StoppingAnUploadEndsItAtOnceAndSaysSo) {
  StartEmulator({.stall = {emulator::Endpoint::kUpload}, .stallSeconds = 120});
  WriteSettings({{"cookies", kSeeded}});
  const std::string file = WriteFile("a.txt", "hello");
  auto uploadArrived = [this] {
    for (const auto& r : emulator_->Requests())
      if (r.Summary() == kUpload)
        return true;
    return false;
  };
  {
    SCOPED_TRACE("Ctrl+C in the terminal form");
    testing::RunResult r = testing::Run({.argv = {exe_, file},
                                         .directory = dir_,
                                         .env = Environment({"DISPLAY", "WAYLAND_DISPLAY"}),
                                         .interruptWhen = uploadArrived});
    // At once: well before the stalled server or the exchange's limit would
    // end it, with room for a slow machine.
    ASSERT_GE(r.interrupted.count(), 0) << r.err;
    EXPECT_LT(r.elapsed - r.interrupted, std::chrono::seconds(10));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with(std::string(kCancelled) + "\n")) << r.err;
  }
  {
    // On a terminal the progress line stands where the message would go
    // (with the user's ^C at its end): the message starts a line of its own.
    SCOPED_TRACE("Ctrl+C on a terminal, while the progress line shows");
    emulator_->ClearRequests();
    const std::string big = dir_ + "/big.bin";
    ASSERT_TRUE(testing::MakeSparseFile(big, 16 << 20));
    testing::RunResult r = testing::Run({.argv = {exe_, big},
                                         .directory = dir_,
                                         .env = Environment({"DISPLAY", "WAYLAND_DISPLAY"}),
                                         .stderrTerminal = true,
                                         .interruptWhen = uploadArrived});
    ASSERT_GE(r.interrupted.count(), 0) << r.err;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("\r上传文件... "), std::string::npos) << "no progress line: " << r.err;
    EXPECT_TRUE(r.err.ends_with("\n" + std::string(kCancelled) + "\r\n")) << r.err;
  }
  {
    SCOPED_TRACE("the window closed");
    emulator_->ClearRequests();
    testing::ScopedXvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    std::atomic<bool> done{false};
    std::chrono::steady_clock::time_point closed;
    std::thread user([&] {
      while (!done && !uploadArrived())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      closed = std::chrono::steady_clock::now();
      CloseTheWindow(x.display());
    });
    testing::RunResult r =
        testing::Run({{exe_, file}, dir_, Environment({"DISPLAY=" + x.display()}), 60});
    done = true;
    user.join();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(10));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);  // the window form ends with 0 on every path
    EXPECT_NE(r.err.find(kCancelled), std::string::npos) << r.err;
  }
}

// A session check the service does not answer still leaves the user with the
// window, saying what it does; closing it ends the program.
TEST_F(PublishTest, TheWindowShowsBeforeTheSessionCheckAnswers) {
  testing::ScopedXvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  StartEmulator({.stall = {emulator::Endpoint::kProbe}, .stallSeconds = 120});
  WriteSettings({{"cookies", kSeeded}});
  std::atomic<bool> shown{false}, done{false};
  std::thread user([&] {
    // Up to the run's limit: a slow start is no failure.
    for (int i = 0; i < 1200 && !done && !shown; ++i) {
      shown = WindowShows(x.display());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    CloseTheWindow(x.display());
  });
  testing::RunResult r = testing::Run(
      {{exe_, WriteFile("a.txt", "hello")}, dir_, Environment({"DISPLAY=" + x.display()}), 60});
  done = true;
  user.join();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_LT(r.elapsed, std::chrono::seconds(40));
  EXPECT_NE(r.err.find(kCancelled), std::string::npos) << r.err;
  EXPECT_EQ(Sequence(), std::vector<std::string>{kProbe});
}

// No clipboard takes the link (the clipboard tools fail here): the window
// does not claim a copy; it shows the link and stays until the user closes it.
TEST_F(PublishTest, ALinkNoClipboardTookStaysInTheWindowUntilItIsClosed) {
  testing::ScopedXvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  StartEmulator();
  WriteSettings({{"cookies", kSeeded}});
  testing::ScratchFolder failingTools;
  for (const char* tool : {"xclip", "wl-copy"}) {
    const std::string path = failingTools.path() + "/" + tool;
    std::ofstream(path) << "#!/bin/sh\nexit 1\n";
    ASSERT_TRUE(testing::SetFileMode(path, 0755));
  }
  std::atomic<bool> done{false};
  bool stillOpen = false;
  std::thread user([&] {
    while (!done && emulator_->Files().empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Past the three seconds a copied link would have stayed.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    stillOpen = !done && WindowShows(x.display());
    CloseTheWindow(x.display());
  });
  testing::RunResult r =
      testing::Run({{exe_, WriteFile("a.txt", "hello")},
                    dir_,
                    Environment({"DISPLAY=" + x.display(),
                                 "PATH=" + failingTools.path() + ":" + std::getenv("PATH")}),
                    60});
  done = true;
  user.join();
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(emulator_->Files().size(), 1u) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find(kSuccessText), std::string::npos) << r.err;
}

// Options are answered before anything else: no window, no request, and the
// settings file neither read into nor written.
TEST_F(PublishTest, OptionsAreAnsweredWithoutTheNetworkOrTheSettingsFile) {
  const std::string usage =
      "用法 Usage: quillpost [--terminal] [--with-names] [--history [N]] [--] [文件 FILE...]\n";
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string out, err;  // what each stream starts with
  } cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"-h", "a.txt"}, 0, usage, ""},
      {{"--version"}, 0, "quillpost " QUILLPOST_VERSION "\n", ""},
      {{"--bogus", "a.txt"}, 2, "", "quillpost: 未知选项 unknown option: --bogus\n" + usage},
      {{"a.txt", "-"}, 2, "", "quillpost: 未知选项 unknown option: -\n" + usage},
  };
  StartEmulator();
  WriteFile("a.txt", "hello");
  WriteSettings({{"cookies", kSeeded}, {"username", kUser}, {"password", kPassword}});
  ASSERT_TRUE(testing::SetFileMode(settings_, 0644));
  const std::string settings = ReadAll(settings_);
  for (const auto& c : cases) {
    const std::string input = ::testing::PrintToString(c.args);
    std::vector<std::string> argv = {exe_};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    testing::RunResult r =
        testing::Run({argv, dir_, Environment({"DISPLAY", "WAYLAND_DISPLAY"}), 60});
    EXPECT_EQ(r.exitCode, c.exitCode) << input;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << input << r.out;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << input << r.err;
    if (c.exitCode == 2) {
      EXPECT_EQ(r.out, "") << input;
    }
    EXPECT_TRUE(emulator_->Requests().empty()) << input;
    EXPECT_EQ(ReadAll(settings_), settings) << input;
    EXPECT_EQ(testing::FileMode(settings_), 0644u) << input;
  }
  // The help tells where the settings file is, in both languages.
  testing::RunResult help = testing::Run({{exe_, "--help"}, dir_, Environment(), 60});
  EXPECT_NE(help.out.find("Uploads FILE to Lanzou Cloud"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("把文件上传到蓝奏云"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("设置文件 Settings file: " + settings_ + "\n"), std::string::npos)
      << help.out;
}

TEST_F(PublishTest, AFileNamedLikeAnOptionIsSentAfterTheDoubleDash) {
  StartEmulator();
  WriteSettings({{"cookies", kSeeded}});
  WriteFile("--help", "not an option");
  testing::RunResult r =
      testing::Run({{exe_, "--", "--help"}, dir_, Environment({"DISPLAY", "WAYLAND_DISPLAY"}), 60});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(emulator_->Files().size(), 1u) << r.err;
  EXPECT_EQ(emulator_->Files()[0].name, "--help");
  EXPECT_EQ(r.out, LinkOf(0) + "\n");
}

// A script on a desktop must never wait on a window: --terminal gives it the
// terminal form, with the link on standard output and the clipboard left as
// it was.
TEST_F(PublishTest, TheTerminalFormOnADesktopPrintsTheLinkAndLeavesTheClipboardAlone) {
  testing::ScopedXvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  StartEmulator();
  WriteSettings({{"cookies", kSeeded}});
  testing::RunResult r = testing::Run({{exe_, "--terminal", WriteFile("a.txt", "hello")},
                                       dir_,
                                       Environment({"DISPLAY=" + x.display()}),
                                       60});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(emulator_->Files().size(), 1u) << r.err;
  EXPECT_EQ(r.out, LinkOf(0) + "\n");
  EXPECT_NE(r.err.find(kPrintedText), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("剪辑版"), std::string::npos) << r.err;
  EXPECT_EQ(
      testing::RunCapture("DISPLAY=" + x.display() + " xclip -o -selection clipboard 2>/dev/null"),
      "");
}

// The history beside the settings: each published file once, nothing for a
// failure, two runs at once both whole, and --history reads it back from its
// end, oldest first.
TEST_F(PublishTest, TheHistoryKeepsEveryPublishedFileAndNoFailure) {
  StartEmulator();
  WriteSettings({{"cookies", kSeeded}});
  const std::string history = dir_ + "/历史.txt";
  auto lines = [&] {
    std::vector<std::string> found;
    std::istringstream in(ReadAll(history));
    for (std::string line; std::getline(in, line);)
      found.push_back(line);
    return found;
  };
  testing::RunResult none = testing::Run({{exe_, "--history"}, dir_, Environment(), 60});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "还没有发布历史 No history yet: " + history + "\n");

  emulator_->SetFaults({.failUpload = true});
  EXPECT_EQ(Publish(WriteFile("a.txt", "hello")).exitCode, 1);
  EXPECT_EQ(Publish(dir_ + "/missing.txt").exitCode, 1);
  EXPECT_FALSE(testing::FileMode(history)) << ReadAll(history);
  emulator_->SetFaults({});

  // A name with a tab in it stays on its line.
  const std::string tabbed = WriteFile("a\tb.txt", "12345678");
  testing::RunResult r = Publish(dir_ + "/a.txt", {}, {tabbed});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(testing::FileMode(history), 0600u);
  std::vector<std::string> written = lines();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_TRUE(written[0].ends_with("\ta.txt\t5\t" + LinkOf(0) + "\t")) << written[0];
  EXPECT_TRUE(written[1].ends_with("\ta\\tb.txt\t8\t" + LinkOf(1) + "\t")) << written[1];

  // Two runs of five files each, at once.
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i)
    files.push_back(WriteFile("f" + std::to_string(i), std::string(100 + i, 'x')));
  testing::RunResult first, second;
  std::thread other([&] { second = Publish(files[0], {}, {files.begin() + 1, files.end()}); });
  first = Publish(files[0], {}, {files.begin() + 1, files.end()});
  other.join();
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(second.exitCode, 0) << second.err;
  written = lines();
  ASSERT_EQ(written.size(), 12u);
  std::multiset<std::string> links;
  for (const std::string& line : written)
    links.insert(line.substr(line.rfind('\t', line.size() - 2) + 1));
  for (std::size_t i = 0; i < emulator_->Files().size(); ++i)
    EXPECT_EQ(links.count(LinkOf(i) + "\t"), 1u) << LinkOf(i);

  // Read back: the last lines as they stand, oldest first.
  r = testing::Run({{exe_, "--history", "3"}, dir_, Environment(), 60});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, written[9] + "\n" + written[10] + "\n" + written[11] + "\n");
  r = testing::Run({{exe_, "--history"}, dir_, Environment(), 60});
  EXPECT_EQ(r.out, ReadAll(history));
  EXPECT_EQ(r.err, "");
}

// A click into the window while the success shows keeps it open, links
// selectable, until the user closes it; without one it leaves after three
// seconds (WindowFormPutsTheLinkOnTheClipboardAndLeavesAfterThreeSeconds).
TEST_F(PublishTest, AWindowClickedDuringTheSuccessStaysOpenUntilClosed) {
  testing::ScopedXvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  StartEmulator();
  WriteSettings({{"cookies", kSeeded}});
  std::atomic<bool> done{false};
  bool clicked = false, stillOpen = false;
  std::thread user([&] {
    // The link on the clipboard: the success shows from now for three
    // seconds.
    while (!done && testing::RunCapture("DISPLAY=" + x.display() +
                                        " xclip -o -selection clipboard 2>/dev/null")
                        .empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string window;
    for (int i = 0; i < 100 && !done && window.empty(); ++i) {
      window = testing::RunCapture("DISPLAY=" + x.display() +
                                   " xdotool search --onlyvisible --name '^我$' 2>/dev/null");
      if (window.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (window.empty() || done)
      return;
    window = window.substr(0, window.find('\n'));
    int status = -1;
    testing::RunCapture(
        "DISPLAY=" + x.display() + " xdotool mousemove --window " + window + " 100 30 click 1",
        &status);
    clicked = status == 0 && !done;
    // Past the three seconds the window would have stayed.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    stillOpen = !done && WindowShows(x.display());
    if (stillOpen)
      CloseTheWindow(x.display());
  });
  testing::RunResult r = testing::Run(
      {{exe_, WriteFile("a.txt", "hello")}, dir_, Environment({"DISPLAY=" + x.display()}), 60});
  done = true;
  user.join();
  ASSERT_TRUE(clicked) << "the window closed before the click";
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(emulator_->Files().size(), 1u) << r.err;
}

// A settings file written by hand is readable by everyone; once the session's
// cookie text goes in, it is its owner's alone, and the user is told once.
TEST_F(PublishTest, AHandWrittenSettingsFileIsPrivateAfterTheFirstSignIn) {
  StartEmulator();
  WriteSettings({{"username", kUser}, {"password", kPassword}});
  ASSERT_TRUE(testing::SetFileMode(settings_, 0644));
  const std::string file = WriteFile("a.txt", "hello");
  const std::string told = "设置文件含有密码，已改为仅本人可读写：" + settings_ + "\n";
  testing::RunResult first = Publish(file);
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(testing::FileMode(settings_), 0600u);
  EXPECT_NE(first.err.find(told), std::string::npos) << first.err;
  WriteSettings({{"username", kUser}, {"password", kPassword}});  // signs in again
  testing::RunResult second = Publish(file);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.err.find(told), std::string::npos) << second.err;
}

// Installed where the user can't write, Quillpost keeps its settings file in
// the user's own settings folder: created there on the first run, named in
// the message, and where the session is kept from then on.
TEST_F(PublishTest, AReadOnlyInstallFolderKeepsTheSessionInTheUsersSettings) {
  StartEmulator();
  const std::string home = dir_ + "/home";
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  const std::string file = WriteFile("home/a.txt", "hello");
  ASSERT_TRUE(testing::SetFileMode(dir_, 0555));
  const std::string settings = home + "/.config/quillpost/设置.ini";
  auto run = [&] {
    return testing::Run(
        {.argv = {exe_, file},
         .directory = home,
         .env = Environment({"DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "HOME=" + home}),
         .boundByPermissions = true});
  };
  testing::RunResult first = run();
  EXPECT_EQ(first.exitCode, 1);
  EXPECT_NE(first.err.find("未配置账号信息，ID登录或者cookies! -5 请在此设置文件中填写账号：" +
                           settings + "\n"),
            std::string::npos)
      << first.err;
  EXPECT_EQ(ReadAll(settings), "[lanzouyun]\nusername=\npassword=\ncookies=\n");
  EXPECT_EQ(testing::FileMode(settings), 0600u);

  std::ofstream(settings, std::ios::binary)
      << "[lanzouyun]\nusername=" << kUser << "\npassword=" << kPassword << "\n";
  testing::RunResult second = run();
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(ReadAll(settings).find("cookies=phpdisk_info="), std::string::npos)
      << ReadAll(settings);
  emulator_->ClearRequests();
  testing::RunResult third = run();
  EXPECT_EQ(third.exitCode, 0) << third.err;
  EXPECT_EQ(Sequence(), (std::vector<std::string>{kProbe, kUpload, kShare}));
  EXPECT_FALSE(testing::FileMode(settings_));
}

// The settings file's "proxy" is the way to the service; the environment's
// proxy variables, which point at a trap here, are never taken.
TEST_F(PublishTest, RequestsGoThroughTheProxyTheSettingsNameAndNoOther) {
  testing::LoopbackServer trap;
  trap.server().Get(".*",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 502; });
  trap.server().Post(".*",
                     [](const httplib::Request&, httplib::Response& res) { res.status = 502; });
  ASSERT_NE(trap.Start(), 0);
  std::vector<std::string> environmentProxies;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy", "ALL_PROXY"})
    environmentProxies.push_back(std::string(name) + "=" + trap.Origin());
  testing::ForwardProxy proxy;
  ASSERT_NE(proxy.Start(), 0);
  StartEmulator();
  const std::string file = WriteFile("a.txt", "hello");
  const struct {
    const char* what;
    std::string proxy;  // the settings' value; "" leaves the key out
    bool viaProxy;
  } cases[] = {
      {"host:port", proxy.HostPort(), true},
      {"a list by scheme", "http=" + proxy.HostPort() + ";https=127.0.0.1:1", true},
      {"no proxy", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    emulator_->ClearRequests();
    const std::size_t passedBefore = proxy.Passed().size();
    KeyValues settings = {{"cookies", kSeeded}};
    if (!c.proxy.empty())
      settings.push_back({"proxy", c.proxy});
    WriteSettings(settings);
    testing::RunResult r = Publish(file, environmentProxies);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Sequence(), (std::vector<std::string>{kProbe, kUpload, kShare}));
    std::vector<std::string> passed = proxy.Passed();
    passed.erase(passed.begin(), passed.begin() + static_cast<std::ptrdiff_t>(passedBefore));
    if (c.viaProxy) {
      const std::string account = emulator_->origin(Origin::kAccount);
      EXPECT_EQ(passed, (std::vector<std::string>{
                            "GET " + account + "/mydisk.php",
                            "POST " + emulator_->origin(Origin::kUpload) + "/fileup.php",
                            "POST " + account + "/doupload.php"}));
    } else {
      EXPECT_TRUE(passed.empty());
    }
  }
}

// What the user must correct is named: a proxy that is down, rather than the
// service; a wrong password, with the settings file that holds it.
TEST_F(PublishTest, AFailureNamesWhatTheUserMustCorrect) {
  StartEmulator({});
  const std::string file = WriteFile("a.txt", "hello");
  const struct {
    const char* what;
    KeyValues settings;
    std::string said;
  } cases[] = {
      {"a proxy nothing listens on",
       {{"cookies", kSeeded}, {"proxy", "127.0.0.1:1"}},
       "无法连接代理服务器 127.0.0.1:1（设置文件中的 proxy）"},
      {"a wrong password",
       {{"username", kUser}, {"password", "wrong"}},
       "用户名或密码错误，请检查设置文件：" + settings_ + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSettings(c.settings);
    testing::RunResult r = Publish(file);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("无法连接服务"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace qp
