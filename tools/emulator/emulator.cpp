/*
 * Emulates a file-sharing web service over three origins (account, upload, share), each an httplib
 * server on its own thread, all sharing one State behind one mutex. Every request is recorded and
 * optionally logged as a JSON line, then classified into an endpoint by origin, method and path.
 * It then meets the configured faults (drop, redirect, 503, stall) before its handler answers. The
 * login page hands out one-use form tokens that a login turns into session cookies, uploads are
 * streamed through a multipart reader into a store or memory, share data reports a stored file,
 * and the share origin serves downloads. Tests read requests, files and sessions back, and can
 * change faults while the servers run.
 */
#include "emulator/emulator.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "emulator/service.h"
#include "platform/codepage.h"

namespace qp::emulator {

// Gives the origin's name; a value outside the enumeration gives "?".
const char* OriginName(Origin origin) {
  switch (origin) {
    case Origin::kAccount:
      return "account";
    case Origin::kUpload:
      return "upload";
    case Origin::kShare:
      return "share";
  }
  return "?";
}

// One table serves both EndpointName and ParseEndpoint, so the names used in both directions stay
// the same.
static const struct {
  Endpoint endpoint;
  const char* name;
} kEndpointNames[] = {
    {Endpoint::kProbe, "probe"},          {Endpoint::kLoginPage, "login-page"},
    {Endpoint::kLogin, "login"},          {Endpoint::kUpload, "upload"},
    {Endpoint::kShareData, "share-data"}, {Endpoint::kDownload, "download"},
};

const char* EndpointName(Endpoint endpoint) {
  for (const auto& e : kEndpointNames)
    if (e.endpoint == endpoint)
      return e.name;
  return "?";
}

// Matching is exact and case-sensitive; on no match *endpoint is left untouched.
bool ParseEndpoint(const std::string& name, Endpoint* endpoint) {
  for (const auto& e : kEndpointNames) {
    if (name == e.name) {
      *endpoint = e.endpoint;
      return true;
    }
  }
  return false;
}

// Names are compared without regard to case, and the first match wins; an absent header and an
// empty one both give "".
std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return value;
  }
  return {};
}

std::string RecordedRequest::Summary() const {
  return std::string(OriginName(origin)) + " " + method + " " + target;
}

// Headers go out as an array of name-value pairs, keeping their order and any repeats. The style
// renders the record on one compact line, as one object per line in the log needs.
std::string RecordedRequest::ToJsonLine() const {
  std::vector<std::pair<std::string, Json>> headerMembers;
  std::vector<Json> headerItems;
  for (const auto& [key, value] : headers)
    headerItems.push_back(Json::Array({Json::String(key), Json::String(value)}));
  return RenderJson(Json::Object({
                        {"origin", Json::String(OriginName(origin))},
                        {"method", Json::String(method)},
                        {"target", Json::String(target)},
                        {"headers", Json::Array(std::move(headerItems))},
                        {"body_size", Json::Number(static_cast<std::int64_t>(bodySize))},
                        {"body", Json::String(body)},
                    }),
                    JsonStyle{false, true});
}

// The requests, files, sessions, form tokens, log, generator and counters are read and changed
// only with mutex held; every handler below runs inside that lock.
struct Emulator::State {
  Options options;
  std::string error;
  // Each array is indexed by the Origin value, in the order account, upload, share, as Start fills
  // them.
  std::unique_ptr<httplib::Server> servers[3];
  std::thread threads[3];
  int ports[3] = {0, 0, 0};

  mutable std::mutex mutex;
  std::condition_variable wake;  // stalled answers wait here
  bool stopping = false;
  std::vector<RecordedRequest> requests;
  std::vector<StoredFile> files;
  std::set<std::string> sessions;    // valid cookie items
  std::set<std::string> formhashes;  // issued, not yet used
  std::ofstream log;
  // The fixed seed makes session tokens, form tokens and share ids repeat from run to run.
  std::mt19937_64 random{0x5eed};
  int uploads = 0;
  // Counts down the 503 answers still to be given to share-data requests.
  int shareUnavailableLeft = 0;
  // Atomic because ReceiveUpload takes numbers outside the mutex; each upload gets its own
  // temporary file name.
  std::atomic<int> incoming{0};  // names uploads on their way into the store

  // originHost, when set, replaces the listening host in the URLs given to clients; the port is
  // the one that origin is bound to.
  std::string OriginUrl(emulator::Origin o) const {
    return std::string(Tls() ? "https://" : "http://") +
           (options.originHost.empty() ? options.host : options.originHost) + ":" +
           std::to_string(ports[static_cast<int>(o)]);
  }
  // TLS is used only when both a certificate and a key are named.
  bool Tls() const { return !options.tlsCert.empty() && !options.tlsKey.empty(); }
  // Each character is the generator's next value modulo the alphabet's length, so the alphabet
  // must not be empty.
  std::string RandomText(size_t length, const char* alphabet) {
    std::string out;
    size_t n = std::strlen(alphabet);
    for (size_t i = 0; i < length; ++i)
      out.push_back(alphabet[random() % n]);
    return out;
  }
  // The rejectSessions fault turns every request away. Otherwise any cookie item equal to a stored
  // session item, which Login stores as name=value, signs the request in.
  bool SignedIn(const httplib::Request& req) {
    if (options.faults.rejectSessions)
      return false;
    for (const auto& item : CookieItems(req.get_header_value("Cookie")))
      if (sessions.count(item))
        return true;
    return false;
  }
  bool Has(const std::vector<Endpoint>& list, Endpoint e) const {
    return std::find(list.begin(), list.end(), e) != list.end();
  }
};

namespace {

using State = Emulator::State;

// httplib parses multipart bodies itself and hands a content reader only the
// parts; the emulator needs the exact bytes the client sent. The type is
// parked under this name before routing and read back from it.
const char kParkedContentType[] = "X-Emulator-Parked-Content-Type";

// The parked value wins, so multipart requests still show the type the client sent.
std::string ContentType(const httplib::Request& req) {
  if (req.has_header(kParkedContentType))
    return req.get_header_value(kParkedContentType);
  return req.get_header_value("Content-Type");
}

// `body` is empty when a body of `bodySize` bytes was too large to keep.
void Record(State& s, emulator::Origin origin, const httplib::Request& req, const std::string& body,
            std::uint64_t bodySize) {
  // The caller holds mutex, as the request list and the log are shared.
  RecordedRequest r;
  r.origin = origin;
  r.method = req.method;
  r.target = req.target;
  // Headers httplib adds itself, and the parked one, are left out of the record.
  for (const auto& [key, value] : req.headers) {
    // httplib adds these itself; they were not sent.
    if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
        key == "LOCAL_PORT" || key == kParkedContentType)
      continue;
    // Content-Type is recorded as the client sent it, not as the pre-routing handler relabelled
    // it.
    r.headers.emplace_back(key, key == "Content-Type" ? ContentType(req) : value);
  }
  r.bodySize = bodySize;
  // bodySize is always recorded but the body only within the limit; e.g. with a limit of 1000, a
  // 5000-byte body records size 5000 and an empty body.
  if (bodySize <= s.options.recordBodyLimit)
    r.body = body;
  // Flushed after every line, so the log can be read while the emulator runs.
  if (s.log.is_open())
    s.log << r.ToJsonLine() << '\n' << std::flush;
  s.requests.push_back(std::move(r));
}

// Cuts the connection the request came on without answering: the socket is
// found by its two addresses, as httplib does not hand it to handlers.
void DropConnection(const httplib::Request& req) {
  // Scans descriptors 3 to 4095, past the standard streams, for the socket whose local and peer
  // ports equal the request's.
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_storage local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    // A descriptor that is no socket, or not a connected one, fails one of these calls and is
    // skipped.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
      continue;
    auto port = [](const sockaddr_storage& a) {
      if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
      if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
      return static_cast<uint16_t>(0);
    };
    // Shutdown ends the connection both ways while the descriptor itself stays with httplib to
    // close; if no socket matches, nothing is cut.
    if (port(local) == req.local_port && port(peer) == req.remote_port) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

// Under the gbkConsole fault the page is re-encoded from UTF-8 to GBK and labelled so.
void SetPage(State& s, httplib::Response& res, const std::string& utf8) {
  if (s.options.faults.gbkConsole) {
    res.set_content(codepage::Convert(utf8, codepage::kUtf8, codepage::kGbk),
                    "text/html; charset=gbk");
  } else {
    res.set_content(utf8, "text/html; charset=utf-8");
  }
}

void SetJson(State& s, httplib::Response& res, const Json& value) {
  // The pretty and unescaped faults choose how the JSON is rendered.
  JsonStyle style{s.options.faults.pretty, s.options.faults.unescaped};
  // The console answers its script calls as text/html, as PHP does by default.
  res.set_content(RenderJson(value, style), "text/html; charset=utf-8");
}

// A form field's bytes as UTF-8: the console reads forms in its own charset.
bool SameText(const State& s, const std::string& sent, const std::string& expected) {
  // Exact bytes match first; under gbkConsole the sent bytes are also read as GBK, so a client
  // sending either encoding passes.
  if (sent == expected)
    return true;
  return s.options.faults.gbkConsole &&
         codepage::Convert(sent, codepage::kGbk, codepage::kUtf8) == expected;
}

// Login takes the form body as sent and, on success, adds a session and sets its cookies.
void Login(State& s, const std::string& body, httplib::Response& res) {
  auto form = ParseForm(body);
  // The token is consumed whatever the outcome, so each one works for a single attempt; a second
  // login with it is told the form has expired.
  bool tokenOk = s.formhashes.erase(form["formhash"]) > 0;
  std::string reason;
  bool ok = false;
  // Checks run in order: the action and task fields, then the token, then the accounts; the first
  // failure picks the reason.
  if (form["action"] != "login" || form["task"] != "login") {
    reason = "参数错误";
  } else if (!tokenOk) {
    reason = "表单已过期，请刷新后重试";
  } else {
    for (const auto& [user, password] : s.options.accounts)
      if (SameText(s, form["username"], user) && SameText(s, form["password"], password))
        ok = true;
    if (!ok)
      reason = "用户名或密码错误";
  }
  if (ok) {
    std::string token = s.RandomText(32, "0123456789abcdef");
    // The stored item has the same name=value form a Cookie header carries, so SignedIn can
    // compare items directly.
    s.sessions.insert("phpdisk_info=" + token);
    res.set_header("Set-Cookie", "phpdisk_info=" + token + "; path=/; HttpOnly");
    // ylogin is 1000 plus the session count; e.g. the first login with no preset sessions gets
    // 1001.
    res.set_header("Set-Cookie", "ylogin=" + std::to_string(1000 + s.sessions.size()) + "; path=/");
  }
  SetPage(s, res, LoginAnswer(ok, reason, s.options.faults.gbkConsole));
}

// An upload's body as it was read: the file part went straight to the
// store (or, without one, to memory), the small fields to memory.
struct Received {
  // Plain form fields by name; the file part's name is not stored here.
  std::map<std::string, std::string> fields;
  bool hasFile = false;
  std::string filename;
  std::string content;     // the file, when there is no store
  // Holds the temporary name until Upload renames the file into place and clears this.
  std::string storedPath;  // the file in the store, until it has its share id
  std::uint64_t size = 0;  // the file's
  bool complete = false;   // the body ended with its close delimiter
  // A temporary file still named here, from a failed, incomplete or unrenamed upload, is deleted
  // with the object.
  ~Received() {
    if (!storedPath.empty())
      std::remove(storedPath.c_str());
  }
};

// Sizes under 1 MiB are shown in K, larger in M, to one decimal: 1536 gives "1.5 K", 3145728 gives
// "3.0 M".
std::string SizeText(size_t bytes) {
  char buffer[32];
  if (bytes < 1024 * 1024)
    std::snprintf(buffer, sizeof buffer, "%.1f K", bytes / 1024.0);
  else
    std::snprintf(buffer, sizeof buffer, "%.1f M", bytes / (1024.0 * 1024.0));
  return buffer;
}

// A failure answer: zt 0, the message in info and a null text.
Json Failure(const std::string& info) {
  return Json::Object(
      {{"zt", Json::Number(0)}, {"info", Json::String(info)}, {"text", Json::Null()}});
}

// Checks run in order: signed in, body complete, a file with task 1, then the failUpload fault;
// the first to fail picks the message.
void Upload(State& s, const httplib::Request& req, Received* upload, httplib::Response& res) {
  if (!s.SignedIn(req))
    return SetJson(s, res, Failure("请先登录"));
  if (!upload || !upload->complete)
    return SetJson(s, res, Failure("上传失败：表单错误"));
  if (!upload->hasFile || upload->fields["task"] != "1")
    return SetJson(s, res, Failure("上传失败：没有文件"));
  if (s.options.faults.failUpload)
    return SetJson(s, res, Failure("上传失败，文件格式不支持"));

  StoredFile stored;
  // File ids count up from 100001, one per upload that passes the checks.
  stored.fileId = std::to_string(100001 + s.uploads++);
  stored.shareId = "i" + s.RandomText(9, "abcdefghijklmnopqrstuvwxyz0123456789");
  // A name field, when sent, names the file instead of the part's filename.
  stored.name = upload->fields.count("name") ? upload->fields["name"] : upload->filename;
  stored.password = s.options.sharePassword;
  // The store is used when the upload was received into it. A failed rename leaves storedPath set,
  // so the temporary file is still deleted.
  if (!upload->storedPath.empty()) {
    const std::string path = s.options.storeDir + "/" + stored.shareId;
    if (std::rename(upload->storedPath.c_str(), path.c_str()) != 0)
      return SetJson(s, res, Failure("上传失败：存储错误"));
    upload->storedPath.clear();
  } else {
    stored.content = std::move(upload->content);
  }

  // The extension is what follows the last dot, or the whole name without one: "a.txt" gives
  // "txt", "README" gives "README".
  std::string ext = stored.name.substr(std::min(stored.name.rfind('.') + 1, stored.name.size()));
  bool number = s.options.faults.numericId;
  // The numericId fault sends the file id as a JSON number instead of a string.
  Json id = number ? Json::Number(std::stoll(stored.fileId)) : Json::String(stored.fileId);
  Json entry = Json::Object({
      {"icon", Json::String(ext)},
      {"id", id},
      {"f_id", Json::String(stored.shareId)},
      {"name_all", Json::String(stored.name)},
      {"name", Json::String(stored.name)},
      {"size", Json::String(SizeText(upload->size))},
      {"time", Json::String("0 秒前")},
      {"onof", Json::String(stored.password.empty() ? "0" : "1")},
      {"downs", Json::String("0")},
      {"is_newd", Json::String(s.OriginUrl(Origin::kShare))},
  });
  s.files.push_back(std::move(stored));
  SetJson(s, res,
          Json::Object({{"zt", Json::Number(1)},
                        {"info", Json::String("上传成功")},
                        {"text", Json::Array({std::move(entry)})}}));
}

void ShareData(State& s, const httplib::Request& req, const std::string& body,
               httplib::Response& res) {
  if (!s.SignedIn(req))
    return SetJson(s, res, Failure("请先登录"));
  auto form = ParseForm(body);
  if (form["task"] != "22")
    return SetJson(s, res, Failure("未知操作"));
  auto it = std::find_if(s.files.begin(), s.files.end(),
                         [&](const StoredFile& f) { return f.fileId == form["file_id"]; });
  // The failShare fault answers as if the file did not exist.
  if (it == s.files.end() || s.options.faults.failShare)
    return SetJson(s, res, Failure("文件不存在或已删除"));
  // Under numericId, f_id carries the numeric file id rather than the share id.
  Json shareId =
      s.options.faults.numericId ? Json::Number(std::stoll(it->fileId)) : Json::String(it->shareId);
  // Only a share without a password is open, and onof tells a client which it is.
  const bool open = it->password.empty();
  SetJson(s, res,
          Json::Object(
              {{"zt", Json::Number(1)},
               // An open share's answer carries a password all the same.
               {"info", Json::Object({{"pwd", Json::String(open ? "8x2b" : it->password)},
                                      {"onof", Json::String(open ? "0" : "1")},
                                      {"f_id", shareId},
                                      {"taoc", Json::String("")},
                                      {"is_newd", Json::String(s.OriginUrl(Origin::kShare))}})},
               {"text", Json::Null()}}));
}

void Download(State& s, const httplib::Request& req, httplib::Response& res) {
  // The path without its leading slash is the share id; e.g. "/iabc" looks up "iabc".
  std::string shareId = req.path.substr(1);
  auto it = std::find_if(s.files.begin(), s.files.end(),
                         [&](const StoredFile& f) { return f.shareId == shareId; });
  // An empty id, as for "/", or an unknown one gives 404.
  if (shareId.empty() || it == s.files.end()) {
    res.status = 404;
    res.set_content("文件取消分享了", "text/html; charset=utf-8");
    return;
  }
  // A share with its password on gives nothing without it; an error status,
  // so that a test's download fails outright rather than saving a page.
  if (!it->password.empty() && req.get_param_value("pwd") != it->password) {
    res.status = 403;
    // A wrong password and a missing one differ only in the page's text.
    res.set_content(req.has_param("pwd") ? "密码不正确" : "请输入密码", "text/html; charset=utf-8");
    return;
  }
  // Without a store, the content kept in memory at upload goes out whole.
  if (s.options.storeDir.empty()) {
    res.set_content(it->content, "application/octet-stream");
    return;
  }
  // The stream lives in a shared_ptr held by the provider, so it stays open across the provider's
  // repeated calls.
  auto in = std::make_shared<std::ifstream>(s.options.storeDir + "/" + shareId, std::ios::binary);
  in->seekg(0, std::ios::end);
  size_t size = static_cast<size_t>(in->tellg());
  in->seekg(0);
  res.set_content_provider(size, "application/octet-stream",
                           [in](size_t offset, size_t length, httplib::DataSink& sink) {
                             // Each call reads at most 1 MiB from the offset httplib asks for, and
                             // passes on as many bytes as the read returned.
                             std::vector<char> chunk(std::min<size_t>(length, 1 << 20));
                             in->seekg(static_cast<std::streamoff>(offset));
                             in->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                             return sink.write(chunk.data(), static_cast<size_t>(in->gcount()));
                           });
}

bool Classify(Origin origin, const httplib::Request& req, Endpoint* endpoint) {
  // Every request to the share origin is a download, but only GET is accepted; other methods get
  // the 404.
  if (origin == Origin::kShare) {
    *endpoint = Endpoint::kDownload;
    return req.method == "GET";
  }
  // Any other origin, method and path combination is unknown and answered 404.
  static const struct {
    Origin origin;
    const char* method;
    const char* path;
    Endpoint endpoint;
  } routes[] = {
      {Origin::kAccount, "GET", "/mydisk.php", Endpoint::kProbe},
      {Origin::kAccount, "GET", "/account.php", Endpoint::kLoginPage},
      {Origin::kAccount, "POST", "/account.php", Endpoint::kLogin},
      {Origin::kAccount, "POST", "/doupload.php", Endpoint::kShareData},
      {Origin::kUpload, "POST", "/fileup.php", Endpoint::kUpload},
  };
  for (const auto& r : routes) {
    if (r.origin == origin && req.method == r.method && req.path == r.path) {
      *endpoint = r.endpoint;
      return true;
    }
  }
  return false;
}

// `upload` is the upload's body as it was read, for the upload endpoint.
void Answer(State& s, Origin origin, const httplib::Request& req, const std::string& body,
            std::uint64_t bodySize, Received* upload, httplib::Response& res) {
  // Any origin lists the recorded requests as NDJSON; this request is not itself recorded.
  if (req.path == "/__requests" && req.method == "GET") {
    std::string lines;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      for (const auto& r : s.requests)
        lines += r.ToJsonLine() + "\n";
    }
    res.set_content(lines, "application/x-ndjson");
    return;
  }

  // The lock is held for the whole answer, so handlers run one at a time; only a stall gives it up
  // while waiting.
  std::unique_lock<std::mutex> lock(s.mutex);
  // Recorded before classification, so unknown, dropped and redirected requests are recorded too.
  Record(s, origin, req, body, bodySize);
  Endpoint endpoint;
  if (!Classify(origin, req, &endpoint)) {
    res.status = 404;
    res.set_content("<html><body>404 Not Found</body></html>", "text/html");
    return;
  }
  const Faults& faults = s.options.faults;
  // Faults apply in this order: drop, redirect, 503, stall. An endpoint listed for both drop and
  // redirect is dropped.
  if (s.Has(faults.drop, endpoint)) {
    DropConnection(req);
    return;
  }
  if (s.Has(faults.redirect, endpoint)) {
    res.status = 307;
    // The Location keeps the request's path and query after redirectTo.
    res.set_header("Location", faults.redirectTo + req.target);
    return;
  }
  // The 503s apply to share data only, counting down from the number SetFaults or the constructor
  // last set.
  if (endpoint == Endpoint::kShareData && s.shareUnavailableLeft > 0) {
    --s.shareUnavailableLeft;
    res.status = 503;
    res.set_content("<html><body>503 Service Unavailable</body></html>", "text/html");
    return;
  }
  if (s.Has(faults.stall, endpoint)) {
    // wait_for releases the mutex, so other requests go on meanwhile. Stop cuts the wait short,
    // and a stall that runs out its time is answered normally.
    s.wake.wait_for(lock, std::chrono::seconds(faults.stallSeconds), [&] { return s.stopping; });
    if (s.stopping) {
      // The lock is released before the descriptor scan, which needs no shared state.
      lock.unlock();
      DropConnection(req);
      return;
    }
  }
  switch (endpoint) {
    case Endpoint::kProbe:
      return SetPage(
          s, res, s.SignedIn(req) ? DiskPage(faults.gbkConsole) : SignInPrompt(faults.gbkConsole));
    case Endpoint::kLoginPage: {
      // Each login page issues a new 8-hex-digit token that a later login must send back.
      std::string token = s.RandomText(8, "0123456789abcdef");
      s.formhashes.insert(token);
      return SetPage(s, res, LoginPage(token, faults.gbkConsole));
    }
    case Endpoint::kLogin:
      return Login(s, body, res);
    case Endpoint::kUpload:
      return Upload(s, req, upload, res);
    case Endpoint::kShareData:
      return ShareData(s, req, body, res);
    case Endpoint::kDownload:
      return Download(s, req, res);
  }
}

// Reads an upload as it arrives, never holding or parsing it whole: the
// file part is written out piece by piece, and only a body within the record
// limit is kept for the record. At the upload-rate fault, reading waits so
// the client sees a slow line.
void ReceiveUpload(State& s, const httplib::Request& req, const httplib::ContentReader& reader,
                   httplib::Response& res) {
  // An absent Content-Length reads as 0, so that body is kept in full.
  const std::uint64_t announced =
      std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
  // Whether the body is kept for the record is decided once, from the announced length, before any
  // bytes arrive.
  const bool keep = announced <= s.options.recordBodyLimit;
  // The rate is read once, so a SetFaults during the upload does not change its pace.
  int rate = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    rate = s.options.faults.uploadBytesPerSecond;
  }
  Received upload;
  // Written in blocks of 1 MiB: the pieces come as small as the server reads
  // (4 KiB), and the stream writes any piece of 1 KiB or more at once.
  constexpr std::size_t kStoreBlock = 1 << 20;
  std::string block;
  std::ofstream store;
  // Writes the collected block to the store and starts a new one.
  auto flush = [&] {
    store.write(block.data(), static_cast<std::streamsize>(block.size()));
    block.clear();
  };
  std::string name, field;  // the plain field being read
  bool inFile = false;      // the file part is being read
  MultipartReader parser(
      BoundaryOf(ContentType(req)),
      {[&](const MultipartReader::Part& part) {
         name = part.name;
         field.clear();
         // The first file part is the upload; any later one is dropped.
         inFile = part.name == "upload_file" && part.hasFilename && !upload.hasFile;
         if (inFile) {
           upload.hasFile = true;
           upload.filename = part.filename;
           if (!s.options.storeDir.empty()) {
             // Temporary names are ".incoming-" plus the next counter value, inside the store
             // directory.
             upload.storedPath = s.options.storeDir + "/.incoming-" + std::to_string(s.incoming++);
             store.open(upload.storedPath, std::ios::binary | std::ios::trunc);
           }
         }
       },
       [&](std::string_view bytes) {
         // Bytes of any part other than the upload file build up the current field's value.
         if (!inFile) {
           field.append(bytes);
           return;
         }
         upload.size += bytes.size();
         // With no store directory, the file is collected in memory.
         if (!store.is_open()) {
           upload.content.append(bytes);
           return;
         }
         block.append(bytes);
         if (block.size() >= kStoreBlock)
           flush();
       },
       [&] {
         // At a part's end, fields are saved, except parts named upload_file; the store is flushed
         // and closed after the file part.
         if (!inFile && name != "upload_file")
           upload.fields[name] = field;
         if (store.is_open()) {
           flush();
           store.close();
         }
         inFile = false;
       }});

  std::string raw;
  std::uint64_t received = 0;
  const auto start = std::chrono::steady_clock::now();
  bool parsing = true;
  // Returns false when the client went away before the whole body arrived.
  const bool whole = reader([&](const char* data, size_t length) {
    received += length;
    if (keep)
      raw.append(data, length);
    // After the parser rejects the body, reading goes on so the byte count stays complete, but
    // parsing stops.
    if (parsing)
      parsing = parser.Feed(std::string_view(data, length));
    // Paces reading so that received bytes never run ahead of the rate; e.g. at 1000 bytes/s, 4096
    // bytes received wait until 4.096 s after start.
    if (rate > 0)
      std::this_thread::sleep_until(start + std::chrono::microseconds(received * 1000000 / rate));
    return true;
  });
  // A client that went away mid-body sent no request: nothing is recorded
  // or kept.
  if (!whole)
    return;
  // Complete only when no part was rejected, the close delimiter was seen, and no store write
  // failed.
  upload.complete = parsing && parser.Finished() && !store.fail();
  // The raw body is empty when it was over the limit, while received still gives its full size.
  Answer(s, Origin::kUpload, req, raw, received, &upload, res);
}

}  // namespace

Emulator::Emulator(Options options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  // The 503 countdown starts at the configured count; SetFaults restarts it.
  state_->shareUnavailableLeft = state_->options.faults.shareUnavailable;
  for (const auto& item : state_->options.sessions)
    state_->sessions.insert(item);
}

Emulator::~Emulator() {
  Stop();
}

bool Emulator::Start() {
  State& s = *state_;
  // Ports of 0 ask for any free port; the order matches the Origin values.
  const int wanted[3] = {s.options.accountPort, s.options.uploadPort, s.options.sharePort};
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<httplib::Server> server;
    if (s.Tls())
      server =
          std::make_unique<httplib::SSLServer>(s.options.tlsCert.c_str(), s.options.tlsKey.c_str());
    else
      server = std::make_unique<httplib::Server>();
    Origin origin = static_cast<Origin>(i);
    // An SSLServer that cannot use the certificate or key is invalid. The servers already started
    // are stopped before returning false.
    if (!server->is_valid()) {
      s.error = "cannot use the certificate " + s.options.tlsCert + " and key " + s.options.tlsKey;
      Stop();
      return false;
    }
    // POST and PUT requests come here; an upload to /fileup.php on the upload origin is streamed,
    // any other body is read whole first.
    auto handle = [&s, origin](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
      if (origin == Origin::kUpload && req.method == "POST" && req.path == "/fileup.php")
        return ReceiveUpload(s, req, reader, res);
      std::string body;
      reader([&](const char* data, size_t length) {
        body.append(data, length);
        return true;
      });
      Answer(s, origin, req, body, body.size(), nullptr, res);
    };
    // GET and DELETE requests carry any body in req.body already.
    auto handleGet = [&s, origin](const httplib::Request& req, httplib::Response& res) {
      Answer(s, origin, req, req.body, req.body.size(), nullptr, res);
    };
    // A multipart type is parked and replaced by application/octet-stream, so httplib passes the
    // raw bytes to the content reader. Unhandled lets normal routing go on.
    server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
      // The request object is the server's own, not a constant one.
      auto& headers = const_cast<httplib::Request&>(req).headers;
      auto it = headers.find("Content-Type");
      if (it != headers.end() && it->second.rfind("multipart/", 0) == 0) {
        headers.emplace(kParkedContentType, it->second);
        it->second = "application/octet-stream";
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Every path on every origin reaches Answer, which decides what is known.
    server->Get(".*", handleGet);
    server->Post(".*", handle);
    server->Put(".*", handle);
    server->Delete(".*", handleGet);
    server->set_read_timeout(60);
    server->set_write_timeout(60);
    // A connection serves as many requests as a client sends on it, as the
    // service's does for a browser's whole visit (httplib would close it
    // after five).
    server->set_keep_alive_max_count(100000);
    // A wanted port of 0 takes any free port; a named one is bound exactly, or gives -1.
    int port = wanted[i] == 0 ? server->bind_to_any_port(s.options.host)
                              : (server->bind_to_port(s.options.host, wanted[i]) ? wanted[i] : -1);
    if (port <= 0) {
      s.error = std::string("cannot listen on ") + s.options.host + ":" +
                std::to_string(wanted[i]) + " for the " + OriginName(origin) + " origin";
      Stop();
      return false;
    }
    s.ports[i] = port;
    s.servers[i] = std::move(server);
    // The thread serves on the socket already bound above.
    s.threads[i] = std::thread([srv = s.servers[i].get()] { srv->listen_after_bind(); });
  }
  // A server stopped before its thread has begun to listen would never learn
  // of it and keep its thread in accept() for good, so Stop() could hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The 10-second deadline is shared by all three servers; Start returns true even if it passes.
  for (const auto& server : s.servers)
    while (!server->is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// Stop runs from a failed Start, from the destructor or from a test. A second call finds no
// servers or joinable threads and only sets the flag again.
void Emulator::Stop() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Set under the mutex, so a stalled answer checking its predicate cannot miss it before the
    // notify.
    s.stopping = true;
  }
  s.wake.notify_all();
  // Each server is stopped, its thread joined and the server freed, one origin after another.
  for (int i = 0; i < 3; ++i) {
    if (s.servers[i])
      s.servers[i]->stop();
    if (s.threads[i].joinable())
      s.threads[i].join();
    s.servers[i].reset();
  }
}

const std::string& Emulator::error() const {
  return state_->error;
}

// Stays 0 for an origin that Start has not bound.
int Emulator::port(Origin o) const {
  return state_->ports[static_cast<int>(o)];
}

std::string Emulator::origin(Origin o) const {
  return state_->OriginUrl(o);
}

std::vector<RecordedRequest> Emulator::Requests() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->requests;
}

// Only the in-memory list is cleared; lines already in the request log stay.
void Emulator::ClearRequests() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->requests.clear();
}

std::vector<StoredFile> Emulator::Files() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->files;
}

std::vector<std::string> Emulator::Sessions() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return {state_->sessions.begin(), state_->sessions.end()};
}

// Replacing the faults also restarts the count of 503 answers.
void Emulator::SetFaults(const Faults& faults) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->options.faults = faults;
  state_->shareUnavailableLeft = faults.shareUnavailable;
}

// Appends to the file, from the next recorded request on; an empty path turns the log off.
void Emulator::SetRequestLog(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->log.close();
  if (!path.empty())
    state_->log.open(path, std::ios::app);
}

}  // namespace qp::emulator
