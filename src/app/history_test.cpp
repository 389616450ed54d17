#include "app/history.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/process.h"
#include "scratch_files.h"

namespace qp::app {
namespace {

using codepage::SystemText;

files::TimeStamp At(int offsetMinutes) {
  return {{2026, 12, 3, 9, 5, 7}, offsetMinutes};
}

// One entry is one line, whatever its name holds, and reads back exactly.
TEST(HistoryLine, FieldsAreEscapedSoAnEntryStaysOneLine) {
  static const struct {
    const char* what;
    files::TimeStamp when;
    const char* name;
    std::uint64_t size;
    const char* password;
    const char* line;
  } cases[] = {
      {"plain", At(480), "报告.pdf", 52133, "",
       "2026-12-03T09:05:07+08:00\t报告.pdf\t52133\thttps://s/i1\t\n"},
      {"west of UTC, half hours", At(-210), "a", 0, "",
       "2026-12-03T09:05:07-03:30\ta\t0\thttps://s/i1\t\n"},
      {"UTC", At(0), "a", 1, "", "2026-12-03T09:05:07+00:00\ta\t1\thttps://s/i1\t\n"},
      {"tab and line breaks", At(0), "a\tb\nc\rd", 1, "",
       "2026-12-03T09:05:07+00:00\ta\\tb\\nc\\rd\t1\thttps://s/i1\t\n"},
      {"backslash before a t", At(0), "a\\tb", 1, "",
       "2026-12-03T09:05:07+00:00\ta\\\\tb\t1\thttps://s/i1\t\n"},
      {"other control bytes", At(0), "a\x01\x7F", 1, "",
       "2026-12-03T09:05:07+00:00\ta\\x01\\x7F\t1\thttps://s/i1\t\n"},
      {"bytes of no UTF-8 character", At(0), "a\xE6\x8A.\xFF\xC0\xAF", 1, "",
       "2026-12-03T09:05:07+00:00\ta\\xE6\\x8A.\\xFF\\xC0\\xAF\t1\thttps://s/i1\t\n"},
      {"password", At(0), "a", 1, "x\ty", "2026-12-03T09:05:07+00:00\ta\t1\thttps://s/i1\tx\\ty\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HistoryLine({c.when, c.name, c.size, SystemText("https://s/i1"), c.password}),
              c.line);
  }
}

TEST(LastLines, OldestFirstWithoutTheLineCutByTheRead) {
  using Lines = std::vector<std::string>;
  static const struct {
    const char* tail;
    bool fromStart;
    std::size_t count;
    Lines lines;
  } cases[] = {
      {"", true, 5, {}},
      {"a\nb\nc\n", true, 5, {"a", "b", "c"}},
      {"a\nb\nc\n", true, 2, {"b", "c"}},
      {"a\nb\nc\n", true, 0, {}},
      // The read began inside "a": it is not a whole entry.
      {"a\nb\nc\n", false, 5, {"b", "c"}},
      {"a\n", false, 5, {}},
      // A last line without its end (a write cut short) is still an entry;
      // empty lines and an editor's CR are no part of any.
      {"a\nb", true, 5, {"a", "b"}},
      {"a\n\n\nb\r\n", true, 5, {"a", "b"}},
      {"\n", true, 5, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LastLines(c.tail, c.fromStart, c.count), c.lines)
        << ::testing::PrintToString(std::string(c.tail)) << " " << c.fromStart << " " << c.count;
  }
}

TEST(HistoryLineForWindow, TimeToTheMinuteNameLinkAndPassword) {
  EXPECT_EQ(HistoryLineForWindow("2026-12-03T09:05:07+08:00\t报告.pdf\t52133\thttps://s/i1\t"),
            SystemText("2026-12-03 09:05  报告.pdf  https://s/i1"));
  EXPECT_EQ(HistoryLineForWindow("2026-12-03T09:05:07+08:00\ta\t1\thttps://s/i1\tab12"),
            SystemText("2026-12-03 09:05  a  https://s/i1 密码:ab12"));
  // A line edited by hand shows what it has.
  EXPECT_EQ(HistoryLineForWindow("note"), SystemText("note"));
}

class HistoryFileTest : public ::testing::Test {
 protected:
  qp::testing::ScratchFolder scratch_;
  void SetUp() override { process::SetRunDirectory(scratch_.path()); }
  void TearDown() override { process::SetRunDirectory(""); }
  static HistoryEntry Entry(int i) {
    return {At(60), "f" + std::to_string(i), static_cast<std::uint64_t>(i),
            "https://s/i" + std::to_string(i), ""};
  }
  // The entry's line as ReadHistory gives it, without its end.
  static std::string Stored(const HistoryEntry& entry) {
    const std::string line = HistoryLine(entry);
    return line.substr(0, line.size() - 1);
  }
};

// Beside a portable copy's settings, private to its owner, and read back from
// its end, oldest first.
TEST_F(HistoryFileTest, EntriesAreAddedBesideTheSettingsAndReadBackFromTheEnd) {
  const Path path = qp::testing::InFolder(scratch_.path(), "历史.txt");
  EXPECT_EQ(HistoryFilePath(), path);
  EXPECT_TRUE(ReadHistory(20).empty());
  for (int i = 0; i < 5; ++i)
    RecordPublished(Entry(i));
  if (auto mode = qp::testing::FileMode(path)) {
    EXPECT_EQ(*mode, 0600u);
  }
  EXPECT_EQ(ReadHistory(2), (std::vector<std::string>{Stored(Entry(3)), Stored(Entry(4))}));
  EXPECT_EQ(ReadHistory(20).size(), 5u);
  EXPECT_EQ(HistoryText(1), codepage::PathToText(HistoryLine(Entry(4))));
}

// Far more than the first stretch read from the end: the lines asked for come
// whole, however the stretches fall, and the long line before them is not
// needed.
TEST_F(HistoryFileTest, ALongHistoryGivesItsLastLinesWhole) {
  const Path path = qp::testing::InFolder(scratch_.path(), "历史.txt");
  std::string content;
  for (int i = 0; i < 3000; ++i)
    content += "2026-01-01T00:00:00+00:00\tfile" + std::to_string(i) + std::string(100, 'x') +
               "\t1\thttps://s/i\t\n";
  ASSERT_TRUE(qp::testing::PutFile(path, content));
  const std::vector<std::string> last = ReadHistory(1000);
  ASSERT_EQ(last.size(), 1000u);
  EXPECT_EQ(last.front().substr(0, 35), "2026-01-01T00:00:00+00:00\tfile2000x");
  EXPECT_EQ(last.back().substr(0, 35), "2026-01-01T00:00:00+00:00\tfile2999x");
  EXPECT_EQ(ReadHistory(5000).size(), 3000u);
}

// Runs that finish together each add their lines whole: none lost, none
// broken into another.
TEST_F(HistoryFileTest, EntriesAddedAtOnceAreAllKeptWhole) {
  constexpr int kWriters = 8, kEach = 200;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w] {
      for (int i = 0; i < kEach; ++i) {
        HistoryEntry entry = Entry(w * kEach + i);
        // Lines of many lengths, so writes of all sizes meet.
        entry.name += std::string(static_cast<std::size_t>((i * 37) % 3000), 'n');
        RecordPublished(entry);
      }
    });
  }
  for (std::thread& writer : writers)
    writer.join();
  const std::vector<std::string> lines = ReadHistory(kWriters * kEach + 1);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kEach));
  std::vector<bool> seen(kWriters * kEach);
  for (const std::string& line : lines) {
    const std::size_t link = line.find("\thttps://s/i");
    ASSERT_NE(link, std::string::npos) << line.substr(0, 80);
    const int i = std::stoi(line.substr(link + 12));
    ASSERT_TRUE(i >= 0 && i < kWriters * kEach) << line.substr(0, 80);
    HistoryEntry entry = Entry(i);
    entry.name += std::string(static_cast<std::size_t>((i % kEach * 37) % 3000), 'n');
    EXPECT_EQ(line, Stored(entry));
    EXPECT_FALSE(seen[i]) << i;
    seen[i] = true;
  }
}

// A history that can't be written leaves the publishing alone.
TEST_F(HistoryFileTest, AHistoryThatCantBeWrittenIsNoFailure) {
  const Path path = qp::testing::InFolder(scratch_.path(), "历史.txt");
  ASSERT_TRUE(qp::testing::MakeFolder(path));  // a folder in its place
  RecordPublished(Entry(1));
  EXPECT_TRUE(ReadHistory(5).empty());
}

}  // namespace
}  // namespace qp::app
