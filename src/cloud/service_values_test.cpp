/*
 * Table-driven checks of the encoder and the identifier predicates, with each case's input added
 * to its failure message so a mismatch names its row.
 */
#include "cloud/service_values.h"

#include <gtest/gtest.h>

namespace qp::cloud {
namespace {

TEST(ServiceValues, FormValuesArePercentEncodedSoTheServerSeesTheBytesGiven) {
  static const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"Az09-._~", "Az09-._~"},
      {"a&b+c%d=e", "a%26b%2Bc%25d%3De"},
      {"a b/?#", "a%20b%2F%3F%23"},
      {"中", "%E4%B8%AD"},
      {"\xff\x01", "%FF%01"},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rest.
  for (const auto& c : cases)
    EXPECT_EQ(PercentEncode(c.in), c.out) << c.in;
}

// "100001" passes both shapes, since digits are also letters-or-digits; an injected field, an
// escape sequence, a path or a full-width digit fails both.
TEST(ServiceValues, IdentifiersAreTakenOnlyInTheServicesShape) {
  static const struct {
    const char* id;
    bool fileId;
    bool shareId;
  } cases[] = {
      {"100001", true, true},         {"i5abcde", false, true},
      {"AZaz09", false, true},        {"", false, false},
      {"7&task=99", false, false},    {"12 34", false, false},
      {"-5", false, false},           {"i5\n", false, false},
      {"i5\x1b[31m", false, false},   {"../x", false, false},
      {"a?b", false, false},          {"中", false, false},
      {"\xef\xbc\x91", false, false},  // a full-width digit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsFileId(c.id), c.fileId) << c.id;
    EXPECT_EQ(IsShareId(c.id), c.shareId) << c.id;
  }
}

}  // namespace
}  // namespace qp::cloud
