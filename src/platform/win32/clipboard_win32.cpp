// The clipboard as CF_UNICODETEXT, what today's programs read, and CF_TEXT
// for old ones (the system would make each from the other, but through the
// code page of the moment it is read). Windows needs an owner window for
// SetClipboardData: after OpenClipboard(NULL), EmptyClipboard leaves the
// clipboard without owner and SetClipboardData fails. A message-only window
// of the calling thread (the upload worker's) owns it for the moment it takes.

#include <windows.h>

#include <cstring>

#include "platform/clipboard.h"
#include "platform/codepage.h"
#include "platform/win32/terminal_win32.h"

namespace qp::clipboard {
namespace {

constexpr char kOwnerClass[] = "QuillpostClipboardOwner";

// Another program may hold the clipboard for a moment (a clipboard manager
// reading what changed): try a few times before giving up.
constexpr int kOpenAttempts = 20;
constexpr DWORD kOpenRetryMs = 25;

class OwnerWindow {
 public:
  OwnerWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = ::DefWindowProcA;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kOwnerClass;
    ::RegisterClassA(&windowClass);  // fails harmlessly when already registered
    hwnd_ = ::CreateWindowExA(0, kOwnerClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
  }
  ~OwnerWindow() {
    if (hwnd_)
      ::DestroyWindow(hwnd_);
  }
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

// The clipboard, open for the length of one scope.
class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND owner) {
    for (int attempt = 0; attempt < kOpenAttempts && !open_; ++attempt) {
      if (attempt > 0)
        ::Sleep(kOpenRetryMs);
      open_ = ::OpenClipboard(owner) != 0;
    }
  }
  ~OpenedClipboard() {
    if (open_)
      ::CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  bool ok() const { return open_; }

 private:
  bool open_ = false;
};

// A movable, zero-filled global block holding `size` bytes and a terminator
// of `terminator` zero bytes; null when there is no memory for it.
HGLOBAL Block(const void* bytes, std::size_t size, std::size_t terminator) {
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + terminator);
  if (!block)
    return nullptr;
  void* data = ::GlobalLock(block);
  if (!data) {
    ::GlobalFree(block);
    return nullptr;
  }
  std::memcpy(data, bytes, size);
  ::GlobalUnlock(block);
  return block;
}

// Places the block on the open clipboard. Once placed, the block is the
// system's; only a refused one is ours to free.
bool Place(UINT format, HGLOBAL block) {
  if (!block)
    return false;
  if (::SetClipboardData(format, block))
    return true;
  ::GlobalFree(block);
  return false;
}

}  // namespace

bool SetText(const Text& text) {
  const OwnerWindow owner;
  if (!owner.get())
    return false;
  const OpenedClipboard clipboard(owner.get());
  if (!clipboard.ok() || !::EmptyClipboard())
    return false;
  const Text lines = win32::WithCrLf(text);
  const std::u16string units = codepage::ToUtf16(lines, codepage::TextCodePage());
  if (!lines.empty() && units.empty())
    return false;
  return Place(CF_UNICODETEXT, Block(units.data(), units.size() * sizeof(char16_t), 2)) &&
         Place(CF_TEXT, Block(lines.data(), lines.size(), 1));
}

}  // namespace qp::clipboard
