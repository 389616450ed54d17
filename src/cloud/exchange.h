#pragma once
// One request of the service client, in the terms the protocol needs: the
// service client's only way to the network.

#include <atomic>
#include <cstdint>
#include <functional>

#include "cloud/failure.h"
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
  // Set from another thread to stop the exchange (http::HttpRequestArgs).
  const std::atomic<bool>* cancel = nullptr;
};

// What came back: the decoded answer, or why there is none.
struct Reply {
  Text answer;  // "" on any failure
  // kNone when the service answered with a status below 500; otherwise the
  // way to the service failed (kServerError for a 5xx status, whose answer
  // is kept).
  Cause failure = Cause::kNone;
  // Some of the request's body had gone out before it failed.
  bool bodyStarted = false;
  // The answer's status code; 0 without an answer. A redirect that was not
  // followed (it led elsewhere with the request's secrets) is answered here.
  int status = 0;

  // A failure that sending the same request again may not meet: the
  // connection refused or lost, out of time, or the server's own error.
  bool Transient() const;
};

// The longest answer taken: the service's answers are a few KB, so anything
// near this is a broken or hostile server, not the service.
constexpr std::size_t kMaxAnswerBytes = 4 << 20;

// Sends the request within its deadline (ExchangeDeadlineSeconds) and returns
// the decoded answer; an answer longer than kMaxAnswerBytes fails it.
Reply Send(Exchange exchange);

}  // namespace qp::cloud
