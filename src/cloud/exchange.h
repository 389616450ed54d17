#pragma once
// One request of the service client, in the terms the protocol needs: the
// service client's only way to the network.

#include <cstdint>
#include <functional>

#include "http/body_source.h"
#include "platform/text.h"

namespace qp::cloud {

struct Exchange {
  Text url;
  bool post = false;  // POST (with the form-urlencoded default type) or GET
  Text bodyText;
  // Sent instead of bodyText when given, as it is produced (an upload).
  http::BodySource* bodySource = nullptr;
  // Told the bytes of bodySource sent so far and its length, piece by piece.
  std::function<void(std::uint64_t sent, std::uint64_t total)> progress;
  Text* cookies = nullptr;          // sent; receives the merged cookie text
  Text* responseCookies = nullptr;  // receives the cookies the answer sets
  Text extraHeaders;
};

// The longest answer taken: the service's answers are a few KB, so anything
// near this is a broken or hostile server, not the service.
constexpr std::size_t kMaxAnswerBytes = 4 << 20;

// Sends the request within its deadline (ExchangeDeadlineSeconds) and returns
// the decoded answer text; "" on any failure, a longer answer than
// kMaxAnswerBytes included.
Text Send(Exchange exchange);

}  // namespace qp::cloud
