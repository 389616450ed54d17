// The settings file through the profile functions, over any file content: a
// value written reads back, every other key keeps its value, and a write
// that is refused leaves the file byte for byte as it was. The file holds
// the user's account, so a write must never cost another key.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "fuzz/fuzz_support.h"
#include "platform/profile.h"
#include "platform/text_find.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferSize = 1 << 16;
constexpr char kMissing[] = "\x01missing";

// One folder for the run, removed at its end; in memory where the system
// has it, since every write syncs the file to its disk.
const fs::path& ScratchFile() {
  static const fs::path file = [] {
    std::error_code error;
    const fs::path base =
        fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path folder =
        base / ("quillpost-profile-fuzz-" + std::to_string(std::random_device()()));
    fs::create_directories(folder);
    static const fs::path removed = folder;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(removed, ignored);
    });
    return folder / "settings.ini";
  }();
  return file;
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Names are compared trimmed, as the file's lines are read.
std::string_view Trimmed(std::string_view name) {
  while (!name.empty() && (IsBlank(name.front()) || name.front() == '\r'))
    name.remove_prefix(1);
  while (!name.empty() && (IsBlank(name.back()) || name.back() == '\r'))
    name.remove_suffix(1);
  return name;
}

bool SameName(std::string_view a, std::string_view b) {
  return qp::text::EqualsIgnoreCase(Trimmed(a), Trimmed(b));
}

// A section or key name the file's lines can carry unchanged.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name.find_first_of("[]=;\r\n") == std::string_view::npos &&
         !IsBlank(name.front()) && !IsBlank(name.back()) && qp::fuzz::IsWholeText(name);
}

// A value that reads back as written: no blanks at its ends to trim, no
// quotes around it to drop.
bool IsPlainValue(std::string_view value) {
  if (value.empty())
    return true;
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  return value.find_first_of("\r\n") == std::string_view::npos && !IsBlank(value.front()) &&
         !IsBlank(value.back()) && !quoted && qp::fuzz::IsWholeText(value);
}

}  // namespace

// Input: a flags byte (bit 0 GBK, bit 1 remove the key), then the file's
// content, a NUL, the section, a NUL, the key, a NUL, the value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1)
    return 0;
  qp::codepage::ScopedTextCodePage codePage(qp::fuzz::CodePageOf(data[0]));
  const bool remove = data[0] & 2;
  const auto parts = qp::fuzz::Parts(data + 1, size - 1, 4);
  const std::string& content = parts[0];
  const std::string& section = parts[1];
  const std::string& key = parts[2];
  const std::string& value = parts[3];
  // What the profile functions see of the value: a C string.
  const std::string written = value.substr(0, value.find('\0'));
  const fs::path& file = ScratchFile();
  const qp::Text path = file.string();
  WriteFile(file, content);

  // What the other keys hold before the write.
  // A name the file's lines cannot carry (a "]" in a section) may land in
  // another section: only a refused write is held to anything then.
  const bool plainNames = IsPlainName(section) && IsPlainName(key);
  const std::string probeSections[] = {"lanzouyun", section};
  const std::string probeKeys[] = {"username", "password", "cookies", key};
  struct Probe {
    std::string section, key, value;
  };
  std::vector<Probe> probes;
  for (const std::string& s : probeSections) {
    for (const std::string& k : probeKeys) {
      // An empty name asks for the names instead of a value.
      if (!plainNames || s.empty() || k.empty() || (SameName(s, section) && SameName(k, key)))
        continue;
      probes.push_back({s, k, qp::profile::ReadString(s, k, kMissing, path, kBufferSize)});
    }
  }

  if (!qp::profile::WriteString(section, key,
                                remove ? std::nullopt : std::optional<qp::Text>(value), path)) {
    QP_FUZZ_CHECK(ReadFile(file) == content, content, section, key, value);
    return 0;
  }
  for (const Probe& probe : probes) {
    QP_FUZZ_CHECK(qp::profile::ReadString(probe.section, probe.key, kMissing, path, kBufferSize) ==
                      probe.value,
                  content, section, key, value, probe.section, probe.key, probe.value,
                  ReadFile(file));
  }
  if (plainNames && IsPlainValue(written) && written.size() < kBufferSize) {
    // A removal takes the first line of the key, as Windows does: a second
    // line of the same key then shows.
    const std::size_t first = qp::text::FindFirst(content, key, 0, true);
    const bool once = qp::text::FindFirst(content, key, first + 1, true) == qp::text::kNotFound;
    const qp::Text back = qp::profile::ReadString(section, key, kMissing, path, kBufferSize);
    if (remove && !once)
      return 0;
    QP_FUZZ_CHECK(back == (remove ? kMissing : written), content, section, key, value, back,
                  ReadFile(file));
  }
  return 0;
}
