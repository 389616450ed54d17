#pragma once
// The terminal form of the GUI, the same on every platform: no window; the
// status line and every message are lines on standard error, for a user at
// a terminal or a script that reads them. Both platforms' OpenGui give it
// when no window is wanted or none can be had.

#include <memory>

#include "platform/gui.h"

namespace qp::gui {

std::unique_ptr<Gui> OpenTerminalGui();

// Writes `text` to standard error as one line: line breaks inside it become
// blanks, so every message stays one line for whoever reads the stream.
void WriteErrorLine(const Text& text);

}  // namespace qp::gui
