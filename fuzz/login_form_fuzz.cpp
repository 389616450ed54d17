// The login page's form token and the login body built from it. The token
// comes from a page the network sends, the username and password from the
// settings file: whatever they hold, the body must carry exactly the six
// fields, and each value must decode to exactly what was given.

#include "cloud/login_form.h"
#include "fuzz/fuzz_support.h"
#include "platform/text_find.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;  // lower-case digits are not what the encoder writes
}

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The value as a form decoder reads it; false for anything but unreserved
// characters and %XX.
bool Decode(std::string_view value, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      if (!IsUnreserved(value[i]))
        return false;
      *out += value[i];
      continue;
    }
    if (i + 2 >= value.size())
      return false;
    const int high = HexValue(value[i + 1]);
    const int low = HexValue(value[i + 2]);
    if (high < 0 || low < 0)
      return false;
    *out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

}  // namespace

// Input: the login page, a NUL, the username, a NUL, the password.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = qp::fuzz::Parts(data, size, 3);
  const std::string& page = parts[0];

  const qp::Text token = qp::cloud::FormTokenOf(page);
  if (!token.empty()) {
    // A real match: the page holds the token between the two markers, and
    // it runs to the first closing marker.
    QP_FUZZ_CHECK(qp::text::ContainsText(page, "formhash\" value=\"" + token + "\" />"), page,
                  token);
    QP_FUZZ_CHECK(!qp::text::ContainsText(token, "\" />"), page, token);
  }

  const qp::Text body = qp::cloud::LoginFormBody(token, parts[1], parts[2]);
  static const struct {
    const char* name;
    const char* value;  // null: the given value
  } fields[] = {
      {"action", "login"},   {"task", "login"},     {"ref", "/mydisk.php"},
      {"formhash", nullptr}, {"username", nullptr}, {"password", nullptr},
  };
  const std::string given[] = {"", "", "", token, parts[1], parts[2]};
  std::size_t start = 0;
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    const std::size_t end = std::min(body.find('&', start), body.size());
    const std::string_view field(body.data() + start, end - start);
    const std::size_t eq = field.find('=');
    QP_FUZZ_CHECK(eq != std::string_view::npos && field.substr(0, eq) == fields[i].name, body);
    std::string value;
    QP_FUZZ_CHECK(Decode(field.substr(eq + 1), &value), body);
    QP_FUZZ_CHECK(value == (fields[i].value ? fields[i].value : given[i]), body, value);
    QP_FUZZ_CHECK((end == body.size()) == (i + 1 == std::size(fields)), body);
    start = end + 1;
  }
  return 0;
}
