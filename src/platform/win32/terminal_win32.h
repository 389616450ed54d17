#pragma once
// The standard streams of a GUI program, and its terminal form. Windows
// gives a GUI program no console of its own: it has the handles it was
// started with when they were redirected (a script's pipe or file), and
// otherwise may borrow the console of the program that started it (cmd.exe,
// PowerShell).

#include <string_view>

#include "platform/text.h"

namespace qp::win32 {

// Attaches the process to its parent's console, once; later calls report
// the first one's result. false when the parent has none (Explorer).
bool AttachParentConsole();

// Writes `text` to the standard output or error: to the handle the process
// was given when there is one, otherwise to the parent's console. Line
// breaks become CR LF, as Windows' text streams write them; a console gets
// the text as UTF-16, so it shows whatever its own code page. false when
// not all of it could be written, or there is nowhere to write.
// `codePage` is the one `text` is in: a file or a pipe gets it in the Text
// code page, as scripts read it, while a console shows every character.
enum class Stream { kOutput, kError };
bool WriteStandardStream(Stream stream, const Text& text);
bool WriteStandardStream(Stream stream, std::string_view text, unsigned codePage);

// Whether the stream leads to a console, where a person reads it.
bool StreamIsConsole(Stream stream);

// Bare LF becomes CR LF, as Windows' streams, edit controls and clipboard
// take line breaks; a CR LF already there stays as it is.
Text WithCrLf(const Text& text);

// The terminal form was asked for (--terminal): from now on the process acts
// as a console program.
// Set at start-up, before any other thread exists.
void UseTerminalForm();
bool InTerminalForm();

}  // namespace qp::win32
