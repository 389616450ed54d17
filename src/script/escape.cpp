#include "script/escape.h"

#include <string>

#include "platform/codepage.h"
#include "platform/com.h"
#include "script/automation_object.h"
#include "script/escape_literal.h"

namespace qp::script {
namespace {

bool IsHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

unsigned HexValue(char16_t c) {
  return c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
}

// The `count` hex digits at `at` as a number; false unless all are there.
bool ReadHex(std::u16string_view text, std::size_t at, std::size_t count, char16_t* value) {
  if (at + count > text.size())
    return false;
  unsigned number = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!IsHex(text[i]))
      return false;
    number = number * 16 + HexValue(text[i]);
  }
  *value = static_cast<char16_t>(number);
  return true;
}

bool IsOctal(char16_t c) {
  return c >= u'0' && c <= u'7';
}

// What the script engine's lexer makes of the body of a single-quoted
// literal that EscapeLiteralBody wrote, in non-strict code: the one-letter
// escapes, \xHH, \uHHHH, legacy octal (at most three digits, at most \377)
// and every other escaped character standing for itself.
std::u16string DecodeLiteral(std::u16string_view body) {
  std::u16string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != u'\\' || i + 1 == body.size()) {
      out += body[i];
      continue;
    }
    const char16_t c = body[++i];
    char16_t value;
    switch (c) {
      case u'b':
        out += u'\b';
        break;
      case u'f':
        out += u'\f';
        break;
      case u'n':
        out += u'\n';
        break;
      case u'r':
        out += u'\r';
        break;
      case u't':
        out += u'\t';
        break;
      case u'v':
        out += u'\v';
        break;
      case u'x':
      case u'u':
        if (!ReadHex(body, i + 1, c == u'x' ? 2 : 4, &value)) {
          out += c;  // EscapeLiteralBody never writes these
          break;
        }
        out += value;
        i += c == u'x' ? 2 : 4;
        break;
      default:
        if (IsOctal(c)) {
          unsigned number = c - u'0';
          for (int digits = 1; digits < 3 && i + 1 < body.size() && IsOctal(body[i + 1]) &&
                               number * 8 + (body[i + 1] - u'0') <= 0xFF;
               ++digits)
            number = number * 8 + (body[++i] - u'0');
          out += static_cast<char16_t>(number);
        } else {
          out += c;
        }
    }
  }
  return out;
}

// ECMAScript's global unescape: %uHHHH and %HH, any other "%" as it is.
std::u16string Unescape(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t value;
    if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u'u' &&
        ReadHex(text, i + 2, 4, &value)) {
      out += value;
      i += 5;
    } else if (text[i] == u'%' && ReadHex(text, i + 1, 2, &value)) {
      out += value;
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::u16string EscapeLiteralBody(std::u16string_view text) {
  std::u16string body;
  body.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\\') {
      if (i + 1 == text.size()) {
        body += u"\\\\";  // a trailing backslash escapes nothing
        break;
      }
      const char16_t next = text[++i];
      if (next == u'u') {
        body += u"%u";
      } else if (next == u'x' &&
                 !(i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2]))) {
        body += u'x';
      } else if (next == u'\r' || next == u'\n' || next == u'\u2028' || next == u'\u2029') {
        --i;  // the line break is written as its own escape below
      } else if (next >= u'1' && next <= u'9') {
        body += next;  // no octal escapes: a digit stands for itself
      } else {
        body += c;
        body += next;
      }
      continue;
    }
    switch (c) {
      case u'\'':
        body += u"\\'";
        break;
      case u'\r':
        body += u"\\r";
        break;
      case u'\n':
        body += u"\\n";
        break;
      case u'\u2028':
        body += u"\\u2028";
        break;
      case u'\u2029':
        body += u"\\u2029";
        break;
      default:
        body += c;
    }
  }
  return body;
}

// The decoding a script engine did when the answer went into a literal and
// through unescape, done directly: an engine heap costs a thousand times
// more than the decoding, and the result is the same (the fuzz target checks
// the two against each other).
Text UnescapeText(const Text& text) {
  const unsigned codePage = codepage::TextCodePage();
  // A lone carriage return at the very start is dropped, as it always was.
  std::string_view input = text;
  if (!input.empty() && input[0] == '\r' && !(input.size() > 1 && input[1] == '\n'))
    input.remove_prefix(1);
  const std::u16string decoded =
      Unescape(DecodeLiteral(EscapeLiteralBody(codepage::ToUtf16(input, codePage))));
  return codepage::FromUtf16(decoded, codePage);
}

Text Utf16BytesToText(const Bytes& bytes) {
  Variant data(bytes);
  com::ScopedInitialize com;
  AutomationObject stream;
  if (!stream.Create("Adodb.Stream"))
    return {};
  stream.WriteProperty("Type", 1);
  stream.WriteProperty("Mode", 3);
  stream.CallMethod("Open");
  stream.CallMethod("Write", {data});
  stream.WriteProperty("Position", 0);
  stream.WriteProperty("Type", 2);
  stream.WriteProperty("Charset", "unicode");
  Text text = stream.CallText("ReadText");
  stream.CallMethod("Close");
  return text;
}

}  // namespace qp::script
