// The GTK window's contract, run on a display of its own (xvfb-run).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/message_pump.h"
#include "platform/posix/gui_posix.h"

namespace qp::gui::posix {
namespace {

// Controls are addressed by their index in the vector, which is how the tests below reach them: 0
// is the group box, which starts hidden, 1 is the button whose parent is 0, and 2 is the label.
// SetVisible(0, true) and SetText(2, ...) in the first test therefore show the box and change the
// label.
Form TestForm() {
  Form form{"我", 50, 50, 461, 95, {}};
  form.controls.push_back({ControlKind::kGroupBox, "分组框1", {}, 2, 10, 448, 64, "", false});
  form.controls.push_back({ControlKind::kButton, "按钮", 0, 256, 22, 64, 24, "关联右键", true});
  form.controls.push_back(
      {ControlKind::kLabel, "标签2", {}, 10, 10, 448, 73, "正在创建链接...", true});
  return form;
}

// The program's own form: a hint and two touching buttons in a group box, and
// the status line that takes the box's place.
Form ProgramForm() {
  // Index 0, the group box, starts shown, and index 4, the status label, starts hidden. The fit
  // test flips exactly these two indices to choose between the group look and the status look.
  Form form{"我", 50, 50, 461, 95, {}};
  form.controls = {
      {ControlKind::kGroupBox, "分组框1", {}, 2, 10, 448, 64, "", true},
      {ControlKind::kLabel, "标签1", 0, 14, 22, 232, 25, "选择文件-鼠标右键-发送到-Quillpost",
       true},
      {ControlKind::kButton, "按钮_关联右键", 0, 256, 22, 64, 24, "关联右键", true},
      {ControlKind::kButton, "按钮_取消关联", 0, 320, 22, 64, 24, "取消关联", true},
      {ControlKind::kLabel,
       "标签2",
       {},
       10,
       10,
       448,
       73,
       "创建链接成功!并且已经复制到剪贴板，请按 Ctrl + V 粘贴！",
       false},
  };
  return form;
}

// The program's form with the sign-in asked for while no account is set:
// labels, two entries, a button and a note line in a group box of their own,
// in the Send To group box's place.
Form SignInForm() {
  Form form = ProgramForm();
  // The new group box's id is its index once appended, which is ProgramForm's control count, 5.
  // Each added control names that id as its parent.
  const ControlId group = static_cast<ControlId>(form.controls.size());
  const std::vector<Control> added = {
      {ControlKind::kGroupBox, "分组框_登录", {}, 2, 10, 448, 80, "", true},
      {ControlKind::kLabel, "标签_用户名", group, 10, 17, 44, 18, "用户名", true},
      {ControlKind::kTextEntry, "编辑框_用户名", group, 58, 14, 118, 22, "", true},
      {ControlKind::kLabel, "标签_密码", group, 184, 17, 30, 18, "密码", true},
      {ControlKind::kPasswordEntry, "编辑框_密码", group, 218, 14, 120, 22, "", true},
      {ControlKind::kButton, "按钮_登录", group, 348, 13, 64, 24, "登录", true},
      {ControlKind::kLabel, "标签_登录提示", group, 12, 42, 424, 32, "用户名或密码错误", true},
  };
  // Hides the Send To group box so the sign-in box takes its place instead of drawing over it.
  form.controls[0].visible = false;
  form.controls.insert(form.controls.end(), added.begin(), added.end());
  return form;
}

// Walks depth first and keeps labels whose own visible flag is set. Containers are descended
// whatever their visibility, so a hidden parent does not hide a label that is itself marked
// visible.
void CollectLabels(GtkWidget* widget, std::vector<std::string>* texts) {
  if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget))
    texts->push_back(gtk_label_get_text(GTK_LABEL(widget)));
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l; l = l->next)
      CollectLabels(GTK_WIDGET(l->data), texts);
    g_list_free(children);
  }
}

// When several visible toplevels share the title, the last one in GTK's list wins. Only the list
// is freed; the windows in it stay owned by GTK.
GtkWindow* FindToplevel(const char* title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t && std::string(t) == title && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_WINDOW(l->data);
  }
  g_list_free(all);
  return found;
}

// A null window gives an empty list, so a missing window or dialog fails the text checks instead
// of crashing.
std::vector<std::string> LabelsOf(GtkWindow* window) {
  std::vector<std::string> texts;
  if (window)
    CollectLabels(GTK_WIDGET(window), &texts);
  return texts;
}

// Every test here needs a real display. When OpenGtkGui returns nullptr, the test is skipped
// rather than failed.
class GtkGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_ = OpenGtkGui();
    if (!gui_)
      GTEST_SKIP() << "no display";
  }
  std::unique_ptr<Gui> gui_;
};

TEST_F(GtkGuiTest, WorkerChangesReachTheWindowAndItsMessagesBlockUntilDismissed) {
  // The created callback must run before the window is shown. It records whether a visible window
  // with the title already exists at that moment.
  bool shownDuringCreation = true;
  gui_->CreateMainWindow(
      TestForm(), {[&] { shownDuringCreation = FindToplevel("我") != nullptr; }, nullptr, nullptr});
  EXPECT_FALSE(shownDuringCreation);
  GtkWindow* window = FindToplevel("我");
  ASSERT_TRUE(window);

  // The box runs its own loop inside the UI thread's dispatch, so the test
  // looks at it, and dismisses it, from a timer that this loop dispatches.
  struct Seen {
    GtkWindow* window;
    std::atomic<bool> messageReturned{false};
    bool dialogSeen = false, returnedBeforeDismissal = true;
    std::vector<std::string> dialogTexts, windowTexts;
  } seen;
  seen.window = window;
  // Polls every 20 ms until a dialog titled 错误 appears. It then records the state and answers the
  // dialog, which is what lets ShowMessage return.
  g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* seen = static_cast<Seen*>(data);
        GtkWindow* dialog = FindToplevel("错误");
        if (!dialog)
          return G_SOURCE_CONTINUE;
        seen->dialogSeen = true;
        // The dialog is still up here, so a true value would mean ShowMessage had returned without
        // waiting for it.
        seen->returnedBeforeDismissal = seen->messageReturned;
        seen->dialogTexts = LabelsOf(dialog);
        seen->windowTexts = LabelsOf(seen->window);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        return G_SOURCE_REMOVE;
      },
      &seen);
  // The worker calls the Gui from outside the UI thread. Its changes must reach the window through
  // this thread's dispatching, and ShowMessage must block it until the dialog is dismissed.
  std::thread worker([&] {
    gui_->SetText(2, "上传文件...");
    gui_->SetVisible(0, true);
    gui_->ShowMessage("上传文件失败 -1", kMbIconError | kMbTaskModal, "错误");
    seen.messageReturned = true;
  });
  // At most 500 waits of 10 ms each, about 5 s. These waits also dispatch the worker's changes and
  // the timer above.
  for (int i = 0; i < 500 && !seen.messageReturned; ++i)
    gui_->WaitDispatchingMessages(10);
  worker.join();
  EXPECT_TRUE(seen.dialogSeen);
  EXPECT_FALSE(seen.returnedBeforeDismissal);
  EXPECT_TRUE(seen.messageReturned);
  auto has = [](const std::vector<std::string>& texts, const char* text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  EXPECT_TRUE(has(seen.dialogTexts, "上传文件失败 -1"));
  EXPECT_TRUE(has(seen.windowTexts, "上传文件..."));
  gtk_widget_destroy(GTK_WIDGET(window));
}

TEST_F(GtkGuiTest, ClicksReachTheHandlerAndRaisingKeepsThePlace) {
  int clicked = -1;
  gui_->CreateMainWindow(TestForm(), {nullptr, [&](ControlId id) { clicked = id; }, nullptr});
  GtkWindow* window = FindToplevel("我");
  ASSERT_TRUE(window);
  GtkWidget* client = gtk_bin_get_child(GTK_BIN(window));
  GList* before = gtk_container_get_children(GTK_CONTAINER(client));
  // The group box is control 0, added first, so it is the client's first child.
  GtkWidget* groupBox = GTK_WIDGET(before->data);
  g_list_free(before);

  // Raising moves the widget to the end of the client's child list, so it is drawn last. The x and
  // y checks below show that its place is unchanged.
  gui_->BringToTop(0);
  GList* after = gtk_container_get_children(GTK_CONTAINER(client));
  EXPECT_EQ(g_list_last(after)->data, groupBox);
  g_list_free(after);
  int x = -1, y = -1;
  gtk_container_child_get(GTK_CONTAINER(client), groupBox, "x", &x, "y", &y, nullptr);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 10);

  // The group box's only button is control 1, so a click must report id 1.
  GList* inGroup = gtk_container_get_children(GTK_CONTAINER(groupBox));
  for (GList* l = inGroup; l; l = l->next) {
    if (GTK_IS_BUTTON(l->data))
      gtk_button_clicked(GTK_BUTTON(l->data));
  }
  g_list_free(inGroup);
  EXPECT_EQ(clicked, 1);
  gtk_widget_destroy(GTK_WIDGET(window));
}

// The window at the desktop's text scales: every control gets at least the
// size its text asks for, the controls shown together neither overlap nor
// touch, and all of them lie inside the window. With QP_SCREENSHOTS naming
// a folder, each scale's window is saved there as a PNG to look at.
TEST_F(GtkGuiTest, TheWindowFitsItsTextAtEveryTextScale) {
  GtkSettings* settings = gtk_settings_get_default();
  int defaultDpi = 0;
  g_object_get(settings, "gtk-xft-dpi", &defaultDpi, nullptr);
  const char* shots = std::getenv("QP_SCREENSHOTS");
  enum Look { kGroup, kStatus, kSignIn };
  static const struct {
    const char* what;
    int dpi;  // Xft.dpi
    Look look;
  } cases[] = {
      {"1x", 96, kGroup},           {"1.25x", 120, kGroup},          {"1.5x", 144, kGroup},
      {"2x", 192, kGroup},          {"status 1.25x", 120, kStatus},  {"status 2x", 192, kStatus},
      {"sign-in 1x", 96, kSignIn},  {"sign-in 1.25x", 120, kSignIn}, {"sign-in 1.5x", 144, kSignIn},
      {"sign-in 2x", 192, kSignIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // gtk-xft-dpi is in 1024ths of a dot per inch, so 96 dpi is set as 98304.
    g_object_set(settings, "gtk-xft-dpi", c.dpi * 1024, nullptr);
    Form form = c.look == kSignIn ? SignInForm() : ProgramForm();
    // kGroup shows the group box and hides the status line, and kStatus does the reverse. kSignIn
    // hides both, leaving the sign-in box.
    form.controls[0].visible = c.look == kGroup;
    form.controls[4].visible = c.look == kStatus;
    gui_->CreateMainWindow(form, {});
    GtkWindow* window = FindToplevel("我");
    ASSERT_TRUE(window);
    // Waits up to 50 × 20 ms for the window to be mapped, then 100 ms more so that sizes are
    // allocated before they are read.
    for (int i = 0; i < 50 && !gtk_widget_get_mapped(GTK_WIDGET(window)); ++i)
      gui_->WaitDispatchingMessages(20);
    gui_->WaitDispatchingMessages(100);

    struct Seen {
      std::string text;
      GtkAllocation box;  // in the window's coordinates
    };
    std::vector<Seen> seen;
    GtkWidget* client = gtk_bin_get_child(GTK_BIN(window));
    GtkAllocation clientBox;
    gtk_widget_get_allocation(client, &clientBox);
    // Entries, buttons and labels are treated as leaves. A button's inner label is therefore not
    // visited and counted a second time. Anything not visible, along with everything under it, is
    // skipped.
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
      if (!gtk_widget_get_visible(widget))
        return;
      if (GTK_IS_ENTRY(widget)) {
        // An entry scrolls its text sideways: its line must fit.
        GtkAllocation box;
        gtk_widget_get_allocation(widget, &box);
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_height(widget, &minimum, &natural);
        EXPECT_GE(box.height, natural) << "entry";
        EXPECT_LE(box.x + box.width, clientBox.x + clientBox.width) << "entry";
        EXPECT_LE(box.y + box.height, clientBox.y + clientBox.height) << "entry";
        seen.push_back({"entry", box});
        return;
      }
      if (GTK_IS_BUTTON(widget) || GTK_IS_LABEL(widget)) {
        GtkAllocation box;
        gtk_widget_get_allocation(widget, &box);
        int minimum = 0, natural = 0;
        const char* text = GTK_IS_BUTTON(widget) ? gtk_button_get_label(GTK_BUTTON(widget))
                                                 : gtk_label_get_text(GTK_LABEL(widget));
        if (GTK_IS_BUTTON(widget) || !gtk_label_get_line_wrap(GTK_LABEL(widget))) {
          // Its whole text on one line fits.
          gtk_widget_get_preferred_width(widget, &minimum, &natural);
          EXPECT_GE(box.width, natural) << text;
          gtk_widget_get_preferred_height(widget, &minimum, &natural);
          EXPECT_GE(box.height, natural) << text;
        } else {
          // Wrapped, every line of it fits.
          gtk_widget_get_preferred_height_for_width(widget, box.width, &minimum, &natural);
          EXPECT_GE(box.height, minimum) << text;
        }
        EXPECT_GE(box.x, clientBox.x) << text;
        EXPECT_LE(box.x + box.width, clientBox.x + clientBox.width) << text;
        EXPECT_LE(box.y + box.height, clientBox.y + clientBox.height) << text;
        seen.push_back({text, box});
        return;
      }
      if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* l = children; l; l = l->next)
          walk(GTK_WIDGET(l->data));
        g_list_free(children);
      }
    };
    walk(client);
    // The sign-in: two labels, two entries, the button and the note.
    static const std::size_t kShown[] = {3u, 1u, 6u};
    // The expected count is indexed by Look. kGroup expects the hint label and the two buttons,
    // giving 3, and kStatus expects only the status line, giving 1.
    EXPECT_EQ(seen.size(), kShown[c.look]);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      for (std::size_t j = i + 1; j < seen.size(); ++j) {
        const GtkAllocation& a = seen[i].box;
        const GtkAllocation& b = seen[j].box;
        // The comparisons are strict, so boxes that share an edge also fail. For example, one
        // ending at x = 320 and the next starting at x = 320 count as touching. The form places
        // its two buttons at 256 + 64 = 320, so laying them out as given would fail this check.
        const bool apart = a.x + a.width < b.x || b.x + b.width < a.x || a.y + a.height < b.y ||
                           b.y + b.height < a.y;
        EXPECT_TRUE(apart) << seen[i].text << " and " << seen[j].text;
      }
    }
    // The capture covers the window's whole drawable area. It is saved as gtk-<case>.png in the
    // named folder.
    if (shots) {
      GdkWindow* drawn = gtk_widget_get_window(GTK_WIDGET(window));
      if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(drawn, 0, 0, gdk_window_get_width(drawn),
                                                       gdk_window_get_height(drawn))) {
        const std::string path = std::string(shots) + "/gtk-" + c.what + ".png";
        gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
        g_object_unref(shot);
      }
    }
    gtk_widget_destroy(GTK_WIDGET(window));
  }
  // Restores the DPI read at the start so later tests see the desktop's scale.
  g_object_set(settings, "gtk-xft-dpi", defaultDpi, nullptr);
}

TEST_F(GtkGuiTest, LayeringTakesEffectOnlyOnALayeredWindow) {
  gui_->CreateMainWindow(TestForm(), {});
  GtkWidget* window = GTK_WIDGET(FindToplevel("我"));
  ASSERT_TRUE(window);
  // Opacity follows alpha / 255 only when kWsExLayered is set and kLwaAlpha is in the flags, so 51
  // gives 0.2. A color key alone leaves the opacity at 1.0.
  static const struct {
    std::uint32_t style;
    std::uint32_t colorKey;
    std::uint8_t alpha;
    std::uint32_t flags;
    double opacity;
  } cases[] = {
      {0, 0, 0, kLwaAlpha, 1.0},  // not layered: ignored
      {kWsExLayered, 0, 0, kLwaAlpha, 0.0},
      {kWsExLayered, 0, 51, kLwaAlpha, 0.2},
      {kWsExLayered, 0xFFFFFF, 0, kLwaColorKey, 1.0},  // the upload look: white only
      {kWsExLayered, 0xFFFFFF, 51, kLwaColorKey | kLwaAlpha, 0.2},
  };
  for (const auto& c : cases) {
    // Reset before each case, so an opacity left by the previous case cannot make an ignored call
    // look as if it took effect.
    gtk_widget_set_opacity(window, 1.0);
    gui_->SetExtendedStyle(c.style);
    EXPECT_EQ(gui_->ExtendedStyle(), c.style);
    gui_->SetLayeredAttributes(c.colorKey, c.alpha, c.flags);
    EXPECT_NEAR(gtk_widget_get_opacity(window), c.opacity, 0.01) << c.flags << " " << int(c.alpha);
  }
  gtk_widget_destroy(window);
}

TEST_F(GtkGuiTest, WaitingDispatchesWithoutCuttingTheWaitShort) {
  std::atomic<int> dispatched{0};
  g_timeout_add(
      10,
      [](gpointer n) -> gboolean {
        ++*static_cast<std::atomic<int>*>(n);
        return G_SOURCE_REMOVE;
      },
      &dispatched);
  const auto start = std::chrono::steady_clock::now();
  // The 10 ms timer fires during the wait and is dispatched, yet the call still lasts the full 200
  // ms rather than returning at the first dispatched event.
  EXPECT_TRUE(gui_->WaitDispatchingMessages(200));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(dispatched, 1);

  // Pumping dispatches only on the UI thread.
  g_idle_add(
      [](gpointer n) -> gboolean {
        ++*static_cast<std::atomic<int>*>(n);
        return G_SOURCE_REMOVE;
      },
      &dispatched);
  // Called off the UI thread, PumpPendingMessages returns without dispatching, so the idle source
  // stays queued until the call on this thread runs it.
  std::thread([] { PumpPendingMessages(); }).join();
  EXPECT_EQ(dispatched, 1);
  PumpPendingMessages();
  EXPECT_EQ(dispatched, 2);
}

}  // namespace
}  // namespace qp::gui::posix
