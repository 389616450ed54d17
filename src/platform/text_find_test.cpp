/*
 * Tests TrimBlanks, SplitText, FindFirst, FindLast and ReplaceAll, mostly under a GBK Text code
 * page, where a trail byte can equal '\\' or '['. Tables of inputs and expected results check that
 * matches and trims fall only on whole characters.
 */
#include "platform/text_find.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace qp::text {
namespace {

TEST(TrimBlanksTest, RemovesAsciiAndFullWidthSpacesOnly) {
  static const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"  a=1  ", "a=1"}, {"\u3000a=1\u3000 ", "a=1"},  {"\ta=1\r\n", "\ta=1\r\n"},
      {" \u3000 ", ""},   {"值\u3000值", "值\u3000值"}, {"", ""},
  };
  // The same cases run under both code pages, and SystemText gives the full-width space that code
  // page's bytes.
  for (unsigned codePage : {codepage::kUtf8, codepage::kGbk}) {
    codepage::ScopedTextCodePage scoped(codePage);
    for (const auto& c : cases)
      EXPECT_EQ(TrimBlanks(codepage::SystemText(c.text)), codepage::SystemText(c.expected))
          << c.text << " code page " << codePage;
  }
}

TEST(TrimBlanksTest, KeepsGbkBytesThatOnlyLookLikeAFullWidthSpace) {
  codepage::ScopedTextCodePage scoped(codepage::kGbk);
  // B0 A1 is one character; A1 A1 after its lead byte is no full-width space.
  const Text text = "\xB0\xA1\xA1";
  // After the two-byte character only one A1 is left, so no full-width space ends the text; with
  // two more A1 bytes, the final pair is trimmed.
  EXPECT_EQ(TrimBlanks(text), text);
  EXPECT_EQ(TrimBlanks("\xB0\xA1\xA1\xA1"), "\xB0\xA1");
}

TEST(SplitTextTest, CountsInnerEmptyPiecesButNotATrailingOne) {
  static const struct {
    const char* text;
    std::vector<Text> expected;
  } cases[] = {
      {"", {}}, {"a", {"a"}}, {"a; ", {"a"}}, {"a; ; b", {"a", "", "b"}}, {"; a", {"", "a"}},
  };
  // "a; " gives only "a", since a trailing empty piece is dropped.
  for (const auto& c : cases)
    EXPECT_EQ(SplitText(c.text, "; "), c.expected) << c.text;
}

// GBK trail bytes include '\\' (5C) and '[' (5B): a search must not start a
// match inside a character, also when asked to start there.
TEST(FindFirstTest, MatchesOnlyOnCharacterStartsUnderGbk) {
  codepage::ScopedTextCodePage scoped(codepage::kGbk);
  static const struct {
    const char* text;
    const char* needle;
    std::size_t from;
    std::size_t expected;
  } cases[] = {
      {"\x81\\a\\", "\\", 0, 3},  // 81 5C is one character
      {"\x81\\a\\", "\\", 1, 3},  // `from` inside that character
      {"\xD6\xD0[x]", "[", 0, 2}, {"\x81[\x81[", "[", 0, kNotFound},
      {"aAa", "A", 1, 1},         {"abc", "", 0, kNotFound},
  };
  // Starting from 1, inside 81 5C, the search moves to the next character start, 2, and finds 3.
  for (const auto& c : cases)
    EXPECT_EQ(FindFirst(c.text, c.needle, c.from), c.expected) << c.text << " from " << c.from;
  // The '\' at 2 is the trail byte of 81, so the last match is the one at 0.
  EXPECT_EQ(FindLast("\\\x81\\", "\\"), 0u);
}

TEST(ReplaceAllTest, ReplacesWholeCharactersLeftToRightWithoutRescanning) {
  codepage::ScopedTextCodePage scoped(codepage::kGbk);
  static const struct {
    const char* text;
    const char* from;
    const char* to;
    bool ignoreCase;
    const char* expected;
  } cases[] = {
      {"a\\b\x81\\c", "\\", "/", false, "a/b\x81\\c"},
      {"xx", "x", "xx", false, "xxxx"},
      {"AbaB", "ab", "-", true, "--"},
      {"abc", "", "-", false, "abc"},
  };
  // "xx" becoming "xxxx" shows that inserted text is not searched again.
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceAll(c.text, c.from, c.to, c.ignoreCase), c.expected) << c.text;
}

}  // namespace
}  // namespace qp::text
