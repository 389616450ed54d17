#pragma once
// The GTK window of the POSIX stand-in; the terminal form is the platforms'
// shared one (gui_terminal.h).

#include <memory>

#include "platform/gui.h"

namespace qp::gui::posix {

// The GTK window; nullptr when GTK can't open the display.
std::unique_ptr<Gui> OpenGtkGui();

}  // namespace qp::gui::posix
