// A response body turned into Text: taken as it is, unless a meta tag in its
// first 1024 bytes names another charset, which the stream object then
// decodes. Beside it, the UTF-16 strings the transport takes and gives.

#include "fuzz/fuzz_support.h"
#include "http/encoding.h"
#include "platform/com.h"
#include "script/escape.h"
#include "script/regex_object.h"

// Input: a flags byte (bit 0 GBK), then the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1)
    return 0;
  qp::codepage::ScopedTextCodePage codePage(qp::fuzz::CodePageOf(data[0]));
  qp::com::ScopedInitialize com;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view text(body.c_str());  // up to the first NUL

  qp::script::RegexObject regex;
  const qp::Text decoded = qp::http::DecodeResponseText(body, regex);
  // Without a declared charset the body is the text, byte for byte. The
  // expression reads the characters, where a byte that is no lead byte of
  // the code page stands alone.
  std::string prefix = qp::codepage::Convert(text.substr(0, 1024), qp::codepage::TextCodePage(),
                                             qp::codepage::kUtf8);
  for (char& c : prefix)
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (prefix.find("charset=") == std::string::npos)
    QP_FUZZ_CHECK(decoded == text, body, decoded);

  // Text that survives the trip through UTF-16 comes back from it unchanged,
  // through the transport's conversions and through the stream object.
  if (qp::fuzz::IsWholeText(text)) {
    const qp::Bytes units = qp::http::AnsiToUtf16(qp::Text(text));
    QP_FUZZ_CHECK(qp::http::Utf16ToAnsi(units) == text, body);
    QP_FUZZ_CHECK(qp::script::Utf16BytesToText(qp::http::AnsiToUtf16(qp::Text(text), true)) == text,
                  body);
  }
  return 0;
}
