#include "cloud/upload_file.h"

#include "cloud/exchange.h"
#include "cloud/origins.h"
#include "cloud/retry.h"
#include "cloud/service_answers.h"
#include "cloud/share_link.h"
#include "cloud/upload_form.h"

namespace qp::cloud {
namespace {

// Room for the form around the content, however long the name: a file this
// close to the limit makes a body past it.
constexpr std::uint64_t kFormRoom = 64 << 10;

// The body as it goes out, noting whether it failed on its own account: the
// file changed, or could not be read, while it went.
class WatchedBody : public http::BodySource {
 public:
  explicit WatchedBody(http::BodySource& body) : body_(body) {}
  std::uint64_t Size() const override { return body_.Size(); }
  bool Next(std::span<const std::uint8_t>* piece) override {
    failed_ = !body_.Next(piece);
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  http::BodySource& body_;
  bool failed_ = false;
};

Published Failed(Cause cause, Text reason = {}) {
  return {{}, {cause, std::move(reason)}, {}};
}

}  // namespace

Published UploadFile(files::ReadOnlyFile& file, const Path& path, const Text& folderId,
                     Text* sessionCookies, const UploadProgress& progress,
                     const std::atomic<bool>* cancel) {
  UploadBody body;
  if (!body.Prepare(file, path, folderId))
    return Failed(file.size() + kFormRoom > kMaxBodySize ? Cause::kFileTooLarge
                                                         : Cause::kFileUnreadable);
  WatchedBody watched(body);
  bool prepared = true;
  auto post = [&] {
    return WithRetries(
        [&] {
          // A try after the first starts the body afresh.
          if (!prepared && !(file.Rewind() && body.Prepare(file, path, folderId)))
            return Reply{{}, Cause::kFileUnreadable, false};
          prepared = false;
          Exchange request;
          request.url = Origins().upload + "/fileup.php";
          request.post = true;
          request.cookies = sessionCookies;
          request.extraHeaders = UploadRequestHeaders(body.boundary());
          request.bodySource = &watched;
          request.progress = progress;
          request.cancel = cancel;
          return Send(std::move(request));
        },
        [](const Reply& failed) { return !failed.bodyStarted; }, cancel);
  };
  Reply reply = post();
  // Content that holds a line of the form's boundary stopped the body before
  // that line went out, so the server took nothing; it goes again, framed by
  // a boundary the file does not hold.
  if (body.HoldsDelimiterLine()) {
    if (!body.Reframe())
      return Failed(Cause::kFileUnreadable);
    prepared = true;
    reply = post();
  }
  if (watched.failed())
    return Failed(Cause::kFileChanged);
  if (reply.failure != Cause::kNone)
    return Failed(reply.failure);

  const UploadAnswer answer = ReadUploadAnswer(reply.answer);
  if (!answer.accepted)
    return Failed(Cause::kUploadRefused, answer.reason);
  if (answer.fileId.empty())
    return Failed(Cause::kNoAnswer);
  Cause shareFailure = Cause::kNone;
  ShareLink share = FetchShareLink(answer.fileId, sessionCookies, &shareFailure, cancel);
  if (share.link.empty())
    return Failed(shareFailure == Cause::kCancelled ? Cause::kCancelled
                                                    : Cause::kShareLookupFailed);
  return {std::move(share.link), {}, std::move(share.password)};
}

}  // namespace qp::cloud
