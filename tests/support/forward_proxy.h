#pragma once
// An HTTP forward proxy on 127.0.0.1 for tests: it takes requests in the
// absolute form a client sends a proxy ("GET http://host:port/path"),
// passes each on to its origin and hands the answer back, and notes every
// request it passed on and every body as it arrived. A body cut short is
// passed on to no one: it is no request.

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_server.h"

namespace qp::testing {

class ForwardProxy {
 public:
  ForwardProxy() {
    // httplib would parse a multipart body into parts and hand on none of
    // its bytes, so its type is parked under another name until the
    // request is passed on.
    server_.server().set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
      auto& headers = const_cast<httplib::Request&>(req).headers;
      auto it = headers.find("Content-Type");
      if (it != headers.end()) {
        headers.emplace(kParkedType, it->second);
        it->second = "application/octet-stream";
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Pass(req, req.body, res);
    });
    server_.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& reader) {
      std::string body;
      const bool whole = reader([&](const char* data, size_t length) {
        body.append(data, length);
        return true;
      });
      {
        std::lock_guard<std::mutex> lock(mutex_);
        bodies_.push_back(
            {req.target, body, req.get_header_value<std::uint64_t>("Content-Length"), whole});
      }
      if (whole)
        Pass(req, body, res);
    });
  }

  struct Body {
    std::string target;  // the absolute URL
    std::string bytes;   // as they arrived
    std::uint64_t announced = 0;
    bool whole = false;  // all of it arrived
  };

  // Binds a free port and serves; the port, 0 on failure.
  int Start() { return server_.Start(); }
  // "127.0.0.1:port", as a proxy is named.
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(server_.port()); }

  // "METHOD absolute-URL" of every request passed on, in order.
  std::vector<std::string> Passed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return passed_;
  }
  // Every POST body, whole or cut, in the order they ended.
  std::vector<Body> Bodies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodies_;
  }

 private:
  static constexpr char kParkedType[] = "X-Proxy-Parked-Content-Type";

  void Pass(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      passed_.push_back(req.method + " " + req.target);
    }
    // Only the absolute form is a request to a proxy.
    const std::size_t hostStart = req.target.find("://");
    const std::size_t pathStart =
        hostStart == std::string::npos ? std::string::npos : req.target.find('/', hostStart + 3);
    if (req.target.rfind("http://", 0) != 0 || pathStart == std::string::npos) {
      res.status = 400;
      return;
    }
    httplib::Client origin(req.target.substr(0, pathStart));
    httplib::Headers headers;
    std::string type;
    for (const auto& [name, value] : req.headers) {
      if (SameName(name, kParkedType))
        type = value;
      else if (!HopByHop(name) && !SameName(name, "Content-Type") && !Added(name))
        headers.emplace(name, value);
    }
    const std::string path = req.target.substr(pathStart);
    httplib::Result answer =
        req.method == "POST" ? origin.Post(path, headers, body, type) : origin.Get(path, headers);
    if (!answer) {
      res.status = 502;
      return;
    }
    res.status = answer->status;
    std::string answerType;
    for (const auto& [name, value] : answer->headers) {
      if (SameName(name, "Content-Type"))
        answerType = value;
      else if (!HopByHop(name))
        res.headers.emplace(name, value);
    }
    res.set_content(answer->body, answerType);
  }

  static bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  }

  // What httplib notes of the connection; the client did not send it.
  static bool Added(const std::string& name) {
    for (const char* added : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
      if (name == added)
        return true;
    }
    return false;
  }

  static bool HopByHop(const std::string& name) {
    for (const char* hop : {"Host", "Connection", "Proxy-Connection", "Keep-Alive",
                            "Transfer-Encoding", "Content-Length", "Proxy-Authorization"}) {
      if (SameName(name, hop))
        return true;
    }
    return false;
  }

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::vector<std::string> passed_;
  std::vector<Body> bodies_;
};

}  // namespace qp::testing
