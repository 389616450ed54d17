#pragma once
// One complete HTTP or HTTPS exchange: the program's only way to the network.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "http/body_source.h"
#include "http/connections.h"
#include "platform/text.h"
#include "platform/winhttp.h"

namespace qp::http {

// How an exchange ended, beyond its body: what the caller needs to tell the
// user why it failed and to know whether sending it again is safe.
struct HttpOutcome {
  // The transport's failure code (winhttp::kError*) when the exchange ended
  // without a response, kErrorOperationCancelled when `cancel` stopped it;
  // 0 after a response, and after a failure the transport did not name.
  std::uint32_t transportError = 0;
  int status = 0;  // the response's status code; 0 without a response
  // Some of the body was handed to the transport: the server may have
  // taken part of it, or all of it, before the exchange failed.
  bool bodyStarted = false;
};

// The arguments, in their order. Only `url` is required; a field left out
// takes the default noted. The pointers are the caller's variables, read and
// written in place; null means left out.
struct HttpRequestArgs {
  Text url = "";  // absolute http:// or https:// URL
  // Index into GET, POST, HEAD, PUT, OPTIONS, DELETE, TRACE, CONNECT; any
  // other index is GET. Default 0.
  std::optional<int> method = std::nullopt;
  // Sent as its bytes unchanged, when `bodyBytes` is empty. Default "".
  std::optional<Text> bodyText = std::nullopt;
  // In: the cookie text to send. Out, when a merge runs: the merged text.
  Text* cookies = nullptr;
  // Appended to: the cookies the response sets (merged, when a merge runs).
  Text* responseCookies = nullptr;
  std::optional<Text> extraHeaders = std::nullopt;  // header lines, CR LF separated
  Text* responseHeaders = nullptr;                  // out: the raw response header block
  // Default false: redirects are followed, within the request's origin when
  // it carries cookies, credentials or a body, up to kMaxRedirects.
  std::optional<bool> noRedirect = std::nullopt;
  // Basic credentials, used when both of a pair are non-empty.
  std::optional<Text> serverUser = std::nullopt;
  std::optional<Text> serverPassword = std::nullopt;
  std::optional<Text> proxy = std::nullopt;  // "host:port"; empty means no proxy at all
  std::optional<Text> proxyUser = std::nullopt;
  std::optional<Text> proxyPassword = std::nullopt;
  std::optional<int> timeoutSeconds = std::nullopt;  // per phase; 0 or less: 30
  Text* redirectLocation = nullptr;                  // out: the response's Location
  // Out: the status code and reason after a response, the numbered failure
  // message after a failure.
  Text* statusText = nullptr;
  Bytes* responseBytes = nullptr;                        // out: the raw body
  std::optional<bool> mergeCookies = std::nullopt;       // default true
  std::optional<bool> addDefaultHeaders = std::nullopt;  // default true
  // Sent instead of `bodyText` when non-empty; read in place, not copied.
  const Bytes* bodyBytes = nullptr;
  std::optional<bool> normalizeHeaders = std::nullopt;  // default true

  // Beyond the classic arguments: what a large upload and an untrusted
  // server need.
  // Sent instead of `bodyBytes` and `bodyText`: its length is announced, then
  // its pieces are written as it produces them.
  BodySource* bodySource = nullptr;
  // Called after each piece of `bodySource` has gone out, with the bytes sent
  // so far and the body's length.
  std::function<void(std::uint64_t sent, std::uint64_t total)> bodyProgress = nullptr;
  // The whole exchange's limit in seconds, from the call on: sending, the
  // wait for the response and reading it, redirects included, however slowly
  // the server drips. The phase limits still apply within it. Default: none.
  std::optional<int> deadlineSeconds = std::nullopt;
  // The longest response body taken; a longer one fails the request, so a
  // broken or hostile server can't exhaust memory. Default: no limit.
  std::optional<std::size_t> maxResponseBytes = std::nullopt;
  // Out: how the exchange ended.
  HttpOutcome* outcome = nullptr;
  // Set from another thread to stop the exchange: it is looked at before each
  // phase and each piece of the body or the answer, so an exchange that is
  // moving stops within one piece. (A transport call that waits on a silent
  // server waits out the deadline.)
  const std::atomic<bool>* cancel = nullptr;
};

// Performs the exchange and returns the decoded body; "" after any failure,
// with the failure's message in `statusText`. An HTTP error status is no
// failure; neither is a body cut short by a failed read (its message stays
// when the headers can't be read), unless the deadline or the size limit cut
// it. Running out of memory is a failed read. Lets the calling thread's
// window messages through while it works.
Text HttpRequest(const HttpRequestArgs& args);

// The same over another transport (tests wrap the real one to inject faults),
// with connections of the call's own.
Text HttpRequest(const HttpRequestArgs& args, winhttp::Api& api);

// The same over connections kept by the caller; they must be the transport's.
Text HttpRequest(const HttpRequestArgs& args, winhttp::Api& api, Connections& connections);

}  // namespace qp::http
