/*
 * Checks and encodes the values exchanged with the service. PercentEncode escapes each byte
 * outside the unreserved set for a form body, and each predicate accepts a value only when it is
 * non-empty and every byte falls in one ASCII class. Bytes are compared by value, so results never
 * depend on the locale.
 */
#include "cloud/service_values.h"

#include <algorithm>

namespace qp::cloud {
namespace {

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool IsLetterOrDigit(unsigned char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

Text PercentEncode(const Text& text) {
  static const char kHex[] = "0123456789ABCDEF";
  Text out;
  // Worst case: each byte becomes three characters.
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (IsLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // High nibble, then low: 0xE4 gives "%E4", since 0xE4 >> 4 is 14 and 0xE4 & 15 is 4.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool IsFileId(const Text& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), IsDigit);
}

bool IsShareId(const Text& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), IsLetterOrDigit);
}

bool IsSharePassword(const Text& password) {
  constexpr std::size_t kLongest = 64;
  // Only bytes above the space and below DEL pass, so blanks, control bytes and multibyte text all
  // fail.
  return !password.empty() && password.size() <= kLongest &&
         std::all_of(password.begin(), password.end(),
                     [](unsigned char c) { return c > ' ' && c < 0x7F; });
}

}  // namespace qp::cloud
