#pragma once
// Values that cross between the client and the service: what goes into a form
// body, and the identifiers that come back. An answer is the service's word,
// not the program's: an identifier is taken only in the shape the service
// gives it, so nothing else an answer holds reaches a form body, a link, the
// clipboard or the terminal.

#include "platform/text.h"

namespace qp::cloud {

// Every byte but the unreserved characters (A-Z a-z 0-9 - . _ ~) as %XX with
// upper-case hex digits, so the server decodes exactly the bytes given, "&",
// "+", "%" and "=" included. Every value pasted into a form body goes
// through it.
Text PercentEncode(const Text& text);

// A file identifier, as an upload answer's "text[0].id" holds it: one or more
// ASCII digits.
bool IsFileId(const Text& id);

// A share identifier, the last part of a share link: one or more ASCII
// letters and digits.
bool IsShareId(const Text& id);

// A share's password, as it goes after the link on the line the user copies:
// 1 to 64 visible ASCII characters. Anything else (a blank, a tab, a line
// break, an escape sequence, text in another code page) could split or
// garble that line, or hand the recipient a password that is not the one set.
bool IsSharePassword(const Text& password);

}  // namespace qp::cloud
