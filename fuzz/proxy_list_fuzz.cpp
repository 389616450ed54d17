// The proxy list of the settings file, as WinHTTP reads it: the proxy chosen
// for a scheme names only a host and port that the list gave (port 80 when
// the entry named none), so no list can send the requests, the password
// among them, anywhere else.

#include "fuzz/fuzz_support.h"
#include "platform/posix/proxy_list.h"

namespace {

// The entries of the list, as the separators cut it.
std::vector<std::string> Entries(const std::string& list) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find_first_of("; ", start);
    if (end == std::string::npos)
      end = list.size();
    entries.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// Whether `hostPort` is what some entry gives, after its "scheme=" and
// "scheme://", or that with ":80" added to an entry without a port.
bool Given(const std::vector<std::string>& entries, const std::string& hostPort) {
  for (const std::string& entry : entries) {
    if (entry.ends_with(hostPort))
      return true;
    if (hostPort.ends_with(":80")) {
      const std::string host = hostPort.substr(0, hostPort.size() - 3);
      if (!host.empty() && entry.ends_with(host) && host.find(':') == std::string::npos)
        return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string list(reinterpret_cast<const char*>(data), size);
  for (const bool secure : {false, true}) {
    const std::string proxy = qp::winhttp::ProxyFor(list, secure);
    if (proxy.empty())
      continue;
    QP_FUZZ_CHECK(proxy.starts_with("http://"), list, proxy);
    const std::string hostPort = proxy.substr(7);
    QP_FUZZ_CHECK(hostPort.find_first_of("; ") == std::string::npos, list, proxy);
    QP_FUZZ_CHECK(Given(Entries(list), hostPort), list, proxy);
    // A list of plain entries serves both schemes with its first one.
    if (list.find('=') == std::string::npos)
      QP_FUZZ_CHECK(proxy == qp::winhttp::ProxyFor(list, !secure), list, proxy);
  }
  return 0;
}
