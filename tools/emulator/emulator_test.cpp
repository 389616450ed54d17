/*
 * Drives a running Emulator over real connections. Each test starts it with chosen Options and
 * talks to its account, upload and share origins through httplib clients or a bare socket. It then
 * checks the answers together with the files the emulator keeps (Files()) and the requests it
 * records (Requests()). The fixture's Start seeds one account and one session cookie. SignIn
 * follows a browser's path: it fetches the login page, takes its formhash and posts the form.
 * Faults given at start or swapped in later with SetFaults change how later requests are answered.
 */
#include "emulator/emulator.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/codepage.h"
#include "test_certificates.h"

namespace qp::emulator {
namespace {

// This boundary appears both inside every body UploadBody builds and in the Content-Type each test
// sends, so the two always agree.
const char kBoundary[] = "---------------------------81971010215309";

// Builds the three parts a browser's upload form sends: task=1, the name, and upload_file holding
// `content` as an octet stream under `name`. The body ends with the close delimiter and no CR LF
// after it. The parts are joined as std::string, so NUL bytes in the content survive.
std::string UploadBody(const std::string& name, const std::string& content) {
  std::string d = std::string("--") + kBoundary;
  return d + "\r\nContent-Disposition: form-data; name=\"task\"\r\n\r\n1\r\n" + d +
         "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\n" + name + "\r\n" + d +
         "\r\nContent-Disposition: form-data; name=\"upload_file\"; filename=\"" + name +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n" + d + "--";
}

class EmulatorTest : public ::testing::Test {
 protected:
  // Seeds one account and one session, then starts the emulator. The default record limit is 64 <<
  // 20 = 67,108,864 bytes.
  void Start(Faults faults = {}, std::string storeDir = "",
             std::size_t recordBodyLimit = 64 << 20) {
    Options o;
    // The password's &, +, = and % each mean something in a urlencoded form, so sign-in only
    // succeeds if the client encodes them and the server decodes them back.
    o.accounts["阿明"] = "p&ss+=%";
    // Tests that skip SignIn send this cookie as-is to act as a signed-in browser.
    o.sessions = {"phpdisk_info=seeded"};
    o.faults = faults;
    o.storeDir = storeDir;
    o.recordBodyLimit = recordBodyLimit;
    emulator_ = std::make_unique<Emulator>(o);
    ASSERT_TRUE(emulator_->Start()) << emulator_->error();
  }
  // The five-second read timeout turns a hung answer into a failed request rather than a hung
  // test.
  httplib::Client Client(Origin o) {
    httplib::Client c(emulator_->origin(o));
    c.set_read_timeout(5);
    return c;
  }
  // Signs in as a browser does; returns the Cookie header value, "" on failure.
  std::string SignIn(const std::string& user, const std::string& password) {
    auto c = Client(Origin::kAccount);
    auto page = c.Get("/account.php?action=login&ref=/mydisk.php");
    // If the page could not be fetched, the token is empty and the post below is expected to fail.
    std::string token = Formhash(page ? page->body : "");
    httplib::Params form{{"action", "login"}, {"task", "login"},  {"ref", "/mydisk.php"},
                         {"formhash", token}, {"username", user}, {"password", password}};
    auto answer = c.Post("/account.php", form);
    // Success is judged by the page text, not by the status code.
    if (!answer || answer->body.find("登录成功，欢迎您回来") == std::string::npos)
      return {};
    std::string cookies;
    // Each Set-Cookie value is cut at its first ';' to drop attributes. For example, "a=1; path=/"
    // and "b=2" give "a=1; b=2", the form a browser sends back.
    for (auto [it, end] = answer->headers.equal_range("Set-Cookie"); it != end; ++it)
      cookies += (cookies.empty() ? "" : "; ") + it->second.substr(0, it->second.find(';'));
    return cookies;
  }
  // Reads the hidden formhash input's value by matching the exact markup LoginPage writes. Returns
  // "" when the input is absent.
  static std::string Formhash(const std::string& page) {
    const std::string left = "formhash\" value=\"";
    size_t at = page.find(left);
    if (at == std::string::npos)
      return {};
    at += left.size();
    return page.substr(at, page.find("\" />", at) - at);
  }
  std::unique_ptr<Emulator> emulator_;
};

TEST_F(EmulatorTest, SignInUploadShareAndDownload) {
  Start();
  EXPECT_EQ(SignIn("阿明", "wrong"), "");
  std::string cookies = SignIn("阿明", "p&ss+=%");
  ASSERT_NE(cookies, "");
  auto account = Client(Origin::kAccount);
  auto disk = account.Get("/mydisk.php", {{"Cookie", cookies}});
  ASSERT_TRUE(disk);
  EXPECT_NE(disk->body.find("我的文件"), std::string::npos);

  // Eleven bytes: 'a', a NUL, '[', the six UTF-8 bytes of 数据, ']' and 'b'. The explicit length
  // keeps the NUL from ending the string.
  std::string content("a\0[数据]b", 11);
  auto up = Client(Origin::kUpload)
                .Post("/fileup.php", {{"Cookie", cookies}}, UploadBody("中 文.txt", content),
                      std::string("multipart/form-data; boundary=") + kBoundary);
  ASSERT_TRUE(up);
  EXPECT_NE(up->body.find("\"info\":\"\\u4e0a\\u4f20\\u6210\\u529f\""), std::string::npos)
      << up->body;
  ASSERT_EQ(emulator_->Files().size(), 1u);
  StoredFile f = emulator_->Files()[0];
  EXPECT_EQ(f.name, "中 文.txt");
  EXPECT_EQ(f.content, content);

  // task=22 with a file_id asks for that file's share data, which holds the share id the share
  // origin serves it under.
  auto share = account.Post("/doupload.php", {{"Cookie", cookies}}, "task=22&file_id=" + f.fileId,
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(share);
  EXPECT_NE(share->body.find("\"f_id\":\"" + f.shareId + "\""), std::string::npos) << share->body;
  auto download = Client(Origin::kShare).Get("/" + f.shareId);
  ASSERT_TRUE(download);
  EXPECT_EQ(download->body, content);

  // The record holds every request in order, on the origin it reached.
  std::vector<std::string> summary;
  for (const auto& r : emulator_->Requests())
    summary.push_back(r.Summary());
  // Each SignIn makes a GET of the login page and then a POST: once for the wrong password and
  // once for the right one. So index 4 is the disk page and index 5 the upload.
  std::vector<std::string> expected = {
      "account GET /account.php?action=login&ref=/mydisk.php",
      "account POST /account.php",
      "account GET /account.php?action=login&ref=/mydisk.php",
      "account POST /account.php",
      "account GET /mydisk.php",
      "upload POST /fileup.php",
      "account POST /doupload.php",
      "share GET /" + f.shareId,
  };
  EXPECT_EQ(summary, expected);
  // The header is asked for as "cookie" though sent as "Cookie", so the lookup is expected to
  // ignore case.
  EXPECT_EQ(emulator_->Requests()[4].Header("cookie"), cookies);
  // Multipart bodies are recorded as sent, not as httplib would re-read them.
  EXPECT_EQ(emulator_->Requests()[5].body, UploadBody("中 文.txt", content));
  EXPECT_EQ(emulator_->Requests()[5].Header("Content-Type"),
            std::string("multipart/form-data; boundary=") + kBoundary);
}

// Behind TLS the origins are https ones named by the host name the
// certificate is for, and a client that checks the certificate reaches them;
// a certificate that cannot be loaded keeps the emulator from starting
// rather than serving plain HTTP under https origins.
TEST_F(EmulatorTest, ServesOverTlsUnderTheOriginHostName) {
  const auto& certs = qp::testing::Certificates();
  ASSERT_TRUE(certs.ok);
  Options o;
  o.tlsCert = certs.serverCert;
  o.tlsKey = certs.serverKey;
  // The client connects to this host name, so it must be the name the server certificate is for,
  // or verification fails.
  o.originHost = "localhost";
  Emulator tls(o);
  ASSERT_TRUE(tls.Start()) << tls.error();
  const std::string origin = tls.origin(Origin::kAccount);
  EXPECT_EQ(origin, "https://localhost:" + std::to_string(tls.port(Origin::kAccount)));
  httplib::Client c(origin);
  c.set_ca_cert_path(certs.caFile);
  c.enable_server_certificate_verification(true);
  auto page = c.Get("/account.php?action=login&ref=/mydisk.php");
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(Formhash(page->body), "");

  // Loading the key file as a certificate must make Start fail, and its error must name the file.
  o.tlsCert = certs.serverKey;  // no certificate in it
  Emulator broken(o);
  EXPECT_FALSE(broken.Start());
  EXPECT_NE(broken.error().find(certs.serverKey), std::string::npos) << broken.error();
}

// An account that puts a password on its shares: the share data says so and
// holds it, and the link alone serves nothing; with the password, the file.
TEST_F(EmulatorTest, ASharePasswordIsInTheShareDataAndGuardsTheDownload) {
  // No account is seeded; the upload and share calls get through on the seeded session alone.
  Options o;
  o.sessions = {"phpdisk_info=seeded"};
  o.sharePassword = "ab12";
  emulator_ = std::make_unique<Emulator>(o);
  ASSERT_TRUE(emulator_->Start()) << emulator_->error();
  auto up = Client(Origin::kUpload)
                .Post("/fileup.php", {{"Cookie", "phpdisk_info=seeded"}}, UploadBody("a", "abc"),
                      std::string("multipart/form-data; boundary=") + kBoundary);
  ASSERT_TRUE(up);
  ASSERT_EQ(emulator_->Files().size(), 1u) << up->body;
  const StoredFile f = emulator_->Files()[0];
  EXPECT_EQ(f.password, "ab12");
  auto share = Client(Origin::kAccount)
                   .Post("/doupload.php", {{"Cookie", "phpdisk_info=seeded"}},
                         "task=22&file_id=" + f.fileId, "application/x-www-form-urlencoded");
  ASSERT_TRUE(share);
  EXPECT_NE(share->body.find(R"({"pwd":"ab12","onof":"1","f_id":")" + f.shareId + R"(")"),
            std::string::npos)
      << share->body;

  // Each row is a suffix for the share link, with the status and body expected. Without pwd the
  // page asks for one. An empty password and a differently cased one are both refused, so the
  // comparison is exact.
  static const struct {
    const char* target;
    int status;
    const char* body;
  } downloads[] = {
      {"", 403, "请输入密码"},
      {"?pwd=", 403, "密码不正确"},
      {"?pwd=AB12", 403, "密码不正确"},
      {"?pwd=ab12", 200, "abc"},
  };
  auto shareOrigin = Client(Origin::kShare);
  for (const auto& d : downloads) {
    auto got = shareOrigin.Get("/" + f.shareId + d.target);
    ASSERT_TRUE(got) << d.target;
    EXPECT_EQ(got->status, d.status) << d.target;
    EXPECT_EQ(got->body, d.body) << d.target;
  }
}

// The same body, token included, is posted twice; only the first may sign in, so a replayed form
// is refused.
TEST_F(EmulatorTest, FormTokenIsGoodForOneSignIn) {
  Start();
  auto c = Client(Origin::kAccount);
  auto page = c.Get("/account.php?action=login&ref=/mydisk.php");
  std::string token = Formhash(page->body);
  ASSERT_FALSE(token.empty());
  // Encoded by hand: the user name's UTF-8 bytes and the password's &, +, = and % all appear as
  // %XX.
  std::string body = "action=login&task=login&ref=%2Fmydisk.php&formhash=" + token +
                     "&username=%E9%98%BF%E6%98%8E&password=p%26ss%2B%3D%25";
  auto first = c.Post("/account.php", body, "application/x-www-form-urlencoded");
  auto second = c.Post("/account.php", body, "application/x-www-form-urlencoded");
  EXPECT_NE(first->body.find("登录成功"), std::string::npos);
  EXPECT_EQ(second->body.find("登录成功"), std::string::npos);
}

TEST_F(EmulatorTest, SessionsAndFaults) {
  Start();
  auto account = Client(Origin::kAccount);
  // Cookie headers paired with whether each should count as signed in. The seeded item is still
  // found among others with blanks around it. A different value, an all-blank header and an empty
  // header are not signed in.
  static const struct {
    const char* cookie;
    bool signedIn;
  } cases[] = {
      {"phpdisk_info=seeded", true},
      {"a=1;  phpdisk_info=seeded ;b=2", true},
      {"phpdisk_info=other", false},
      {"   ", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto page = account.Get("/mydisk.php", {{"Cookie", c.cookie}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body.find("我的文件") != std::string::npos, c.signedIn) << c.cookie;
  }

  Faults f;
  f.rejectSessions = true;
  // Faults change on the running emulator and apply to the next request.
  emulator_->SetFaults(f);
  EXPECT_EQ(account.Get("/mydisk.php", {{"Cookie", "phpdisk_info=seeded"}})->body.find("我的文件"),
            std::string::npos);

  // Each fault set is cleared before the next is built, so only one applies at a time.
  f = {};
  f.gbkConsole = true;
  emulator_->SetFaults(f);
  auto gbk = account.Get("/mydisk.php", {{"Cookie", "phpdisk_info=seeded"}});
  EXPECT_EQ(gbk->get_header_value("Content-Type"), "text/html; charset=gbk");
  EXPECT_NE(gbk->body.find(codepage::Convert("我的文件", codepage::kUtf8, codepage::kGbk)),
            std::string::npos);

  f = {};
  f.failUpload = true;
  emulator_->SetFaults(f);
  auto up = Client(Origin::kUpload)
                .Post("/fileup.php", {{"Cookie", "phpdisk_info=seeded"}}, UploadBody("a", "b"),
                      std::string("multipart/form-data; boundary=") + kBoundary);
  // "zt":0 in the answer marks the failed upload, and no file may be kept.
  EXPECT_NE(up->body.find("\"zt\":0"), std::string::npos);
  EXPECT_TRUE(emulator_->Files().empty());
}

TEST_F(EmulatorTest, DropCutsTheConnectionAndStallWaits) {
  Faults f;
  // As this test uses them, kProbe is reached by the GET of /mydisk.php and kLoginPage by the
  // login page GET.
  f.drop = {Endpoint::kProbe};
  f.stall = {Endpoint::kLoginPage};
  f.stallSeconds = 1;
  Start(f);
  auto account = Client(Origin::kAccount);
  auto dropped = account.Get("/mydisk.php");
  EXPECT_FALSE(dropped);
  auto started = std::chrono::steady_clock::now();
  auto stalled = account.Get("/account.php?action=login&ref=/mydisk.php");
  EXPECT_TRUE(stalled);
  // 900 ms rather than the full second leaves room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  // Both requests were recorded, the dropped one included.
  EXPECT_EQ(emulator_->Requests().size(), 2u);
}

// Everything in `dir`, by name.
std::vector<std::string> Listing(const std::string& dir) {
  // Order follows directory_iterator and is unspecified; the caller here compares against a single
  // name.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(EmulatorTest, UploadsGoToTheStoreAsTheyArriveAndUnfinishedOnesLeaveNothing) {
  // mkdtemp fills in the XXXXXX in place and returns the array, giving a fresh directory.
  char pattern[] = "/tmp/qp-emulator-store-XXXXXX";
  const std::string store = ::mkdtemp(pattern);
  // A 1000-byte record limit makes the upload body too large to record, so only its size is kept.
  Start({}, store, /*recordBodyLimit=*/1000);
  // 3 << 20 = 3,145,728 bytes of 'q'.
  const std::string content(3 << 20, 'q');
  const std::string body = UploadBody("big.bin", content);
  // A raw request head for the bare socket below, so the body can be cut off partway.
  // Content-Length names the full size, so the server waits for more than it gets.
  const std::string head =
      "POST /fileup.php HTTP/1.1\r\nHost: x\r\nCookie: phpdisk_info=seeded\r\n"
      "Content-Type: multipart/form-data; boundary=" +
      std::string(kBoundary) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  // A client that stops halfway and goes.
  {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(emulator_->port(Origin::kUpload)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string half = head + body.substr(0, body.size() / 2);
    // MSG_NOSIGNAL keeps a send on a closed connection from raising SIGPIPE.
    ASSERT_EQ(::send(fd, half.data(), half.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(half.size()));
    // The pause gives the server time to read the half body before the socket closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(fd);
  }
  // A whole one.
  auto up = Client(Origin::kUpload)
                .Post("/fileup.php", {{"Cookie", "phpdisk_info=seeded"}}, body,
                      std::string("multipart/form-data; boundary=") + kBoundary);
  ASSERT_TRUE(up);
  ASSERT_EQ(emulator_->Files().size(), 1u) << up->body;
  const StoredFile stored = emulator_->Files()[0];
  EXPECT_EQ(stored.content, "");  // in the store, not in memory
  // The store names the file by its share id; the listing then shows the abandoned upload left
  // nothing beside it.
  EXPECT_TRUE(ReadFile(store + "/" + stored.shareId) == content);
  EXPECT_EQ(Listing(store), std::vector<std::string>{stored.shareId});
  // Only the whole request was recorded, by its size.
  ASSERT_EQ(emulator_->Requests().size(), 1u);
  EXPECT_EQ(emulator_->Requests()[0].bodySize, body.size());
  EXPECT_EQ(emulator_->Requests()[0].body, "");
  auto download = Client(Origin::kShare).Get("/" + stored.shareId);
  ASSERT_TRUE(download);
  EXPECT_TRUE(download->body == content);
  // Stops the server before removing the directory it writes into.
  emulator_->Stop();
  std::filesystem::remove_all(store);
}

TEST_F(EmulatorTest, TheUploadRateFaultReadsSlowly) {
  Faults f;
  // At 1 << 20 bytes a second, a 512 KiB body takes about half a second; 450 ms leaves slack.
  f.uploadBytesPerSecond = 1 << 20;
  Start(f);
  const auto started = std::chrono::steady_clock::now();
  auto up = Client(Origin::kUpload)
                .Post("/fileup.php", {{"Cookie", "phpdisk_info=seeded"}},
                      UploadBody("a", std::string(512 << 10, 'r')),
                      std::string("multipart/form-data; boundary=") + kBoundary);
  ASSERT_TRUE(up);
  EXPECT_EQ(emulator_->Files().size(), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(450));
}

TEST_F(EmulatorTest, StopWakesAStalledAnswer) {
  Faults f;
  f.stall = {Endpoint::kProbe};
  Start(f);
  // The client blocks on the stalled answer. Its 30-second timeout leaves only Stop to end it
  // within the five seconds allowed below.
  std::thread client([&] {
    auto c = Client(Origin::kAccount);
    c.set_read_timeout(30);
    EXPECT_FALSE(c.Get("/mydisk.php"));
  });
  // Waits until the request is recorded, so Stop comes while the answer is stalled rather than
  // before the request arrives.
  while (emulator_->Requests().empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto started = std::chrono::steady_clock::now();
  emulator_->Stop();
  client.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace qp::emulator
