/*
 * Turns the service's JSON answers into what the upload and share lookup use. Each reader parses
 * the answer once and reads fixed paths from it. A value is kept only when its shape check passes;
 * otherwise the field is left empty.
 */
#include "cloud/service_answers.h"

#include "cloud/service_values.h"
#include "cloud/texts.h"
#include "platform/codepage.h"
#include "platform/text_find.h"
#include "script/escape.h"
#include "script/json_document.h"
#include "texts/system_texts.h"

namespace qp::cloud {
namespace {

Text OneShortLine(const Text& text) {
  constexpr std::size_t kLongest = 200;
  Text line;
  // Steps by whole characters, so a multibyte one is never split. Stops after 200 bytes, which the
  // last character may pass slightly.
  for (std::size_t at = 0, size; at < text.size() && line.size() < kLongest; at += size) {
    size = codepage::CharSize(text, at);
    const unsigned char c = static_cast<unsigned char>(text[at]);
    line.append(c < 0x20 || c == 0x7F ? std::string(" ") : text.substr(at, size));
  }
  return line;
}

}  // namespace

UploadAnswer ReadUploadAnswer(const Text& answer) {
  script::JsonDocument document;
  document.Parse(answer);
  UploadAnswer read;
  read.accepted =
      text::ContainsText(script::UnescapeText(answer), SystemText(texts::kUploadSucceededMarker));
  if (!read.accepted) {
    read.reason = OneShortLine(document.GetText("info"));
    return read;
  }
  Text id = document.GetText("text[0].id");
  if (IsFileId(id))
    read.fileId = std::move(id);
  return read;
}

ShareAnswer ReadShareAnswer(const Text& answer) {
  script::JsonDocument document;
  document.Parse(answer);
  ShareAnswer read;
  Text shareId = document.GetText("info['f_id']");
  if (!IsShareId(shareId))
    return read;
  // A password that fails its check also drops the id, so no link goes out without its password.
  if (document.GetText("info['onof']") == "1") {
    Text password = document.GetText("info['pwd']");
    if (!IsSharePassword(password))
      return read;
    read.password = std::move(password);
  }
  read.id = std::move(shareId);
  return read;
}

}  // namespace qp::cloud
