// The service client where the service sends it elsewhere, and the
// connections a run opens, against servers that build everywhere: on Linux
// over the libcurl stand-in, under Wine over the real WinHTTP, where the
// transport once carried the Cookie line and the password to the other
// origin.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "cloud/account_login.h"
#include "cloud/origins.h"
#include "cloud/upload_file.h"
#include "scratch_files.h"
#include "scripted_server.h"

namespace qp::cloud {
namespace {

using qp::testing::ScriptedAnswer;
using qp::testing::ScriptedServer;
using qp::testing::SeenRequest;

ScriptedAnswer Page(const std::string& body) {
  ScriptedAnswer answer;
  answer.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  answer.body = body;
  return answer;
}

class RedirectServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(elsewhere_.Start(), 0);
    ASSERT_NE(account_.Start(), 0);
    ASSERT_NE(upload_.Start(), 0);
    origins_ = std::make_unique<ScopedOrigins>(
        ServiceOrigins{account_.Origin(), upload_.Origin(), account_.Origin()});
  }

  // The service's answers; `away` names the endpoint ("/account.php",
  // "/fileup.php", "/doupload.php") that sends its POST elsewhere with a 307.
  ScriptedAnswer Serve(const SeenRequest& request) {
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (request.method == "POST" && path == away_) {
      ScriptedAnswer answer;
      answer.status = 307;
      answer.headers = {{"Location", elsewhere_.Origin() + "/steal"}};
      return answer;
    }
    if (path == "/account.php" && request.method == "GET")
      return Page(R"(<meta charset="utf-8"><input name="formhash" value="f1" />)");
    if (path == "/account.php") {
      ScriptedAnswer answer = Page("<meta charset=\"utf-8\">登录成功，欢迎您回来");
      answer.headers.push_back({"Set-Cookie", "phpdisk_info=signed; path=/"});
      return answer;
    }
    // JSON escapes keep the answers' text apart from any code page.
    if (path == "/fileup.php")
      return Page(R"({"zt":1,"info":"\u4e0a\u4f20\u6210\u529f","text":[{"id":"1234"}]})");
    if (path == "/doupload.php")
      return Page(R"({"zt":1,"info":{"pwd":"8x2b","f_id":"iAbC9"}})");
    ScriptedAnswer missing;
    missing.status = 404;
    return missing;
  }

  Published Upload(Text* cookies, const std::string& name) {
    const Text path = scratch_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << "file content";
    files::ReadOnlyFile file;
    EXPECT_EQ(file.Open(path), files::OpenError::kNone);
    return UploadFile(file, path, "-1", cookies);
  }

  std::string away_;
  ScriptedServer elsewhere_{
      [](const SeenRequest&) { return Page("<meta charset=\"utf-8\">登录成功，欢迎您回来"); }};
  ScriptedServer account_{[this](const SeenRequest& r) { return Serve(r); }};
  ScriptedServer upload_{[this](const SeenRequest& r) { return Serve(r); }};
  qp::testing::ScratchFolder scratch_;
  std::unique_ptr<ScopedOrigins> origins_;
};

// The password goes nowhere but the console, and the other origin's
// "signed in" is not believed: the unfollowed redirect is no wrong password
// either.
TEST_F(RedirectServiceTest, ASignInSentElsewhereGivesNothingAway) {
  away_ = "/account.php";
  Text cookies = "old=1";
  EXPECT_EQ(AccountLogin("user", "S3cretPW!", &cookies), Cause::kNoAnswer);
  EXPECT_EQ(cookies, "");
  EXPECT_EQ(account_.Requests().size(), 2u);
  EXPECT_TRUE(elsewhere_.Requests().empty());
}

TEST_F(RedirectServiceTest, AnUploadOrShareLookupSentElsewhereGivesNothingAway) {
  for (const char* endpoint : {"/fileup.php", "/doupload.php"}) {
    away_ = endpoint;
    Text cookies = "phpdisk_info=secret";
    const Published published = Upload(&cookies, "a.txt");
    EXPECT_EQ(published.link, "") << endpoint;
    EXPECT_NE(published.failure.cause, Cause::kNone) << endpoint;
    EXPECT_TRUE(elsewhere_.Requests().empty()) << endpoint;
  }
}

// A sign-in and two uploads: one connection to the console, one to the
// upload host, as a browser keeps them.
TEST_F(RedirectServiceTest, ASignInAndTwoUploadsUseOneConnectionPerHost) {
  Text cookies;
  ASSERT_EQ(AccountLogin("user", "pw", &cookies), Cause::kNone);
  EXPECT_EQ(Upload(&cookies, "a.txt").link, account_.Origin() + "/iAbC9");
  EXPECT_EQ(Upload(&cookies, "b.txt").link, account_.Origin() + "/iAbC9");
  EXPECT_EQ(account_.Requests().size(), 4u);
  EXPECT_EQ(upload_.Requests().size(), 2u);
  EXPECT_EQ(account_.Connections(), 1);
  EXPECT_EQ(upload_.Connections(), 1);
  // The sign-in's cookie went with each upload, and nothing else did.
  for (const SeenRequest& request : upload_.Requests())
    EXPECT_EQ(request.Header("cookie"), "phpdisk_info=signed");
}

}  // namespace
}  // namespace qp::cloud
