// The JSON document over whatever text an answer holds. A text that parses
// must read back consistently: its JSON text parses again to the same text,
// an array's elements read one by one make up the whole, and its kind is
// one of JSON's. A text that does not parse leaves a null document.

#include "fuzz/fuzz_support.h"
#include "platform/text_find.h"
#include "script/json_document.h"

namespace {

// U+2400 marks a backslash of a stored text inside the engine, so a parsed
// text holding it reads back with a backslash there: the round trip holds
// for every other text.
bool HoldsBackslashMarker(const qp::Text& json) {
  return qp::text::ContainsText(json, "\\u2400", true) ||
         qp::text::ContainsText(json, "\xE2\x90\x80");
}

}  // namespace

// Input: a flags byte (bit 0 GBK), then the JSON text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1)
    return 0;
  qp::codepage::ScopedTextCodePage codePage(qp::fuzz::CodePageOf(data[0]));
  const qp::Text json(reinterpret_cast<const char*>(data + 1), size - 1);

  qp::script::JsonDocument document;
  if (!document.Parse(json)) {
    QP_FUZZ_CHECK(document.TypeOf() == 0, json);
    QP_FUZZ_CHECK(document.GetText().empty() && document.GetCount() == 0, json);
    return 0;
  }
  const int type = document.TypeOf();
  QP_FUZZ_CHECK(type == 1 || type == 2 || type == 4 || type == 5 || type == 6, json);
  const qp::Text whole = document.ToText();
  QP_FUZZ_CHECK(!whole.empty() && whole == document.GetJson(), json, whole);
  // A number that is not finite is written as null, which no document holds;
  // a lone surrogate has no character in Text, so two names that differ in
  // one come out alike.
  if (HoldsBackslashMarker(json) || whole == "null" || qp::text::ContainsText(json, "\\ud", true))
    return 0;

  qp::script::JsonDocument again;
  QP_FUZZ_CHECK(again.Parse(whole), json, whole);
  QP_FUZZ_CHECK(again.ToText() == whole, json, whole, again.ToText());
  QP_FUZZ_CHECK(again.TypeOf() == type, json, whole);

  if (type == 5) {
    const int count = document.GetCount();
    qp::Text joined = "[";
    for (int i = 0; i < count && i < 64; ++i)
      joined += (i ? "," : "") + document.GetElementText(i, std::nullopt, true);
    if (count <= 64)
      QP_FUZZ_CHECK(joined + "]" == whole, json, whole, joined);
    QP_FUZZ_CHECK(document.GetKeys(nullptr) == 0, json);
  }
  if (type == 4) {
    std::vector<qp::Text> names;
    QP_FUZZ_CHECK(document.GetKeys(&names) == static_cast<int>(names.size()), json);
  }
  if (type == 6) {
    // A text document reads as its text; its JSON form is that text quoted.
    QP_FUZZ_CHECK(whole.front() == '"' && whole.back() == '"', json, whole);
  }
  return 0;
}
