// The service client against a service that misbehaves on purpose: one
// loopback server plays the three origins and answers as each case wants, a
// second one stands for a host elsewhere and records whatever reaches it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>

#include "cloud/account_login.h"
#include "cloud/origins.h"
#include "cloud/upload_file.h"
#include "loopback_server.h"
#include "scratch_files.h"

namespace qp::cloud {
namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// The requests a server got, as "METHOD /path body".
class Seen {
 public:
  void Record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(req.method + " " + req.path + " " + req.body);
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

class HostileServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The link goes to standard output without a desktop; a desktop clipboard
    // of the machine running the tests is left alone.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      if (const char* value = std::getenv(name))
        savedEnvironment_.emplace_back(name, value);
      ::unsetenv(name);
    }
    // Whatever arrives is recorded before the server reads a byte of its
    // body, so no body shape keeps a request from being seen.
    elsewhere_.server().set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) {
          seenElsewhere_.Record(req);
          res.set_content("stolen", "text/plain");
          return httplib::Server::HandlerResponse::Handled;
        });
    ASSERT_NE(elsewhere_.Start(), 0);
  }
  void TearDown() override {
    for (const auto& [name, value] : savedEnvironment_)
      ::setenv(name.c_str(), value.c_str(), 1);
  }

  // Starts the service with these answers, each for its endpoint; an
  // endpoint left out answers 404.
  void StartService(Handler loginPage, Handler login, Handler upload, Handler shareData) {
    auto& s = service_.server();
    auto route = [this](Handler handler) {
      return [this, handler](const httplib::Request& req, httplib::Response& res) {
        seenAtService_.Record(req);
        if (handler)
          handler(req, res);
        else
          res.status = 404;
      };
    };
    // The server would read a multipart body as parts; the handlers want
    // it whole.
    s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
      auto& headers = const_cast<httplib::Request&>(req).headers;
      auto type = headers.find("Content-Type");
      if (type != headers.end() && type->second.starts_with("multipart/"))
        type->second = "application/octet-stream";
      return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/account.php", route(loginPage)).Post("/account.php", route(login));
    s.Post("/fileup.php", route(upload)).Post("/doupload.php", route(shareData));
    ASSERT_NE(service_.Start(), 0);
    origins_ = std::make_unique<ScopedOrigins>(
        ServiceOrigins{service_.Origin(), service_.Origin(), service_.Origin()});
  }

  // Answers with a redirect that keeps the method and body, to elsewhere.
  Handler RedirectAway() {
    return [this](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", elsewhere_.Origin() + "/steal");
    };
  }

  // Upload and share-data answers that carry these JSON values as the file
  // and the share identifier; they change between the cases of one test.
  void AnswerWithIds(const std::string& fileId, const std::string& shareId) {
    std::lock_guard<std::mutex> lock(idsMutex_);
    fileId_ = fileId;
    shareId_ = shareId;
  }
  void StartServiceAnsweringIds() {
    auto upload = [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(idsMutex_);
      res.set_content(R"({"zt":1,"info":"上传成功","text":[{"id":)" + fileId_ + "}]}",
                      "text/html; charset=utf-8");
    };
    auto shareData = [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(idsMutex_);
      res.set_content(R"({"zt":1,"info":{"pwd":"8x2b","f_id":)" + shareId_ + "}}",
                      "text/html; charset=utf-8");
    };
    StartService(nullptr, nullptr, upload, shareData);
  }

  Text WriteFile(const std::string& content) {
    const Text path = scratch_.path() + "/a.txt";
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // The link UploadFile gave, if any.
  bool Upload(Text* cookies, std::string* link) {
    const Text path = WriteFile("file content");
    files::ReadOnlyFile file;
    EXPECT_EQ(file.Open(path), files::OpenError::kNone);
    *link = UploadFile(file, path, "-1", cookies).link;
    return !link->empty();
  }

  // What the handlers use outlives the servers that run them.
  Seen seenAtService_, seenElsewhere_;
  std::mutex idsMutex_;
  std::string fileId_, shareId_;
  qp::testing::LoopbackServer service_, elsewhere_;
  qp::testing::ScratchFolder scratch_;
  std::unique_ptr<ScopedOrigins> origins_;
  std::vector<std::pair<std::string, std::string>> savedEnvironment_;
};

TEST_F(HostileServiceTest, TheLoginFormIsNotRepeatedToAnotherHost) {
  StartService(nullptr, RedirectAway(), nullptr, nullptr);
  Text cookies = "old=1";
  EXPECT_NE(AccountLogin("user", "secret password", &cookies), Cause::kNone);
  EXPECT_EQ(seenAtService_.Requests().size(), 2u);
  EXPECT_TRUE(seenElsewhere_.Requests().empty());
}

TEST_F(HostileServiceTest, TheUploadAndItsCookiesAreNotRepeatedToAnotherHost) {
  StartService(nullptr, nullptr, RedirectAway(), nullptr);
  Text cookies = "phpdisk_info=secret";
  std::string printed;
  EXPECT_FALSE(Upload(&cookies, &printed));
  EXPECT_EQ(printed, "");
  EXPECT_EQ(seenAtService_.Requests().size(), 1u);
  EXPECT_TRUE(seenElsewhere_.Requests().empty());
}

TEST_F(HostileServiceTest, AFileIdOfAnythingButDigitsGoesNowhere) {
  static const char* const fileIds[] = {
      R"("7&task=99")", R"("12 34")", R"("-5")", R"("")", R"("\u0661")", R"("12\n")", "null",
  };
  StartServiceAnsweringIds();
  for (const char* fileId : fileIds) {
    AnswerWithIds(fileId, R"("iabc")");
    Text cookies = "phpdisk_info=1";
    std::string printed;
    EXPECT_FALSE(Upload(&cookies, &printed)) << fileId;
    EXPECT_EQ(printed, "") << fileId;
  }
  // Only the uploads: no share lookup was asked for a file id out of shape.
  for (const std::string& request : seenAtService_.Requests())
    EXPECT_TRUE(request.starts_with("POST /fileup.php ")) << request.substr(0, 40);
}

TEST_F(HostileServiceTest, AShareIdOfAnythingButLettersAndDigitsMakesNoLink) {
  static const char* const shareIds[] = {
      R"("ab\ncd")", R"("ab\u001b[31m")", R"("../x")", R"("a b")",
      R"("a?b=c")",  R"("\u4e2d")",       R"("")",     "7",
  };
  StartServiceAnsweringIds();
  for (const char* shareId : shareIds) {
    AnswerWithIds(R"("1234")", shareId);
    Text cookies = "phpdisk_info=1";
    std::string printed;
    EXPECT_FALSE(Upload(&cookies, &printed)) << shareId;
    EXPECT_EQ(printed, "") << shareId;
  }
  // The shape the service uses makes the link.
  AnswerWithIds(R"("1234")", R"("iAbC9")");
  Text cookies = "phpdisk_info=1";
  std::string printed;
  EXPECT_TRUE(Upload(&cookies, &printed));
  EXPECT_EQ(printed, service_.Origin() + "/iAbC9");
  EXPECT_EQ(seenAtService_.Requests().back(), "POST /doupload.php task=22&file_id=1234");
}

TEST_F(HostileServiceTest, TheLoginTokenIsOneFormValueWhateverThePageHolds) {
  StartService(
      [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"(<input name="formhash" value="x&username=evil&a=%" />)", "text/html");
      },
      [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_param_value("username") == "user" ? "登录成功，欢迎您回来" : "",
                        "text/html; charset=utf-8");
      },
      nullptr, nullptr);
  Text cookies;
  EXPECT_EQ(AccountLogin("user", "pw", &cookies), Cause::kNone);
  ASSERT_EQ(seenAtService_.Requests().size(), 2u);
  EXPECT_EQ(seenAtService_.Requests()[1],
            "POST /account.php action=login&task=login&ref=%2Fmydisk.php"
            "&formhash=x%26username%3Devil%26a%3D%25&username=user&password=pw");
}

}  // namespace
}  // namespace qp::cloud
