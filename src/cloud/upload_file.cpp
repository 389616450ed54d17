#include "cloud/upload_file.h"

#include "cloud/exchange.h"
#include "cloud/origins.h"
#include "cloud/service_answers.h"
#include "cloud/share_link.h"
#include "cloud/upload_form.h"
#include "platform/clipboard.h"

namespace qp::cloud {

bool UploadFile(files::ReadOnlyFile& file, const Text& path, const Text& folderId,
                Text* sessionCookies, const UploadProgress& progress) {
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
  const Text id = FileIdOfUploadAnswer(Send(std::move(request)));
  if (id.empty())
    return false;
  Text link = FetchShareLink(id, sessionCookies);
  if (link.empty())
    return false;
  // A clipboard that can't take the link does not undo the upload.
  clipboard::SetText(link);
  return true;
}

}  // namespace qp::cloud
