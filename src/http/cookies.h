#pragma once
// The cookie text that carries the signed-in state: name=value items joined
// by "; ", refreshed from every response that sets cookies.

#include <cstddef>
#include <vector>

#include "platform/text.h"

namespace qp::http {

// What is kept of the cookies, as browsers bound them: at most this many
// items, each of at most this many bytes; the items past the count and every
// longer item are dropped. A hostile answer can't make the text, or the
// settings file that keeps it, grow without end.
inline constexpr std::size_t kMaxCookies = 180;
inline constexpr std::size_t kMaxCookieBytes = 4096;

// Appends the name=value item of every "Set-Cookie" line of a raw response
// header block, its name in any letter case as every HTTP header name, to
// `responseCookies` (attributes dropped, no trailing separator; the first
// kMaxCookies items that are short enough). When `mergeCookies` is set and `cookies` is not empty,
// merges the result into `cookies` and leaves the merged text in both variables.
void CollectResponseCookies(const Text& headerBlock, Text& responseCookies, Text& cookies,
                            bool mergeCookies);

// New items first in their order, then the old items whose names the new text
// (or an earlier old item) does not set; items ending in "=deleted" removed,
// exact duplicates removed, and the result bounded as above.
// The result is also stored in `oldCookies`.
Text MergeCookies(Text& oldCookies, const Text& newCookies);

// The item's text before its first "=", trimmed of blanks.
Text CookieName(const Text& item);

bool HasCookieName(const std::vector<Text>& items, const Text& name);

// The text's items with every repeat of an earlier item removed, joined by the
// separator without one at the end.
Text RemoveDuplicateItems(const Text& text, const Text& separator);

// The 1-based position of the first element equal to `item`, -1 when none.
int IndexOfItem(const std::vector<Text>& items, const Text& item);

}  // namespace qp::http
