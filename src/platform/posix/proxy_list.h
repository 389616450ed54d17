#pragma once
// The proxy a request goes through, chosen from a WinHTTP proxy list.

#include <string>

namespace qp::winhttp {

// The proxy for one scheme from a WinHTTP proxy list: entries separated by ';'
// or blanks, each "[scheme=][scheme://]host[:port]"; an entry without
// "scheme=" serves every scheme, one for the scheme wins over it. The result
// is "http://host:port" (port 80 when the entry names none), "" when no
// entry applies.
std::string ProxyFor(const std::string& list, bool secure);

}  // namespace qp::winhttp
