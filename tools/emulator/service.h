#pragma once
// The service's answers, free of any server plumbing: form and multipart
// parsing, JSON in the service's escaped style, the console's pages.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qp::emulator {

// application/x-www-form-urlencoded as PHP reads it: fields split at '&', name
// and value at the first '=', '+' is a blank and %XX a byte. Later fields of the
// same name win.
std::map<std::string, std::string> ParseForm(std::string_view body);
std::string PercentDecode(std::string_view text);

// The cookie items ("name=value", trimmed) of a Cookie header value.
std::vector<std::string> CookieItems(std::string_view header);

// The boundary parameter of a multipart/form-data Content-Type; "" if none.
std::string BoundaryOf(std::string_view contentType);

// A multipart/form-data body (RFC 7578) read as it arrives, in pieces of any
// size: each part's content goes to the receiver as it comes and is never
// held whole, so an upload of any size costs the same memory.
class MultipartReader {
 public:
  struct Part {
    std::string name;
    std::string filename;  // the filename attribute; empty for a plain field
    bool hasFilename = false;
  };
  struct Receiver {
    std::function<void(const Part&)> begin;         // a part starts
    std::function<void(std::string_view)> content;  // the next bytes of its content
    std::function<void()> end;                      // its content is complete
  };

  MultipartReader(const std::string& boundary, Receiver receiver);

  // Takes the next bytes of the body; false once the body has turned out
  // broken (it does not start with the first delimiter, or a part's headers
  // run on), after which nothing more is taken.
  bool Feed(std::string_view bytes);
  // Whether the body has ended with its close delimiter.
  bool Finished() const { return state_ == State::kDone; }

 private:
  enum class State { kStart, kAfterDelimiter, kHeaders, kContent, kDone, kBroken };
  bool Step();  // one move through `pending_`; false when it needs more bytes
  std::string_view PassContent(std::string_view bytes);

  const std::string first_;      // "--" and the boundary
  const std::string delimiter_;  // CR LF, "--" and the boundary
  Receiver receiver_;
  State state_ = State::kStart;
  std::string pending_;  // bytes taken but not yet passed on
};

// A JSON value, enough for the service's answers.
struct Json {
  enum class Kind { kNull, kString, kNumber, kObject, kArray } kind = Kind::kNull;
  std::string scalar;  // a string's UTF-8 text, a number's digits
  std::vector<std::pair<std::string, Json>> members;
  std::vector<Json> items;

  static Json Null() { return {}; }
  static Json String(std::string text);
  static Json Number(std::int64_t value);
  static Json Object(std::vector<std::pair<std::string, Json>> members);
  static Json Array(std::vector<Json> items);
};
struct JsonStyle {
  bool pretty = false;     // four-blank indent, LF line breaks
  bool unescaped = false;  // raw UTF-8 and bare slashes instead of \uXXXX and \/
};
// Renders as the service's PHP does: non-ASCII as \u escapes of UTF-16 units
// and '/' as "\/" unless unescaped.
std::string RenderJson(const Json& value, JsonStyle style);

// Console pages, in UTF-8; the caller converts them for a GBK console.
std::string DiskPage(bool gbk);
std::string SignInPrompt(bool gbk);
std::string LoginPage(const std::string& formhash, bool gbk);
std::string LoginAnswer(bool success, const std::string& reason, bool gbk);

}  // namespace qp::emulator
