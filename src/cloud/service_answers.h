#pragma once
// What the program takes from the service's answers, read as the upload and
// the share lookup read them. An answer is the network's text, whatever it
// holds; only an identifier of the service's shape comes out.
//
// The JSON is read as it came: its parser decodes the escapes inside
// strings, where decoding the whole answer first would let a quote or a
// backslash in the file's name, which the answers echo, break its structure.

#include "platform/text.h"

namespace qp::cloud {

struct UploadAnswer {
  // The answer (unescaped, as its marker may come escaped) says the upload
  // succeeded.
  bool accepted = false;
  // Its "text[0].id" when accepted and digits; "" otherwise.
  Text fileId;
  // When refused, the service's own reason ("info"), as one short line: it
  // reaches the user's screen, so no control character and no more than a
  // sentence.
  Text reason;
};
UploadAnswer ReadUploadAnswer(const Text& answer);

// The share-data answer. Accounts may put a password on new shares; the
// answer then says so ("info['onof']" is "1") and holds it ("info['pwd']"),
// and the link alone opens nothing for whoever gets it.
struct ShareAnswer {
  // "info['f_id']" when of letters and digits; "" when the answer is not
  // JSON, holds no such identifier, or has the password on without one of
  // the shape IsSharePassword takes (a link without it would not open).
  Text id;
  // "info['pwd']" when the password is on and there is an id; "" when the
  // share is open to all ("onof" missing or anything but the text "1").
  Text password;
};
ShareAnswer ReadShareAnswer(const Text& answer);

}  // namespace qp::cloud
