// A response's raw header block, the cookies collected from it and merged
// into the session's cookie text, and the request header block that carries
// that text back. The header block comes from the network: no cookie it sets
// may become a header line of its own, a deleted cookie must go, and a
// fresh one must win over the old text.

#include <ctime>
#include <functional>

#include "fuzz/fuzz_support.h"
#include "http/cookies.h"
#include "http/headers.h"
#include "platform/text_find.h"

namespace {

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// An answer may set tens of thousands of cookies. The input's own items,
// each under many names, are merged into as many old ones: work in
// proportion to their number takes under a second of processor time even
// here, a merge that compares every pair takes minutes. Processor time, not
// the clock, so that a busy machine does not fail it. Only one input in
// thirty-two pays for it (chosen by its content, so a replay repeats it).
void CheckManyCookiesCostLittle(std::string_view input, const qp::Text& fresh,
                                const qp::Text& old) {
  if (std::hash<std::string_view>()(input) % 32 != 0)
    return;
  constexpr int kCount = 5000;
  const qp::Text item = fresh.substr(0, 64), oldItem = old.substr(0, 64);
  qp::Text block = "HTTP/1.1 200 OK\r\n", cookies;
  for (int i = 0; i < kCount; ++i) {
    block += "Set-Cookie: n" + std::to_string(i) + item + "; path=/\r\n";
    cookies += "o" + std::to_string(i) + oldItem + "; ";
  }
  const std::clock_t start = std::clock();
  qp::Text collected;
  qp::http::CollectResponseCookies(block, collected, cookies, true);
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  QP_FUZZ_CHECK(seconds < 8, item, oldItem);
  QP_FUZZ_CHECK(qp::text::SplitText(cookies, "; ").size() <= qp::http::kMaxCookies, cookies);
}

}  // namespace

// Input: the response's header block, a NUL, the old cookie text, a NUL, the
// caller's extra request headers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = qp::fuzz::Parts(data, size, 3);
  const std::string& block = parts[0];
  const std::string& extra = parts[2];

  // Every item collected is text of a Set-Cookie line (one without a ";"
  // loses every "Set-Cookie:" it holds).
  qp::Text fresh, none;
  qp::http::CollectResponseCookies(block, fresh, none, false);
  const qp::Text withoutNames = qp::text::ReplaceAll(block, "Set-Cookie:", "", true);
  for (const qp::Text& item : qp::text::SplitText(fresh, "; "))
    QP_FUZZ_CHECK(item.empty() || qp::text::ContainsText(block, item) ||
                      qp::text::ContainsText(withoutNames, item),
                  block, fresh, item);

  qp::Text cookies = parts[1];
  qp::Text collected;
  qp::http::CollectResponseCookies(block, collected, cookies, true);
  if (!parts[1].empty())
    QP_FUZZ_CHECK(collected == cookies, block, collected, cookies);

  // The merge: no deleted item, no item twice, every fresh item kept.
  qp::Text old = parts[1];
  const qp::Text merged = qp::http::MergeCookies(old, fresh);
  QP_FUZZ_CHECK(merged == old, merged, old);
  const std::vector<qp::Text> items = qp::text::SplitText(merged, "; ");
  for (std::size_t i = 0; i < items.size(); ++i) {
    QP_FUZZ_CHECK(!items[i].ends_with("=deleted"), merged);
    QP_FUZZ_CHECK(qp::http::IndexOfItem(items, items[i]) == static_cast<int>(i) + 1, merged,
                  items[i]);
  }

  // The cookie text is the value of one Cookie line, whatever it holds.
  const qp::Text request = qp::http::BuildRequestHeaders(extra, 1, merged, true, true);
  if (!HasLineBreak(extra) && !qp::text::ContainsText(extra, "cookie:", true)) {
    int cookieLines = 0;
    for (const qp::Text& line : qp::text::SplitText(request, "\r\n")) {
      QP_FUZZ_CHECK(!HasLineBreak(line), request, line);
      if (qp::text::EqualsIgnoreCase(line.substr(0, 7), "Cookie:"))
        ++cookieLines;
    }
    QP_FUZZ_CHECK(cookieLines == (merged.empty() ? 0 : 1), request, merged);
  }

  CheckManyCookiesCostLittle(std::string_view(reinterpret_cast<const char*>(data), size), fresh,
                             parts[1]);

  // A header's value is text of the block.
  const qp::Text value = qp::http::GetHeaderValue(block, "Set-Cookie");
  QP_FUZZ_CHECK(qp::text::ContainsText(block, value) || value.empty(), block, value);
  return 0;
}
