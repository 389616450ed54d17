// The POSIX side of the files contract: the modes of the files it writes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files.h"
#include "scratch_files.h"

namespace qp::files {
namespace {

class FilesPosixTest : public ::testing::Test {
 protected:
  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  void SetUp() override { dir_ = scratch_.path(); }
  std::string dir_;
};

TEST_F(FilesPosixTest, WriteAtomicallyCreatesOwnerOnlyAndKeepsExistingMode) {
  const Text path = dir_ + "/settings.ini";
  ASSERT_TRUE(WriteFileAtomically(path, "a=1\n", /*ownerOnly=*/true));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomically(path, "a=2\n", true));
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  Bytes content;
  ASSERT_TRUE(ReadWholeFile(path, &content));
  EXPECT_EQ(ToText(content), "a=2\n");
}

TEST_F(FilesPosixTest, WriteAtomicallyHonoursTheUmaskForSharedFiles) {
  const mode_t old = ::umask(027);
  const Text path = dir_ + "/entry.desktop";
  const bool ok = WriteFileAtomically(path, "x", /*ownerOnly=*/false);
  ::umask(old);
  ASSERT_TRUE(ok);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // never world-writable
}

}  // namespace
}  // namespace qp::files
