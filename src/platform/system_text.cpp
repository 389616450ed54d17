// The system's own texts in the Text code page. Portable: it needs nothing of
// the system but the conversion.

#include <map>
#include <mutex>
#include <utility>

#include "platform/codepage.h"

namespace qp::codepage {

std::string SystemText(std::string_view utf8) {
  const unsigned codePage = TextCodePage();
  if (codePage == kUtf8)
    return std::string(utf8);
  // Keyed by content, not by address: callers may pass texts they built.
  static std::mutex mutex;
  static auto* converted = new std::map<std::pair<unsigned, std::string>, std::string>;
  std::lock_guard lock(mutex);
  auto key = std::make_pair(codePage, std::string(utf8));
  auto found = converted->find(key);
  if (found == converted->end())
    found = converted->emplace(std::move(key), Convert(utf8, kUtf8, codePage)).first;
  return found->second;
}

}  // namespace qp::codepage
