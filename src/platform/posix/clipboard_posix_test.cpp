#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/clipboard.h"
#include "scratch_files.h"
#include "xvfb.h"

namespace qp::clipboard {
namespace {

// The clipboard as another program reads it; xclip's server may take a moment
// to claim the selection after the tool has returned.
std::string ReadBack(const std::string& expected) {
  std::string got;
  for (int i = 0; i < 50 && got != expected; ++i) {
    got = qp::testing::RunCapture("xclip -o -selection clipboard 2>/dev/null");
    if (got != expected)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return got;
}

TEST(Clipboard, TextOutlivesTheSetterOnX11) {
  qp::testing::ScopedXvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  for (const Text& text : {Text("http://127.0.0.1:1/iabc"), Text("中文 link")}) {
    // The setter is a process of its own that has ended, as Quillpost has,
    // before anyone reads the clipboard.
    const pid_t setter = ::fork();
    ASSERT_GE(setter, 0);
    if (setter == 0)
      ::_exit(SetText(text) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(setter, &status, 0), setter);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_EQ(ReadBack(text), text);
  }
}

// Where no clipboard takes the text it says so, and hands the text nowhere
// else: the caller shows it instead of claiming it was copied.
TEST(Clipboard, WithoutADisplayOrAToolTheTextIsRefused) {
  qp::testing::ScopedXvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  qp::testing::ScratchFolder noTools;
  static const struct {
    const char* what;
    bool display;
  } cases[] = {{"no display", false}, {"no clipboard tool", true}};
  for (const auto& c : cases) {
    qp::testing::ScopedEnvironment environment;
    environment.Unset("WAYLAND_DISPLAY");
    if (c.display)
      environment.Set("DISPLAY", x.display());
    else
      environment.Unset("DISPLAY");
    environment.Set("PATH", noTools.path());
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(SetText("http://127.0.0.1:1/iabc")) << c.what;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.what;
  }
}

}  // namespace
}  // namespace qp::clipboard
