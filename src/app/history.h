#pragma once
// The history of published files: a plain text file beside the settings, one
// line per file, added to as each file is published and never rewritten.
//
// The file is UTF-8, each line ends in "\n" and holds five fields separated
// by tabs:
//   local time, ISO 8601 with its UTC offset   2026-12-13T10:06:40+08:00
//   the file's name, without its folder        报告.pdf
//   its size in bytes                          52133
//   the share link                             https://...
//   the share's password, empty when none
// A backslash, a tab, a line feed and a carriage return in a field are
// written "\\", "\t", "\n" and "\r", and any other control byte or byte that
// is no part of a UTF-8 character "\xHH", so an entry is always one line and
// the fields can be split on tabs and read back exactly.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace qp::app {

struct HistoryEntry {
  files::TimeStamp when;
  Path name;  // the file's name without its folder, UTF-8
  std::uint64_t size = 0;
  Text link;      // in the Text code page, as the service gave it
  Text password;  // the share's password; "" when the share has none
};

// The entry as its line in the file, "\n" included.
std::string HistoryLine(const HistoryEntry& entry);

// A field as the file keeps it (see above).
std::string EscapeHistoryField(std::string_view field);

// "2026-12-13T10:06:40+08:00".
std::string IsoTime(const files::TimeStamp& when);

// The last `count` whole lines of `tail`, oldest first, without their line
// ends. `tail` is the end of the file: unless `fromStart` (it holds the
// whole file) its first line may have been cut, and is left out. A last line
// without its line end (a write cut short) is kept; empty lines are skipped.
std::vector<std::string> LastLines(std::string_view tail, bool fromStart, std::size_t count);

// The last `count` entries of the history file, oldest first, as their lines;
// only the end of the file is read, however long it has grown. Empty when
// there is no history yet or it can't be read.
std::vector<std::string> ReadHistory(std::size_t count);

// What --history prints: the last `count` entries' lines, each ended by
// "\n", in the Text code page; "" when there are none.
Text HistoryText(std::size_t count);

// An entry's line as the window shows it: the time to the minute, the name,
// the link and the password after "密码:", separated by blanks; in the Text
// code page.
Text HistoryLineForWindow(const std::string& line);

// Adds the entry to the history file, creating its folder and the file
// (readable by its owner only) when missing. A history that can't be written
// never fails the publishing: standard error says so, once a run.
void RecordPublished(const HistoryEntry& entry);

}  // namespace qp::app
