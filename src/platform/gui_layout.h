#pragma once
// Sizing the window from the font it is drawn in. The form counts pixels for
// a small font at 96 dots per inch; a larger font, a text scale or a denser
// screen would cut the texts or let the controls run into one another. The
// window keeps the form's arrangement and grows all of it by one factor,
// the least that lets every control's text fit, so nothing moves relative to
// anything else. Shared by the GTK and Win32 windows, which measure the
// texts in their own fonts.

#include <vector>

#include "platform/gui.h"

namespace qp::gui {

// What a control's text needs in the window's font, in pixels: width and
// height with the control's own frame and padding. 0 where the control
// needs nothing of its own (a group box, a text that wraps or scrolls).
struct Need {
  int width = 0, height = 0;
};

// The room the form leaves between two controls that touch (a button right
// beside the next one): taken from the left one, so their frames never meet.
constexpr int kTouchGap = 4;

// Whether a label's text wraps onto further lines: one the form makes tall
// enough for two lines. A one-line label needs its whole text's width.
bool WrapsText(const Control& control);

// The factor the form must grow by for every control to fit its need, and
// never less than `least` (the screen's dots per inch over 96 where the
// window counts real pixels, 1 where the toolkit scales them itself).
// `needs` goes by control id; a missing entry needs nothing.
double FitScale(const Form& form, const std::vector<Need>& needs, double least);

// The form with every edge multiplied by `scale` and rounded, so edges that
// meet in the form still meet and none cross; a control that touches the
// next one in its row gives up kTouchGap (scaled) of its width.
Form ScaledForm(const Form& form, double scale);

}  // namespace qp::gui
