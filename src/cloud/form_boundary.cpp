#include "cloud/form_boundary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qp::cloud {
namespace {

// An alternative's number has at most as many digits as the largest count.
constexpr std::size_t kMaxDigits = 20;

// The longest run of one byte in `text`, as (byte, start, length).
struct Run {
  char byte = 0;
  std::size_t start = 0, length = 0;
};
Run LongestRun(std::string_view text) {
  Run longest;
  for (std::size_t start = 0, end; start < text.size(); start = end) {
    for (end = start + 1; end < text.size() && text[end] == text[start];)
      ++end;
    if (end - start > longest.length)
      longest = {text[start], start, end - start};
  }
  return longest;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

BoundaryChoice::BoundaryChoice(std::string boundary)
    : boundary_(std::move(boundary)), delimiter_("\r\n--" + boundary_) {
  const Run run = LongestRun(delimiter_);
  // Whole words of it are there to be seen only in a run this long.
  if (run.length >= kRunForWords) {
    runByte_ = run.byte;
    runStart_ = run.start;
    runLength_ = run.length;
  }
}

std::size_t BoundaryChoice::MaxRest() const {
  return delimiter_.size() + kMaxDigits - 1;
}

// Where the next delimiter line at or after `from` starts, or npos.
//
// Every delimiter line of the form's boundary holds a run of 29 dashes, which
// covers two whole 8-byte words, one of them at a multiple of 16. So only
// those words need a look: the few that are all dashes point at the lines
// that may hold them, which are compared whole. In content that is not all
// dashes, that skips 15 bytes in 16 at the cost of one comparison.
std::size_t BoundaryChoice::Find(std::string_view window, std::size_t from) const {
  if (runLength_ == 0)
    return FindByLineBreak(window, from);
  constexpr std::size_t kWord = sizeof(std::uint64_t), kStride = 2 * kWord;
  const std::uint64_t run = 0x0101010101010101ull * static_cast<unsigned char>(runByte_);
  for (std::size_t at = (from + runStart_ + kStride - 1) / kStride * kStride;
       at + kWord <= window.size(); at += kStride) {
    std::uint64_t word;
    std::memcpy(&word, window.data() + at, kWord);
    if (word != run)
      continue;
    // The lines whose run covers this word, earliest first.
    const std::size_t earliest =
        at + kWord >= runStart_ + runLength_ ? at + kWord - runStart_ - runLength_ : 0;
    for (std::size_t line = std::max(from, earliest); line + runStart_ <= at; ++line) {
      if (window.compare(line, delimiter_.size(), delimiter_) == 0)
        return line;
    }
  }
  return std::string_view::npos;
}

// The same for a boundary without a long run: by each CR in turn, which
// memchr finds at memory speed.
std::size_t BoundaryChoice::FindByLineBreak(std::string_view window, std::size_t from) const {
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
  // window; one further on is found again in the next window, where its
  // digits are read.
  const std::size_t done =
      last ? window.size() : window.size() - std::min(window.size(), MaxRest());
  for (std::size_t match = Find(window, 0); match != std::string_view::npos;
       match = Find(window, match + 1)) {
    held_ = true;
    if (match >= done)
      break;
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
