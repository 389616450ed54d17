// The profile functions themselves, in their wide form: the settings file is
// the system's INI file, as every other Windows program reads it, named by a
// path in any characters.
//
// The functions know the ANSI code page and UTF-16 with a byte-order mark.
// A file saved as UTF-8 (Notepad's default since Windows 10 1903, with or
// without a byte-order mark) would be read as ANSI, a Chinese username
// garbled; such a file is handed to them as a UTF-16 copy and written back
// as UTF-8, in its own form.
//
// A write never touches the file in place: the system's function rewrites
// its file from the start, so a program ended in the middle would leave a
// cut-off file, the account and session lost. The function writes a copy,
// which then takes the file's place at once.

#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/profile_entry.h"
#include "platform/utf8_char.h"
#include "platform/win32/leftover_files.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/win32_handles.h"

namespace qp::profile {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// How a file's text is stored, as far as this layer must tell.
enum class Form {
  kSystem,       // what the functions read themselves: the ANSI code page, UTF-16 with its mark
  kUtf8,         // UTF-8 without a byte-order mark
  kUtf8WithBom,  // UTF-8 after its byte-order mark
};

// UTF-8 by its byte-order mark, or without one by its bytes: valid UTF-8
// holding at least one byte past ASCII. A file that could be either GBK or
// UTF-8 is taken as UTF-8; real GBK text rarely is valid UTF-8 (the
// two-byte GBK pairs seldom fall into UTF-8's lead and continuation ranges),
// and plain ASCII reads the same both ways. A UTF-16 mark wins over all.
Form FormOf(std::string_view content) {
  if (content.substr(0, 2) == kUtf16LeBom || content.substr(0, 2) == "\xFE\xFF")
    return Form::kSystem;
  if (content.substr(0, 3) == kUtf8Bom)
    return Form::kUtf8WithBom;
  const bool beyondAscii = std::any_of(
      content.begin(), content.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  return beyondAscii && codepage::IsValidUtf8(content) ? Form::kUtf8 : Form::kSystem;
}

std::wstring WideText(const Text& text) {
  const std::u16string units = codepage::ToUtf16(text, codepage::TextCodePage());
  return std::wstring(units.begin(), units.end());
}

// The scratch copies' names: the prefix, the writer's process id, '-', a
// count, the suffix.
constexpr std::string_view kScratchPrefix = "quillpost-settings-";
constexpr std::string_view kScratchSuffix = ".tmp";

// A file of the program's own in the user's temporary folder, removed at the
// end of the scope: the copy the functions work on. A run that was ended
// could not remove its copy, which holds the password; the next one does.
class ScratchCopy {
 public:
  ScratchCopy() {
    const std::optional<Path> folder = folders::SpecialFolder(folders::Kind::kTemp);
    if (!folder)
      return;
    win32::RemoveLeftovers(*folder, kScratchPrefix, kScratchSuffix);
    // A name left by an earlier process of the same id is passed over.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const Path path =
          paths::JoinPath(*folder, win32::LeftoverName(kScratchPrefix, kScratchSuffix));
      const win32::UniqueHandle file(::CreateFileW(win32::WidePath(path).c_str(), GENERIC_WRITE, 0,
                                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                                   nullptr));
      if (file) {
        path_ = path;
        return;
      }
      if (::GetLastError() != ERROR_FILE_EXISTS)
        return;
    }
  }
  ~ScratchCopy() {
    if (!path_.empty())
      files::RemoveFile(path_);
  }
  ScratchCopy(const ScratchCopy&) = delete;
  ScratchCopy& operator=(const ScratchCopy&) = delete;

  bool ok() const { return !path_.empty(); }
  const Path& path() const { return path_; }

 private:
  Path path_;
};

// The copy's content: a UTF-8 file as UTF-16 with its mark, anything else
// as it is.
std::string SystemForm(std::string_view content, Form form) {
  if (form == Form::kSystem)
    return std::string(content);
  if (form == Form::kUtf8WithBom)
    content.remove_prefix(kUtf8Bom.size());
  return std::string(kUtf16LeBom) +
         codepage::Utf16LeBytes(codepage::ToUtf16(content, codepage::kUtf8));
}

// The file's content from the copy the functions wrote: UTF-8 again, in the
// form it came in.
std::string OwnForm(std::string_view copy, Form form) {
  if (form == Form::kSystem)
    return std::string(copy);
  if (copy.substr(0, 2) == kUtf16LeBom)
    copy.remove_prefix(2);
  const std::string utf8 = codepage::FromUtf16(codepage::Utf16LeUnits(copy), codepage::kUtf8);
  return form == Form::kUtf8WithBom ? std::string(kUtf8Bom) + utf8 : utf8;
}

bool Put(const Path& path, const std::string& content) {
  return files::WriteFileAtomically(path, content, /*ownerOnly=*/false);
}

}  // namespace

Text ReadString(const Text& section, const Text& key, const Text& defaultValue, const Path& path,
                std::size_t bufferSize) {
  if (bufferSize == 0)
    return {};
  Bytes content;
  const Form form = files::ReadWholeFile(path, &content) ? FormOf(ToText(content)) : Form::kSystem;
  std::optional<ScratchCopy> copy;
  if (form != Form::kSystem) {
    copy.emplace();
    if (!copy->ok() || !Put(copy->path(), SystemForm(ToText(content), form)))
      return Text(defaultValue.substr(0, std::min(defaultValue.find('\0'), bufferSize - 1)));
  }
  const std::wstring file = win32::WidePath(copy ? copy->path() : path);
  // As many characters as the caller's bytes: the value is cut to those
  // bytes below, as the ANSI function cuts it.
  const DWORD size = bufferSize > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(bufferSize);
  std::vector<wchar_t> buffer(size, L'\0');
  const DWORD n =
      ::GetPrivateProfileStringW(WideText(section).c_str(), WideText(key).c_str(),
                                 WideText(defaultValue).c_str(), buffer.data(), size, file.c_str());
  const std::u16string_view units(reinterpret_cast<const char16_t*>(buffer.data()), n);
  Text value = codepage::FromUtf16(units, codepage::TextCodePage());
  if (value.size() > bufferSize - 1) {
    // Whole characters only: half of a GBK character would be another one.
    std::size_t end = 0;
    while (end < value.size() && end + codepage::CharSize(value, end) <= bufferSize - 1)
      end += codepage::CharSize(value, end);
    value.resize(end);
  }
  return value;
}

bool WriteString(const Text& section, const Text& key, const std::optional<Text>& value,
                 const Path& path) {
  if (SpillsIntoOtherLines(section, key, value))
    return false;
  // A file that is there but can't be read is not rewritten from nothing:
  // that would throw away everything else in it.
  Bytes content;
  const bool present = files::FindEntry(path).has_value();
  if (present && !files::ReadWholeFile(path, &content))
    return false;
  const Form form = FormOf(ToText(content));
  ScratchCopy copy;
  if (!copy.ok() || !Put(copy.path(), SystemForm(ToText(content), form)))
    return false;
  // No value (a null pointer) removes the key, as the function documents.
  const std::wstring wideValue = value ? WideText(*value) : std::wstring();
  if (!::WritePrivateProfileStringW(WideText(section).c_str(), WideText(key).c_str(),
                                    value ? wideValue.c_str() : nullptr,
                                    win32::WidePath(copy.path()).c_str()))
    return false;
  Bytes written;
  if (!files::ReadWholeFile(copy.path(), &written))
    return false;
  // A removal from a file that was never there creates none.
  if (!present && written.empty())
    return true;
  return Put(path, OwnForm(ToText(written), form));
}

}  // namespace qp::profile
