// The window on user32: CreateWindowExA with the form's classes (a group
// box, static labels, push buttons) in the system's message font, the form
// grown to the screen's DPI and to what that font needs (gui_layout.h). The terminal form, asked
// for on the command line, borrows the console of the program that started
// Quillpost.

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui.h"
#include "platform/gui_layout.h"
#include "platform/gui_terminal.h"
#include "platform/message_pump.h"
#include "platform/process.h"
#include "platform/win32/terminal_win32.h"

namespace qp::gui {
namespace {

constexpr char kWindowClass[] = "QuillpostMainWindow";
// The icon in the executable's resources (app/resources/quillpost.rc).
constexpr WORD kIconResource = 1;
// Posted to the window when work from another thread waits for the UI thread.
constexpr UINT kRunQueuedWork = WM_APP + 1;
// Sent to the window by another thread that shows a message box.
constexpr UINT kShowMessageBox = WM_APP + 2;

struct MessageBoxRequest {
  const Text& text;
  const Text& caption;
  UINT flags;
};
// Control ids are the form's indexes from here on, so they never collide
// with the dialog manager's IDOK (1) and IDCANCEL (2).
constexpr int kFirstControlId = 100;
// A fixed-size window with a title bar, a system menu and a minimise box.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The form counts pixels at 96 dots per inch; a DPI-aware window grows them
// to the screen's.
double ScreenScale() {
  HDC screen = ::GetDC(nullptr);
  int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen)
    ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

// The font the user chose for message boxes, at the screen's DPI, as
// dialogs use it; DEFAULT_GUI_FONT (MS Shell Dlg, 8 pt, never scaled) is
// too small on any modern screen. Owned: deleted with the window.
HFONT CreateMessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    return ::CreateFontIndirectW(&metrics.lfMessageFont);
  return nullptr;
}

// What each control's text needs in `font`: a label its text on one line
// (or one line's height where it wraps), a button its caption with an
// average character's room each side inside its 3D edges.
std::vector<Need> MeasureNeeds(const Form& form, HFONT font) {
  std::vector<Need> needs(form.controls.size());
  HDC dc = ::GetDC(nullptr);
  if (!dc)
    return needs;
  HGDIOBJ old = ::SelectObject(dc, font);
  TEXTMETRICA metrics{};
  ::GetTextMetricsA(dc, &metrics);
  const int edgeX = 2 * ::GetSystemMetrics(SM_CXEDGE), edgeY = 2 * ::GetSystemMetrics(SM_CYEDGE);
  for (std::size_t i = 0; i < form.controls.size(); ++i) {
    const Control& c = form.controls[i];
    SIZE size{};
    if (!c.text.empty())
      ::GetTextExtentPoint32A(dc, c.text.c_str(), static_cast<int>(c.text.size()), &size);
    switch (c.kind) {
      case ControlKind::kButton:
        needs[i] = {size.cx + 2 * metrics.tmAveCharWidth + edgeX, metrics.tmHeight + edgeY + 2};
        break;
      case ControlKind::kLabel:
        needs[i] = {WrapsText(c) ? 0 : static_cast<int>(size.cx) + 1, metrics.tmHeight};
        break;
      case ControlKind::kTextEntry:
      case ControlKind::kPasswordEntry:
        // One line inside its sunken edge; the text scrolls sideways.
        needs[i] = {0, metrics.tmHeight + edgeY + 2};
        break;
      default:
        break;
    }
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  return needs;
}

class Win32Gui : public Gui {
 public:
  ~Win32Gui() override {
    // The controls draw with it until they are gone; a window still open
    // goes with the process, and its font with it.
    if (messageFont_ && !(window_ && ::IsWindow(window_)))
      ::DeleteObject(messageFont_);
  }

  bool IsTerminal() const override { return false; }

  Text EnteredText(ControlId control) override {
    HWND hwnd = Find(control);
    if (!hwnd || (kinds_[control] != ControlKind::kTextEntry &&
                  kinds_[control] != ControlKind::kPasswordEntry))
      return {};
    Text text(static_cast<std::size_t>(::GetWindowTextLengthA(hwnd)) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
  }

  void CreateMainWindow(const Form& form, Events events) override {
    events_ = std::move(events);
    form_ = form.controls;
    uiThread_ = ::GetCurrentThreadId();
    INITCOMMONCONTROLSEX common{sizeof common, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&common);
    RegisterWindowClass();

    messageFont_ = CreateMessageFont();
    HFONT font =
        messageFont_ ? messageFont_ : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    const Form fitted = ScaledForm(form, FitScale(form, MeasureNeeds(form, font), ScreenScale()));
    RECT frame{0, 0, fitted.width, fitted.height};
    ::AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
    window_ = ::CreateWindowExA(0, kWindowClass, form.title.c_str(), kWindowStyle, fitted.left,
                                fitted.top, frame.right - frame.left, frame.bottom - frame.top,
                                nullptr, nullptr, ::GetModuleHandleA(nullptr), this);
    if (!window_)
      return;
    for (const Control& control : fitted.controls)
      AddControl(control, font);

    if (events_.created)
      events_.created();
    ::ShowWindow(window_, SW_SHOW);
    ::UpdateWindow(window_);
  }

  void RunMessageLoop() override {
    // Without a window (the system refused to make one) nothing would ever
    // end the loop.
    if (!window_)
      return;
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
      // The dialog manager gives the buttons Tab, Enter and Space.
      if (window_ && ::IsDialogMessageA(window_, &msg))
        continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }

  void SetText(ControlId control, const Text& text) override {
    OnUiThread([this, control, text] {
      if (HWND hwnd = Find(control))
        ::SetWindowTextA(
            hwnd, (kinds_[control] == ControlKind::kSelectableText ? win32::WithCrLf(text) : text)
                      .c_str());
    });
  }

  // The window shows progress as any other text of the control.
  void ShowProgress(ControlId control, const Text& text, bool) override { SetText(control, text); }

  void SetVisible(ControlId control, bool visible) override {
    OnUiThread([this, control, visible] {
      if (HWND hwnd = Find(control))
        ::ShowWindow(hwnd, visible ? SW_SHOW : SW_HIDE);
    });
  }

  void BringToTop(ControlId control) override {
    if (HWND hwnd = Find(control))
      ::SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  void SetTopmost() override {
    ::SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  std::uint32_t ExtendedStyle() override {
    return static_cast<std::uint32_t>(::GetWindowLongA(window_, GWL_EXSTYLE));
  }

  void SetExtendedStyle(std::uint32_t style) override {
    ::SetWindowLongA(window_, GWL_EXSTYLE, static_cast<LONG>(style));
  }

  void SetLayeredAttributes(std::uint32_t colorKey, std::uint8_t alpha,
                            std::uint32_t flags) override {
    ::SetLayeredWindowAttributes(window_, colorKey, alpha, flags);
  }

  // The box belongs to the window: shown from the window's thread and owned
  // by it, it opens above the window, always-on-top or not, and the window
  // waits for it. Another thread hands it over and waits until it is
  // dismissed; with no window to hand it to (none made, or already gone),
  // it stands on its own.
  void ShowMessage(const Text& text, std::uint32_t flags, const Text& caption) override {
    WriteErrorLine(text);
    MessageBoxRequest request{text, caption, flags};
    if (window_ && ::GetCurrentThreadId() != uiThread_ &&
        ::SendMessageA(window_, kShowMessageBox, 0, reinterpret_cast<LPARAM>(&request)))
      return;
    ShowMessageBox(request);
  }

  bool WaitDispatchingMessages(std::uint32_t milliseconds) override {
    return gui::WaitDispatchingMessages(milliseconds);
  }

  bool StartThread(std::function<void()> body) override {
    return process::StartThread(std::move(body));
  }

  void EndProcess(int exitCode) override { process::Exit(exitCode); }

 private:
  static void RegisterWindowClass() {
    HINSTANCE instance = ::GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Win32Gui::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    windowClass.hIcon = static_cast<HICON>(::LoadImageA(instance, MAKEINTRESOURCEA(kIconResource),
                                                        IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                                                        ::GetSystemMetrics(SM_CYICON), 0));
    windowClass.hIconSm = static_cast<HICON>(
        ::LoadImageA(instance, MAKEINTRESOURCEA(kIconResource), IMAGE_ICON,
                     ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    ::RegisterClassExA(&windowClass);  // fails harmlessly when already registered
  }

  void AddControl(const Control& control, HFONT font) {
    const char* windowClass = "STATIC";
    DWORD style = WS_CHILD | (control.visible ? WS_VISIBLE : 0);
    DWORD exStyle = 0;
    switch (control.kind) {
      case ControlKind::kGroupBox:
        windowClass = "BUTTON";
        style |= BS_GROUPBOX;
        // Tab moves into the buttons it holds.
        exStyle |= WS_EX_CONTROLPARENT;
        break;
      case ControlKind::kLabel:
        // '&' in a status text is text, not a shortcut mark.
        style |= SS_LEFT | SS_NOPREFIX;
        break;
      case ControlKind::kButton:
        windowClass = "BUTTON";
        style |= BS_PUSHBUTTON | WS_TABSTOP;
        break;
      case ControlKind::kSelectableText:
        // Read-only, it draws on the dialog's face colour, never on white,
        // which the upload look makes transparent.
        windowClass = "EDIT";
        style |= ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL |
                 WS_HSCROLL | WS_TABSTOP;
        break;
      case ControlKind::kTextEntry:
      case ControlKind::kPasswordEntry:
        windowClass = "EDIT";
        style |= ES_AUTOHSCROLL | WS_TABSTOP;
        // The system draws the typed characters of a password as dots.
        if (control.kind == ControlKind::kPasswordEntry)
          style |= ES_PASSWORD;
        exStyle |= WS_EX_CLIENTEDGE;
        break;
    }
    // A parent that is not an earlier group box leaves the control in the
    // client area.
    HWND parent = control.parent ? Find(*control.parent) : nullptr;
    if (!parent)
      parent = window_;
    const int id = kFirstControlId + Count();
    const Text text =
        control.kind == ControlKind::kSelectableText ? win32::WithCrLf(control.text) : control.text;
    HWND hwnd = ::CreateWindowExA(exStyle, windowClass, text.c_str(), style, control.left,
                                  control.top, control.width, control.height, parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                  ::GetModuleHandleA(nullptr), nullptr);
    if (hwnd) {
      ::SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      // A group box's buttons tell their clicks to the group box, whose own
      // window procedure drops them: pass them on to the window.
      if (control.kind == ControlKind::kGroupBox)
        ::SetWindowSubclass(hwnd, &Win32Gui::GroupBoxProc, 0, reinterpret_cast<DWORD_PTR>(this));
    }
    controls_.push_back(hwnd);
    kinds_.push_back(control.kind);
  }

  int Count() const { return static_cast<int>(controls_.size()); }

  // The control of that id; null for an id the form does not have.
  HWND Find(ControlId control) const {
    if (control < 0 || control >= Count())
      return nullptr;
    return controls_[control];
  }

  // Runs `work` on the UI thread: at once when called there, otherwise when
  // the UI thread next dispatches messages. The caller does not wait.
  void OnUiThread(std::function<void()> work) {
    if (!window_ || ::GetCurrentThreadId() == uiThread_) {
      work();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      queued_.push_back(std::move(work));
    }
    // Each message runs all that waits, so a spare one finds nothing to do.
    ::PostMessageA(window_, kRunQueuedWork, 0, 0);
  }

  void ShowMessageBox(const MessageBoxRequest& request) {
    HWND owner = ::GetCurrentThreadId() == uiThread_ && ::IsWindow(window_) ? window_ : nullptr;
    // Converted here rather than by the system's ANSI entry, so the one
    // conversion of the program decides what the box shows.
    const std::u16string text = codepage::ToUtf16(request.text, codepage::TextCodePage());
    const std::u16string caption = codepage::ToUtf16(request.caption, codepage::TextCodePage());
    ::MessageBoxW(owner, reinterpret_cast<const wchar_t*>(text.c_str()),
                  reinterpret_cast<const wchar_t*>(caption.c_str()), request.flags);
  }

  void RunQueuedWork() {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      work.swap(queued_);
    }
    for (auto& step : work)
      step();
  }

  void OnCommand(WPARAM wParam) {
    // The dialog manager turns Enter into IDOK, as no button is the default.
    if (LOWORD(wParam) == IDOK) {
      OnEnter();
      return;
    }
    const int id = LOWORD(wParam) - kFirstControlId;
    if (HIWORD(wParam) == BN_CLICKED && Find(id) && events_.clicked)
      events_.clicked(id);
  }

  // Enter in an entry, as the button after it would be clicked.
  void OnEnter() {
    HWND focus = ::GetFocus();
    for (ControlId id = 0; id < Count(); ++id) {
      if (controls_[id] != focus)
        continue;
      const auto button = ButtonForEnter(form_, id);
      if (button && events_.clicked)
        events_.clicked(*button);
      return;
    }
  }

  void OnTouched() {
    if (events_.touched)
      events_.touched();
  }

  static bool IsPress(WPARAM parentNotify) {
    const WORD event = LOWORD(parentNotify);
    return event == WM_LBUTTONDOWN || event == WM_RBUTTONDOWN || event == WM_MBUTTONDOWN;
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
      ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Gui*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (message) {
      case WM_COMMAND:
        if (self)
          self->OnCommand(wParam);
        return 0;
      // A press on the window itself, on its frame, or on a control (which
      // tells its parent first).
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_NCLBUTTONDOWN:
      case WM_NCRBUTTONDOWN:
        if (self)
          self->OnTouched();
        return ::DefWindowProcA(hwnd, message, wParam, lParam);
      case WM_PARENTNOTIFY:
        if (self && IsPress(wParam))
          self->OnTouched();
        return 0;
      case kRunQueuedWork:
        if (self)
          self->RunQueuedWork();
        return 0;
      case kShowMessageBox:
        if (!self)
          return 0;
        // What the worker changed before it failed shows behind the box.
        self->RunQueuedWork();
        self->ShowMessageBox(*reinterpret_cast<const MessageBoxRequest*>(lParam));
        return 1;
      case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
      default:
        return ::DefWindowProcA(hwnd, message, wParam, lParam);
    }
  }

  static LRESULT CALLBACK GroupBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR self) {
    if (message == WM_COMMAND) {
      reinterpret_cast<Win32Gui*>(self)->OnCommand(wParam);
      return 0;
    }
    if (message == WM_PARENTNOTIFY && IsPress(wParam))
      reinterpret_cast<Win32Gui*>(self)->OnTouched();
    if (message == WM_NCDESTROY)
      ::RemoveWindowSubclass(hwnd, &Win32Gui::GroupBoxProc, 0);
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
  }

  Events events_;
  std::vector<Control> form_;
  DWORD uiThread_ = 0;
  HWND window_ = nullptr;
  HFONT messageFont_ = nullptr;
  std::vector<HWND> controls_;  // by ControlId
  std::vector<ControlKind> kinds_;
  std::mutex mutex_;
  std::vector<std::function<void()>> queued_;
};

}  // namespace

std::unique_ptr<Gui> OpenGui(bool terminalOnly) {
  if (terminalOnly) {
    // Its messages and the link belong on the console the user typed the
    // command in; without one (started from Explorer) they go nowhere, and
    // the exit code alone tells.
    win32::AttachParentConsole();
    win32::UseTerminalForm();
    return OpenTerminalGui();
  }
  return std::make_unique<Win32Gui>();
}

}  // namespace qp::gui
