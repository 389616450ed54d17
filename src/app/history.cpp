#include "app/history.h"

#include <atomic>
#include <cstdio>

#include "app/settings.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/utf8_char.h"
#include "texts/system_texts.h"

namespace qp::app {
namespace {

// How much of the file's end is read first; most lines are a little over a
// hundred bytes, so this holds the window's few and the default twenty.
constexpr std::uint64_t kFirstTail = 64 * 1024;

void AppendHexByte(std::string* out, unsigned char byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", byte);
  *out += hex;
}

}  // namespace

std::string EscapeHistoryField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size();) {
    const auto byte = static_cast<unsigned char>(field[i]);
    if (byte >= 0x80) {
      const std::size_t size = codepage::Utf8CharSize(field, i);
      if (size > 1 && codepage::IsValidUtf8(field.substr(i, size))) {
        out.append(field.substr(i, size));
        i += size;
        continue;
      }
      AppendHexByte(&out, byte);  // no part of a UTF-8 character
    } else if (byte == '\\') {
      out += "\\\\";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendHexByte(&out, byte);
    } else {
      out += static_cast<char>(byte);
    }
    ++i;
  }
  return out;
}

std::string IsoTime(const files::TimeStamp& when) {
  const files::LocalTime& t = when.time;
  const int offset = when.utcOffsetMinutes < 0 ? -when.utcOffsetMinutes : when.utcOffsetMinutes;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second, when.utcOffsetMinutes < 0 ? '-' : '+',
                offset / 60, offset % 60);
  return text;
}

std::string HistoryLine(const HistoryEntry& entry) {
  // The link and the password come in the Text code page; the file is UTF-8
  // on every system.
  return IsoTime(entry.when) + "\t" + EscapeHistoryField(entry.name) + "\t" +
         std::to_string(entry.size) + "\t" + EscapeHistoryField(codepage::TextToPath(entry.link)) +
         "\t" + EscapeHistoryField(codepage::TextToPath(entry.password)) + "\n";
}

std::vector<std::string> LastLines(std::string_view tail, bool fromStart, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t end = tail.size();
  if (end > 0 && tail[end - 1] == '\n')
    --end;
  while (lines.size() < count) {
    const std::size_t newline = tail.rfind('\n', end == 0 ? 0 : end - 1);
    const bool first = newline == std::string_view::npos || end == 0;
    if (first && !fromStart)
      break;  // may have been cut by where the read began
    const std::size_t start = first ? 0 : newline + 1;
    std::string_view line = tail.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);  // a line an editor saved with CR LF
    if (!line.empty())
      lines.emplace_back(line);
    if (first)
      break;
    end = newline;
  }
  return {lines.rbegin(), lines.rend()};
}

std::vector<std::string> ReadHistory(std::size_t count) {
  if (count == 0)
    return {};
  const Path path = HistoryFilePath();
  // A longer stretch of the end each time the lines asked for are not all
  // in it, so a history of any length costs about what its last lines take.
  for (std::uint64_t want = kFirstTail;; want *= 4) {
    Bytes tail;
    std::uint64_t size = 0;
    if (!files::ReadFileTail(path, want, &tail, &size))
      return {};
    const bool whole = tail.size() >= size;
    std::vector<std::string> lines = LastLines(
        std::string_view(reinterpret_cast<const char*>(tail.data()), tail.size()), whole, count);
    if (lines.size() >= count || whole || want >= size)
      return lines;
  }
}

Text HistoryText(std::size_t count) {
  Text text;
  for (const std::string& line : ReadHistory(count))
    text += codepage::PathToText(line) + "\n";
  return text;
}

Text HistoryLineForWindow(const std::string& line) {
  std::vector<std::string_view> fields;
  std::string_view rest = line;
  for (std::size_t tab; (tab = rest.find('\t')) != std::string_view::npos;) {
    fields.push_back(rest.substr(0, tab));
    rest.remove_prefix(tab + 1);
  }
  fields.push_back(rest);
  // "2026-12-13T10:06:40+08:00" reads "2026-12-13 10:06" beside the others.
  std::string shown(fields[0].substr(0, 16));
  if (shown.size() > 10 && shown[10] == 'T')
    shown[10] = ' ';
  if (fields.size() > 1)
    shown += "  " + std::string(fields[1]);
  if (fields.size() > 3)
    shown += "  " + std::string(fields[3]);
  if (fields.size() > 4 && !fields[4].empty())
    shown += " " + std::string(texts::kSharePasswordLabel) + std::string(fields[4]);
  return codepage::PathToText(shown);
}

void RecordPublished(const HistoryEntry& entry) {
  const Path path = HistoryFilePath();
  if (files::MakeFolders(paths::FolderOfPath(path)) &&
      files::AppendToFile(path, HistoryLine(entry)))
    return;
  // Each file of a run would fail alike: one line says it.
  static std::atomic<bool> told{false};
  if (!told.exchange(true))
    process::WriteStandardError(codepage::SystemText(texts::kHistoryNotWritten) +
                                codepage::PathToText(path) + "\n");
}

}  // namespace qp::app
