/*
 * Keeps the service origins and proxy text in function-local statics that are built on first use,
 * and works out how long an exchange may take. Current() holds the origins that Origins() reads
 * and that a ScopedOrigins replaces for its lifetime, restoring the saved value when it is
 * destroyed. In a test-hooks build, the environment may override the origins and both limits.
 */
#include "cloud/origins.h"

#include <algorithm>
#include <climits>
#include <utility>

#ifdef QUILLPOST_TEST_HOOKS
#include <cstdlib>
#include <sstream>
#endif

namespace qp::cloud {
namespace {

ServiceOrigins BuiltInOrigins() {
  ServiceOrigins origins{QUILLPOST_ACCOUNT_ORIGIN, QUILLPOST_UPLOAD_ORIGIN, QUILLPOST_SHARE_ORIGIN};
#ifdef QUILLPOST_TEST_HOOKS
  if (const char* given = std::getenv("QUILLPOST_TEST_ORIGINS")) {
    std::istringstream in(given);
    ServiceOrigins fromEnvironment;
    // All three words must be read, or the built-in origins stay in force; any words after the
    // third are ignored.
    if (in >> fromEnvironment.account >> fromEnvironment.upload >> fromEnvironment.share)
      origins = std::move(fromEnvironment);
  }
#endif
  return origins;
}

ServiceOrigins& Current() {
  // Initialised once, on the first call, so the environment is read only at that moment.
  static ServiceOrigins origins = BuiltInOrigins();
  return origins;
}

Text& ProxyText() {
  static Text proxy;
  return proxy;
}

}  // namespace

const ServiceOrigins& Origins() {
  return Current();
}

int PhaseTimeoutSeconds() {
#ifdef QUILLPOST_TEST_HOOKS
  if (const char* given = std::getenv("QUILLPOST_TEST_TIMEOUT_SECONDS"))
    return std::atoi(given);
#endif
  return 0;
}

void UseProxy(const Text& proxy) {
  ProxyText() = proxy;
}

const Text& Proxy() {
  return ProxyText();
}

int ExchangeDeadlineSeconds(std::uint64_t bodySize) {
#ifdef QUILLPOST_TEST_HOOKS
  if (const char* given = std::getenv("QUILLPOST_TEST_DEADLINE_SECONDS"))
    return std::atoi(given);
#endif
  if (bodySize == 0)
    return 60;
  // For a 1 MiB body: 1048576 / 32768 = 32, so the result is 332 s; the min keeps the cast within
  // int.
  return static_cast<int>(std::min<std::uint64_t>(300 + bodySize / (32 << 10), INT_MAX));
}

// Saves the origins in force before replacing them, so nested scopes unwind in reverse order.
ScopedOrigins::ScopedOrigins(ServiceOrigins origins) : previous_(Current()) {
  Current() = std::move(origins);
}

ScopedOrigins::~ScopedOrigins() {
  Current() = std::move(previous_);
}

}  // namespace qp::cloud
