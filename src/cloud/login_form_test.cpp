#include "cloud/login_form.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace qp::cloud {
namespace {

TEST(LoginForm, ValuesArePercentEncodedSoTheServerSeesTheBytesGiven) {
  EXPECT_EQ(
      LoginFormBody("ab12", "u&1", "p=2"),
      "action=login&task=login&ref=%2Fmydisk.php&formhash=ab12&username=u%261&password=p%3D2");
  // The token is the page's: whatever it holds stays one value.
  EXPECT_EQ(
      LoginFormBody("x&task=0", "u", "p"),
      "action=login&task=login&ref=%2Fmydisk.php&formhash=x%26task%3D0&username=u&password=p");
}

TEST(LoginForm, TokenIsTheBytesBetweenTheMarkers) {
  static const struct {
    const char* page;
    const char* token;
  } cases[] = {
      {"<input name=\"formhash\" value=\"a1 b%2\" />", "a1 b%2"},
      {"formhash\" value=\"\" />", ""},
      {"formhash\" value=\"x\" /><i formhash\" value=\"y\" />", "x"},
      {"formhash\" value=\"x\">", ""},
      {"no form here", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormTokenOf(c.page), c.token) << c.page;
  // Under GBK, 0x81 0x66 is one character: the "f" after it starts no marker.
  codepage::ScopedTextCodePage gbk(codepage::kGbk);
  EXPECT_EQ(FormTokenOf("\x81"
                        "formhash\" value=\"x\" />"),
            "");
  EXPECT_EQ(FormTokenOf("\x81\x40"
                        "formhash\" value=\"x\" />"),
            "x");
}

}  // namespace
}  // namespace qp::cloud
