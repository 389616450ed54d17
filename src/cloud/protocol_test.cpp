// The sign-in, upload and share-link requests as the service client sends
// them through the real HTTP layer, against the service emulator on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "cloud/account_login.h"
#include "cloud/exchange.h"
#include "cloud/origins.h"
#include "cloud/share_link.h"
#include "cloud/upload_file.h"
#include "cloud/upload_form.h"
#include "emulator/emulator.h"
#include "forward_proxy.h"
#include "loopback_server.h"
#include "platform/text_find.h"
#include "raw_server.h"
#include "scratch_files.h"
#include "test_certificates.h"

namespace qp::cloud {
namespace {

using emulator::Origin;

const char kUser[] = "阿明";
const char kPassword[] = "a&b+c%d=e";
const char kSeeded[] = "phpdisk_info=seeded";

class ProtocolTest : public ::testing::Test {
 protected:
  void Start(emulator::Faults faults = {}) {
    origins_.reset();
    emulator_.reset();
    emulator::Options o;
    o.accounts[kUser] = kPassword;
    o.sessions = {kSeeded};
    o.faults = faults;
    emulator_ = std::make_unique<emulator::Emulator>(o);
    ASSERT_TRUE(emulator_->Start()) << emulator_->error();
    origins_ = std::make_unique<ScopedOrigins>(ServiceOrigins{emulator_->origin(Origin::kAccount),
                                                              emulator_->origin(Origin::kUpload),
                                                              emulator_->origin(Origin::kShare)});
  }
  Text Write(const std::string& name, const std::string& content) {
    Text path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::vector<std::string> Sequence() {
    std::vector<std::string> out;
    for (const auto& r : emulator_->Requests())
      out.push_back(r.Summary());
    return out;
  }
  Published Upload(const Text& path, Text* cookies, const UploadProgress& progress = nullptr) {
    files::ReadOnlyFile file;
    EXPECT_EQ(file.Open(path), files::OpenError::kNone) << path;
    return UploadFile(file, path, "-1", cookies, progress);
  }
  std::string LinkOf(std::size_t fileIndex) {
    return emulator_->origin(Origin::kShare) + "/" + emulator_->Files().at(fileIndex).shareId;
  }

  qp::testing::ScratchFolder scratch_;
  const std::string dir_ = scratch_.path();
  std::unique_ptr<emulator::Emulator> emulator_;
  std::unique_ptr<ScopedOrigins> origins_;
};

TEST_F(ProtocolTest, LoginIsOneGetAndOnePostWhateverTheOutcome) {
  static const struct {
    const char* password;
    emulator::Faults faults;
    bool ok;
  } cases[] = {
      {kPassword, {}, true},
      {"a&b", {}, false},
      // The connection to the login page is cut: no token, the POST still goes out.
      {kPassword, {.drop = {emulator::Endpoint::kLoginPage}}, false},
  };
  for (const auto& c : cases) {
    Start(c.faults);
    Text cookies = "old=1";
    EXPECT_EQ(AccountLogin(kUser, c.password, &cookies),
              c.ok ? Cause::kNone : Cause::kWrongCredentials)
        << c.password;
    std::vector<std::string> expected = {"account GET /account.php?action=login&ref=/mydisk.php",
                                         "account POST /account.php"};
    EXPECT_EQ(Sequence(), expected) << c.password;
    auto requests = emulator_->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Cookie"), "");
    EXPECT_EQ(requests[1].Header("Cookie"), "");
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");
    if (c.ok) {
      // The cookie text kept is the new session, which the console takes.
      bool kept = false;
      for (const std::string& session : emulator_->Sessions())
        kept |= session != kSeeded && cookies.find(session) != Text::npos;
      EXPECT_TRUE(kept) << cookies;
    } else {
      EXPECT_NE(cookies, "old=1");
    }
  }
}

TEST_F(ProtocolTest, UploadGivesTheLinkOfTheSameBytes) {
  Start();
  const std::string content("a\0[数据][文件名]\xff", 20);
  Text cookies = kSeeded;
  std::vector<std::uint64_t> sent;
  std::uint64_t total = 0;
  const Published published =
      Upload(Write("中 文.txt", content), &cookies, [&](std::uint64_t s, std::uint64_t t) {
        sent.push_back(s);
        total = t;
      });
  ASSERT_EQ(emulator_->Files().size(), 1u);
  emulator::StoredFile stored = emulator_->Files()[0];
  EXPECT_EQ(stored.name, "中 文.txt");
  EXPECT_EQ(stored.content, content);
  EXPECT_EQ(published.link, emulator_->origin(Origin::kShare) + "/" + stored.shareId);
  std::vector<std::string> expected = {"upload POST /fileup.php", "account POST /doupload.php"};
  EXPECT_EQ(Sequence(), expected);
  auto requests = emulator_->Requests();
  EXPECT_EQ(requests[1].body, "task=22&file_id=" + stored.fileId);
  for (const auto& r : requests)
    EXPECT_EQ(r.Header("Cookie"), kSeeded) << r.Summary();
  // Progress ran up to the whole body, as the server counted it.
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
  EXPECT_EQ(sent.back(), total);
  EXPECT_EQ(total, requests[0].bodySize);
}

// The service echoes the name in its answer, JSON-escaped: whatever the name
// holds, the answer's structure stands and the file is published.
TEST_F(ProtocolTest, NamesThatJsonEscapesArePublished) {
  static const char* const names[] = {"say \"hi\".txt", "back\\slash.txt", "\\u0041 and \\\"",
                                      "{\"id\":1}.txt", "} {.txt",         "报告\"终稿\".txt"};
  Start();
  for (const char* name : names) {
    Text cookies = kSeeded;
    const std::size_t before = emulator_->Files().size();
    const Published published = Upload(Write(name, "x"), &cookies);
    ASSERT_EQ(emulator_->Files().size(), before + 1) << name;
    // A quote goes percent-encoded, as browsers send it in a header.
    EXPECT_EQ(emulator_->Files().back().name, text::ReplaceAll(name, "\"", "%22"));
    EXPECT_EQ(published.link, LinkOf(before)) << name;
    EXPECT_EQ(published.failure.cause, Cause::kNone) << name;
  }
}

// The body the upload ends with when the content holds a delimiter line of
// the form's boundary: the one a pass over the whole file before sending
// makes.
std::string BodyChosenFirst(const Text& path) {
  files::ReadOnlyFile file;
  UploadBody body;
  std::string bytes;
  if (file.Open(path) != files::OpenError::kNone || !body.Prepare(file, path, "-1") ||
      !body.Reframe())
    return "";
  for (std::span<const std::uint8_t> piece; body.Next(&piece) && !piece.empty();)
    bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  return bytes;
}

// The upload bodies the proxy has seen end since the first `seen` bodies,
// once there are `count` of them (or after a few seconds): a cut one ends
// when the proxy notices the connection go, which may come late.
std::vector<qp::testing::ForwardProxy::Body> UploadBodies(const qp::testing::ForwardProxy& proxy,
                                                          std::size_t seen, std::size_t count) {
  std::vector<qp::testing::ForwardProxy::Body> uploads;
  for (int tries = 0; tries < 300 && uploads.size() < count; ++tries) {
    if (tries > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    uploads.clear();
    const auto bodies = proxy.Bodies();
    for (std::size_t i = seen; i < bodies.size(); ++i) {
      if (bodies[i].target.ends_with("/fileup.php"))
        uploads.push_back(bodies[i]);
    }
  }
  return uploads;
}

TEST_F(ProtocolTest, ADelimiterLineInTheContentNeverReachesTheServer) {
  const std::string line = "\r\n--" + std::string(kUploadBoundary);
  // The content goes out in chunks of 1 MiB.
  const std::string chunk(1 << 20, 'x');
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"at the start", line.substr(2) + "\r\nrest"},
      {"in the middle", "a" + line + "--\r\nb"},
      {"straddling two chunks", chunk.substr(20) + line + "\r\nrest"},
      {"at the very end", chunk + line},
  };
  Start();
  qp::testing::ForwardProxy proxy;
  ASSERT_NE(proxy.Start(), 0);
  // Every exchange goes through the proxy, which sees each body as it came.
  struct ProxyInUse {
    explicit ProxyInUse(const Text& proxy) { UseProxy(proxy); }
    ~ProxyInUse() { UseProxy(""); }
  } inUse(proxy.HostPort());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t stored = emulator_->Files().size(), seen = proxy.Bodies().size();
    emulator_->ClearRequests();
    const Text path = Write("f.bin", c.content);
    Text cookies = kSeeded;
    ASSERT_NE(Upload(path, &cookies).link, "");

    // The server took one request, the body a first pass would have chosen,
    // and keeps the file once.
    ASSERT_EQ(emulator_->Files().size(), stored + 1);
    EXPECT_TRUE(emulator_->Files().back().content == c.content);
    const auto requests = emulator_->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Summary(), "upload POST /fileup.php");
    const std::string expected = BodyChosenFirst(path);
    EXPECT_NE(expected.find("--" + std::string(kUploadBoundary) + "0\r\n"), std::string::npos);
    EXPECT_TRUE(requests[0].body == expected);

    // Before it, a body cut short of its length, holding the content only
    // up to the line: its part never ended, so no server could keep it.
    const auto uploads = UploadBodies(proxy, seen, 2);
    ASSERT_EQ(uploads.size(), 2u);
    const auto& cut = uploads[0].whole ? uploads[1] : uploads[0];
    const auto& whole = uploads[0].whole ? uploads[0] : uploads[1];
    EXPECT_FALSE(cut.whole);
    EXPECT_LT(cut.bytes.size(), cut.announced);
    const std::string opening = "Content-Type: application/octet-stream\r\n\r\n";
    const std::size_t content = cut.bytes.find(opening);
    ASSERT_NE(content, std::string::npos);
    const std::string sent = cut.bytes.substr(content + opening.size());
    EXPECT_TRUE(c.content.starts_with(sent)) << sent.size();
    EXPECT_EQ(("\r\n" + sent).find(line), std::string::npos) << sent.size();
    EXPECT_TRUE(whole.whole);
    EXPECT_TRUE(whole.bytes == expected);
  }
}

TEST_F(ProtocolTest, EveryFailureHasItsCauseAndNoLink) {
  using emulator::Endpoint;
  static const struct {
    const char* what;
    emulator::Faults faults;
    Cause cause;
    const char* reason;
    size_t requests;  // a lookup that fails on the way is sent three times
  } cases[] = {
      {"upload refused",
       {.failUpload = true},
       Cause::kUploadRefused,
       "上传失败，文件格式不支持",
       1},
      // The body had gone out: sending it again could store the file twice.
      {"upload dropped", {.drop = {Endpoint::kUpload}}, Cause::kConnectionLost, "", 1},
      {"file id is a number", {.numericId = true}, Cause::kNoAnswer, "", 1},
      // The console's answer is final.
      {"no share id", {.failShare = true}, Cause::kShareLookupFailed, "", 2},
      {"share data dropped", {.drop = {Endpoint::kShareData}}, Cause::kShareLookupFailed, "", 4},
      {"share data unavailable", {.shareUnavailable = 3}, Cause::kShareLookupFailed, "", 4},
  };
  Text path = Write("a.txt", "abc");
  for (const auto& c : cases) {
    Start(c.faults);
    Text cookies = kSeeded;
    const Published published = Upload(path, &cookies);
    EXPECT_EQ(published.link, "") << c.what;
    EXPECT_EQ(published.failure.cause, c.cause) << c.what;
    EXPECT_EQ(published.failure.reason, c.reason) << c.what;
    EXPECT_EQ(emulator_->Requests().size(), c.requests) << c.what;
  }
}

TEST_F(ProtocolTest, AShareLookupThatFailsOnTheWayIsSentAgain) {
  Start({.shareUnavailable = 2});
  Text cookies = kSeeded;
  const Published published = Upload(Write("a.txt", "abc"), &cookies);
  EXPECT_EQ(published.link, LinkOf(0));
  EXPECT_EQ(Sequence(),
            (std::vector<std::string>{"upload POST /fileup.php", "account POST /doupload.php",
                                      "account POST /doupload.php", "account POST /doupload.php"}));
}

// Refused before a byte of the body went out, the upload is tried again, with
// pauses, and then named for what it met.
TEST_F(ProtocolTest, AnUploadNobodyTookIsTriedAgainThenNamed) {
  Start();
  ScopedOrigins closed({emulator_->origin(Origin::kAccount), "http://127.0.0.1:1",
                        emulator_->origin(Origin::kShare)});
  Text cookies = kSeeded;
  const auto start = std::chrono::steady_clock::now();
  const Published published = Upload(Write("a.txt", "abc"), &cookies);
  EXPECT_EQ(published.failure.cause, Cause::kCannotConnect);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(ProtocolTest, ShareLookupReadsTheIdOutOfEveryAnswerShape) {
  static const emulator::Faults shapes[] = {{}, {.pretty = true}, {.unescaped = true}};
  for (const auto& faults : shapes) {
    Start(faults);
    Text cookies = kSeeded;
    ASSERT_NE(Upload(Write("b.txt", "b"), &cookies).link, "");
    emulator::StoredFile stored = emulator_->Files().at(0);
    Text again = kSeeded;
    EXPECT_EQ(FetchShare(stored.fileId, &again).id, stored.shareId);
    EXPECT_EQ(FetchShareLink(stored.fileId, &again).link,
              emulator_->origin(Origin::kShare) + "/" + stored.shareId);
  }
  Text cookies = kSeeded;
  EXPECT_EQ(FetchShareLink("no-such-file", &cookies).link, "");
}

}  // namespace
}  // namespace qp::cloud

namespace qp::cloud {
namespace {

// A secure connection that fails is named for what failed: a certificate the
// client refused, or a handshake that never came about (a server left at
// TLS 1.0, a port that does not speak TLS), each without a retry.
TEST(SecureFailureTest, IsNamedForWhatFailed) {
  using qp::testing::Certificates;
  using qp::testing::LoopbackServer;
  ASSERT_TRUE(Certificates().ok);
  auto serve = [](LoopbackServer& s) {
    s.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    return s.Start() != 0;
  };
  // Nothing trusts the test CA here: the process trusts the system's CAs.
  LoopbackServer unknownCa(Certificates().serverCert, Certificates().serverKey);
  LoopbackServer selfSigned(Certificates().untrustedCert, Certificates().untrustedKey);
  LoopbackServer oldTls(Certificates().serverCert, Certificates().serverKey);
  SSL_CTX* context = static_cast<httplib::SSLServer&>(oldTls.server()).ssl_context();
  SSL_CTX_set_security_level(context, 0);
  SSL_CTX_set_cipher_list(context, "DEFAULT@SECLEVEL=0");
  SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
  SSL_CTX_set_max_proto_version(context, TLS1_VERSION);
  ASSERT_TRUE(serve(unknownCa) && serve(selfSigned) && serve(oldTls));
  qp::testing::RawServer plain("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", "",
                               std::chrono::milliseconds(60000));
  ASSERT_NE(plain.Start(), 0);

  static const struct {
    const char* name;
    std::string origin;
    Cause cause;
  } cases[] = {
      {"certificate from an unknown CA", unknownCa.Origin("https"), Cause::kCertificateRejected},
      {"self-signed certificate", selfSigned.Origin("https"), Cause::kCertificateRejected},
      {"TLS 1.0 only", oldTls.Origin("https"), Cause::kSecureConnectionFailed},
      {"not TLS", "https" + plain.Origin().substr(4), Cause::kSecureConnectionFailed},
  };
  for (const auto& c : cases) {
    Exchange probe;
    probe.url = c.origin + "/mydisk.php";
    const Reply reply = Send(std::move(probe));
    EXPECT_EQ(reply.failure, c.cause) << c.name;
    EXPECT_FALSE(reply.Transient()) << c.name;
    EXPECT_EQ(reply.answer, "") << c.name;
  }
}

}  // namespace
}  // namespace qp::cloud
