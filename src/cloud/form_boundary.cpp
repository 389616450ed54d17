#include "cloud/form_boundary.h"

#include <cstdint>

namespace qp::cloud {
namespace {

// An alternative's number has at most as many digits as the largest count.
constexpr std::size_t kMaxDigits = 20;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

BoundaryChoice::BoundaryChoice(std::string boundary)
    : boundary_(std::move(boundary)),
      delimiter_("\r\n--" + boundary_),
      searcher_(delimiter_.begin(), delimiter_.end()) {}

std::size_t BoundaryChoice::MaxRest() const {
  return delimiter_.size() + kMaxDigits - 1;
}

std::size_t BoundaryChoice::Scan(std::string_view window, bool last) {
  // A delimiter line found before `done` has all the digits after it in the
  // window; one further on is found again in the next window.
  const std::size_t done =
      last ? window.size() : window.size() - std::min(window.size(), MaxRest());
  for (auto from = window.begin();;) {
    const auto match = searcher_(from, window.end()).first;
    if (match == window.end() || static_cast<std::size_t>(match - window.begin()) >= done)
      return done;
    held_ = true;
    auto digit = match + static_cast<std::ptrdiff_t>(delimiter_.size());
    std::string digits;
    while (digit != window.end() && digits.size() < kMaxDigits && IsDigit(*digit))
      digits += *digit++;
    digitsAfter_.insert(std::move(digits));
    from = match + 1;
  }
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
