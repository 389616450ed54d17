#pragma once
// The clipboard, holding a text after the program has exited, as the Windows
// clipboard does.

#include "platform/text.h"

namespace qp::clipboard {

// Replaces the clipboard's content with `text`. On Windows: CF_UNICODETEXT
// and CF_TEXT. On the
// POSIX stand-in the text is handed to a clipboard tool that keeps serving it
// after the program ends (wl-copy under Wayland, xclip under X11). false when
// the clipboard could not take it (no desktop, no tool, the clipboard held by
// another program): the caller must then hand the text over some other way.
bool SetText(const Text& text);

}  // namespace qp::clipboard
