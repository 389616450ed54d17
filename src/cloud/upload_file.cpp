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

bool UploadFile(files::ReadOnlyFile& file, const Text& path, const Text& folderId,
                Text* sessionCookies, const UploadProgress& progress) {
  script::JsonDocument document;
  UploadBody body;
  if (!body.Prepare(file, path, folderId))
    return false;
  Exchange request;
  request.url = Origins().upload + "/fileup.php";
  request.post = true;
  request.cookies = sessionCookies;
  request.extraHeaders = UploadRequestHeaders(body.boundary());
  request.bodySource = &body;
  request.progress = progress;
  Text answer = script::UnescapeText(Send(std::move(request)));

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
