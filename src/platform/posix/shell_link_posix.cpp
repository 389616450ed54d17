// The Send To entries on a freedesktop desktop: a script for GNOME Files and
// one for Caja, a Nemo action, a Dolphin service menu, and a desktop entry
// that "Open With" offers in every file manager. Paths may hold any byte but
// NUL, so every path is quoted for the language of the file it goes into,
// and every file name is passed after "--", where the program takes no
// options.

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/posix/child_process.h"
#include "platform/shell_link.h"

namespace qp::shelllink {
namespace {

enum class Kind { kScript, kNemoAction, kServiceMenu, kDesktopEntry };

bool EndsWith(const Text& s, const Text& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Kind KindOf(const Text& linkPath) {
  if (EndsWith(linkPath, ".nemo_action"))
    return Kind::kNemoAction;
  if (EndsWith(linkPath, ".desktop"))
    return linkPath.find("/servicemenus/") != Text::npos ? Kind::kServiceMenu : Kind::kDesktopEntry;
  return Kind::kScript;
}

Text FolderOf(const Text& path) {
  const std::size_t slash = path.rfind('/');
  return slash == Text::npos ? Text(".") : path.substr(0, slash);
}

// A POSIX shell word: single quotes hold every byte but the quote itself.
Text ShellQuoted(const Text& s) {
  Text out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// A key file's string value (desktop entries, Nemo actions): backslash, line
// breaks and tabs escaped.
Text KeyFileString(const Text& s) {
  Text out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  // A leading blank would be trimmed by readers.
  if (!out.empty() && out[0] == ' ')
    out.replace(0, 1, "\\s");
  return out;
}

// One argument of a desktop entry's Exec key: double-quoted with its reserved
// characters escaped, and '%' doubled so it is not taken for a field code.
Text ExecArgument(const Text& s) {
  Text out = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      out += '\\';
    if (c == '%')
      out += '%';
    out += c;
  }
  return out + "\"";
}

// A desktop entry's Exec line that starts `target` with the files after
// "--". GIO looks for the program before it turns "%%" into '%', so a
// program whose path holds '%' would never be found; sh, given that path as
// an argument, where the turn does reach it, starts it instead.
Text ExecLine(const Text& target) {
  if (target.find('%') == Text::npos)
    return ExecArgument(target) + " -- %F";
  return "sh -c " + ExecArgument("exec \"$0\" -- \"$@\"") + " " + ExecArgument(target) + " %F";
}

// The program's word in a Nemo action's Exec line, which Nemo hands to a
// shell-like parser once it has put the files in place of %F: quoted for that
// parser, with '%' doubled for Nemo.
Text NemoCommandWord(const Text& target) {
  Text out;
  for (char c : ShellQuoted(target)) {
    if (c == '%')
      out += '%';
    out += c;
  }
  return out;
}

const char kComment[] =
    "Comment=Publish the file and copy its share link\n"
    "Comment[zh_CN]=发布文件并复制分享链接\n";

Text Script(const Text& target) {
  return "#!/bin/sh\n"
         "# Quillpost: publish the selected file (Right-click, Scripts, Quillpost).\n"
         "exec " +
         ShellQuoted(target) + " -- \"$@\"\n";
}

Text NemoAction(const Text& target) {
  // Nemo quotes each file's path in double quotes (Quote), escaping what
  // would end them; directories are left out, as they can't be published.
  return "[Nemo Action]\n"
         "Name=Quillpost\n" +
         Text(kComment) + "Exec=" + KeyFileString(NemoCommandWord(target)) +
         " -- %F\n"
         "Selection=notnone\n"
         "Extensions=nodirs;\n"
         "Quote=double\n";
}

Text ServiceMenu(const Text& target) {
  // KDE's own format for Dolphin's context menu; all/allfiles is every file
  // but no folder.
  return "[Desktop Entry]\n"
         "Type=Service\n"
         "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
         "MimeType=all/allfiles;\n"
         "Actions=quillpost;\n"
         "\n"
         "[Desktop Action quillpost]\n"
         "Name=Quillpost\n"
         "Exec=" +
         KeyFileString(ExecLine(target)) + "\n";
}

Text DesktopEntry(const Text& target, const Text& workingDirectory) {
  // Shown, so that every file manager's "Open With" dialog lists it among
  // all applications for any file. It names no MIME type on purpose: the
  // desktop takes the first application listed for a type as the type's
  // default when the user has chosen none, and a double click must never
  // publish a file.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quillpost\n" +
         Text(kComment) + "Exec=" + KeyFileString(ExecLine(target)) +
         "\n"
         "Path=" +
         KeyFileString(workingDirectory) +
         "\n"
         "Terminal=false\n"
         "Categories=Network;FileTransfer;\n";
}

// GIO and KDE read a folder's mimeinfo.cache instead of its desktop entries
// when there is one, so a cache that names an entry gone or changed (an
// older Quillpost's, which named application/octet-stream) is rebuilt.
// Without a cache the entries are read as they are, and none is made.
void RefreshDesktopDatabase(const Text& folder) {
  if (files::FindEntry(folder + "/mimeinfo.cache"))
    posix::RunWithInput({"update-desktop-database", "-q", folder.c_str(), nullptr}, "");
}

// The folders an entry's place names (nautilus/scripts, kio/servicemenus,
// ...) are made when a fresh home lacks them; once the entry is gone, each
// of them that is empty again goes too, deepest first, never the
// well-known folder the place counts from. rmdir removes empty folders only,
// so one that holds anything else stays, with every folder above it.
void RemoveEmptyFoldersOf(const Text& linkPath) {
  for (const EntryPlace& place : SendToEntryPlaces()) {
    if (!EndsWith(linkPath, "/" + place.name))
      continue;
    const std::size_t base = linkPath.size() - place.name.size();
    for (Text folder = FolderOf(linkPath); folder.size() > base; folder = FolderOf(folder)) {
      if (::rmdir(folder.c_str()) != 0)
        break;
    }
    return;
  }
}

// Scripts must be executable to be run; KDE also refuses a service menu in
// the user's folders that is not, as a guard against planted ones.
bool MakeExecutable(const Text& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 &&
         ::chmod(path.c_str(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2)) == 0;
}

}  // namespace

Text ExecutableName() {
  return "quillpost";
}

std::vector<EntryPlace> SendToEntryPlaces() {
  using folders::Kind;
  return {
      {Kind::kStartMenu, "nautilus/scripts/Quillpost"},
      {Kind::kStartup, "caja/scripts/Quillpost"},
      {Kind::kStartMenu, "nemo/actions/quillpost.nemo_action"},
      {Kind::kStartMenu, "kio/servicemenus/quillpost.desktop"},
      {Kind::kStartMenu, "applications/quillpost.desktop"},
  };
}

bool CreateShellLink(const Text& linkPath, const Text& target, const Text& workingDirectory) {
  if (linkPath.empty() || !files::MakeFolders(FolderOf(linkPath)))
    return false;
  switch (KindOf(linkPath)) {
    case Kind::kScript:
      return files::WriteFileAtomically(linkPath, Script(target), false) &&
             MakeExecutable(linkPath);
    case Kind::kNemoAction:
      return files::WriteFileAtomically(linkPath, NemoAction(target), false);
    case Kind::kServiceMenu:
      return files::WriteFileAtomically(linkPath, ServiceMenu(target), false) &&
             MakeExecutable(linkPath);
    case Kind::kDesktopEntry:
      if (!files::WriteFileAtomically(linkPath, DesktopEntry(target, workingDirectory), false))
        return false;
      RefreshDesktopDatabase(FolderOf(linkPath));
      return true;
  }
  return false;
}

bool RemoveShellLink(const Text& linkPath) {
  if (!files::RemoveFile(linkPath))
    return false;
  if (KindOf(linkPath) == Kind::kDesktopEntry)
    RefreshDesktopDatabase(FolderOf(linkPath));
  RemoveEmptyFoldersOf(linkPath);
  return true;
}

}  // namespace qp::shelllink
