#pragma once
// What the program takes from the service's answers: one identifier each,
// read as the upload and the share lookup read them. An answer is the
// network's text, whatever it holds; only an identifier of the service's
// shape comes out.

#include "platform/text.h"

namespace qp::cloud {

// The file identifier in the upload's answer, its "text[0].id", when the
// answer (unescaped) says the upload succeeded; "" otherwise, and when the
// answer is not JSON or the identifier not digits.
Text FileIdOfUploadAnswer(const Text& answer);

// The share identifier in the share-data answer, its "info['f_id']"; "" when
// the answer is not JSON or holds none of letters and digits there.
Text ShareIdOfAnswer(const Text& answer);

}  // namespace qp::cloud
