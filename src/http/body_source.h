#pragma once
// A request body that is produced while it goes out, so that a body as large
// as a file never has to sit in memory whole.

#include <cstdint>
#include <span>

namespace qp::http {

class BodySource {
 public:
  virtual ~BodySource() = default;

  // The whole body's length, announced before its first byte goes out.
  virtual std::uint64_t Size() const = 0;

  // The next piece of the body, valid until the next call; an empty piece
  // once the whole body has been given. false when the body can't be
  // produced as announced: the request is then abandoned unfinished, so the
  // server never takes a short or padded body for a whole one.
  virtual bool Next(std::span<const std::uint8_t>* piece) = 0;
};

}  // namespace qp::http
