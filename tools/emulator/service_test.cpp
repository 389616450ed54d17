/*
 * Tests for the emulator service helpers: form-body decoding, a streaming multipart reader, JSON
 * rendering and the HTML pages. Each test runs a table of inputs against expected outputs. The
 * multipart test replays every body in every piece size, so a delimiter or header split across
 * Feed calls must give the same result as one whole Feed.
 */
#include "emulator/service.h"

#include <gtest/gtest.h>

namespace qp::emulator {
namespace {

// A plus becomes a space, a malformed or truncated percent escape stays literal, and a field
// without '=' maps to an empty value.
TEST(ServiceForm, DecodesAsPhpDoes) {
  static const struct {
    const char* body;
    const char* name;
    const char* value;
  } cases[] = {
      {"a=1&b=2", "b", "2"},
      {"password=a%26b%2Bc%25d%3De", "password", "a&b+c%d=e"},
      {"u=a+b", "u", "a b"},
      {"u=%E4%B8%AD", "u", "\xE4\xB8\xAD"},
      {"u=100%", "u", "100%"},  // a lone % stays
      {"u=%zz", "u", "%zz"},
      {"password=a&b", "password", "a"},  // an unescaped & splits the field
      {"flag", "flag", ""},
  };
  for (const auto& c : cases) {
    auto form = ParseForm(c.body);
    EXPECT_EQ(form[c.name], c.value) << c.body;
  }
}

// The parts of `body` as the reader gives them, fed in pieces of `piece`
// bytes; "broken" or "unfinished" when it is not a whole body.
std::string ReadParts(const std::string& body, const std::string& boundary, std::size_t piece) {
  std::string out;
  // The three callbacks are a part's header, a chunk of its content and its end; they write
  // "[name]" or "[name|filename]", the raw content, and "." respectively.
  MultipartReader reader(
      boundary, {[&](const MultipartReader::Part& part) {
                   out += "[" + part.name + (part.hasFilename ? "|" + part.filename : "") + "]";
                 },
                 [&](std::string_view content) { out += content; }, [&] { out += "."; }});
  // The last piece may be shorter than `piece`; the first false from Feed ends reading.
  for (std::size_t at = 0; at < body.size(); at += piece) {
    if (!reader.Feed(std::string_view(body).substr(at, piece)))
      return "broken";
  }
  // An empty body never calls Feed, so it reaches here and gives "unfinished".
  return reader.Finished() ? out : "unfinished";
}

TEST(ServiceMultipart, ReadsPartsInPiecesOfAnySizeAndRejectsBrokenBodies) {
  const std::string b = "XyZ";
  // Content that only resembles the delimiter, such as "\r\n--Xy", stays content; bytes after the
  // closing delimiter are ignored; a different opening boundary is broken.
  static const struct {
    std::string body;
    std::string parts;
  } cases[] = {
      {"--XyZ\r\nContent-Disposition: form-data; name=\"task\"\r\n\r\n1\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"upload_file\"; filename=\"a b.txt\"\r\n"
       "Content-Type: application/octet-stream\r\n\r\n\r\n--Xy\r\n\r\n--XyZ--",
       "[task]1.[upload_file|a b.txt]\r\n--Xy\r\n."},
      {"--XyZ--", ""},
      {"--XyZ\r\nContent-Disposition: form-data; name=\"e\"\r\n\r\n\r\n--XyZ--\r\nafter", "[e]."},
      {"", "unfinished"},
      {"--Other\r\n\r\n\r\nx\r\n--XyZ--", "broken"},
      {"--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno close delimiter",
       "unfinished"},
      {"--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n", "unfinished"},
      {"--XyZ!!", "broken"},
  };
  for (const auto& c : cases) {
    // Going up to size + 1 also covers feeding the whole body in one call.
    for (std::size_t piece = 1; piece <= c.body.size() + 1; ++piece)
      ASSERT_EQ(ReadParts(c.body, b, piece), c.parts) << c.body << " in pieces of " << piece;
  }
  // An empty boundary is rejected on the first Feed.
  EXPECT_EQ(ReadParts("--XyZ--", "", 1), "broken");
  // The boundary parameter ends at ';', and quotes around it are removed.
  EXPECT_EQ(BoundaryOf("multipart/form-data; boundary=---81"), "---81");
  EXPECT_EQ(BoundaryOf("multipart/form-data; boundary=\"q r\"; x=1"), "q r");
}

TEST(ServiceJson, EscapesLikeThePhpService) {
  Json v = Json::Object({{"zt", Json::Number(1)},
                         {"info", Json::String("上传成功")},
                         {"u", Json::String("http://h/a\"b\\c")},
                         {"t", Json::Array({Json::Null(), Json::String("😀")})}});
  EXPECT_EQ(
      RenderJson(v, {}),
      "{\"zt\":1,\"info\":\"\\u4e0a\\u4f20\\u6210\\u529f\",\"u\":\"http:\\/\\/h\\/a\\\"b\\\\c\","
      "\"t\":[null,\"\\ud83d\\ude00\"]}");
  // The second flag leaves non-ASCII and slashes unescaped.
  EXPECT_EQ(RenderJson(v, {false, true}),
            "{\"zt\":1,\"info\":\"上传成功\",\"u\":\"http://h/a\\\"b\\\\c\",\"t\":[null,\"😀\"]}");
  // The first flag pretty-prints with four-space indents.
  EXPECT_EQ(RenderJson(Json::Object({{"a", Json::Array({Json::Number(1)})}}), {true, false}),
            "{\n    \"a\": [\n        1\n    ]\n}");
}

TEST(ServicePages, LoginPageCarriesTheTokenBetweenTheMarkers) {
  std::string page = LoginPage("ab12", false);
  // LoginPage puts the token into the formhash input's value.
  EXPECT_NE(page.find("formhash\" value=\"ab12\" />"), std::string::npos);
  EXPECT_NE(DiskPage(false).find("我的文件"), std::string::npos);
  EXPECT_EQ(SignInPrompt(false).find("我的文件"), std::string::npos);
  // The success text appears only when the first argument is true.
  EXPECT_NE(LoginAnswer(true, "", false).find("登录成功，欢迎您回来"), std::string::npos);
  EXPECT_EQ(LoginAnswer(false, "x", false).find("登录成功"), std::string::npos);
}

}  // namespace
}  // namespace qp::emulator
