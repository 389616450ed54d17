#include "platform/posix/proxy_list.h"

namespace qp::winhttp {

std::string ProxyFor(const std::string& list, bool secure) {
  const std::string wanted = secure ? "https" : "http";
  std::string chosen;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find_first_of("; ", start);
    if (end == std::string::npos)
      end = list.size();
    std::string entry = list.substr(start, end - start);
    start = end + 1;
    if (entry.empty())
      continue;
    std::string scheme;
    if (std::size_t eq = entry.find('='); eq != std::string::npos) {
      scheme = entry.substr(0, eq);
      entry = entry.substr(eq + 1);
    }
    if (std::size_t sep = entry.find("://"); sep != std::string::npos)
      entry = entry.substr(sep + 3);
    if (entry.empty() || (!scheme.empty() && scheme != wanted))
      continue;
    if (entry.find(':') == std::string::npos)
      entry += ":80";
    if (!scheme.empty() || chosen.empty())
      chosen = "http://" + entry;
    if (!scheme.empty())
      break;
  }
  return chosen;
}

}  // namespace qp::winhttp
