// The Win32 window's contract: the controls the form asks for, built before
// the creation handler runs; text changes from another thread applied on
// the window's own; clicks on buttons inside the group box delivered.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/codepage.h"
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

// EnumChildWindows calls back in the system's own calling convention,
// which on 32 bits no lambda has.
BOOL CALLBACK CollectChild(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

// The window's children in creation order, the group box's own included.
std::vector<HWND> Controls(HWND window) {
  std::vector<HWND> found;
  ::EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&found));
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
  EXPECT_GE(client.right, 300);  // the form's size, or more for a larger font
  EXPECT_GE(client.bottom, 90);
  EXPECT_NEAR(client.bottom, client.right * 90.0 / 300, 1) << "grown by one factor";

  const std::vector<HWND> controls = Controls(window);
  ASSERT_EQ(controls.size(), 4u);
  const HWND box = controls[0], button = controls[1], label = controls[2], links = controls[3];
  EXPECT_EQ(::GetParent(button), box);
  EXPECT_EQ(TextOf(button), "Go");
  EXPECT_FALSE(::IsWindowVisible(button));  // follows its hidden group box
  // The font the user chose for messages.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  LOGFONTW used{};
  ASSERT_TRUE(::GetObjectW(reinterpret_cast<HFONT>(::SendMessageA(button, WM_GETFONT, 0, 0)),
                           sizeof used, &used));
  EXPECT_STREQ(used.lfFaceName, metrics.lfMessageFont.lfFaceName);
  EXPECT_EQ(used.lfHeight, metrics.lfMessageFont.lfHeight);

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

// A press of the mouse into the window, on a control as on the window's
// own face, is reported: the user has turned to it. Pressed through the
// system's input, as a hand would, since the control's parent hears of it
// only on that path.
TEST(GuiWin32, APressIntoTheWindowIsReported) {
  std::unique_ptr<Gui> gui = OpenGui();
  HWND window = nullptr;
  int touches = 0;
  Events events;
  events.created = [&] { window = ::FindWindowA("QuillpostMainWindow", "qp-gui-test"); };
  events.touched = [&] { ++touches; };
  gui->CreateMainWindow(TestForm(), events);
  ASSERT_TRUE(window);
  gui->SetVisible(kLabel, false);
  gui->SetVisible(kLinks, true);
  const HWND links = Controls(window)[3];
  RECT place{};
  ::GetWindowRect(links, &place);
  ::SetForegroundWindow(window);
  ASSERT_TRUE(::SetCursorPos((place.left + place.right) / 2, (place.top + place.bottom) / 2));
  INPUT press[2] = {};
  press[0].type = press[1].type = INPUT_MOUSE;
  press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ASSERT_EQ(::SendInput(2, press, sizeof(INPUT)), 2u);
  for (int i = 0; i < 500 && touches == 0; ++i) {
    PumpPendingMessages();
    ::Sleep(20);
  }
  EXPECT_GE(touches, 1);
  ::DestroyWindow(window);
  PumpPendingMessages();
}

// The program's forms at the screen's DPI in the message font: each label's
// and button's text fits its control, an entry's line fits it, the controls
// of a group box neither overlap nor touch, and all lie inside the window.
void ExpectFits(const Form& form, std::size_t shown) {
  std::unique_ptr<Gui> gui = OpenGui();
  gui->CreateMainWindow(form, {});
  HWND window = ::FindWindowA("QuillpostMainWindow", "qp-layout-test");
  ASSERT_TRUE(window);
  RECT client{};
  ::GetClientRect(window, &client);
  std::vector<RECT> boxes;
  for (HWND control : Controls(window)) {
    RECT box{};
    ::GetWindowRect(control, &box);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&box), 2);
    const Text text = TextOf(control);
    EXPECT_GE(box.left, 0) << text;
    EXPECT_GE(box.top, 0) << text;
    EXPECT_LE(box.right, client.right) << text;
    EXPECT_LE(box.bottom, client.bottom) << text;
    char windowClass[16] = {};
    ::GetClassNameA(control, windowClass, sizeof windowClass);
    const bool entry = std::string(windowClass) == "Edit";
    if (text.empty() && !entry)
      continue;  // the group box
    HDC dc = ::GetDC(control);
    HGDIOBJ old =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    ::GetTextExtentPoint32A(dc, entry ? "Wg" : text.c_str(),
                            entry ? 2 : static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    // An entry scrolls its text sideways: only its line must fit, inside
    // its sunken edge.
    if (!entry) {
      EXPECT_GE(box.right - box.left, size.cx) << text;
    }
    EXPECT_GE(box.bottom - box.top, size.cy + (entry ? 2 * ::GetSystemMetrics(SM_CYEDGE) : 0))
        << text;
    boxes.push_back(box);
  }
  ASSERT_EQ(boxes.size(), shown);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const RECT& a = boxes[i];
      const RECT& b = boxes[j];
      EXPECT_TRUE(a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top)
          << i << " and " << j;
    }
  }
  ::DestroyWindow(window);
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }  // the quit message the window posted
}

TEST(GuiWin32, TheWindowFitsItsTextInTheMessageFont) {
  using codepage::SystemText;
  Form form{"qp-layout-test", 50, 50, 461, 95, {}};
  form.controls = {
      {ControlKind::kGroupBox, "box", {}, 2, 10, 448, 64, "", true},
      {ControlKind::kLabel, "hint", 0, 14, 22, 232, 25,
       SystemText("选择文件-鼠标右键-发送到-Quillpost"), true},
      {ControlKind::kButton, "add", 0, 256, 22, 64, 24, SystemText("关联右键"), true},
      {ControlKind::kButton, "remove", 0, 320, 22, 64, 24, SystemText("取消关联"), true},
  };
  ExpectFits(form, 3);
  // The sign-in asked for while no account is set, in its own group box.
  form.controls = {
      {ControlKind::kGroupBox, "sign-in", {}, 2, 10, 448, 80, "", true},
      {ControlKind::kLabel, "user", 0, 10, 17, 44, 18, SystemText("用户名"), true},
      {ControlKind::kTextEntry, "username", 0, 58, 14, 118, 22, "", true},
      {ControlKind::kLabel, "pass", 0, 184, 17, 30, 18, SystemText("密码"), true},
      {ControlKind::kPasswordEntry, "password", 0, 218, 14, 120, 22, "", true},
      {ControlKind::kButton, "sign in", 0, 348, 13, 64, 24, SystemText("登录"), true},
      {ControlKind::kLabel, "note", 0, 12, 42, 424, 32, SystemText("用户名或密码错误"), true},
  };
  ExpectFits(form, 6);
  // The association look with the last published files in their band
  // below the group box.
  form.height = 175;
  form.controls = {
      {ControlKind::kGroupBox, "box", {}, 2, 10, 448, 64, "", true},
      {ControlKind::kLabel, "hint", 0, 14, 22, 232, 25,
       SystemText("选择文件-鼠标右键-发送到-Quillpost"), true},
      {ControlKind::kButton, "add", 0, 256, 22, 64, 24, SystemText("关联右键"), true},
      {ControlKind::kButton, "remove", 0, 320, 22, 64, 24, SystemText("取消关联"), true},
      {ControlKind::kSelectableText,
       "history",
       {},
       2,
       84,
       448,
       76,
       SystemText("2026-12-06 09:05  f6.txt  https://s/i6 密码:pw"),
       true},
  };
  ExpectFits(form, 4);
}

// The entries are edit controls; the password's draws its characters
// hidden, and what was typed reads back from either (nothing from a label).
TEST(GuiWin32, EntriesTakeTypingAndThePasswordIsHidden) {
  Form form{"qp-entry-test", 50, 50, 300, 60, {}};
  form.controls = {
      {ControlKind::kTextEntry, "username", {}, 10, 10, 120, 22, "", true},
      {ControlKind::kPasswordEntry, "password", {}, 140, 10, 120, 22, "", true},
      {ControlKind::kLabel, "label", {}, 10, 36, 120, 18, "label", true},
  };
  std::unique_ptr<Gui> gui = OpenGui();
  gui->CreateMainWindow(form, {});
  HWND window = ::FindWindowA("QuillpostMainWindow", "qp-entry-test");
  ASSERT_TRUE(window);
  const std::vector<HWND> controls = Controls(window);
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_FALSE(::GetWindowLongA(controls[0], GWL_STYLE) & ES_PASSWORD);
  EXPECT_TRUE(::GetWindowLongA(controls[1], GWL_STYLE) & ES_PASSWORD);
  for (char c : std::string("amin"))
    ::SendMessageA(controls[0], WM_CHAR, static_cast<WPARAM>(c), 0);
  for (char c : std::string("p&ss 1"))
    ::SendMessageA(controls[1], WM_CHAR, static_cast<WPARAM>(c), 0);
  EXPECT_EQ(gui->EnteredText(0), "amin");
  EXPECT_EQ(gui->EnteredText(1), "p&ss 1");
  EXPECT_EQ(gui->EnteredText(2), "");
  EXPECT_EQ(gui->EnteredText(7), "");
  ::DestroyWindow(window);
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }  // the quit message the window posted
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
