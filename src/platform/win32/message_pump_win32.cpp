#include <windows.h>

#include "platform/message_pump.h"
#include "platform/win32/win32_handles.h"

namespace qp::gui {
namespace {

// Key, mouse, posted, timer, paint, sent and hot-key messages.
constexpr DWORD kWakeMask =
    QS_KEY | QS_MOUSE | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_SENDMESSAGE | QS_HOTKEY;

// Fetches and dispatches what waits in the queue. WM_QUIT stays there for
// the message loop it is meant for.
void DispatchWaiting() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT) {
    if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      break;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

}  // namespace

void PumpPendingMessages() {
  DispatchWaiting();
}

bool WaitDispatchingMessages(std::uint32_t milliseconds) {
  win32::UniqueHandle timer(::CreateWaitableTimerA(nullptr, FALSE, nullptr));
  if (!timer)
    return false;
  // Relative due times are negative, in units of 100 ns.
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;
  if (!::SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE))
    return false;
  const HANDLE handles[] = {timer.get()};
  for (;;) {
    const DWORD result = ::MsgWaitForMultipleObjects(1, handles, FALSE, INFINITE, kWakeMask);
    if (result == WAIT_OBJECT_0)
      return true;
    if (result != WAIT_OBJECT_0 + 1)
      return false;  // the wait itself failed: nothing would ever end it
    DispatchWaiting();
  }
}

}  // namespace qp::gui
