// Choosing the form: the GTK window on a desktop, the terminal form without
// one or when it was asked for.

#include "platform/posix/gui_posix.h"

#include "platform/codepage.h"
#include "platform/gui_terminal.h"
#include "platform/posix/session_posix.h"
#include "texts/system_texts.h"

namespace qp::gui {

std::unique_ptr<Gui> OpenGui(bool terminalOnly) {
  if (terminalOnly)
    session::LeaveDesktopAlone();
  if (session::HasDesktop()) {
    if (auto gtk = posix::OpenGtkGui())
      return gtk;
    WriteErrorLine(codepage::SystemText(texts::kNoDisplay));
  }
  return OpenTerminalGui();
}

}  // namespace qp::gui
