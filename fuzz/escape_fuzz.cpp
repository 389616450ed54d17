// UnescapeText, three ways: against the script engine it stands in for (the
// same literal run through the engine's own lexer and unescape), on plain
// text that must come back as it is, and on text escaped the way the
// service's JSON writer escapes it, which must come back as it was.

#include "fuzz/fuzz_support.h"
#include "platform/com.h"
#include "script/automation_object.h"
#include "script/escape.h"
#include "script/escape_literal.h"

namespace {

// What UnescapeText did before it decoded without an engine.
qp::Text EngineUnescape(const qp::Text& text) {
  const unsigned codePage = qp::codepage::TextCodePage();
  std::string_view input = text;
  if (!input.empty() && input[0] == '\r' && !(input.size() > 1 && input[1] == '\n'))
    input.remove_prefix(1);
  const std::u16string body = qp::script::EscapeLiteralBody(qp::codepage::ToUtf16(input, codePage));
  qp::com::ScopedInitialize com;
  qp::script::AutomationObject engine;
  qp::script::Variant decoded;
  if (engine.Create("ScriptControl") && engine.WriteProperty("Language", "JScript")) {
    const std::u16string statement = u"function xx(){var x='" + body + u"';return unescape(x);}";
    engine.CallMethod("ExecuteStatement", {qp::codepage::FromUtf16(statement, codePage)});
    decoded = engine.CallMethod("Run", {"xx"});
  }
  if (decoded.kind() != qp::script::Variant::Kind::kText)
    return "engine failed";
  return decoded.AsText();
}

}  // namespace

// Input: a flags byte (bit 0 GBK, bit 1 compare with the engine), then the
// text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1)
    return 0;
  qp::codepage::ScopedTextCodePage codePage(qp::fuzz::CodePageOf(data[0]));
  const qp::Text text(reinterpret_cast<const char*>(data + 1), size - 1);
  const qp::Text decoded = qp::script::UnescapeText(text);

  if (data[0] & 2) {
    const qp::Text expected = EngineUnescape(text);
    QP_FUZZ_CHECK(decoded == expected, text, decoded, expected);
  }

  const bool leadingLoneCr = !text.empty() && text[0] == '\r' && text.substr(0, 2) != "\r\n";
  if (text.find_first_of("\\%") == qp::Text::npos && !leadingLoneCr && qp::fuzz::IsWholeText(text))
    QP_FUZZ_CHECK(decoded == text, text, decoded);

  if (qp::fuzz::IsWholeText(text)) {
    const unsigned page = qp::codepage::TextCodePage();
    const std::string escaped = qp::fuzz::ServiceEscape(qp::codepage::ToUtf16(text, page));
    const qp::Text back = qp::script::UnescapeText(escaped);
    QP_FUZZ_CHECK(back == text, text, escaped, back);
  }
  return 0;
}
