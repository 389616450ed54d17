#include "cloud/upload_file.h"

#include "cloud/exchange.h"
#include "cloud/origins.h"
#include "cloud/service_values.h"
#include "cloud/share_link.h"
#include "cloud/texts.h"
#include "cloud/upload_form.h"
#include "platform/clipboard.h"
#include "platform/text_find.h"
#include "script/escape.h"
#include "script/json_document.h"
#include "texts/system_texts.h"

namespace qp::cloud {
namespace {

Text Post(UploadBody& body, Text* sessionCookies, const UploadProgress& progress) {
  Exchange request;
  request.url = Origins().upload + "/fileup.php";
  request.post = true;
  request.cookies = sessionCookies;
  request.extraHeaders = UploadRequestHeaders(body.boundary());
  request.bodySource = &body;
  request.progress = progress;
  return Send(std::move(request));
}

}  // namespace

bool UploadFile(files::ReadOnlyFile& file, const Text& path, const Text& folderId,
                Text* sessionCookies, const UploadProgress& progress) {
  script::JsonDocument document;
  UploadBody body;
  if (!body.Prepare(file, path, folderId))
    return false;
  Text answer = Post(body, sessionCookies, progress);
  // Content that holds a line of the form's boundary stopped the body before
  // that line went out, so the server took nothing; it goes again, framed by
  // a boundary the file does not hold.
  if (body.HoldsDelimiterLine() && body.Reframe())
    answer = Post(body, sessionCookies, progress);
  answer = script::UnescapeText(answer);

  if (!text::ContainsText(answer, SystemText(texts::kUploadSucceededMarker)))
    return false;
  document.Parse(answer);
  Text id = document.GetText("text[0].id");
  if (!IsFileId(id))
    return false;
  Text link = FetchShareLink(id, sessionCookies);
  if (link.empty())
    return false;
  // A clipboard that can't take the link does not undo the upload.
  clipboard::SetText(link);
  return true;
}

}  // namespace qp::cloud
