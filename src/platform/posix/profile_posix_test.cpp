// The POSIX profile engine's own writing: every line it does not own stays
// byte for byte, and the files it creates are private to their owner.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/files.h"
#include "platform/profile.h"
#include "scratch_files.h"

namespace qp::profile {
namespace {

class ProfilePosixTest : public ::testing::Test {
 protected:
  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  void SetUp() override { path_ = scratch_.path() + "/设置.ini"; }
  void Put(const Text& content) { std::ofstream(path_, std::ios::binary) << content; }
  Text Get() {
    Bytes content;
    return files::ReadWholeFile(path_, &content) ? ToText(content) : "<missing>";
  }
  std::string path_;
};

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
  };
  for (const auto& c : cases) {
    if (c.before)
      Put(c.before);
    else
      ::unlink(path_.c_str());
    std::optional<Text> value;
    if (c.value)
      value = c.value;
    EXPECT_TRUE(WriteString("lanzouyun", c.key, value, path_)) << (c.before ? c.before : "(none)");
    EXPECT_EQ(Get(), c.after ? c.after : "<missing>") << (c.before ? c.before : "(none)");
  }
}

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

}  // namespace
}  // namespace qp::profile
