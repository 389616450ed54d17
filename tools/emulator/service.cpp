#include "emulator/service.h"

#include <cstdio>

namespace qp::emulator {
namespace {

// -1 marks a non-hex character; PercentDecode then keeps the % literally.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Strips only blanks and tabs, from both ends.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// The value of `attribute="..."` in a header value such as Content-Disposition.
bool QuotedAttribute(std::string_view header, std::string_view attribute, std::string* value) {
  // The key starts with "; ", so looking for name=" cannot match the tail of filename=". The value
  // runs to the next quote, with no escapes inside it.
  std::string key = "; " + std::string(attribute) + "=\"";
  size_t at = header.find(key);
  if (at == std::string_view::npos)
    return false;
  size_t start = at + key.size();
  size_t end = header.find('"', start);
  if (end == std::string_view::npos)
    return false;
  *value = std::string(header.substr(start, end - start));
  return true;
}

// Decodes one UTF-8 sequence at `i` into a code point; invalid bytes read as
// themselves (Latin-1) so nothing is lost.
char32_t NextCodePoint(const std::string& s, size_t* i) {
  // The lead byte gives the number of continuation bytes: three from 0xF0, two from 0xE0, one from
  // 0xC0. For 中, E4 B8 AD: 0xE4 & 0x0F = 4, then (4 << 6) | 0x38 = 0x138, then (0x138 << 6) | 0x2D
  // = 0x4E2D.
  unsigned char c = static_cast<unsigned char>(s[*i]);
  size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  // The sequence counts only if every continuation byte lies inside the string and has the
  // 10xxxxxx form. Otherwise one byte is consumed and returned as its own value, so a stray
  // continuation byte also reads as itself.
  bool whole = extra > 0 && *i + extra < s.size();
  for (size_t k = 1; whole && k <= extra; ++k)
    whole = (static_cast<unsigned char>(s[*i + k]) & 0xC0) == 0x80;
  if (!whole) {
    ++*i;
    return c;
  }
  // 0x3F >> extra keeps the lead byte's payload bits: five for two-byte sequences, four for three,
  // three for four.
  char32_t cp = c & (0x3F >> extra);
  for (size_t k = 1; k <= extra; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[*i + k]) & 0x3F);
  *i += extra + 1;
  return cp;
}

void AppendEscapedString(const std::string& text, JsonStyle style, std::string* out) {
  out->push_back('"');
  // Quotes, slash and control bytes are handled before the branch that copies bytes raw, so the
  // unescaped style still yields valid JSON strings.
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char buffer[16];
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
      ++i;
    } else if (c == '/') {
      out->append(style.unescaped ? "/" : "\\/");
      ++i;
    } else if (c == '\n') {
      out->append("\\n");
      ++i;
    } else if (c == '\r') {
      out->append("\\r");
      ++i;
    } else if (c == '\t') {
      out->append("\\t");
      ++i;
    } else if (c < 0x20) {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out->append(buffer);
      ++i;
    } else if (c < 0x80 || style.unescaped) {
      out->push_back(static_cast<char>(c));
      ++i;
    } else {
      char32_t cp = NextCodePoint(text, &i);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        std::snprintf(buffer, sizeof buffer, "\\u%04x\\u%04x", 0xD800 + (cp >> 10),
                      0xDC00 + (cp & 0x3FF));
      } else {
        std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(cp));
      }
      out->append(buffer);
    }
  }
  out->push_back('"');
}

void Render(const Json& value, JsonStyle style, int depth, std::string* out) {
  // In pretty style, each member or item goes on its own line, indented four blanks per level.
  // Compact style writes nothing here.
  auto newline = [&](int level) {
    if (style.pretty) {
      out->push_back('\n');
      out->append(static_cast<size_t>(level) * 4, ' ');
    }
  };
  switch (value.kind) {
    case Json::Kind::kNull:
      out->append("null");
      break;
    case Json::Kind::kNumber:
      // A number's digits are stored as text, so they are written verbatim.
      out->append(value.scalar);
      break;
    case Json::Kind::kString:
      AppendEscapedString(value.scalar, style, out);
      break;
    case Json::Kind::kObject:
      out->push_back('{');
      for (size_t i = 0; i < value.members.size(); ++i) {
        if (i)
          out->push_back(',');
        newline(depth + 1);
        AppendEscapedString(value.members[i].first, style, out);
        out->append(style.pretty ? ": " : ":");
        Render(value.members[i].second, style, depth + 1, out);
      }
      // The closing bracket gets its own line only after members, so an empty object renders as {}
      // in either style.
      if (!value.members.empty())
        newline(depth);
      out->push_back('}');
      break;
    case Json::Kind::kArray:
      out->push_back('[');
      for (size_t i = 0; i < value.items.size(); ++i) {
        if (i)
          out->push_back(',');
        newline(depth + 1);
        Render(value.items[i], style, depth + 1, out);
      }
      if (!value.items.empty())
        newline(depth);
      out->push_back(']');
      break;
  }
}

// Title and body are inserted without HTML escaping. The meta tag names gbk or utf-8, while the
// text itself stays UTF-8.
std::string Page(const std::string& title, const std::string& body, bool gbk) {
  return std::string(
             "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" "
             "content=\"text/html; charset=") +
         (gbk ? "gbk" : "utf-8") + "\" />\n<title>" + title + "</title>\n</head>\n<body>\n" + body +
         "\n</body>\n</html>\n";
}

}  // namespace

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // '+' decodes to a blank, so a literal plus must arrive as %2B.
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::map<std::string, std::string> ParseForm(std::string_view body) {
  std::map<std::string, std::string> fields;
  while (!body.empty()) {
    size_t amp = body.find('&');
    std::string_view field = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    // Empty fields, as in "a=1&&b=2", are skipped.
    if (field.empty())
      continue;
    size_t eq = field.find('=');
    std::string name = PercentDecode(field.substr(0, eq));
    // A field with no '=' gets an empty value; the name is percent-decoded too.
    std::string value =
        eq == std::string_view::npos ? std::string() : PercentDecode(field.substr(eq + 1));
    // Plain assignment means a repeated name keeps its last value.
    fields[name] = value;
  }
  return fields;
}

std::vector<std::string> CookieItems(std::string_view header) {
  std::vector<std::string> items;
  while (!header.empty()) {
    size_t semi = header.find(';');
    std::string_view item = Trim(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    // Empty items are dropped, so a header of only blanks or semicolons gives no items.
    if (!item.empty())
      items.emplace_back(item);
  }
  return items;
}

std::string BoundaryOf(std::string_view contentType) {
  size_t at = contentType.find("boundary=");
  if (at == std::string_view::npos)
    return {};
  // 9 is the length of "boundary=". The value ends at the next ';' and is stripped of blanks and
  // surrounding quotes. The search is case-sensitive.
  std::string_view value = contentType.substr(at + 9);
  value = value.substr(0, value.find(';'));
  value = Trim(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// The first delimiter has no CR LF before it because the body opens with it. Every later delimiter
// carries the CR LF that ends the content before it, so that CR LF never reaches the receiver.
MultipartReader::MultipartReader(const std::string& boundary, Receiver receiver)
    : first_("--" + boundary), delimiter_("\r\n--" + boundary), receiver_(std::move(receiver)) {
  // With an empty boundary, the reader is broken from the start and Feed refuses every piece.
  if (boundary.empty())
    state_ = State::kBroken;
}

bool MultipartReader::Feed(std::string_view bytes) {
  if (state_ == State::kBroken)
    return false;
  if (state_ == State::kDone)
    return true;  // what follows the close delimiter is no part's
  // With nothing held back, content is passed straight from the caller's piece, and only its
  // unsettled tail is copied into pending_.
  if (state_ == State::kContent && pending_.empty())
    bytes = PassContent(bytes);
  pending_.append(bytes);
  // Step repeats until it needs more bytes or reaches kDone or kBroken.
  while (Step()) {
  }
  return state_ != State::kBroken;
}

// Content runs up to the next delimiter: it goes to the receiver, and what
// comes back is the rest, from the delimiter on, or the last bytes that may
// start one and wait for the next piece. The bulk of an upload passes
// through here straight from the piece it came in.
std::string_view MultipartReader::PassContent(std::string_view bytes) {
  // With no delimiter in sight, the last delimiter_.size() - 1 bytes might begin one and are held
  // back. For boundary "b", the delimiter "\r\n--b" is 5 bytes, so a 100-byte piece passes 96 and
  // keeps 4, and a piece of 4 bytes or fewer passes nothing.
  const std::size_t next = bytes.find(delimiter_);
  const std::size_t sure = next != std::string_view::npos
                               ? next
                               : bytes.size() - std::min(bytes.size(), delimiter_.size() - 1);
  if (sure > 0 && receiver_.content)
    receiver_.content(bytes.substr(0, sure));
  return bytes.substr(sure);
}

bool MultipartReader::Step() {
  // The longest a part's headers may run before the body counts as broken.
  constexpr std::size_t kMaxHeaders = 64 << 10;
  switch (state_) {
    case State::kStart:
      // Waits for the whole first delimiter; the body must open with it, with no preamble before
      // it.
      if (pending_.size() < first_.size())
        return false;
      if (!pending_.starts_with(first_)) {
        state_ = State::kBroken;
        return false;
      }
      pending_.erase(0, first_.size());
      state_ = State::kAfterDelimiter;
      return true;
    case State::kAfterDelimiter:
      // "--" closes the body, CR LF opens the next part.
      if (pending_.size() < 2)
        return false;
      // Anything after the close delimiter is dropped.
      if (pending_.starts_with("--")) {
        state_ = State::kDone;
        pending_.clear();
        return false;
      }
      // Any other two bytes, such as blanks after the boundary, break the body.
      state_ = pending_.starts_with("\r\n") ? State::kHeaders : State::kBroken;
      pending_.erase(0, 2);
      return state_ != State::kBroken;
    case State::kHeaders: {
      const std::size_t end = pending_.find("\r\n\r\n");
      if (end == std::string::npos) {
        // More than kMaxHeaders = 65,536 bytes without the blank line breaks the body, so pending_
        // cannot grow without bound.
        if (pending_.size() > kMaxHeaders)
          state_ = State::kBroken;
        return false;
      }
      Part part;
      std::string_view headers(pending_.data(), end);
      while (!headers.empty()) {
        const std::size_t eol = headers.find("\r\n");
        const std::string_view line = headers.substr(0, eol);
        headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
        // Only Content-Disposition is read, and its header name is matched case-sensitively. Other
        // headers such as Content-Type are ignored, and a part with no name attribute keeps an
        // empty name.
        if (line.starts_with("Content-Disposition:")) {
          QuotedAttribute(line, "name", &part.name);
          part.hasFilename = QuotedAttribute(line, "filename", &part.filename);
        }
      }
      // The blank line's four bytes are consumed together with the headers.
      pending_.erase(0, end + 4);
      // begin runs before any of the part's content reaches the receiver.
      if (receiver_.begin)
        receiver_.begin(part);
      state_ = State::kContent;
      return true;
    }
    case State::kContent: {
      const std::string_view rest = PassContent(pending_);
      // PassContent returns a suffix of pending_, so erasing the difference removes exactly the
      // bytes already passed on.
      pending_.erase(0, pending_.size() - rest.size());
      // Without a whole delimiter at the front, the held-back tail waits for the next Feed.
      if (!pending_.starts_with(delimiter_))
        return false;
      pending_.erase(0, delimiter_.size());
      if (receiver_.end)
        receiver_.end();
      state_ = State::kAfterDelimiter;
      return true;
    }
    case State::kDone:
    case State::kBroken:
      return false;
  }
  return false;
}

Json Json::String(std::string text) {
  Json j;
  j.kind = Kind::kString;
  j.scalar = std::move(text);
  return j;
}
Json Json::Number(std::int64_t value) {
  Json j;
  j.kind = Kind::kNumber;
  // Stored as decimal digits, which Render writes out verbatim.
  j.scalar = std::to_string(value);
  return j;
}
Json Json::Object(std::vector<std::pair<std::string, Json>> members) {
  Json j;
  j.kind = Kind::kObject;
  j.members = std::move(members);
  return j;
}
Json Json::Array(std::vector<Json> items) {
  Json j;
  j.kind = Kind::kArray;
  j.items = std::move(items);
  return j;
}

std::string RenderJson(const Json& value, JsonStyle style) {
  std::string out;
  // Rendering starts at depth 0, so the top level of pretty output is not indented.
  Render(value, style, 0, &out);
  return out;
}

std::string DiskPage(bool gbk) {
  // Both the title and the link say 我的文件, which the tests look for to tell a signed-in page;
  // SignInPrompt lacks it.
  return Page("我的文件",
              "<div class=\"nav\"><a href=\"mydisk.php\">我的文件</a> | <a "
              "href=\"account.php?action=logout\">退出</a></div>\n<div id=\"files\"></div>",
              gbk);
}

std::string SignInPrompt(bool gbk) {
  return Page(
      "登录",
      "<p>请先登录。</p>\n<a href=\"account.php?action=login&amp;ref=/mydisk.php\">登录</a>", gbk);
}

// The formhash input's markup is what the test's Formhash parses. The token is inserted without
// escaping.
std::string LoginPage(const std::string& formhash, bool gbk) {
  return Page("登录",
              "<form name=\"user_form\" action=\"account.php\" method=\"post\">\n"
              "<input type=\"hidden\" name=\"action\" value=\"login\" />\n"
              "<input type=\"hidden\" name=\"task\" value=\"login\" />\n"
              "<input type=\"hidden\" name=\"ref\" value=\"/mydisk.php\" />\n"
              "<input type=\"hidden\" name=\"formhash\" value=\"" +
                  formhash +
                  "\" />\n"
                  "<input type=\"text\" name=\"username\" value=\"\" />\n"
                  "<input type=\"password\" name=\"password\" value=\"\" />\n"
                  "<input type=\"submit\" value=\"登录\" />\n</form>",
              gbk);
}

std::string LoginAnswer(bool success, const std::string& reason, bool gbk) {
  if (success)
    return Page("提示", "<div class=\"info\">登录成功，欢迎您回来</div>", gbk);
  // The reason is inserted into the page as is.
  return Page("提示", "<div class=\"info\">" + reason + "</div>", gbk);
}

}  // namespace qp::emulator
