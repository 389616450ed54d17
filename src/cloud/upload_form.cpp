#include "cloud/upload_form.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "cloud/fill_template.h"
#include "cloud/form_boundary.h"
#include "cloud/form_values.h"
#include "cloud/texts.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/text_find.h"

namespace qp::cloud {
namespace {

const char kTemplateUtf8[] =
    "-----------------------------81971010215309\r\n"
    "Content-Disposition: form-data; name=\"task\"\r\n"
    "\r\n"
    "1\r\n"
    "-----------------------------81971010215309\r\n"
    "Content-Disposition: form-data; name=\"folder_id\"\r\n"
    "\r\n"
    "[目录ID]\r\n"
    "-----------------------------81971010215309\r\n"
    "Content-Disposition: form-data; name=\"id\"\r\n"
    "\r\n"
    "WU_FILE_0\r\n"
    "-----------------------------81971010215309\r\n"
    "Content-Disposition: form-data; name=\"name\"\r\n"
    "\r\n"
    "[文件名]\r\n"
    "-----------------------------81971010215309\r\n"
    "Content-Disposition: form-data; name=\"type\"\r\n"
    "\r\n"
    "application/octet-stream\r\n"
    "-----------------------------81971010215309\r\n"
    "Content-Disposition: form-data; name=\"lastModifiedDate\"\r\n"
    "\r\n"
    "[修改时间]\r\n"
    "-----------------------------81971010215309\r\n"
    "Content-Disposition: form-data; name=\"size\"\r\n"
    "\r\n"
    "[文件大小]\r\n"
    "-----------------------------81971010215309\r\n"
    "Content-Disposition: form-data; name=\"upload_file\"; filename=\"[文件名]\"\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n"
    "[数据]\r\n"
    "-----------------------------81971010215309--";

// Appends `text` to `out` with every occurrence of `placeholder` replaced by
// `value`, left to right, without rescanning what was inserted. `text` is
// still Text, so the search steps over whole characters.
void ReplaceBytes(std::string_view text, std::string_view placeholder, std::string_view value,
                  Bytes* out) {
  for (;;) {
    size_t at = text::FindFirst(text, placeholder);
    size_t keep = at == text::kNotFound ? text.size() : at;
    out->insert(out->end(), text.begin(), text.begin() + keep);
    if (at == text::kNotFound)
      return;
    out->insert(out->end(), value.begin(), value.end());
    text.remove_prefix(at + placeholder.size());
  }
}

}  // namespace

const char kUploadBoundary[] = "---------------------------81971010215309";
const std::uint64_t kMaxBodySize = UINT32_MAX;

Text UploadFormTemplate() {
  return SystemText(kTemplateUtf8);
}

Text UploadRequestHeaders(const Text& boundary) {
  return "Content-Type: multipart/form-data; boundary=" + boundary +
         "\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:70.0) Gecko/20100101 "
         "Firefox/70.0";
}

namespace {

// The content goes out in chunks of this size; reading the file and handing
// a chunk to the transport cost little per call at this size, and memory
// stays flat whatever the file's.
constexpr std::size_t kChunkSize = 1 << 20;

// The name stands inside a quoted header parameter (filename="..."), where a
// double quote would end it and a line break would end the header. Browsers
// send those three bytes percent-encoded; a Windows name never holds them.
Bytes NameForHeader(Bytes name) {
  Bytes out;
  out.reserve(name.size());
  for (std::uint8_t byte : name) {
    const char* escaped = byte == '"'    ? "%22"
                          : byte == '\r' ? "%0D"
                          : byte == '\n' ? "%0A"
                                         : nullptr;
    if (escaped)
      out.insert(out.end(), escaped, escaped + 3);
    else
      out.push_back(byte);
  }
  return out;
}

// A piece of the template, framed by `boundary`, with the name in it.
Bytes Frame(std::string_view part, const Text& boundary, std::string_view name) {
  Bytes out;
  const Text framed =
      boundary == kUploadBoundary ? Text(part) : text::ReplaceAll(part, kUploadBoundary, boundary);
  ReplaceBytes(framed, SystemText("[文件名]"), name, &out);
  return out;
}

std::string_view View(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

UploadBody::UploadBody() = default;
UploadBody::~UploadBody() = default;

bool UploadBody::Prepare(files::ReadOnlyFile& file, const Path& path, const Text& folderId) {
  file_ = &file;
  Text creation, lastWrite, lastAccess;
  FileTimeTexts(file.times(), &creation, &lastWrite, &lastAccess);
  // The file's own name, as UTF-8: a name that is not (POSIX allows any
  // bytes) goes with U+FFFD where its broken sequences were.
  name_ = NameForHeader(ToBytes(codepage::ValidUtf8(FileNameOfPath(path, true))));
  form_ = FillTemplate(UploadFormTemplate(),
                       {{SystemText("[目录ID]"), folderId},
                        {SystemText("[修改时间]"), lastWrite},
                        {SystemText("[文件大小]"), std::to_string(SizeInKiB(file.size()))}});
  // A request body's length is a 32-bit number to the transport, so a body
  // past it could only fail after the whole file had been read.
  if (form_.size() + 2 * name_.size() + file.size() > kMaxBodySize)
    return false;

  watch_ = std::make_unique<BoundaryChoice>(kUploadBoundary);
  buffer_.resize(watch_->MaxRest() + kChunkSize);
  // The name is a part's body too, and known now: one that holds a
  // delimiter line needs the longer boundary whatever the content holds.
  watch_->Scan("\r\n" + std::string(View(name_)), true);
  if (watch_->Held())
    return Reframe();
  boundary_ = kUploadBoundary;
  Start();
  return true;
}

bool UploadBody::HoldsDelimiterLine() const {
  return watch_ && watch_->Held();
}

bool UploadBody::Reframe() {
  watch_.reset();
  if (!file_->Rewind() || !ChooseBoundary())
    return false;
  Start();
  return true;
}

// The pass over the name and the whole content, each a part's body after
// its line break. The content must read through to the size the file had
// when it was opened.
bool UploadBody::ChooseBoundary() {
  BoundaryChoice choice(kUploadBoundary);
  choice.Scan("\r\n" + std::string(View(name_)), true);

  std::memcpy(buffer_.data(), "\r\n", 2);
  std::size_t held = 2;
  std::uint64_t read = 0;
  for (;;) {
    const std::int64_t n = file_->Read(buffer_.data() + held, kChunkSize);
    if (n < 0)
      return false;
    held += static_cast<std::size_t>(n);
    read += static_cast<std::uint64_t>(n);
    const bool last = static_cast<std::size_t>(n) < kChunkSize;
    const std::size_t done = choice.Scan(std::string_view(View(buffer_).data(), held), last);
    if (last)
      break;
    std::memmove(buffer_.data(), buffer_.data() + done, held - done);
    held -= done;
  }
  boundary_ = choice.Choose();
  return read == file_->size() && file_->Rewind();
}

// From the head, with the content from its first byte. The content goes
// where the template's own [数据] stands, found before any name is inserted:
// a name holding those bytes stays a name, and the bytes of the file are
// never searched for placeholders at all.
void UploadBody::Start() {
  const Text data = SystemText("[数据]");
  const std::size_t dataAt = text::FindLast(form_, data);
  head_ = Frame(std::string_view(form_).substr(0, dataAt), boundary_, View(name_));
  tail_ = Frame(std::string_view(form_).substr(dataAt + data.size()), boundary_, View(name_));
  stage_ = Stage::kHead;
  contentLeft_ = file_->size();
  contentEnded_ = false;
  // A watched content's first window starts with the line break before it,
  // which counts for a delimiter line.
  windowSize_ = windowDone_ = 0;
  if (watch_) {
    std::memcpy(buffer_.data(), "\r\n", 2);
    windowSize_ = 2;
  }
}

std::uint64_t UploadBody::Size() const {
  return head_.size() + file_->size() + tail_.size();
}

bool UploadBody::Next(std::span<const std::uint8_t>* piece) {
  switch (stage_) {
    case Stage::kHead:
      stage_ = Stage::kContent;
      *piece = head_;
      return true;
    case Stage::kContent:
      if (contentLeft_ > 0)
        return NextContent(piece);
      if (!ContentEndedUnchanged())
        return false;
      stage_ = Stage::kTail;
      [[fallthrough]];
    case Stage::kTail:
      stage_ = Stage::kDone;
      *piece = tail_;
      return true;
    case Stage::kDone:
      *piece = {};
      return true;
  }
  return false;
}

// The next chunk, looked through before it goes when the content is
// watched: a chunk that completes a delimiter line stops the body, so the
// server never sees that line, while one that only starts it goes out and the
// line is found with the next chunk.
bool UploadBody::NextContent(std::span<const std::uint8_t>* piece) {
  const std::size_t carried = windowSize_ - windowDone_;
  std::memmove(buffer_.data(), buffer_.data() + windowDone_, carried);
  std::uint8_t* chunk = buffer_.data() + carried;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, contentLeft_));
  if (file_->Read(chunk, want) != static_cast<std::int64_t>(want))
    return false;  // cut short, or unreadable
  contentLeft_ -= want;
  if (watch_) {
    windowSize_ = carried + want;
    windowDone_ =
        watch_->Scan(std::string_view(View(buffer_).data(), windowSize_), contentLeft_ == 0);
    if (watch_->Held())
      return false;
  }
  if (contentLeft_ == 0 && !ContentEndedUnchanged())
    return false;
  *piece = std::span<const std::uint8_t>(chunk, want);
  return true;
}

// Once: nothing follows the content it was described with, and nobody has
// written to the file since it was opened.
bool UploadBody::ContentEndedUnchanged() {
  if (!contentEnded_) {
    std::uint8_t probe;
    contentEnded_ = file_->Read(&probe, 1) == 0 && file_->Unchanged();
  }
  return contentEnded_;
}

}  // namespace qp::cloud
