#pragma once
// Choosing the boundary that frames a multipart body: the form's own, unless
// a part's body holds a delimiter line of it, which would end that part
// early at the server and keep a corrupted copy of the file. The parts are
// looked through as a stream, so a file is never held whole.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace qp::cloud {

class BoundaryChoice {
 public:
  // The boundary to keep if nothing holds a delimiter line of it; the
  // alternatives are it followed by "0", "1", "2", ...
  explicit BoundaryChoice(std::string boundary);
  BoundaryChoice(const BoundaryChoice&) = delete;
  BoundaryChoice& operator=(const BoundaryChoice&) = delete;

  // The bytes a part's body stands in must reach here in order, each window
  // starting with what the previous call left unlooked-at. The first window
  // of a part starts with CR LF: the line break before a part's body counts
  // for a delimiter line. Returns how many leading bytes of `window` have
  // been looked at; the rest must begin the next window. With `last` the
  // part ends with this window, and all of it is looked at.
  std::size_t Scan(std::string_view window, bool last);

  // The longest rest Scan leaves.
  std::size_t MaxRest() const;

  // Whether a delimiter line of the boundary has turned up. A line that
  // lies whole in a window counts at once, even in the rest, whose digits
  // are still to come: a body sent as it is scanned learns before each
  // window goes out whether it completes such a line.
  bool Held() const { return held_; }

  // The boundary itself, or the first alternative that no part holds a
  // delimiter line of.
  Text Choose() const;

 private:
  // A run of one byte this long in the delimiter holds a whole 8-byte word
  // at a multiple of 16, wherever the line starts.
  static constexpr std::size_t kRunForWords = 23;

  std::size_t Find(std::string_view window, std::size_t from) const;
  std::size_t FindByLineBreak(std::string_view window, std::size_t from) const;

  const std::string boundary_;
  const std::string delimiter_;  // CR LF, "--", the boundary
  // The delimiter's longest run of one byte, when it is at least
  // kRunForWords long; runLength_ 0 otherwise.
  char runByte_ = 0;
  std::size_t runStart_ = 0, runLength_ = 0;
  // The digits after each delimiter line found, as many as an alternative's
  // number can have; an alternative is held when one of them starts with it.
  std::set<std::string> digitsAfter_;
  bool held_ = false;
};

}  // namespace qp::cloud
