#include "cloud/form_boundary.h"

#include <cstdint>
#include <cstring>

namespace qp::cloud {
namespace {

// An alternative's number has at most as many digits as the largest count.
constexpr std::size_t kMaxDigits = 20;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

BoundaryChoice::BoundaryChoice(std::string boundary)
    : boundary_(std::move(boundary)), delimiter_("\r\n--" + boundary_) {}

std::size_t BoundaryChoice::MaxRest() const {
  return delimiter_.size() + kMaxDigits - 1;
}

// Where the next delimiter line at or after `from` starts, or npos. A line
// break is rare in most files, and memchr finds the next one at memory speed.
std::size_t BoundaryChoice::Find(std::string_view window, std::size_t from) const {
  while (from < window.size()) {
    const void* cr = std::memchr(window.data() + from, '\r', window.size() - from);
    if (!cr)
      return std::string_view::npos;
    from = static_cast<const char*>(cr) - window.data();
    if (window.compare(from, delimiter_.size(), delimiter_) == 0)
      return from;
    ++from;
  }
  return std::string_view::npos;
}

std::size_t BoundaryChoice::Scan(std::string_view window, bool last) {
  // A delimiter line found before `done` has all the digits after it in the
  // window; one further on is found again in the next window.
  const std::size_t done =
      last ? window.size() : window.size() - std::min(window.size(), MaxRest());
  for (std::size_t match = Find(window, 0); match < done; match = Find(window, match + 1)) {
    held_ = true;
    std::string digits;
    for (std::size_t at = match + delimiter_.size();
         at < window.size() && digits.size() < kMaxDigits && IsDigit(window[at]); ++at)
      digits += window[at];
    digitsAfter_.insert(std::move(digits));
  }
  return done;
}

Text BoundaryChoice::Choose() const {
  if (!held_)
    return boundary_;
  // The digit runs that start with a number sit together in sorted order,
  // from the first one not below the number itself.
  for (std::uint64_t i = 0;; ++i) {
    const std::string number = std::to_string(i);
    const auto run = digitsAfter_.lower_bound(number);
    if (run == digitsAfter_.end() || !run->starts_with(number))
      return boundary_ + number;
  }
}

}  // namespace qp::cloud
