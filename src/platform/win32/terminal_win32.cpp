#include "platform/win32/terminal_win32.h"

#include <windows.h>

#include <string>

#include "platform/codepage.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/write_all.h"

namespace qp::win32 {
namespace {

bool terminal_form = false;

// A handle that leads somewhere. A GUI program started from a console may
// hold the console's handle values without being attached to it (Windows 7
// copies them); GetFileType tells those from real ones.
bool Usable(HANDLE handle) {
  return handle && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The console's screen buffer, opened once for the process's life: after
// attaching, Windows 7 leaves the standard handles as they were.
HANDLE ConsoleOutput() {
  static const UniqueHandle output(::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
  return output ? output.get() : nullptr;
}

HANDLE StreamHandle(Stream stream) {
  const DWORD which = stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  // A handle given at the start wins: a script that redirected the stream
  // reads it there, not on the console.
  if (HANDLE given = ::GetStdHandle(which); Usable(given))
    return given;
  if (!AttachParentConsole())
    return nullptr;
  if (HANDLE attached = ::GetStdHandle(which); Usable(attached))
    return attached;
  return ConsoleOutput();
}

bool WriteToConsole(HANDLE console, const std::string& text, unsigned codePage) {
  const std::u16string units = codepage::ToUtf16(text, codePage);
  const wchar_t* data = reinterpret_cast<const wchar_t*>(units.data());
  std::size_t left = units.size();
  while (left > 0) {
    // The console takes a limited amount per call.
    const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteConsoleW(console, data, chunk, &written, nullptr) || written == 0)
      return false;
    data += written;
    left -= written;
  }
  return true;
}

}  // namespace

bool AttachParentConsole() {
  // ERROR_ACCESS_DENIED: the process has a console already (a console
  // program, such as the tests).
  static const bool attached =
      ::AttachConsole(ATTACH_PARENT_PROCESS) || ::GetLastError() == ERROR_ACCESS_DENIED;
  return attached;
}

bool WriteStandardStream(Stream stream, const Text& text) {
  return WriteStandardStream(stream, text, codepage::TextCodePage());
}

bool WriteStandardStream(Stream stream, std::string_view text, unsigned codePage) {
  HANDLE handle = StreamHandle(stream);
  if (!handle)
    return false;
  const std::string lines = WithCrLf(std::string(text));
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode))
    return WriteToConsole(handle, lines, codePage);
  const std::string bytes = codePage == codepage::TextCodePage()
                                ? lines
                                : codepage::Convert(lines, codePage, codepage::TextCodePage());
  return WriteAll(handle, bytes.data(), bytes.size());
}

bool StreamIsConsole(Stream stream) {
  HANDLE handle = StreamHandle(stream);
  DWORD mode = 0;
  return handle && ::GetConsoleMode(handle, &mode);
}

void UseTerminalForm() {
  terminal_form = true;
}

bool InTerminalForm() {
  return terminal_form;
}

Text WithCrLf(const Text& text) {
  Text out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace qp::win32
