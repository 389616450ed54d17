/*
 * Wraps a real WinHTTP Api so a test can make one named call fail and can inspect what the code
 * under test passed in. Most overrides first record their arguments in the public lists, then ask
 * Fails whether they are the chosen call. A failing call returns false or nullptr without reaching
 * the real Api, and leaves its own error in error_, which GetLastError reports. Fails clears
 * error_ each time it runs, so after a later call that passes, GetLastError defers to the real Api
 * again. WinHttpCloseHandle never fails here, and WinHttpReadData checks its memory and countdown
 * switches before Fails.
 */
#pragma once
// A WinHTTP transport that forwards to a real one, records what it was asked
// to set, and fails the one call a test names.

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/winhttp.h"

namespace qp::testing {

class FaultInjectingWinHttp : public winhttp::Api {
 public:
  // Only a reference is held, so the wrapped Api must outlive this object.
  explicit FaultInjectingWinHttp(winhttp::Api& real) : real_(real) {}

  // The call to fail, by its WinHTTP name ("WinHttpConnect", ...); "" for none.
  std::string failCall;
  // WinHttpReadData fails after this many successful reads (-1: never).
  int readsBeforeFailure = -1;
  // WinHttpReadData runs out of memory, as an allocation inside would.
  bool readsExhaustMemory = false;

  // What the caller set, in order.
  std::vector<std::array<int, 4>> timeouts;
  // The value is 0 unless the option's buffer held exactly four bytes; see WinHttpSetOption.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> options;  // option, value
  std::vector<std::uint32_t> credentialTargets;
  std::vector<std::u16string> headerBlocks;
  // Appended before the fault check, as the other lists are, so a call made to fail still appears
  // here.
  std::vector<std::uint32_t> totalLengths;  // as WinHttpSendRequest announced them
  std::vector<std::uint32_t> writes;        // the size of each WinHttpWriteData
  int closed = 0;

  bool WinHttpCheckPlatform() override {
    return !Fails("WinHttpCheckPlatform") && real_.WinHttpCheckPlatform();
  }
  bool WinHttpCrackUrl(const char16_t* url, std::uint32_t length, std::uint32_t flags,
                       winhttp::UrlComponents* components) override {
    return !Fails("WinHttpCrackUrl") && real_.WinHttpCrackUrl(url, length, flags, components);
  }
  winhttp::HINTERNET WinHttpOpen(const char16_t* agent, std::uint32_t accessType,
                                 const char16_t* proxyName, const char16_t* proxyBypass,
                                 std::uint32_t flags) override {
    return Fails("WinHttpOpen")
               ? nullptr
               : real_.WinHttpOpen(agent, accessType, proxyName, proxyBypass, flags);
  }
  bool WinHttpSetTimeouts(winhttp::HINTERNET handle, int resolve, int connect, int send,
                          int receive) override {
    // Recorded before Fails runs, so a test that fails this call can still check the timeouts the
    // caller chose.
    timeouts.push_back({resolve, connect, send, receive});
    return !Fails("WinHttpSetTimeouts") &&
           real_.WinHttpSetTimeouts(handle, resolve, connect, send, receive);
  }
  winhttp::HINTERNET WinHttpConnect(winhttp::HINTERNET session, const char16_t* server,
                                    std::uint16_t port, std::uint32_t reserved) override {
    return Fails("WinHttpConnect") ? nullptr
                                   : real_.WinHttpConnect(session, server, port, reserved);
  }
  winhttp::HINTERNET WinHttpOpenRequest(winhttp::HINTERNET connect, const char16_t* verb,
                                        const char16_t* object, const char16_t* version,
                                        const char16_t* referrer, const char16_t** acceptTypes,
                                        std::uint32_t flags) override {
    return Fails("WinHttpOpenRequest") ? nullptr
                                       : real_.WinHttpOpenRequest(connect, verb, object, version,
                                                                  referrer, acceptTypes, flags);
  }
  bool WinHttpSetCredentials(winhttp::HINTERNET request, std::uint32_t targets,
                             std::uint32_t scheme, const char16_t* user, const char16_t* password,
                             void* params) override {
    credentialTargets.push_back(targets);
    return !Fails("WinHttpSetCredentials") &&
           real_.WinHttpSetCredentials(request, targets, scheme, user, password, params);
  }
  bool WinHttpSetOption(winhttp::HINTERNET handle, std::uint32_t option, const void* buffer,
                        std::uint32_t length) override {
    // Only a four-byte option is copied out as a number; any other size, or a null buffer, is
    // recorded as 0.
    std::uint32_t value = 0;
    if (buffer && length == sizeof value)
      std::memcpy(&value, buffer, sizeof value);
    options.emplace_back(option, value);
    return !Fails("WinHttpSetOption") && real_.WinHttpSetOption(handle, option, buffer, length);
  }
  bool WinHttpAddRequestHeaders(winhttp::HINTERNET request, const char16_t* headers,
                                std::uint32_t length, std::uint32_t modifiers) override {
    // The block is kept as exactly `length` characters from `headers`; a null pointer is recorded
    // as an empty block.
    headerBlocks.emplace_back(headers ? std::u16string(headers, length) : u"");
    return !Fails("WinHttpAddRequestHeaders") &&
           real_.WinHttpAddRequestHeaders(request, headers, length, modifiers);
  }
  bool WinHttpSendRequest(winhttp::HINTERNET request, const char16_t* headers,
                          std::uint32_t headersLength, const void* optional,
                          std::uint32_t optionalLength, std::uint32_t totalLength,
                          std::uintptr_t context) override {
    totalLengths.push_back(totalLength);
    return !Fails("WinHttpSendRequest") &&
           real_.WinHttpSendRequest(request, headers, headersLength, optional, optionalLength,
                                    totalLength, context);
  }
  bool WinHttpWriteData(winhttp::HINTERNET request, const void* buffer, std::uint32_t toWrite,
                        std::uint32_t* written) override {
    writes.push_back(toWrite);
    return !Fails("WinHttpWriteData") && real_.WinHttpWriteData(request, buffer, toWrite, written);
  }
  bool WinHttpReceiveResponse(winhttp::HINTERNET request, void* reserved) override {
    return !Fails("WinHttpReceiveResponse") && real_.WinHttpReceiveResponse(request, reserved);
  }
  bool WinHttpQueryDataAvailable(winhttp::HINTERNET request, std::uint32_t* available) override {
    return !Fails("WinHttpQueryDataAvailable") &&
           real_.WinHttpQueryDataAvailable(request, available);
  }
  bool WinHttpReadData(winhttp::HINTERNET request, void* buffer, std::uint32_t toRead,
                       std::uint32_t* read) override {
    // Thrown before the countdown and the named fault are checked, so no read reaches the real Api
    // while this is set.
    if (readsExhaustMemory)
      throw std::bad_alloc();
    // With readsBeforeFailure = 2, the first two reads pass through as the count goes 2, then 1,
    // then 0. The third read fails with a connection error, and so does every read after it, since
    // the count stays at 0.
    if (readsBeforeFailure == 0) {
      error_ = winhttp::kErrorConnectionError;
      return false;
    }
    // A negative count is left alone, so -1 never runs down to a failure.
    if (readsBeforeFailure > 0)
      --readsBeforeFailure;
    return !Fails("WinHttpReadData") && real_.WinHttpReadData(request, buffer, toRead, read);
  }
  bool WinHttpQueryHeaders(winhttp::HINTERNET request, std::uint32_t infoLevel,
                           const char16_t* name, void* buffer, std::uint32_t* bufferLength,
                           std::uint32_t* index) override {
    // The size query is let through, so the call that fails is the read.
    if (buffer && Fails("WinHttpQueryHeaders"))
      return false;
    // Reached by the size query even when this call is named, and by every call when it is not.
    return real_.WinHttpQueryHeaders(request, infoLevel, name, buffer, bufferLength, index);
  }
  bool WinHttpCloseHandle(winhttp::HINTERNET handle) override {
    // Counts each close, whether or not the real close succeeds.
    ++closed;
    return real_.WinHttpCloseHandle(handle);
  }
  // A non-zero error_ comes only from a fault made here, so the real Api's error is never hidden
  // after a call that passed.
  std::uint32_t GetLastError() override { return error_ ? error_ : real_.GetLastError(); }

 private:
  // With failCall empty, no WinHTTP name matches, so no call fails. Clearing error_ first stops an
  // earlier fault from being reported for this call.
  bool Fails(const char* call) {
    error_ = 0;
    if (failCall != call)
      return false;
    error_ = winhttp::kErrorInternalError;
    return true;
  }

  winhttp::Api& real_;
  std::uint32_t error_ = 0;
};

}  // namespace qp::testing
