#include "cloud/service_answers.h"

#include <gtest/gtest.h>

#include <string>

namespace qp::cloud {
namespace {

// The share-data answer as the service writes it, around the members given.
std::string ShareData(const std::string& members) {
  return R"({"zt":1,"info":{)" + members +
         R"(,"taoc":"","is_newd":"https:\/\/www.example.com"},"text":null})";
}

TEST(ServiceAnswers, AShareTakesItsPasswordOnlyWhenOnAndFitForTheLine) {
  const std::string x64(64, 'x');
  const struct {
    const char* what;
    std::string members;
    std::string id;
    std::string password;
  } cases[] = {
      {"password on", R"("pwd":"ab12","onof":"1","f_id":"iAbC9")", "iAbC9", "ab12"},
      {"members in another order", R"("f_id":"iAbC9","onof":"1","pwd":"8x2b")", "iAbC9", "8x2b"},
      {"visible signs", R"("pwd":"a&b%+=\/~","onof":"1","f_id":"iAbC9")", "iAbC9", "a&b%+=/~"},
      {"64 characters", R"("pwd":")" + x64 + R"(","onof":"1","f_id":"iAbC9")", "iAbC9", x64},
      // Off, missing or anything but the text "1": the share is open, and the
      // password the answer carries anyway is not the user's business.
      {"password off", R"("pwd":"8x2b","onof":"0","f_id":"iAbC9")", "iAbC9", ""},
      {"no onof", R"("pwd":"8x2b","f_id":"iAbC9")", "iAbC9", ""},
      {"neither", R"("f_id":"iAbC9")", "iAbC9", ""},
      {"onof a number", R"("pwd":"8x2b","onof":1,"f_id":"iAbC9")", "iAbC9", ""},
      {"onof true", R"("pwd":"8x2b","onof":true,"f_id":"iAbC9")", "iAbC9", ""},
      {"onof 'true'", R"("pwd":"8x2b","onof":"true","f_id":"iAbC9")", "iAbC9", ""},
      {"onof ' 1'", R"("pwd":"8x2b","onof":" 1","f_id":"iAbC9")", "iAbC9", ""},
      {"onof '2'", R"("pwd":"8x2b","onof":"2","f_id":"iAbC9")", "iAbC9", ""},
      // On, but nothing fit to hand on: a link alone would not open, so
      // there is none.
      {"on without pwd", R"("onof":"1","f_id":"iAbC9")", "", ""},
      {"on with an empty pwd", R"("pwd":"","onof":"1","f_id":"iAbC9")", "", ""},
      {"on with a numeric pwd", R"("pwd":1234,"onof":"1","f_id":"iAbC9")", "", ""},
      {"on with a null pwd", R"("pwd":null,"onof":"1","f_id":"iAbC9")", "", ""},
      {"a tab", R"("pwd":"ab\tcd","onof":"1","f_id":"iAbC9")", "", ""},
      {"a line break", R"("pwd":"ab\ncd","onof":"1","f_id":"iAbC9")", "", ""},
      {"a carriage return", R"("pwd":"ab\rcd","onof":"1","f_id":"iAbC9")", "", ""},
      {"a blank", R"("pwd":"ab cd","onof":"1","f_id":"iAbC9")", "", ""},
      {"an escape sequence", R"("pwd":"\u001b[31mab","onof":"1","f_id":"iAbC9")", "", ""},
      {"DEL", R"("pwd":"ab\u007f","onof":"1","f_id":"iAbC9")", "", ""},
      {"Chinese", R"("pwd":"\u5bc6\u7801","onof":"1","f_id":"iAbC9")", "", ""},
      {"65 characters", R"("pwd":")" + x64 + "x" + R"(","onof":"1","f_id":"iAbC9")", "", ""},
      // No share id, no password either.
      {"bad share id", R"("pwd":"ab12","onof":"1","f_id":"a b")", "", ""},
      {"no share id", R"("pwd":"ab12","onof":"1")", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ShareAnswer read = ReadShareAnswer(ShareData(c.members));
    EXPECT_EQ(read.id, c.id);
    EXPECT_EQ(read.password, c.password);
  }
  for (const char* answer : {"", "not json", "[]", R"({"zt":0,"info":"文件不存在","text":null})"}) {
    const ShareAnswer read = ReadShareAnswer(answer);
    EXPECT_EQ(read.id, "") << answer;
    EXPECT_EQ(read.password, "") << answer;
  }
}

}  // namespace
}  // namespace qp::cloud
