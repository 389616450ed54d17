/*
 * Tests the file functions against a fresh scratch folder per test: atomic writes, entries, whole
 * and tail reads, appends, folder creation and the read-only handle. Several tables run in order,
 * and later rows depend on what earlier rows made.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_files.h"

namespace qp::files {
namespace {

// Each test gets its own scratch_ folder; dir_ holds its path as a string for building paths with
// InFolder.
class FilesTest : public ::testing::Test {
 protected:
  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  void SetUp() override { dir_ = scratch_.path(); }
  std::string dir_;
};

TEST_F(FilesTest, WriteAtomicallyReplacesTheContent) {
  const Text path = qp::testing::InFolder(dir_, "settings.ini");
  // The file is removed after each round, so both rounds first create it and then replace it.
  for (const bool ownerOnly : {true, false}) {
    ASSERT_TRUE(WriteFileAtomically(path, "a=1\n", ownerOnly));
    ASSERT_TRUE(WriteFileAtomically(path, "a=2\n", ownerOnly));
    Bytes content;
    ASSERT_TRUE(ReadWholeFile(path, &content));
    EXPECT_EQ(ToText(content), "a=2\n");
    ASSERT_TRUE(RemoveFile(path));
  }
}

TEST_F(FilesTest, AWriteIntoAMissingFolderTakesNothing) {
  const Text path = qp::testing::InFolder(qp::testing::InFolder(dir_, "missing-folder"), "s.ini");
  EXPECT_FALSE(WriteFileAtomically(path, "x", true));
  // The failed write leaves no file at the path.
  EXPECT_FALSE(FindEntry(path));
}

TEST_F(FilesTest, EntriesTimesAndReadsOfFilesAndFolders) {
  const Text path = qp::testing::InFolder(dir_, "data.bin");
  std::ofstream(path) << "12345";
  auto entry = FindEntry(path);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->isDirectory);
  EXPECT_EQ(entry->size, 5u);
  // A folder is found as a directory of size 0, while ReadWholeFile refuses it.
  auto folder = FindEntry(dir_);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->isDirectory);
  EXPECT_EQ(folder->size, 0u);

  Bytes content;
  EXPECT_FALSE(ReadWholeFile(dir_, &content));
  EXPECT_FALSE(ReadWholeFile(qp::testing::InFolder(dir_, "none"), &content));

  EXPECT_TRUE(RemoveFile(path));
  // A second removal finds nothing and reports false.
  EXPECT_FALSE(RemoveFile(path));
  EXPECT_FALSE(FindEntry(path));
}

}  // namespace
}  // namespace qp::files

namespace qp::files {
namespace {

// The folders a settings file needs on its way, and whether files can be
// made there.
TEST_F(FilesTest, FoldersAreMadeOnTheWayAndSayWhetherFilesCanBeCreated) {
  using qp::testing::InFolder;
  const Text file = InFolder(dir_, "file");
  std::ofstream(file) << "x";
  // Three levels deep with a space in one name; the rows run in order, so "there already" relies
  // on the first row having made the folders.
  const Text deep = InFolder(InFolder(InFolder(dir_, "a"), "b c"), "d");
  static const struct {
    const char* what;
    Text folder;
    bool made;
  } cases[] = {
      {"three levels", deep, true},
      {"there already", deep, true},
      {"with a separator at its end", InFolder(deep, ""), true},
      {"under a file", InFolder(file, "under"), false},
      {"no name at all", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MakeFolders(c.folder), c.made) << c.what;
  const auto made = FindEntry(deep);
  EXPECT_TRUE(made && made->isDirectory);
  // The failed row under a file created nothing there.
  EXPECT_FALSE(FindEntry(InFolder(file, "under")));

  EXPECT_TRUE(CanCreateFilesIn(dir_));
  EXPECT_TRUE(CanCreateFilesIn(deep));
  // A file and a missing path are no folder, so both give false.
  EXPECT_FALSE(CanCreateFilesIn(file));
  EXPECT_FALSE(CanCreateFilesIn(InFolder(dir_, "missing")));
}

TEST_F(FilesTest, RestrictToOwnerTellsAMissingFile) {
  using qp::testing::InFolder;
  EXPECT_EQ(RestrictToOwner(InFolder(dir_, "none.ini")), Privacy::kMissing);
  // A missing parent folder still counts as a missing file.
  EXPECT_EQ(RestrictToOwner(InFolder(InFolder(dir_, "no folder"), "none.ini")), Privacy::kMissing);
}

// Appends go after what is there; a new file is private; a folder or a
// missing folder takes nothing. The end is read without the rest.
TEST_F(FilesTest, AppendToFileAddsAtTheEndAndReadFileTailReadsTheEnd) {
  using qp::testing::InFolder;
  const Text path = InFolder(dir_, "log.txt");
  ASSERT_TRUE(AppendToFile(path, "one\n"));
  // The 0600 mode of the new file is checked only where FileMode reports a mode.
  if (auto mode = qp::testing::FileMode(path)) {
    EXPECT_EQ(*mode, 0600u);
  }
  ASSERT_TRUE(AppendToFile(path, "two\n"));
  EXPECT_FALSE(AppendToFile(dir_, "x\n"));
  EXPECT_FALSE(AppendToFile(InFolder(InFolder(dir_, "missing"), "log.txt"), "x\n"));
  static const struct {
    std::uint64_t maxBytes;
    const char* tail;
  } cases[] = {{0, ""}, {1, "\n"}, {5, "\ntwo\n"}, {8, "one\ntwo\n"}, {100, "one\ntwo\n"}};
  for (const auto& c : cases) {
    Bytes tail;
    std::uint64_t size = 0;
    ASSERT_TRUE(ReadFileTail(path, c.maxBytes, &tail, &size)) << c.maxBytes;
    EXPECT_EQ(ToText(tail), c.tail) << c.maxBytes;
    EXPECT_EQ(size, 8u);
  }
  Bytes tail;
  std::uint64_t size = 0;
  EXPECT_FALSE(ReadFileTail(InFolder(dir_, "none"), 10, &tail, &size));
  EXPECT_FALSE(ReadFileTail(dir_, 10, &tail, &size));
}

TEST_F(FilesTest, AppendWholeFileKeepsWhatWasThereAndRestoresItOnFailure) {
  // Sizes from empty to 300000, with 65536 and 65537 on either side of 64 KiB.
  static const struct { size_t size; } cases[] = {{0}, {1}, {65536}, {65537}, {300000}};
  for (const auto& c : cases) {
    const Text path = qp::testing::InFolder(dir_, "f" + std::to_string(c.size));
    std::string data(c.size, '\0');
    // i * 7 cut to a byte gives varied content with NUL bytes in it, starting with the first byte.
    for (size_t i = 0; i < c.size; ++i)
      data[i] = static_cast<char>(i * 7);
    std::ofstream(path, std::ios::binary) << data;
    Bytes content = {'h', 'e', 'a', 'd'};
    ASSERT_TRUE(AppendWholeFile(path, &content)) << c.size;
    EXPECT_EQ(ToText(content), "head" + data) << c.size;
  }
  Bytes content = {'x'};
  EXPECT_FALSE(AppendWholeFile(dir_, &content));
  EXPECT_FALSE(AppendWholeFile(qp::testing::InFolder(dir_, "none"), &content));
  // Neither failure changed `content`.
  EXPECT_EQ(ToText(content), "x");
}

}  // namespace
}  // namespace qp::files

namespace qp::files {
namespace {

// Reads the whole file through `file` in chunks of `chunk` bytes.
std::string ReadInChunks(ReadOnlyFile& file, std::size_t chunk) {
  std::string out, buffer(chunk, '\0');
  for (;;) {
    const std::int64_t n = file.Read(buffer.data(), buffer.size());
    // Stops at the end of the file (0) and on a read error (-1), returning what was read so far.
    if (n <= 0)
      return out;
    out.append(buffer, 0, static_cast<std::size_t>(n));
  }
}

TEST_F(FilesTest, AnOpenFileGivesItsFactsAndContentInChunks) {
  const Text path = qp::testing::InFolder(dir_, "data.bin");
  std::string data(100000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 13);
  std::ofstream(path, std::ios::binary) << data;
  const qp::testing::LocalClock written = {2020, 2, 2, 9, 5, 3};
  // A known local time is set so that the last-write time read through the open handle can be
  // compared field by field.
  ASSERT_TRUE(qp::testing::SetFileTimes(path, written, written));

  ReadOnlyFile file;
  ASSERT_EQ(file.Open(path), OpenError::kNone);
  EXPECT_EQ(file.size(), data.size());
  const LocalTime& t = file.times().lastWrite;
  EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
            (std::vector<int>{2020, 2, 2, 9, 5, 3}));
  // Chunks of 64 KiB, 4096, one byte short of the file and one byte past it; each pass rewinds
  // first, so every one must return all 100000 bytes.
  for (std::size_t chunk : {1u << 16, 4096u, 99999u, 100001u}) {
    ASSERT_TRUE(file.Rewind());
    EXPECT_EQ(ReadInChunks(file, chunk), data) << chunk;
  }
  EXPECT_TRUE(file.Unchanged());

  ReadOnlyFile moved = std::move(file);
  // A move leaves the source closed; a Read after Close gives -1.
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  moved.Close();
  EXPECT_EQ(moved.Read(&data[0], 1), -1);
}

TEST_F(FilesTest, OnlyAFileThatIsThereAndReadableOpens) {
  const Text locked = qp::testing::InFolder(dir_, "locked");
  std::ofstream(locked) << "secret";
  ASSERT_TRUE(qp::testing::MakeUnreadable(locked));
  static const struct {
    const char* name;  // in the scratch folder; "" for the folder itself
    OpenError error;
  } cases[] = {
      {"missing", OpenError::kMissing},
      {"", OpenError::kNotAFile},
      {"locked", OpenError::kUnreadable},
  };
  ASSERT_TRUE(qp::testing::WithoutPermissionOverride([&] {
    for (const auto& c : cases) {
      // The empty name stands for the scratch folder itself, which must give kNotAFile.
      const Text path = *c.name ? qp::testing::InFolder(dir_, c.name) : dir_;
      ReadOnlyFile file;
      EXPECT_EQ(file.Open(path), c.error) << path;
      // A failed Open leaves the file closed.
      EXPECT_FALSE(file.IsOpen()) << path;
    }
  }));
  ReadOnlyFile none;
  // An empty path counts as missing, not as a folder.
  EXPECT_EQ(none.Open(""), OpenError::kMissing);
}

}  // namespace
}  // namespace qp::files
