// Text search a whole character at a time, against the plainest reading of
// its contract: walk the character starts from the beginning and compare.
// Under GBK a trail byte may look like an ASCII letter or '\', so a match the
// search reports must start on a character and none may be skipped.

#include "fuzz/fuzz_support.h"
#include "platform/codepage.h"
#include "platform/text_find.h"

namespace {

using qp::text::kNotFound;

bool SameText(std::string_view a, std::string_view b, bool ignoreCase) {
  return ignoreCase ? qp::text::EqualsIgnoreCase(a, b) : a == b;
}

std::vector<std::size_t> CharStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < text.size(); pos += qp::codepage::CharSize(text, pos))
    starts.push_back(pos);
  return starts;
}

std::size_t ExpectedFirst(std::string_view text, std::string_view needle, std::size_t from,
                          bool ignoreCase) {
  if (needle.empty())
    return kNotFound;
  for (std::size_t start : CharStarts(text)) {
    if (start >= from && start + needle.size() <= text.size() &&
        SameText(text.substr(start, needle.size()), needle, ignoreCase))
      return start;
  }
  return kNotFound;
}

std::size_t ExpectedLast(std::string_view text, std::string_view needle, std::size_t lastStart,
                         bool ignoreCase) {
  std::size_t found = kNotFound;
  for (std::size_t start : CharStarts(text)) {
    if (!needle.empty() && start <= lastStart && start + needle.size() <= text.size() &&
        SameText(text.substr(start, needle.size()), needle, ignoreCase))
      found = start;
  }
  return found;
}

std::string Join(const std::vector<qp::Text>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    out += (i ? std::string(separator) : "") + pieces[i];
  return out;
}

}  // namespace

// Input: a flags byte (bit 0 GBK, bit 1 letter case ignored), a start byte,
// then the needle, a NUL, the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2)
    return 0;
  const bool ignoreCase = data[0] & 2;
  const std::size_t from = data[1];
  qp::codepage::ScopedTextCodePage codePage(qp::fuzz::CodePageOf(data[0]));
  const auto parts = qp::fuzz::Parts(data + 2, size - 2, 2);
  const std::string& needle = parts[0];
  const std::string& text = parts[1];

  const std::size_t first = qp::text::FindFirst(text, needle, from, ignoreCase);
  QP_FUZZ_CHECK(first == ExpectedFirst(text, needle, from, ignoreCase), text, needle);
  const std::size_t last = qp::text::FindLast(text, needle, from, ignoreCase);
  QP_FUZZ_CHECK(last == ExpectedLast(text, needle, from, ignoreCase), text, needle);
  const std::size_t lastOfAll = qp::text::FindLast(text, needle, kNotFound, ignoreCase);
  QP_FUZZ_CHECK(lastOfAll == ExpectedLast(text, needle, kNotFound, ignoreCase), text, needle);
  QP_FUZZ_CHECK(qp::text::ContainsText(text, needle, ignoreCase) == (lastOfAll != kNotFound), text,
                needle);

  if (!needle.empty()) {
    // Cutting at every separator and joining again gives the text back
    // (nothing after a final separator counts as a piece).
    const std::string joined = Join(qp::text::SplitText(text, needle), needle);
    QP_FUZZ_CHECK(joined == text || joined + needle == text, text, needle, joined);
    QP_FUZZ_CHECK(qp::text::ReplaceAll(text, needle, needle) == text, text, needle);
  }

  const qp::Text trimmed = qp::text::TrimBlanks(text);
  QP_FUZZ_CHECK(qp::text::TrimBlanks(trimmed) == trimmed, text, trimmed);
  QP_FUZZ_CHECK(text.find(trimmed) != std::string::npos, text, trimmed);
  return 0;
}
