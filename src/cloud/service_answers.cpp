#include "cloud/service_answers.h"

#include "cloud/service_values.h"
#include "cloud/texts.h"
#include "platform/text_find.h"
#include "script/escape.h"
#include "script/json_document.h"
#include "texts/system_texts.h"

namespace qp::cloud {

Text FileIdOfUploadAnswer(const Text& answer) {
  const Text text = script::UnescapeText(answer);
  if (!text::ContainsText(text, SystemText(texts::kUploadSucceededMarker)))
    return {};
  script::JsonDocument document;
  document.Parse(text);
  Text id = document.GetText("text[0].id");
  return IsFileId(id) ? id : Text();
}

Text ShareIdOfAnswer(const Text& answer) {
  script::JsonDocument document;
  document.Parse(script::UnescapeText(answer));
  Text shareId = document.GetText("info['f_id']");
  return IsShareId(shareId) ? shareId : Text();
}

}  // namespace qp::cloud
