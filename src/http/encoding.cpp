#include "http/encoding.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/message_pump.h"
#include "script/automation_object.h"

namespace qp::http {

// The Text code page, not a fixed 936: where Text is UTF-8 a fixed GBK
// reading would garble every non-ASCII URL and header, and on the target
// Windows systems the Text code page is 936 anyway.

Bytes AnsiToUtf16(const Text& text, bool dropTerminator) {
  if (text.empty())
    return {};
  const std::string_view source(text.c_str());  // stops at the first NUL
  std::u16string units = codepage::ToUtf16(source, codepage::TextCodePage());
  if (!dropTerminator)
    units.push_back(u'\0');
  return ToBytes(codepage::Utf16LeBytes(units));
}

Text Utf16ToAnsi(const Bytes& utf16) {
  std::u16string units = codepage::Utf16LeUnits(ToText(utf16));
  units.resize(std::min(units.size(), units.find(u'\0')));
  Text text = codepage::FromUtf16(units, codepage::TextCodePage());
  return text.substr(0, text.find('\0'));
}

namespace {

constexpr std::size_t kCharsetSearchBytes = 1024;
constexpr char kMetaCharsetPattern[] = "<meta.+?charset=[^\\w]?([-\\w]+)";

// Whether a declared charset names the Text code page, so the bytes are
// already Text. Exact lower-case names, as pages usually write them; another
// spelling only costs a conversion to the same code page.
bool NamesTextCodePage(const Text& charset) {
  switch (codepage::TextCodePage()) {
    case codepage::kGbk:
      return charset == "gbk" || charset == "gb2312";
    case codepage::kUtf8:
      return charset == "utf-8";
    default:
      return false;
  }
}

}  // namespace

Text DecodeResponseText(std::string body, script::RegexObject& regex) {
  const std::string_view text(body.data(), std::min(body.find('\0'), body.size()));

  com::ScopedInitialize com;
  const bool searched =
      regex.Search(kMetaCharsetPattern, Text(text.substr(0, kCharsetSearchBytes)));
  const Text charset = searched ? regex.SubMatchText(1, 1) : "";

  if (!charset.empty() && !NamesTextCodePage(charset)) {
    Text decoded;
    script::AutomationObject stream;
    if (stream.Create("Adodb.Stream")) {
      script::Arguments bytes;  // the whole body, zero bytes included
      bytes.emplace_back(Bytes(body.begin(), body.end()));
      stream.WriteProperty("Type", 1);
      stream.WriteProperty("Mode", 3);
      stream.CallMethod("Open");
      stream.CallMethod("Write", bytes);
      stream.WriteProperty("Position", 0);
      stream.WriteProperty("Type", 2);
      stream.WriteProperty("Charset", charset);
      decoded = stream.CallText("ReadText");
      stream.CallMethod("Close");
    } else {
      decoded = text;
    }
    body = std::move(decoded);
  } else {
    body.resize(text.size());
  }

  if (searched)
    gui::PumpPendingMessages();
  return body;
}

}  // namespace qp::http
