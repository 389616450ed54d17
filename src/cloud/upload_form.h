#pragma once
// The multipart body of the service's browser upload form.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "http/body_source.h"
#include "platform/files.h"
#include "platform/text.h"

namespace qp::cloud {

class BoundaryChoice;

// The boundary parameter; each delimiter line is "--" and this.
extern const char kUploadBoundary[];

// The longest body a request carries: its length is a 32-bit number to the
// transport (WinHTTP).
extern const std::uint64_t kMaxBodySize;

// The form as the browser uploader posts it, in the Text code page: 34 lines
// joined by CR LF, no line break after the close delimiter, with the
// placeholders [目录ID], [文件名] (twice), [修改时间], [文件大小] and [数据].
Text UploadFormTemplate();

// The two header lines the upload sends with a body framed by `boundary`,
// joined by CR LF.
Text UploadRequestHeaders(const Text& boundary = kUploadBoundary);

// The form's body for one open file, made while it goes out, in three
// pieces: the head (the template up to the content, with every value and
// the name filled in), the file's content read in chunks, and the tail. The
// bytes are those of the browser uploader's form: the folder identifier, the
// last-write time and the size in KiB as text, the file name as UTF-8 bytes
// in the name field and the filename attribute, the file's bytes as the
// upload_file part. A name or content that holds placeholder bytes is sent
// as it is.
//
// The boundary is the form's own unless the name or the content holds a
// delimiter line of it; then it is the first of its longer alternatives that
// neither holds. The content is read once: each chunk is looked through just
// before it goes out, and one that would complete such a line stops the body
// there, short of its length and with the file's part still open, so that no
// server can take anything from it. Reframe then chooses the boundary by a
// pass over the whole content and starts the body over.
class UploadBody : public http::BodySource {
 public:
  UploadBody();
  ~UploadBody() override;
  UploadBody(const UploadBody&) = delete;
  UploadBody& operator=(const UploadBody&) = delete;

  // Makes the body for `file`, open for reading and named by `path`, to go
  // into the folder `folderId`. A name that holds a delimiter line of the
  // form's boundary is known before anything goes, so the boundary is then
  // chosen at once, as Reframe does. false when the body would pass
  // kMaxBodySize, or a first pass was needed and could not read the content
  // through as the file was described: there is nothing to send.
  bool Prepare(files::ReadOnlyFile& file, const Path& path, const Text& folderId);

  // Whether the body stopped because the content holds a delimiter line of
  // its boundary (Next failed for that, not for the file).
  bool HoldsDelimiterLine() const;

  // Chooses the boundary by a pass over the name and the whole content and
  // starts the body over, framed by it and no longer looked through. false
  // as Prepare.
  bool Reframe();

  // The boundary that frames the body, for UploadRequestHeaders.
  const Text& boundary() const { return boundary_; }

  std::uint64_t Size() const override;
  // The content's last piece comes only once the file is known to have
  // ended where it did when it was opened, unchanged: a file cut, grown or
  // rewritten meanwhile fails the body before it is complete.
  bool Next(std::span<const std::uint8_t>* piece) override;

 private:
  enum class Stage { kHead, kContent, kTail, kDone };
  bool ChooseBoundary();
  void Start();
  bool NextContent(std::span<const std::uint8_t>* piece);
  bool ContentEndedUnchanged();

  files::ReadOnlyFile* file_ = nullptr;
  Text form_;   // the template with the text values filled in
  Bytes name_;  // as it goes into the form
  Text boundary_;
  Bytes head_, tail_;
  // Looks through the content as it goes out while the boundary is the
  // form's own and not yet known to be safe; null once it was chosen.
  std::unique_ptr<BoundaryChoice> watch_;
  // One window of the content at a time: what the previous window left
  // unlooked-at, then the chunk being sent.
  Bytes buffer_;
  std::size_t windowSize_ = 0, windowDone_ = 0;
  std::uint64_t contentLeft_ = 0;
  bool contentEnded_ = false;
  Stage stage_ = Stage::kHead;
};

}  // namespace qp::cloud
