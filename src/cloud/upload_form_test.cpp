#include "cloud/upload_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/codepage.h"
#include "scratch_files.h"

namespace qp::cloud {
namespace {

const std::string kBoundary = "---------------------------81971010215309";

// The body the browser uploader posts, spelt out line by line.
std::string Expected(const std::string& folder, const std::string& name, const std::string& time,
                     const std::string& size, const std::string& data,
                     const std::string& boundary = kBoundary) {
  const std::string D = "--" + boundary;
  return D + "\r\nContent-Disposition: form-data; name=\"task\"\r\n\r\n1\r\n" + D +
         "\r\nContent-Disposition: form-data; name=\"folder_id\"\r\n\r\n" + folder + "\r\n" + D +
         "\r\nContent-Disposition: form-data; name=\"id\"\r\n\r\nWU_FILE_0\r\n" + D +
         "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\n" + name + "\r\n" + D +
         "\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\napplication/octet-stream\r\n" +
         D + "\r\nContent-Disposition: form-data; name=\"lastModifiedDate\"\r\n\r\n" + time +
         "\r\n" + D + "\r\nContent-Disposition: form-data; name=\"size\"\r\n\r\n" + size + "\r\n" +
         D + "\r\nContent-Disposition: form-data; name=\"upload_file\"; filename=\"" + name +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n" + D + "--";
}

class UploadFormTest : public ::testing::Test {
 protected:
  // Writes the file, named `name` (UTF-8, as every path), and sets its
  // last-write time to 2020-02-02 09:05:03 local.
  Path Write(const std::string& name, const std::string& content) {
    Path path = qp::testing::InFolder(dir_, name);
    EXPECT_TRUE(qp::testing::PutFile(path, content)) << name;
    const qp::testing::LocalClock time = {2020, 2, 2, 9, 5, 3};
    EXPECT_TRUE(qp::testing::SetFileTimes(path, time, time)) << name;
    return path;
  }
  // The body for the file at `path` as the upload sends it: its pieces in
  // order, and when the content stops it for a delimiter line, all of them
  // again after Reframe. Its boundary in `boundary`; in `stopped`, what had
  // gone before a stop ("" when nothing stopped it). false when the body
  // could not be made or a piece failed.
  static bool Body(const Path& path, std::string* body, Text* boundary,
                   std::string* stopped = nullptr) {
    files::ReadOnlyFile file;
    UploadBody upload;
    if (file.Open(path) != files::OpenError::kNone || !upload.Prepare(file, path, "-1"))
      return false;
    std::string first;
    const bool whole = Pieces(upload, &first);
    if (stopped)
      *stopped = whole ? "" : first;
    if (whole) {
      *body = first;
    } else if (!upload.HoldsDelimiterLine() || !upload.Reframe() || !Pieces(upload, body)) {
      return false;
    }
    *boundary = upload.boundary();
    return true;
  }
  // All the pieces of `upload` into `body`; false when one failed.
  static bool Pieces(UploadBody& upload, std::string* body) {
    body->clear();
    for (;;) {
      std::span<const std::uint8_t> piece;
      if (!upload.Next(&piece))
        return false;
      if (piece.empty())
        return body->size() == upload.Size();
      body->append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
  }

  qp::testing::ScratchFolder scratch_;
  const Text dir_ = scratch_.path();
};

TEST_F(UploadFormTest, BodyIsTheBrowserFormByteForByte) {
  const std::string kilo(1025, 'k');
  const std::string D = "--" + kBoundary;
  const struct {
    std::string name, content, size;
  } cases[] = {
      {"a.txt", kilo, "2"},
      {"中 文.txt", "hello", "1"},
      // Names the ANSI code page lacks or would swap for a look-alike go as
      // they are, in UTF-8.
      {"한국어 문서.txt", "korean", "1"},
      {"â.txt", "circumflex", "1"},
      {"x²", "superscript", "1"},
      {"照片😀.txt", "emoji", "1"},
      {"empty", "", "0"},
      // Placeholder bytes in the content or the name are sent as they are.
      {"p.bin", "[文件名][数据][目录ID]", "1"},
      {"[数据] [文件名].txt", "x", "1"},
      // A NUL, a non-UTF-8 byte, and the boundary where it starts no line.
      {"bin", std::string("\0\xff x", 4) + D + "--", "1"},
  };
  for (const auto& c : cases) {
    std::string body;
    Text boundary;
    ASSERT_TRUE(Body(Write(c.name, c.content), &body, &boundary)) << c.name;
    EXPECT_EQ(body, Expected("-1", c.name, "2020-02-02 09:05:03", c.size, c.content)) << c.name;
    EXPECT_EQ(boundary, kBoundary) << c.name;
  }
  EXPECT_EQ(UploadRequestHeaders(),
            "Content-Type: multipart/form-data; boundary=---------------------------81971010215309"
            "\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:70.0) Gecko/20100101 "
            "Firefox/70.0");
}

// POSIX names are bytes: one that is not UTF-8 goes out under its name with
// U+FFFD for each broken sequence, and its own bytes, even beside a file
// that bears that very name. (Windows names are UTF-16: such a name can't
// be made there.)
TEST_F(UploadFormTest, ANameThatIsNoUtf8GoesWithReplacementCharacters) {
  if (files::kPathSeparator != '/')
    return;
  static const struct {
    std::string name, sentAs;
  } cases[] = {
      {"a\xFF.txt", "a\xEF\xBF\xBD.txt"},
      {"\xC3(\xE4\xB8.bin", "\xEF\xBF\xBD(\xEF\xBF\xBD.bin"},
      {"a\xEF\xBF\xBD.txt", "a\xEF\xBF\xBD.txt"},  // a real U+FFFD beside the first
  };
  for (const auto& c : cases) {
    std::string body;
    Text boundary;
    const std::string content = "bytes of " + c.name;
    ASSERT_TRUE(Body(Write(c.name, content), &body, &boundary)) << c.name;
    EXPECT_EQ(body, Expected("-1", c.sentAs, "2020-02-02 09:05:03", "1", content)) << c.name;
  }
}

TEST_F(UploadFormTest, QuotesAndLineBreaksInANameCannotBreakItsHeader) {
  static const struct {
    const char* name;
    const char* sent;
  } cases[] = {
      {"say \"hi\".txt", "say %22hi%22.txt"},
      {"two\nlines", "two%0Alines"},
      {"cr\rhere", "cr%0Dhere"},
      {"100%.txt", "100%.txt"},
  };
  for (const auto& c : cases) {
    if (!qp::testing::SystemAllowsFileName(c.name))
      continue;  // Windows allows none of these characters in a name
    std::string body;
    Text boundary;
    ASSERT_TRUE(Body(Write(c.name, "x"), &body, &boundary)) << c.name;
    EXPECT_EQ(body, Expected("-1", c.sent, "2020-02-02 09:05:03", "1", "x")) << c.name;
  }
}

TEST_F(UploadFormTest, ContentHoldingADelimiterLineGetsAnotherBoundary) {
  const std::string D = "--" + kBoundary;
  // The content is read in chunks of 1 MiB; `Edge(k)` puts a delimiter line
  // k bytes before the end of the first, so it straddles two chunks for k
  // from 1 to 44 and lies whole in the first for 45.
  auto edge = [&D](std::size_t k) {
    return std::string((1 << 20) - k - 2, 'x') + "\r\n" + D + "\r\n" + std::string(100, 'y');
  };
  const struct {
    std::string name, content, boundary, size;
    bool stops;  // the content stops the first body; a name is known before it goes
  } cases[] = {
      {"line", "a\r\n" + D + "--\r\nb", kBoundary + "0", "1", true},
      {"first", D + "\r\n", kBoundary + "0", "1", true},
      {"last", "a\r\n" + D, kBoundary + "0", "1", true},
      {"both", "\r\n" + D + "\r\n" + D + "0", kBoundary + "1", "1", true},
      {D + ".txt", "x", kBoundary + "0", "1", false},  // a name that starts a line of the name part
      {D + "0.txt", "\r\n" + D, kBoundary + "1", "1", false},  // the name and the content
      {"straddling", edge(20) + "\r\n" + D + "0\r\n" + edge(20) + "\r\n" + D, kBoundary + "1",
       "2049", true},
      {"edge 1", edge(1), kBoundary + "0", "1025", true},
      {"edge 2", edge(2), kBoundary + "0", "1025", true},
      {"edge 44", edge(44), kBoundary + "0", "1025", true},
      {"edge 45", edge(45), kBoundary + "0", "1025", true},
      {"edge 46", edge(46), kBoundary + "0", "1025", true},
      // Parts of a line only: no chunk ever completes one.
      {"dashes", std::string((1 << 20) - 10, '-') + "\r\n" + D.substr(0, 40), kBoundary, "1025",
       false},
  };
  for (const auto& c : cases) {
    std::string body, stopped;
    Text boundary;
    ASSERT_TRUE(Body(Write(c.name, c.content), &body, &boundary, &stopped)) << c.name;
    EXPECT_EQ(boundary, c.boundary) << c.name;
    EXPECT_TRUE(body ==
                Expected("-1", c.name, "2020-02-02 09:05:03", c.size, c.content, c.boundary))
        << c.name;
    // A stopped body went out only as far as the content before the line
    // that stopped it, with the file's part still open: the head (unless the
    // name settled the boundary first) and a prefix of the content that
    // completes no delimiter line.
    EXPECT_EQ(!stopped.empty(), c.stops) << c.name;
    if (stopped.empty())
      continue;
    const std::string head = Expected("-1", c.name, "2020-02-02 09:05:03", c.size, "");
    const std::string opening = head.substr(0, head.size() - 2 - D.size() - 2);
    ASSERT_TRUE(stopped.starts_with(opening)) << c.name;
    const std::string sent = stopped.substr(opening.size());
    EXPECT_TRUE(c.content.starts_with(sent)) << c.name;
    EXPECT_LT(sent.size(), c.content.size()) << c.name;
    EXPECT_EQ(("\r\n" + sent).find("\r\n" + D), std::string::npos) << c.name;
  }
  EXPECT_TRUE(
      UploadRequestHeaders(kBoundary + "0")
          .starts_with("Content-Type: multipart/form-data; boundary=" + kBoundary + "0\r\n"));
}

// Where someone else can write to the file while it goes out (POSIX), the
// body never completes; where nobody can (Windows shares it for reading
// only), the change does not happen and the body is whole.
TEST_F(UploadFormTest, AFileThatChangesWhileItGoesOutNeverCompletesItsBody) {
  // Three chunks of content, so the change lands with the body under way.
  const std::string content(3 << 20, 'c');
  static const struct {
    const char* what;
    bool (*change)(const std::string& path);  // false: refused
  } cases[] = {
      {"cut short", [](const std::string& p) { return qp::testing::MakeSparseFile(p, 1 << 20); }},
      {"grown",
       [](const std::string& p) {
         std::ofstream out(p, std::ios::app);
         out << "more";
         out.close();
         return out.good();
       }},
      {"rewritten in place",
       [](const std::string& p) {
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         std::fstream out(p, std::ios::in | std::ios::out | std::ios::binary);
         out << "X";
         out.close();
         return out.good();
       }},
  };
  for (const auto& c : cases) {
    const Text path = Write("f.bin", content);
    files::ReadOnlyFile file;
    ASSERT_EQ(file.Open(path), files::OpenError::kNone);
    UploadBody body;
    ASSERT_TRUE(body.Prepare(file, path, "-1")) << c.what;
    std::span<const std::uint8_t> piece;
    ASSERT_TRUE(body.Next(&piece));  // the head
    ASSERT_TRUE(body.Next(&piece));  // the first chunk
    const bool changed = c.change(path);
    std::uint64_t given = 0;
    bool failed = false;
    while (!failed) {
      failed = !body.Next(&piece);
      if (!failed && piece.empty())
        break;
      given += piece.size();
    }
    EXPECT_EQ(failed, changed) << c.what;
    if (changed) {
      EXPECT_LT(given, body.Size()) << c.what;
    }
  }
}

TEST_F(UploadFormTest, ABodyPastWhatARequestCarriesIsNotMade) {
  // Sparse: no disk and no reading for the body that would not fit.
  Text big = qp::testing::InFolder(dir_, "big");
  ASSERT_TRUE(qp::testing::MakeSparseFile(big, kMaxBodySize));
  files::ReadOnlyFile file;
  ASSERT_EQ(file.Open(big), files::OpenError::kNone);
  UploadBody body;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(body.Prepare(file, big, "-1"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace qp::cloud
