#pragma once
// Where a redirect leads and whether it is followed: the one policy every
// request keeps, whichever transport carries it. The transport never follows
// a redirect itself, so that what the caller gave for one origin (its
// cookies, its credentials, a body such as a password or a file) reaches no
// other.

#include "platform/text.h"

namespace qp::http {

// WinHTTP's and browsers' limit of redirects followed for one request.
constexpr int kMaxRedirects = 10;

// The statuses that send the client elsewhere with a Location.
bool IsRedirectStatus(int status);

// The method index (HttpRequestArgs::method) the next request uses after a
// redirect with this status: 303 turns every method but HEAD into GET, 301
// and 302 turn POST into GET, 307 and 308 keep the method and its body.
int MethodAfterRedirect(int status, int method);

// The absolute URL a Location names, read against the URL that was asked
// for (RFC 3986 reference resolution), without its fragment; "" when it
// names nothing to go to.
Text ResolveLocation(const Text& base, const Text& location);

// Scheme, host and port: what a browser keeps cookies and secrets apart by.
struct Origin {
  int scheme = 0;  // winhttp::kSchemeHttp or kSchemeHttps
  Text host;       // lower-cased
  int port = 0;
  bool operator==(const Origin&) const = default;
};

struct RedirectRequest {
  // What the request carries that belongs to its own origin alone: cookies,
  // credentials, a body.
  bool carriesSecrets = false;
  bool carriesBody = false;
  // The body can be sent again (not produced piece by piece as it went out).
  bool bodyRepeatable = true;
};

// Whether a redirect from `from` to `to` is followed for a request that
// started at `home`, with `method` being what the next request would use.
// A request with cookies or a body stays within its origin; a body is never
// sent to another origin, nor one that can't be repeated sent again; HTTPS
// never steps down to HTTP.
bool MayFollow(const RedirectRequest& request, const Origin& home, const Origin& from,
               const Origin& to, bool resendsBody);

}  // namespace qp::http
