// The regular-expression object over any pattern and subject. Every match it
// reports must be real: the subject holds the match's text at the reported
// position, matches come in order without overlapping, a group's text lies
// at or after its match's start, and replacing every match by itself gives
// the subject back.

#include "fuzz/fuzz_support.h"
#include "platform/com.h"
#include "platform/text_find.h"
#include "script/regex_object.h"
#include "texts/system_texts.h"

namespace {

// Positions count whole characters of the subject only where the engine's
// UTF-16 units are whole characters: outside the BMP a match may start
// between the two halves of one.
bool IsBmpText(std::string_view text) {
  if (!qp::fuzz::IsWholeText(text))
    return false;
  for (char16_t unit : qp::codepage::ToUtf16(text, qp::codepage::TextCodePage())) {
    if (unit >= 0xD800 && unit <= 0xDFFF)
      return false;
  }
  return true;
}

}  // namespace

// Input: a flags byte (bit 0 GBK, bit 1 case-sensitive, bit 2 not multiline,
// bit 3 not global, bit 4 the quote marker), then the pattern, a NUL, the
// subject.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1)
    return 0;
  const std::uint8_t flags = data[0];
  qp::codepage::ScopedTextCodePage codePage(qp::fuzz::CodePageOf(flags));
  qp::com::ScopedInitialize com;
  const auto parts = qp::fuzz::Parts(data + 1, size - 1, 2);
  const std::string& pattern = parts[0];
  const std::string& subject = parts[1];
  const bool caseSensitive = flags & 2;

  qp::script::RegexObject regex;
  if (!regex.Search(pattern, subject, caseSensitive, !(flags & 4), !(flags & 8),
                    (flags & 16) != 0)) {
    QP_FUZZ_CHECK(regex.MatchCount() == 0 && regex.MatchText(1).empty(), pattern, subject);
    return 0;
  }
  const qp::Text quoted =
      qp::text::ReplaceAll(pattern, qp::codepage::SystemText(qp::texts::kQuoteMarker), "\"");
  QP_FUZZ_CHECK(regex.GetPattern() == ((flags & 16) ? quoted : pattern), pattern);
  if (!IsBmpText(subject) || !IsBmpText(pattern))
    return 0;

  const int count = regex.MatchCount();
  QP_FUZZ_CHECK(count >= 0 && ((flags & 8) == 0 || count <= 1), pattern, subject);
  std::size_t end = 0;
  for (int n = 1; n <= count && n <= 64; ++n) {
    int position = -1;
    const qp::Text match = regex.MatchText(n, &position);
    QP_FUZZ_CHECK(position >= 0 && static_cast<std::size_t>(position) >= end, pattern, subject,
                  match);
    QP_FUZZ_CHECK(subject.compare(position, match.size(), match) == 0, pattern, subject, match);
    end = position + match.size();
    const int groups = regex.SubMatchCount();
    for (int k = 1; k <= groups && k <= 16; ++k) {
      int at = -1;
      const qp::Text group = regex.SubMatchText(n, k, &at);
      if (group.empty())
        continue;
      QP_FUZZ_CHECK(at >= position, pattern, subject, match, group);
      const std::string_view found = std::string_view(subject).substr(at, group.size());
      QP_FUZZ_CHECK(caseSensitive ? found == group : qp::text::EqualsIgnoreCase(found, group),
                    pattern, subject, group);
    }
  }
  QP_FUZZ_CHECK(regex.ReplaceMatches("$&") == subject, pattern, subject);
  return 0;
}
