/*
 * Tests ReadString and WriteString on a scratch file with a non-ASCII name. Put writes raw bytes,
 * Get returns them unchanged, and Read looks up a key of the "lanzouyun" section. Each test sets
 * up a file, calls the functions and checks either the values read or the exact bytes left behind.
 * The cases cover case-blind lookup, trimming, the first match winning, buffer cuts, kept lines,
 * refused writes, NUL-ended texts, unwritable paths, UTF-16 files and GBK names.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/text_find.h"
#include "scratch_files.h"

namespace qp::profile {
namespace {

class ProfileTest : public ::testing::Test {
 protected:
  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  void SetUp() override {
    dir_ = scratch_.path();
    path_ = qp::testing::InFolder(dir_, "设置.ini");
  }

  void Put(const Text& content) { ASSERT_TRUE(qp::testing::PutFile(path_, content)); }
  Text Get() {
    Bytes content;
    // Returns the bytes as stored, so tests see line endings, byte-order marks and untouched lines
    // exactly; it gives "<missing>" when the file can't be read.
    return files::ReadWholeFile(path_, &content) ? ToText(content) : "<missing>";
  }
  Text Read(const Text& key, std::size_t bufferSize = 10240) {
    return ReadString("lanzouyun", key, "", path_, bufferSize);
  }

  std::string dir_, path_;
};

TEST_F(ProfileTest, ReadsLikeTheWindowsProfileFunctions) {
  static const struct {
    const char* file;
    const char* key;
    const char* value;
  } cases[] = {
      {"[lanzouyun]\nusername=bob\n", "username", "bob"},
      {"[LanZouYun]\nUserName=bob\n", "username", "bob"},  // names ignore case
      {"  [ lanzouyun ]  \n  username  =   bob  \n", "username", "bob"},
      {"[lanzouyun]\r\nusername=bob\r\n", "username", "bob"},
      {"\xEF\xBB\xBF[lanzouyun]\nusername=bob\n", "username", "bob"},  // editor's BOM
      {"[lanzouyun]\npassword=\"a b\"\n", "password", "a b"},          // quotes dropped
      {"[lanzouyun]\npassword='x'\n", "password", "x"},
      {"[lanzouyun]\npassword=\"x'\n", "password", "\"x'"},  // unmatched quotes kept
      {"[lanzouyun]\ncookies=a=1; b=2\n", "cookies", "a=1; b=2"},
      {"[lanzouyun]\nusername=first\nusername=second\n", "username", "first"},
      {"[other]\nusername=bob\n", "username", ""},
      {"[other]\nusername=bob\n[lanzouyun]\nx=1\n", "username", ""},
      {"username=bob\n[lanzouyun]\n", "username", ""},
      {"[lanzouyun]\nusername\n", "username", ""},  // a line without '=' is no key
      {"[lanzouyun]\nusername=", "username", ""},
      // UTF-8 without a byte-order mark, as Notepad saves by default.
      {"[lanzouyun]\nusername=张三\n", "username", "张三"},
      {"\xEF\xBB\xBF[lanzouyun]\nusername=张三\n", "username", "张三"},
      {"", "username", ""},
  };
  for (const auto& c : cases) {
    Put(c.file);
    // ReadString returns Text, so each expected value is converted to the Text code page first;
    // under GBK, 张三 stored as UTF-8 comes back as its GBK bytes.
    EXPECT_EQ(Read(c.key), codepage::SystemText(c.value)) << c.file;
  }
}

TEST_F(ProfileTest, MissingFileGivesTheDefaultAndReadsAreCutToTheBuffer) {
  EXPECT_EQ(ReadString("lanzouyun", "username", "dflt", path_, 10240), "dflt");
  Put("[lanzouyun]\ncookies=" + Text(10300, 'c') + "\n");
  // 10300 bytes read through a 10240-byte buffer keep 10239, with one byte left for the terminator
  // as in the Windows call.
  EXPECT_EQ(Read("cookies").size(), 10239u);
  EXPECT_EQ(Read("cookies", 1), "");
  // A buffer of 1 holds only the terminator, and a buffer of 0 also gives empty text.
  EXPECT_EQ(Read("cookies", 0), "");
}

TEST_F(ProfileTest, WritesReadBackAndKeepTheOtherKeys) {
  // No file: a removal creates nothing, a write creates file and section.
  EXPECT_TRUE(WriteString("lanzouyun", "cookies", std::nullopt, path_));
  // Removing a key from a missing file succeeds and creates nothing.
  EXPECT_EQ(Get(), "<missing>");
  for (const char* key : {"username", "password", "cookies"})
    ASSERT_TRUE(WriteString("lanzouyun", key, Text(""), path_)) << key;
  for (const char* key : {"username", "password", "cookies"})
    EXPECT_EQ(ReadString("lanzouyun", key, "missing", path_, 100), "") << key;

  // The file has CRLF lines, a comment, another section and a key spelled UserName: the write must
  // replace that first match and leave the rest as it was.
  Put("; mine\r\n[other]\r\nk=v\r\n[lanzouyun]\r\nUserName=old\r\npassword=p\r\n");
  // Values are Text: GBK on a Chinese Windows.
  const Text name = codepage::SystemText("张三");
  ASSERT_TRUE(WriteString("lanzouyun", "username", name, path_));
  // cookies is new, so it is added to the section; only the first '=' splits a line, so the value
  // reads back whole.
  ASSERT_TRUE(WriteString("lanzouyun", "cookies", Text("a=1; b=2"), path_));
  EXPECT_EQ(Read("username"), name);
  EXPECT_EQ(Read("cookies"), "a=1; b=2");
  EXPECT_EQ(Read("password"), "p");
  EXPECT_EQ(ReadString("other", "k", "", path_, 100), "v");
  EXPECT_TRUE(qp::text::ContainsText(Get(), "; mine"));

  ASSERT_TRUE(WriteString("lanzouyun", "cookies", std::nullopt, path_));
  // The default comes back, which shows the line is gone rather than emptied.
  EXPECT_EQ(ReadString("lanzouyun", "cookies", "gone", path_, 100), "gone");
  EXPECT_EQ(Read("username"), name);
}

TEST_F(ProfileTest, RefusesWritesThatWouldSpillIntoOtherLines) {
  const Text before = "[lanzouyun]\nusername=u\npassword=p\n";
  static const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"lanzouyun", "cookies", "a=1\npassword=stolen"},
      {"lanzouyun", "cookies", "a=1\r"},
      {"lanzouyun", "pass=word", "x"},
      {"lanzouyun", "coo\nkies", "x"},
      {"lanzou\nyun", "cookies", "x"},
  };
  // Each case starts from the same file, and a refused write must leave it byte for byte.
  for (const auto& c : cases) {
    Put(before);
    EXPECT_FALSE(WriteString(c.section, c.key, Text(c.value), path_)) << c.key << "=" << c.value;
    EXPECT_EQ(Get(), before);
  }
}

// The profile functions take C strings: a text ends at its first NUL. A NUL
// that reached the file would make all of it unreadable, every other key
// with it (found by fuzzing).
TEST_F(ProfileTest, TextsEndAtTheirFirstNul) {
  using namespace std::string_literals;
  Put("[lanzouyun]\nusername=u\npassword=p\n");
  // The s literal keeps the NUL inside the string, so only "a=1" is written.
  ASSERT_TRUE(WriteString("lanzouyun", "cookies", "a=1\0b=2"s, path_));
  EXPECT_EQ(Read("cookies"), "a=1");
  EXPECT_EQ(Read("username"), "u");
  // Each text ends at its NUL, so the line break after it is never reached and the write is
  // accepted, not refused.
  ASSERT_TRUE(WriteString("lanzouyun\0ignored"s, "cookies\0ignored"s, "c\0\nspill"s, path_));
  EXPECT_EQ(Read("cookies"), "c");
  EXPECT_EQ(ReadString("lanzouyun\0x"s, "cookies\0y"s, "", path_, 100), "c");
  EXPECT_EQ(Read("password"), "p");
}

TEST_F(ProfileTest, UnreadableFileIsNotReplaced) {
  ASSERT_TRUE(qp::testing::MakeFolder(path_));
  // A folder at the path can't be read as text, so the write fails and the folder stays.
  EXPECT_FALSE(WriteString("lanzouyun", "cookies", Text("c"), path_));
  EXPECT_TRUE(files::FindEntry(path_)->isDirectory);
  // The parent folder "no" does not exist, so nothing can be written there.
  EXPECT_FALSE(WriteString("lanzouyun", "cookies", Text("c"),
                           qp::testing::InFolder(qp::testing::InFolder(dir_, "no"), "f.ini")));
}

// UTF-16LE with its byte-order mark, as Notepad saves "Unicode".
Text Utf16Le(const Text& utf8) {
  Text out = "\xFF\xFE";
  for (char16_t unit : codepage::ToUtf16(utf8, codepage::kUtf8)) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

TEST_F(ProfileTest, AUtf16FileIsReadAndWrittenInUtf16) {
  Put(Utf16Le("[lanzouyun]\r\nusername=阿明\r\n; 注释\r\n"));
  EXPECT_EQ(Read("username"), codepage::SystemText("阿明"));
  ASSERT_TRUE(WriteString("lanzouyun", "cookies", Text("c=1"), path_));
  EXPECT_EQ(Read("cookies"), "c=1");
  EXPECT_EQ(Read("username"), codepage::SystemText("阿明"));
  // The rewrite keeps the file in UTF-16 with its mark.
  EXPECT_EQ(Get().substr(0, 2), "\xFF\xFE");
  // substr(2) drops the mark, so the comment's UTF-16 bytes are searched for inside the file.
  EXPECT_TRUE(text::ContainsText(Get(), Utf16Le("; 注释").substr(2)));
}

TEST_F(ProfileTest, GbkNamesFoldOnlyWholeSingleByteCharacters) {
  codepage::ScopedTextCodePage gbk(codepage::kGbk);
  // "\x81\x61" and "\x81\x41" are two different GBK characters whose trail
  // bytes look like 'a' and 'A'.
  Put("[lanzouyun]\n\x81\x61=lower\n");
  EXPECT_EQ(ReadString("lanzouyun", "\x81\x61", "", path_, 100), "lower");
  // The trail bytes differ only in ASCII case, but inside a double-byte character they are not
  // folded, so the key is not found.
  EXPECT_EQ(ReadString("lanzouyun", "\x81\x41", "", path_, 100), "");
  // The section name is made of whole ASCII letters, so it still folds.
  EXPECT_EQ(ReadString("LANZOUYUN", "\x81\x61", "", path_, 100), "lower");
}

}  // namespace
}  // namespace qp::profile
