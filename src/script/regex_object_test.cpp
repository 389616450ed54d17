/*
 * Tests RegexObject end to end: Search with each option, match and group counts, texts, byte
 * positions under the UTF-8 and GBK code pages, replacement, failures, copying and use from two
 * threads. Every test runs in a fixture that checks the COM initialise count is the same after the
 * test as before it. So any RegexObject, copies included, must give back exactly the COM
 * initialisation it took.
 */
#include "script/regex_object.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/text_find.h"

namespace qp::script {
namespace {

// SetUp records the count and TearDown compares it, so one extra or missing uninitialise in any
// test fails that test.
class RegexObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { comBefore_ = com::InitializeCount(); }
  void TearDown() override { EXPECT_EQ(com::InitializeCount(), comBefore_); }

 private:
  int comBefore_ = 0;
};

// The lazy `.+?` stops at the first "charset=", and `[^\w]?` skips one quote if there is one. For
// `charset="utf-8"` group 1 is `utf-8`, because the group also takes hyphens.
const char kCharsetPattern[] = "<meta.+?charset=[^\\w]?([-\\w]+)";

// Pages with no charset still expect Search to be true: a collection comes back, just with no
// matches. Group 1 of the missing first match then reads as "".
TEST_F(RegexObjectTest, FindsThePageCharset) {
  static const struct {
    const char* page;
    const char* charset;
  } cases[] = {
      {R"(<META http-equiv="Content-Type" content="text/html; charset=GBK">)", "GBK"},
      {R"(<meta charset="utf-8"><title>中文</title>)", "utf-8"},
      {"<html>\n<head>\n<meta http-equiv=\"x\" content=\"text/html; charset=gb2312\" />", "gb2312"},
      {R"(<meta name="x" content="y">)", ""},
      {"", ""},
  };
  // The literals are UTF-8 source; SystemText converts them, so each case is checked in both code
  // pages.
  for (unsigned codePage : {codepage::kUtf8, codepage::kGbk}) {
    codepage::ScopedTextCodePage scoped(codePage);
    for (const auto& c : cases) {
      RegexObject regex;
      EXPECT_TRUE(regex.Search(kCharsetPattern, codepage::SystemText(c.page))) << c.page;
      EXPECT_EQ(regex.SubMatchText(1, 1), c.charset) << c.page;
    }
  }
}

// Search is false only when the pattern does not compile ("(a", "["); zero matches still count as
// found.
TEST_F(RegexObjectTest, SearchResultAndCounts) {
  static const struct {
    const char* pattern;
    const char* subject;
    bool found;
    int matches;
    int groups;
    const char* group1;
  } cases[] = {
      {"a", "aXa", true, 2, 0, ""},      {"(a)(b)?", "ac", true, 1, 2, "a"},
      {"(b)?(a)", "ac", true, 1, 2, ""},  // a group that took no part
      {"z", "abc", true, 0, 0, ""},       // a collection, just an empty one
      {"(a", "abc", false, 0, 0, ""},    {"[", "abc", false, 0, 0, ""},
      {"", "ab", true, 3, 0, ""},      // empty matches move on
      {"^b", "a\nb", true, 1, 0, ""},  // multiline by default
  };
  for (const auto& c : cases) {
    RegexObject regex;
    EXPECT_EQ(regex.Search(c.pattern, c.subject), c.found) << c.pattern;
    EXPECT_EQ(regex.MatchCount(), c.matches) << c.pattern;
    // SubMatchCount reads the first match, so with no matches the expected count is 0, not the
    // pattern's group count.
    EXPECT_EQ(regex.SubMatchCount(), c.matches ? c.groups : 0) << c.pattern;
    EXPECT_EQ(regex.SubMatchText(1, 1), c.group1) << c.pattern;
  }
}

// One object is reused, so each Search must clear what the previous one left.
TEST_F(RegexObjectTest, OptionsChangeTheSearch) {
  RegexObject regex;
  EXPECT_TRUE(regex.Search("A", "aA"));
  EXPECT_EQ(regex.MatchCount(), 2);  // letter case ignored by default
  EXPECT_TRUE(regex.Search("A", "aA", true));
  EXPECT_EQ(regex.MatchCount(), 1);
  EXPECT_TRUE(regex.Search("^b", "a\nb", std::nullopt, false));
  EXPECT_EQ(regex.MatchCount(), 0);
  EXPECT_TRUE(regex.Search("a", "aa", std::nullopt, std::nullopt, false));
  EXPECT_EQ(regex.MatchCount(), 1);
  // With Global off only the first "a" of "aa" is replaced, giving "ba".
  EXPECT_EQ(regex.ReplaceMatches("b"), "ba");
  // The quote marker stands for a double quote only when asked for.
  const Text page = "charset=\"gbk\"";
  // The marker in the pattern becomes a double quote only with the last argument true; GetPattern
  // then shows `charset="(\w+)`.
  EXPECT_TRUE(regex.Search(codepage::SystemText("charset=#引号(\\w+)"), page, std::nullopt,
                           std::nullopt, std::nullopt, true));
  EXPECT_EQ(regex.SubMatchText(1, 1), "gbk");
  EXPECT_EQ(regex.GetPattern(), "charset=\"(\\w+)");
  EXPECT_TRUE(regex.Search(codepage::SystemText("charset=#引号(\\w+)"), page));
  EXPECT_EQ(regex.MatchCount(), 0);
}

// In UTF-8, "中ab" puts "a" at byte 3; in GBK "中" is two bytes, so "a" is at 2.
TEST_F(RegexObjectTest, PositionsAreByteOffsetsInText) {
  static const struct {
    const char* pattern;
    const char* subject;
    int match;
    int group;  // 0: the match itself
    const char* text;
    int utf8Position;
    int gbkPosition;
  } cases[] = {
      {"a", "aa", 2, 0, "a", 1, 1},
      {"a", "中ab", 1, 0, "a", 3, 2},
      {"b(c)", "中文bc", 1, 1, "c", 7, 5},
      {"(a)b(a)", "aba", 1, 2, "a", 0, 0},  // the first place that holds the group's text
      {"x(A)", "中xa", 1, 1, "a", 4, 3},    // found ignoring case, as the search did
      {"😀(b)", "😀b", 1, 1, "b", 4, -2},     // outside the BMP: two units, four bytes
      {"a", "b", 1, 0, "", 0, 0},
  };
  for (unsigned codePage : {codepage::kUtf8, codepage::kGbk}) {
    codepage::ScopedTextCodePage scoped(codePage);
    for (const auto& c : cases) {
      const int expected = codePage == codepage::kUtf8 ? c.utf8Position : c.gbkPosition;
      // -2 marks a case with no GBK form; it is skipped, not compared.
      if (expected == -2)
        continue;  // GBK has no such character
      RegexObject regex;
      ASSERT_TRUE(regex.Search(codepage::SystemText(c.pattern), codepage::SystemText(c.subject)))
          << c.pattern;
      int position = -1;
      const Text text = c.group ? regex.SubMatchText(c.match, c.group, &position)
                                : regex.MatchText(c.match, &position);
      EXPECT_EQ(text, codepage::SystemText(c.text))
          << codePage << " " << c.pattern << " " << c.subject;
      EXPECT_EQ(position, expected) << codePage << " " << c.pattern << " " << c.subject;
    }
  }
}

// Before any Search every read gives an empty text or zero. Match and group numbers start at 1, so
// 0, -1 and numbers past the end give "".
TEST_F(RegexObjectTest, OutOfRangeIndexesGiveEmptyTexts) {
  RegexObject regex;
  EXPECT_EQ(regex.GetPattern(), "");
  EXPECT_EQ(regex.MatchCount(), 0);
  EXPECT_EQ(regex.MatchText(1), "");
  EXPECT_EQ(regex.ReplaceMatches("x"), "");
  ASSERT_TRUE(regex.Search("(a)", "a"));
  for (int n : {0, 2, -1})
    EXPECT_EQ(regex.MatchText(n), "") << n;
  for (int k : {0, 2})
    EXPECT_EQ(regex.SubMatchText(1, k), "") << k;
  EXPECT_EQ(regex.MatchText(1), "a");
}

// "$2 at $1" swaps the two groups of each match. "$$" writes one "$" for each of the two matches.
// A pattern that matches nothing leaves the subject as it was.
TEST_F(RegexObjectTest, ReplaceUsesGroupReferences) {
  static const struct {
    const char* pattern;
    const char* subject;
    const char* replacement;
    const char* result;
  } cases[] = {
      {"(\\w+)@(\\w+)", "me@host you@there", "$2 at $1", "host at me there at you"},
      {"中", "中a中", "文", "文a文"},
      {"a", "aa", "$$", "$$"},
      {"x", "abc", "y", "abc"},
  };
  for (unsigned codePage : {codepage::kUtf8, codepage::kGbk}) {
    codepage::ScopedTextCodePage scoped(codePage);
    for (const auto& c : cases) {
      RegexObject regex;
      ASSERT_TRUE(regex.Search(codepage::SystemText(c.pattern), codepage::SystemText(c.subject)))
          << c.pattern;
      EXPECT_EQ(regex.ReplaceMatches(codepage::SystemText(c.replacement)),
                codepage::SystemText(c.result))
          << c.pattern;
    }
  }
}

// The engine's own limits end a search that would recurse too deep or find
// too many matches to copy; the object just reports no collection.
TEST_F(RegexObjectTest, OversizedSearchesFailCleanly) {
  // The first case backtracks over 200000 characters; the second yields 200000 matches.
  static const struct {
    const char* pattern;
    std::string subject;
  } cases[] = {
      {"(a|b)*c", std::string(200000, 'a') + "c"},
      {"a", std::string(200000, 'a')},
  };
  for (const auto& c : cases) {
    RegexObject regex;
    EXPECT_FALSE(regex.Search(c.pattern, c.subject)) << c.pattern;
    EXPECT_EQ(regex.MatchCount(), 0) << c.pattern;
    // A fresh object searches right after the failure, so the failure must not leave the engines
    // unusable.
    EXPECT_TRUE(regex.Search("a", "ba")) << c.pattern;  // the next search works
  }
}

// The copy holds its own expression and matches: searching the copy for "c" must leave the
// original's "b" in place.
TEST_F(RegexObjectTest, CopySharesTheMatches) {
  RegexObject regex;
  ASSERT_TRUE(regex.Search("(b)", "abc"));
  {
    RegexObject copy = regex.Copy();
    EXPECT_EQ(copy.MatchText(1), "b");
    EXPECT_EQ(copy.GetPattern(), "(b)");
    ASSERT_TRUE(copy.Search("c", "abc"));
    EXPECT_EQ(copy.MatchText(1), "c");
  }
  EXPECT_EQ(regex.MatchText(1), "b");
  regex.Reserved();
  EXPECT_EQ(regex.SubMatchText(1, 1), "b");
}

// Engines are lent for one call at a time: two threads searching at once
// each get their own results.
TEST_F(RegexObjectTest, ThreadsSearchApart) {
  // Each thread initialises COM for itself before making objects. A failed Search ends the loop
  // early, which then shows as a short result.
  auto searchMany = [](const char* subject, Text* found) {
    com::ScopedInitialize com;
    for (int i = 0; i < 50; ++i) {
      RegexObject regex;
      if (!regex.Search("(\\w+)@", subject))
        return;
      *found += regex.SubMatchText(1, 1).substr(0, 1);
    }
  };
  Text first, second;
  std::thread other(searchMany, "bob@example", &second);
  searchMany("alice@example", &first);
  other.join();
  // Fifty of one letter and none of the other shows neither thread ever read the other's match.
  EXPECT_EQ(first, Text(50, 'a'));
  EXPECT_EQ(second, Text(50, 'b'));
}

}  // namespace
}  // namespace qp::script
