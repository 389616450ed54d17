// The clipboard's Windows contract: CF_UNICODETEXT, and CF_TEXT in the ANSI
// code page for old readers, set from a thread that owns no window, as the
// upload worker is.

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "platform/clipboard.h"
#include "platform/codepage.h"

namespace qp::clipboard {
namespace {

// What another program would paste: the clipboard's CF_TEXT, read without an
// owner window (reading needs none).
Text PastedText() {
  if (!::OpenClipboard(nullptr))
    return "<clipboard busy>";
  Text text = "<no CF_TEXT>";
  if (HANDLE data = ::GetClipboardData(CF_TEXT)) {
    if (const char* chars = static_cast<const char*>(::GlobalLock(data))) {
      text = chars;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

// The clipboard's CF_UNICODETEXT, in the Text code page.
Text PastedUnicodeText() {
  if (!::OpenClipboard(nullptr))
    return "<clipboard busy>";
  Text text = "<no CF_UNICODETEXT>";
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const char16_t*>(::GlobalLock(data))) {
      text = codepage::FromUtf16(units, codepage::TextCodePage());
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

TEST(ClipboardWin32, SetsTheTextFromAThreadWithoutWindows) {
  const Text link = "https://www.lanzoui.com/i5abcde?" + codepage::SystemText("名字");
  // Several links paste as lines, CR LF between them as Windows programs
  // break lines.
  static const struct {
    Text set, pasted;
  } cases[] = {{link, link},
               {"", ""},
               {Text(100000, 'x'), Text(100000, 'x')},
               {"http://a/1\nhttp://a/2", "http://a/1\r\nhttp://a/2"}};
  for (const auto& c : cases) {
    bool ok = false;
    std::thread([&] { ok = SetText(c.set); }).join();
    EXPECT_TRUE(ok) << c.set.substr(0, 40);
    EXPECT_EQ(PastedText(), c.pasted) << c.set.substr(0, 40);
    EXPECT_EQ(PastedUnicodeText(), c.pasted) << c.set.substr(0, 40);
  }
}

}  // namespace
}  // namespace qp::clipboard
