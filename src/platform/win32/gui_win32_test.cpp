// The Win32 window's contract: the controls the form asks for, built before
// the creation handler runs; text changes from another thread applied on
// the window's own; clicks on buttons inside the group box delivered.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/gui.h"
#include "platform/message_pump.h"

namespace qp::gui {
namespace {

constexpr ControlId kBox = 0, kButton = 1, kLabel = 2, kLinks = 3;

Form TestForm() {
  Form form;
  form.title = "qp-gui-test";
  form.left = 10;
  form.top = 20;
  form.width = 300;
  form.height = 90;
  form.controls = {
      {ControlKind::kGroupBox, "box", {}, 2, 10, 280, 64, "", false},
      {ControlKind::kButton, "button", kBox, 20, 20, 64, 24, "Go", true},
      {ControlKind::kLabel, "label", {}, 10, 10, 280, 70, "start", true},
      {ControlKind::kSelectableText, "links", {}, 10, 10, 280, 70, "", false},
  };
  return form;
}

// The window's children in creation order, the group box's own included.
std::vector<HWND> Controls(HWND window) {
  std::vector<HWND> found;
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

Text TextOf(HWND hwnd) {
  char buffer[256] = {};
  ::GetWindowTextA(hwnd, buffer, sizeof buffer);
  return buffer;
}

TEST(GuiWin32, BuildsTheFormAndDeliversTextAndClicks) {
  std::unique_ptr<Gui> gui = OpenGui();
  ASSERT_FALSE(gui->IsTerminal());
  HWND window = nullptr;
  std::vector<ControlId> clicks;
  Events events;
  events.created = [&] {
    window = ::FindWindowA("QuillpostMainWindow", "qp-gui-test");
    ASSERT_TRUE(window);
    EXPECT_FALSE(::IsWindowVisible(window));  // shown after the handler
  };
  events.clicked = [&](ControlId control) {
    clicks.push_back(control);
    ::DestroyWindow(window);  // ends the message loop
  };
  gui->CreateMainWindow(TestForm(), events);
  ASSERT_TRUE(window);
  EXPECT_TRUE(::IsWindowVisible(window));
  RECT client{};
  ::GetClientRect(window, &client);
  EXPECT_EQ(client.right, 300);  // the form's size is the client area's
  EXPECT_EQ(client.bottom, 90);

  const std::vector<HWND> controls = Controls(window);
  ASSERT_EQ(controls.size(), 4u);
  const HWND box = controls[0], button = controls[1], label = controls[2], links = controls[3];
  EXPECT_EQ(::GetParent(button), box);
  EXPECT_EQ(TextOf(button), "Go");
  EXPECT_FALSE(::IsWindowVisible(button));  // follows its hidden group box
  EXPECT_EQ(::SendMessageA(button, WM_GETFONT, 0, 0),
            reinterpret_cast<LRESULT>(::GetStockObject(DEFAULT_GUI_FONT)));

  // From another thread the change waits for the UI thread's messages.
  std::thread([&] {
    gui->SetText(kLabel, "from the worker");
    gui->SetVisible(kLabel, false);
    gui->SetVisible(kBox, true);
  }).join();
  EXPECT_EQ(TextOf(label), "start");
  PumpPendingMessages();
  EXPECT_EQ(TextOf(label), "from the worker");
  EXPECT_FALSE(::IsWindowVisible(label));
  EXPECT_TRUE(::IsWindowVisible(button));

  // Selectable text is a read-only edit control, its lines broken at CR LF.
  char windowClass[16] = {};
  ::GetClassNameA(links, windowClass, sizeof windowClass);
  EXPECT_STREQ(windowClass, "Edit");
  EXPECT_TRUE(::GetWindowLongA(links, GWL_STYLE) & ES_READONLY);
  EXPECT_TRUE(::GetWindowLongA(links, GWL_STYLE) & ES_MULTILINE);
  gui->SetText(kLinks, "http://a/1\nhttp://a/2");
  gui->SetVisible(kLinks, true);
  EXPECT_EQ(TextOf(links), "http://a/1\r\nhttp://a/2");
  EXPECT_EQ(::SendMessageA(links, EM_GETLINECOUNT, 0, 0), 2);
  EXPECT_TRUE(::IsWindowVisible(links));

  gui->SetTopmost();
  EXPECT_TRUE(::GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  gui->SetExtendedStyle(kWsExLayered);
  EXPECT_EQ(gui->ExtendedStyle() & kWsExLayered, kWsExLayered);

  ::PostMessageA(button, BM_CLICK, 0, 0);
  gui->RunMessageLoop();
  EXPECT_EQ(clicks, std::vector<ControlId>{kButton});
}

// A box from the worker thread opens from the window's thread, owned by the
// window, so it can't open behind an always-on-top window and the window
// waits for it; the worker waits until it is dismissed.
TEST(GuiWin32, AWorkersMessageBoxBelongsToTheWindow) {
  std::unique_ptr<Gui> gui = OpenGui();
  HWND window = nullptr;
  Events events;
  events.created = [&] { window = ::FindWindowA("QuillpostMainWindow", "qp-gui-test"); };
  gui->CreateMainWindow(TestForm(), events);
  ASSERT_TRUE(window);
  gui->SetTopmost();
  const HWND label = Controls(window)[2];

  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    gui->SetText(kLabel, "failed");
    gui->ShowMessage("it failed", kMbOk | kMbIconError | kMbTaskModal, "qp-box-test");
    workerDone = true;
    ::PostMessageA(window, WM_CLOSE, 0, 0);
  });

  // What the box looked like once it stood, seen from a third thread, which
  // then dismisses every box of that caption until the worker has returned.
  struct Seen {
    bool found = false;
    HWND owner = nullptr;
    DWORD thread = 0;
    bool windowEnabled = true;
    bool workerDone = true;
    Text label;
  } seen;
  std::thread watcher([&] {
    for (int i = 0; i < 3000 && !workerDone; ++i) {
      if (HWND box = ::FindWindowA("#32770", "qp-box-test")) {
        if (!seen.found) {
          seen.found = true;
          seen.owner = ::GetWindow(box, GW_OWNER);
          seen.thread = ::GetWindowThreadProcessId(box, nullptr);
          seen.windowEnabled = ::IsWindowEnabled(window);
          seen.workerDone = workerDone;
          seen.label = TextOf(label);
        }
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
      }
      ::Sleep(10);
    }
  });
  gui->RunMessageLoop();
  worker.join();
  watcher.join();

  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.owner, window);
  EXPECT_EQ(seen.thread, ::GetCurrentThreadId());
  EXPECT_FALSE(seen.windowEnabled);  // the window waits for its box
  EXPECT_FALSE(seen.workerDone);     // the worker waited for the box
  EXPECT_EQ(seen.label, "failed");   // the worker's change came first
  EXPECT_TRUE(workerDone);
}

TEST(GuiWin32, WaitingDispatchesMessagesWithoutEndingEarly) {
  MSG msg;
  ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // gives this thread its queue
  const DWORD start = ::GetTickCount();
  std::thread([thread = ::GetCurrentThreadId()] {
    ::Sleep(50);
    ::PostThreadMessageA(thread, WM_USER, 0, 0);
  }).detach();
  EXPECT_TRUE(WaitDispatchingMessages(300));
  EXPECT_GE(::GetTickCount() - start, 290u);
  EXPECT_FALSE(::PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE));  // dispatched
}

}  // namespace
}  // namespace qp::gui
