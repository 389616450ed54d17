// The POSIX profile engine's own writing: every line it does not own stays
// byte for byte, and the files it creates are private to their owner.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "scratch_files.h"

namespace qp::profile {
namespace {

// Each test gets its own scratch folder, and the settings file in it has a non-ASCII name, so
// every call below passes a path holding multi-byte characters.
class ProfilePosixTest : public ::testing::Test {
 protected:
  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  void SetUp() override {
    dir_ = scratch_.path();
    path_ = dir_ + "/设置.ini";
  }
  // Put replaces the file with exactly these bytes, in binary mode; Get gives "<missing>" when the
  // file can't be read, which the cases expecting no file compare against.
  void Put(const Text& content) { std::ofstream(path_, std::ios::binary) << content; }
  Text Get() {
    Bytes content;
    return files::ReadWholeFile(path_, &content) ? ToText(content) : "<missing>";
  }
  // A buffer of 10240 bytes is far beyond any value here, so ReadString never cuts one short.
  Text Read(const Text& key) { return ReadString("lanzouyun", key, "", path_, 10240); }
  std::string dir_, path_;
};

// Each row starts from its own state and checks the exact bytes written. For example, "UserName =
// old " with CR LF becomes "username=new" followed by CR LF: the line is rewritten in the caller's
// spelling, and the file's line break is kept.
TEST_F(ProfilePosixTest, WritesLikeTheWindowsProfileFunctions) {
  static const struct {
    const char* before;  // nullptr: no file
    const char* key;
    const char* value;  // nullptr: remove the key
    const char* after;  // nullptr: no file
  } cases[] = {
      {nullptr, "username", "", "[lanzouyun]\nusername=\n"},
      {nullptr, "cookies", nullptr, nullptr},  // removing creates nothing
      {"[lanzouyun]\nusername=\n", "password", "", "[lanzouyun]\nusername=\npassword=\n"},
      {"[lanzouyun]\r\nUserName = old \r\n", "username", "new", "[lanzouyun]\r\nusername=new\r\n"},
      {"[lanzouyun]\ncookies=a\nusername=u\n", "cookies", nullptr, "[lanzouyun]\nusername=u\n"},
      {"[lanzouyun]\nusername=u\n", "cookies", nullptr, "[lanzouyun]\nusername=u\n"},
      {"; mine\n[other]\nk = v\n", "cookies", "c=1",
       "; mine\n[other]\nk = v\n[lanzouyun]\ncookies=c=1\n"},
      {"[other]\nk=v", "cookies", "c", "[other]\nk=v\n[lanzouyun]\ncookies=c\n"},
      {"[lanzouyun]\nusername=u\n\n[other]\nk=v\n", "cookies", "c",
       "[lanzouyun]\nusername=u\ncookies=c\n\n[other]\nk=v\n"},
      {"[lanzouyun]\nusername=u", "cookies", "c", "[lanzouyun]\nusername=u\ncookies=c\n"},
      {"\xEF\xBB\xBF[lanzouyun]\nusername=u\n", "username", "v",
       "\xEF\xBB\xBF[lanzouyun]\nusername=v\n"},
      // A CR alone ends a line too, and new lines follow it.
      {"[lanzouyun]\rusername=u\r", "cookies", "c", "[lanzouyun]\rusername=u\rcookies=c\r"},
      {"[lanzouyun]\rusername=old\rpassword=p", "username", "new",
       "[lanzouyun]\rusername=new\rpassword=p"},
      {"[other]\rk=v", "cookies", "c", "[other]\rk=v\r[lanzouyun]\rcookies=c\r"},
  };
  for (const auto& c : cases) {
    // Removing the previous case's file makes a row with no "before" start from nothing; unlinking
    // a file that is not there only fails.
    if (c.before)
      Put(c.before);
    else
      ::unlink(path_.c_str());
    // An empty optional asks WriteString to remove the key, while an empty string still writes
    // "key=".
    std::optional<Text> value;
    if (c.value)
      value = c.value;
    // Removing a key or section that is absent also returns true, so every row expects success.
    EXPECT_TRUE(WriteString("lanzouyun", c.key, value, path_)) << (c.before ? c.before : "(none)");
    EXPECT_EQ(Get(), c.after ? c.after : "<missing>") << (c.before ? c.before : "(none)");
  }
}

// Reading must split lines at LF, CR LF and a lone CR alike. In the mixed case, the username under
// [other] must not be taken for the one under [lanzouyun].
TEST_F(ProfilePosixTest, EveryLineBreakEndsALine) {
  static const struct {
    const char* content;
    const char* username;
  } cases[] = {
      {"[lanzouyun]\rusername=u1\rpassword=p\r", "u1"},               // old Mac editors
      {"[lanzouyun]\r\nusername=u2\r\n", "u2"},                       // Windows
      {"[other]\rusername=no\r[lanzouyun]\nusername=u3\n", "u3"},     // mixed
      {"[lanzouyun]\r\rusername=u4\r\r\n", "u4"},                     // blank lines
      {"[lanzouyun]\nusername=u5\rpassword=p\r\ncookies=c\n", "u5"},  // a CR inside
  };
  for (const auto& c : cases) {
    Put(c.content);
    EXPECT_EQ(Read("username"), c.username) << c.content;
  }
  // With only lone CRs, keys after the section's first key are found too.
  Put("[lanzouyun]\rusername=u\rpassword=p\rcookies=c\r");
  EXPECT_EQ(Read("password"), "p");
  EXPECT_EQ(Read("cookies"), "c");
}

// A file far beyond any settings file is neither read whole nor rewritten.
TEST_F(ProfilePosixTest, AFileLargerThanAnySettingsFileIsLeftAlone) {
  const Text head = "[lanzouyun]\nusername=u\n";
  // A file exactly kMaxFileBytes long is read and written. One a byte longer reads as absent,
  // giving the default "", and WriteString refuses it.
  for (const std::uint64_t size : {kMaxFileBytes, kMaxFileBytes + 1}) {
    const bool taken = size <= kMaxFileBytes;
    // The head, then one line of ';' padding holding no key, sized so that the total with its
    // closing LF is exactly size bytes.
    Text content = head + Text(size - head.size() - 1, ';') + "\n";
    ASSERT_EQ(content.size(), size);
    Put(content);
    EXPECT_EQ(Read("username"), taken ? "u" : "") << size;
    EXPECT_EQ(WriteString("lanzouyun", "cookies", Text("c"), path_), taken) << size;
    // Only the refused file is compared, since the accepted one now holds the new key.
    if (!taken) {
      EXPECT_EQ(Get(), content) << size;
    }
  }
}

// A file WriteString creates gets mode 0600. Once the mode has been set to 0640, a later write
// keeps 0640.
TEST_F(ProfilePosixTest, CreatedFileIsOwnerOnlyAndEditedFileKeepsItsMode) {
  ASSERT_TRUE(WriteString("lanzouyun", "password", Text("secret"), path_));
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::chmod(path_.c_str(), 0640);
  ASSERT_TRUE(WriteString("lanzouyun", "password", Text("other"), path_));
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// UTF-16 with its byte-order mark, as Notepad saves "Unicode".
Text Utf16(const Text& utf8, bool littleEndian) {
  // Built from UTF-8 through codepage::kUtf8 rather than through the engine's own encoder, the
  // mark first, then each unit low byte first for LE and high byte first for BE.
  Text out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : codepage::ToUtf16(utf8, codepage::kUtf8)) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    out += littleEndian ? low : high;
    out += littleEndian ? high : low;
  }
  return out;
}

// For both byte orders, the Chinese value reads back, the comment line survives, and the new key
// follows the file's CR LF, written in the same order and after the same mark.
TEST_F(ProfilePosixTest, AUtf16FileIsReadAndWrittenInUtf16) {
  for (const bool littleEndian : {true, false}) {
    SCOPED_TRACE(littleEndian ? "UTF-16LE" : "UTF-16BE");
    Put(Utf16("[lanzouyun]\r\nusername=阿明\r\n; 注释\r\n", littleEndian));
    EXPECT_EQ(Read("username"), "阿明");
    ASSERT_TRUE(WriteString("lanzouyun", "cookies", Text("c=1"), path_));
    EXPECT_EQ(Get(),
              Utf16("[lanzouyun]\r\nusername=阿明\r\n; 注释\r\ncookies=c=1\r\n", littleEndian));
  }
}

TEST_F(ProfilePosixTest, AFileThatIsNoTextWeCanKeepIsLeftAlone) {
  static const struct {
    const char* what;
    // A Text rather than a C string, so the content can hold NULs; each literal gives its length,
    // since it would otherwise end at its first NUL.
    Text content;
  } cases[] = {
      {"UTF-16 without a byte-order mark", Text("[\0l\0a\0n\0]\0\n\0", 12)},
      {"UTF-16 with a lone surrogate", Text("\xFF\xFE[\0\x00\xD8]\0\n\0", 10)},
      {"UTF-16 cut in a unit", Text("\xFF\xFE[\0]\0\n", 7)},
  };
  // The three cases fail Decode in three ways: NUL bytes without a mark, a high surrogate with no
  // low one that does not round-trip, and an odd count of 7 bytes.
  for (const auto& c : cases) {
    Put(c.content);
    EXPECT_EQ(ReadString("lanzouyun", "username", "default", path_, 100), "default") << c.what;
    EXPECT_FALSE(WriteString("lanzouyun", "username", Text(""), path_)) << c.what;
    EXPECT_EQ(Get(), c.content) << c.what;
  }
}

// Opening a FIFO for reading would block until a writer came. The engine must instead return the
// default, refuse the write, and leave the FIFO in place.
TEST_F(ProfilePosixTest, AFifoIsNeitherWaitedOnNorReplaced) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  Text value;
  bool written = true;
  std::atomic<bool> done{false};
  std::thread caller([&] {
    value = ReadString("lanzouyun", "username", "default", path_, 100);
    written = WriteString("lanzouyun", "username", Text("u"), path_);
    done = true;
  });
  // Polls up to 500 times at 10 ms each, about five seconds.
  for (int i = 0; i < 500 && !done; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A caller stuck in opening the FIFO is let go by a writer, so the test
  // fails instead of hanging the suite.
  EXPECT_TRUE(done) << "waited on the FIFO";
  while (!done)
    ::close(::open(path_.c_str(), O_RDWR | O_NONBLOCK));
  caller.join();
  EXPECT_EQ(value, "default");
  EXPECT_FALSE(written);
  struct stat st {};
  // lstat looks at the name itself, which must still be the FIFO and not a regular file written in
  // its place.
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The write goes through a relative link to a file in a subfolder: the name stays a link, and
// reading through it shows the target's new content.
TEST_F(ProfilePosixTest, ASymbolicLinkIsWrittenThrough) {
  ASSERT_EQ(::mkdir((dir_ + "/elsewhere").c_str(), 0700), 0);
  const std::string target = dir_ + "/elsewhere/real.ini";
  std::ofstream(target) << "[lanzouyun]\nusername=u\n";
  // The link's target is relative, so it resolves from dir_, the folder that holds path_.
  ASSERT_EQ(::symlink("elsewhere/real.ini", path_.c_str()), 0);
  ASSERT_TRUE(WriteString("lanzouyun", "cookies", Text("c=1"), path_));
  struct stat st {};
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Get(), "[lanzouyun]\nusername=u\ncookies=c=1\n");
}

}  // namespace
}  // namespace qp::profile
