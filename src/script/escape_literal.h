#pragma once
// UnescapeText's first step, shared with the check that runs the same literal
// through the script engine.

#include <string>
#include <string_view>

namespace qp::script {

// The text as the body of a single-quoted script literal that decodes to what
// the text says: its escape sequences are kept, while everything that would
// end the literal early or break it (an apostrophe, a line break, a backslash
// with nothing to escape, a malformed \x) is written so that it stands for
// itself. "\u" becomes "%u", which unescape decodes when four hex digits
// follow and leaves alone otherwise.
std::u16string EscapeLiteralBody(std::u16string_view text);

}  // namespace qp::script
