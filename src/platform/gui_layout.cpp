#include "platform/gui_layout.h"

#include <algorithm>
#include <cmath>

namespace qp::gui {
namespace {

// Two lines of the form's own font (9 pt at 96 dots per inch).
constexpr int kTwoLines = 32;

int Edge(int pixels, double scale) {
  return static_cast<int>(std::lround(pixels * scale));
}

// Whether another control of the same parent starts where this one ends and
// shares some of its height: the two would draw their frames as one line.
bool TouchesNext(const Form& form, const Control& control) {
  for (const Control& other : form.controls) {
    if (&other == &control || other.parent != control.parent)
      continue;
    const bool sameRow =
        other.top < control.top + control.height && control.top < other.top + other.height;
    if (sameRow && other.left == control.left + control.width)
      return true;
  }
  return false;
}

int UsableWidth(const Form& form, const Control& control) {
  return control.width - (TouchesNext(form, control) ? kTouchGap : 0);
}

}  // namespace

bool WrapsText(const Control& control) {
  return control.kind == ControlKind::kLabel && control.height >= kTwoLines;
}

double FitScale(const Form& form, const std::vector<Need>& needs, double least) {
  double scale = std::max(least, 1.0);
  for (std::size_t i = 0; i < form.controls.size() && i < needs.size(); ++i) {
    const Control& control = form.controls[i];
    // One pixel more than needed: rounding each edge may take one away.
    const int width = UsableWidth(form, control);
    if (needs[i].width > 0 && width > 0)
      scale = std::max(scale, (needs[i].width + 1.0) / width);
    if (needs[i].height > 0 && control.height > 0)
      scale = std::max(scale, (needs[i].height + 1.0) / control.height);
  }
  return scale;
}

Form ScaledForm(const Form& form, double scale) {
  Form scaled = form;
  scaled.left = Edge(form.left, scale);
  scaled.top = Edge(form.top, scale);
  scaled.width = Edge(form.width, scale);
  scaled.height = Edge(form.height, scale);
  for (std::size_t i = 0; i < form.controls.size(); ++i) {
    const Control& c = form.controls[i];
    Control& s = scaled.controls[i];
    s.left = Edge(c.left, scale);
    s.top = Edge(c.top, scale);
    s.width = Edge(c.left + UsableWidth(form, c), scale) - s.left;
    s.height = Edge(c.top + c.height, scale) - s.top;
  }
  return scaled;
}

// Beside the layout, as both windows share it and it reads the form alone.
std::optional<ControlId> ButtonForEnter(const std::vector<Control>& controls, ControlId entry) {
  if (entry < 0 || static_cast<std::size_t>(entry) >= controls.size())
    return std::nullopt;
  const Control& from = controls[entry];
  if (from.kind != ControlKind::kTextEntry && from.kind != ControlKind::kPasswordEntry)
    return std::nullopt;
  for (std::size_t i = entry + 1; i < controls.size(); ++i) {
    if (controls[i].kind == ControlKind::kButton && controls[i].parent == from.parent)
      return static_cast<ControlId>(i);
  }
  return std::nullopt;
}

}  // namespace qp::gui
