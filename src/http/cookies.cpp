#include "http/cookies.h"

#include <string_view>
#include <unordered_set>

#include "http/headers.h"
#include "platform/codepage.h"
#include "platform/text_find.h"

namespace qp::http {
namespace {

constexpr char kSeparator[] = "; ";
constexpr std::string_view kSetCookie = "Set-Cookie";

bool IsDeletedItem(std::string_view item) {
  return item.ends_with("=deleted");
}

// TrimBlanks looks the full-width space up in the code page on every call;
// an answer may hold tens of thousands of cookies, so it is looked up once
// and the common case, ASCII blanks alone, costs nothing more.
class Trimmer {
 public:
  Trimmer() : fullWidth_(codepage::FromUtf16(u"\u3000", codepage::TextCodePage())) {}
  std::string_view operator()(std::string_view text, Text* storage) const {
    std::string_view s = text;
    while (!s.empty() && s.front() == ' ')
      s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
      s.remove_suffix(1);
    if (fullWidth_.empty() || (!s.starts_with(fullWidth_) && !s.ends_with(fullWidth_)))
      return s;
    *storage = text::TrimBlanks(text);
    return *storage;
  }

 private:
  Text fullWidth_;
};

// Trimmed, with a bare trailing ";" made a whole separator, so that "a=1;"
// and "a=1; " split alike.
std::vector<Text> SplitCookieText(const Text& text, const Trimmer& trim) {
  Text storage;
  Text trimmed(trim(text, &storage));
  if (trimmed.ends_with(";"))
    trimmed += ' ';
  return text::SplitText(trimmed, kSeparator);
}

Text JoinItems(const std::vector<Text>& items, const Text& separator) {
  Text out;
  for (const Text& item : items)
    out += item + separator;
  if (!out.empty())
    out.resize(out.size() - separator.size());
  return out;
}

// The header line's name, compared as HTTP compares names: without regard
// to letter case.
bool IsSetCookieLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  return colon != std::string_view::npos &&
         text::EqualsIgnoreCase(line.substr(0, colon), kSetCookie);
}

// Keeps what a browser would: no item longer than it stores, and no more
// items than it keeps for one host, the first ones.
void Bound(std::vector<Text>* items) {
  std::vector<Text> kept;
  for (Text& item : *items) {
    if (kept.size() == kMaxCookies)
      break;
    if (item.size() <= kMaxCookieBytes)
      kept.push_back(std::move(item));
  }
  *items = std::move(kept);
}

}  // namespace

void CollectResponseCookies(const Text& headerBlock, Text& responseCookies, Text& cookies,
                            bool mergeCookies) {
  const Trimmer trim;
  std::vector<Text> items;
  std::size_t kept = 0;
  for (const Text& line : text::SplitText(headerBlock, "\r\n")) {
    if (!IsSetCookieLine(line))
      continue;
    Text item;
    if (line.find(';') != Text::npos)
      item = TextBetween(line, "Set-Cookie:", ";", 0, /*ignoreCase=*/true);
    else
      item = text::ReplaceAll(line, "Set-Cookie:", "", true);
    Text storage;
    items.emplace_back(trim(item, &storage));
    // The rest would be dropped anyway; reading on only costs time.
    if (items.back().size() <= kMaxCookieBytes && ++kept == kMaxCookies)
      break;
  }
  Bound(&items);
  if (!items.empty())
    responseCookies += JoinItems(items, kSeparator);
  else if (responseCookies.ends_with(kSeparator))
    responseCookies.resize(responseCookies.size() - 2);

  if (mergeCookies && !cookies.empty())
    responseCookies = MergeCookies(cookies, responseCookies);
}

Text MergeCookies(Text& oldCookies, const Text& newCookies) {
  const Trimmer trim;
  auto nameOf = [&trim](std::string_view item, Text* storage) {
    return trim(item.substr(0, item.find('=')), storage);
  };
  std::vector<Text> items = SplitCookieText(newCookies, trim);
  // Names by hash, so that an answer with many cookies costs in proportion
  // to their number. An old item goes when a fresh item or an earlier old
  // one has its name.
  std::unordered_set<Text> names;
  for (const Text& item : items) {
    Text storage;
    names.emplace(nameOf(item, &storage));
  }
  for (Text& item : SplitCookieText(oldCookies, trim)) {
    Text storage;
    if (names.emplace(nameOf(item, &storage)).second)
      items.push_back(std::move(item));
  }

  std::vector<Text> kept;
  for (Text& item : items) {
    if (!IsDeletedItem(item))
      kept.push_back(std::move(item));
  }
  std::vector<Text> merged =
      text::SplitText(RemoveDuplicateItems(JoinItems(kept, kSeparator), kSeparator), kSeparator);
  Bound(&merged);
  oldCookies = JoinItems(merged, kSeparator);
  return oldCookies;
}

Text CookieName(const Text& item) {
  return text::TrimBlanks(item.substr(0, item.find('=')));
}

bool HasCookieName(const std::vector<Text>& items, const Text& name) {
  for (const Text& item : items) {
    if (CookieName(item) == name)
      return true;
  }
  return false;
}

Text RemoveDuplicateItems(const Text& text, const Text& separator) {
  std::vector<Text> kept;
  std::unordered_set<Text> seen;
  for (Text& item : text::SplitText(text, separator)) {
    if (seen.insert(item).second)
      kept.push_back(std::move(item));
  }
  return JoinItems(kept, separator);
}

int IndexOfItem(const std::vector<Text>& items, const Text& item) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == item)
      return static_cast<int>(i) + 1;
  }
  return -1;
}

}  // namespace qp::http
