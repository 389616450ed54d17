// The window sized from its font: the real form, measured in fonts from the
// form's own (9 pt at 96 dots per inch) to 2x, where a fixed layout cut the
// hint and the status line and let the buttons run into each other; the
// sign-in's fields, labels and button among them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "platform/codepage.h"
#include "platform/gui_layout.h"
#include "texts/system_texts.h"

namespace qp::app {
namespace {

using gui::Control;
using gui::ControlKind;
using gui::Need;

// A font as a toolkit measures it: wide characters one em, the rest about
// half; a button adds half an em each side and is 1.6 em high.
struct Font {
  double em;
  int Width(const Text& text) const {
    double width = 0;
    for (char16_t unit : codepage::ToUtf16(text, codepage::TextCodePage()))
      width += unit >= 0x2E80 ? em : em * 0.55;
    return static_cast<int>(std::ceil(width));
  }
  int Line() const { return static_cast<int>(std::ceil(em * 1.3)); }
  Need NeedOf(const Control& c) const {
    switch (c.kind) {
      case ControlKind::kButton:
        return {Width(c.text) + static_cast<int>(em), static_cast<int>(std::ceil(em * 1.6))};
      case ControlKind::kTextEntry:
      case ControlKind::kPasswordEntry:
        return {0, static_cast<int>(std::ceil(em * 1.6))};
      case ControlKind::kLabel:
        if (gui::WrapsText(c))
          return {0, Line()};
        return {Width(c.text) + 2, Line()};
      default:
        return {};
    }
  }
};

struct Box {
  int left, top, right, bottom;
};
Box Screen(const gui::Form& form, const Control& c) {
  Box box{c.left, c.top, c.left + c.width, c.top + c.height};
  if (c.parent) {
    const Control& p = form.controls[*c.parent];
    box = {box.left + p.left, box.top + p.top, box.right + p.left, box.bottom + p.top};
  }
  return box;
}

TEST(WindowLayoutTest, EveryTextFitsAndNothingOverlapsAtEveryFontSize) {
  const gui::Form form = MainForm();
  // What the status line shows at its longest: it wraps within its place.
  const Text statusTexts[] = {codepage::SystemText(texts::kStatusLinkCopied),
                              codepage::SystemText(texts::kStatusLinkNotCopied)};
  const Text noteTexts[] = {codepage::SystemText(texts::kCauseWrongCredentials),
                            codepage::SystemText(texts::kNoLineBreaks),
                            codepage::SystemText(texts::kCauseSecureConnectionFailed),
                            codepage::SystemText(texts::kCauseProxyUnreachable) +
                                "proxy.example.com:3128" +
                                codepage::SystemText(texts::kProxySetIn)};
  static const struct {
    const char* what;
    double em;     // pixels
    double least;  // the screen's own scale, where the window counts pixels
  } cases[] = {
      {"9 pt, 1x", 12, 1},       {"11 pt, 1x", 14.67, 1}, {"9 pt, 1.25x", 15, 1.25},
      {"11 pt, 1.25x", 18.3, 1}, {"9 pt, 1.5x", 18, 1.5}, {"11 pt, 1.5x", 22, 1},
      {"9 pt, 2x", 24, 2},       {"11 pt, 2x", 29.3, 1},  {"tiny", 8, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Font font{c.em};
    std::vector<Need> needs;
    for (const Control& control : form.controls)
      needs.push_back(font.NeedOf(control));
    const double scale = gui::FitScale(form, needs, c.least);
    EXPECT_GE(scale, c.least);
    const gui::Form fitted = gui::ScaledForm(form, scale);

    for (std::size_t i = 0; i < fitted.controls.size(); ++i) {
      const Control& control = fitted.controls[i];
      SCOPED_TRACE(control.name);
      EXPECT_GE(control.width, needs[i].width);
      EXPECT_GE(control.height, needs[i].height);
      // Inside its group box, and everything inside the window.
      const Box box = Screen(fitted, control);
      EXPECT_GE(box.left, 0);
      EXPECT_GE(box.top, 0);
      EXPECT_LE(box.right, fitted.width);
      EXPECT_LE(box.bottom, fitted.height);
      if (control.parent) {
        const Control& parent = fitted.controls[*control.parent];
        EXPECT_LE(control.left + control.width, parent.width);
        EXPECT_LE(control.top + control.height, parent.height);
      }
      // The controls of a group box are shown together: no two overlap or
      // touch. (The group boxes, the status line and the link box take each
      // other's place.)
      for (std::size_t j = i + 1; j < fitted.controls.size(); ++j) {
        const Control& other = fitted.controls[j];
        if (!control.parent || other.parent != control.parent)
          continue;
        const Box a = box, b = Screen(fitted, other);
        const bool apart =
            a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top;
        EXPECT_TRUE(apart) << control.name << " and " << other.name;
      }
    }
    // The top-level controls each look shows together keep apart too: the
    // history's band below 分组框1 (the sign-in's taller group is never
    // shown with it).
    static const std::vector<gui::ControlId> looks[] = {
        {form::kAssociationGroup, form::kHistoryBox},
        {form::kSignInGroup},
        {form::kStatusLabel},
        {form::kLinkBox},
    };
    for (const auto& shown : looks) {
      for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
          const Box a = Screen(fitted, fitted.controls[shown[i]]);
          const Box b = Screen(fitted, fitted.controls[shown[j]]);
          const bool apart =
              a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top;
          EXPECT_TRUE(apart) << fitted.controls[shown[i]].name << " and "
                             << fitted.controls[shown[j]].name;
        }
      }
    }
    // The status line and the sign-in's note wrap their longest texts
    // within their height.
    const Control& status = fitted.controls[form::kStatusLabel];
    for (const Text& text : statusTexts) {
      const int lines = (font.Width(text) + status.width - 1) / status.width;
      EXPECT_LE(lines * font.Line(), status.height) << text;
    }
    const Control& note = fitted.controls[form::kSignInNote];
    for (const Text& text : noteTexts) {
      const int lines = (font.Width(text) + note.width - 1) / note.width;
      EXPECT_LE(lines * font.Line(), note.height) << text;
    }
  }
}

// A font no larger than the form's leaves the form as it is, but for the
// gap that keeps the two buttons apart.
TEST(WindowLayoutTest, TheFormsOwnFontKeepsTheFormsPlaces) {
  const gui::Form form = MainForm();
  const gui::Form fitted = gui::ScaledForm(form, gui::FitScale(form, {}, 1));
  EXPECT_EQ(fitted.width, form.width);
  EXPECT_EQ(fitted.height, form.height);
  for (std::size_t i = 0; i < form.controls.size(); ++i) {
    const Control& a = form.controls[i];
    const Control& b = fitted.controls[i];
    EXPECT_EQ(std::make_tuple(a.left, a.top, a.height), std::make_tuple(b.left, b.top, b.height))
        << a.name;
    EXPECT_EQ(b.width, i == form::kInstallButton ? a.width - gui::kTouchGap : a.width) << a.name;
  }
}

// Enter in a field of the sign-in signs in, as 登录 would; elsewhere it
// clicks nothing.
TEST(WindowKeysTest, EnterInAnEntryClicksTheButtonAfterIt) {
  const gui::Form form = MainForm();
  static const struct {
    gui::ControlId from;
    std::optional<gui::ControlId> clicks;
  } cases[] = {
      {form::kUsernameEntry, form::kSignInButton},
      {form::kPasswordEntry, form::kSignInButton},
      {form::kUsernameLabel, std::nullopt},
      {form::kInstallButton, std::nullopt},
      {-1, std::nullopt},
      {static_cast<gui::ControlId>(form.controls.size()), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gui::ButtonForEnter(form.controls, c.from), c.clicks) << c.from;
}

}  // namespace
}  // namespace qp::app
