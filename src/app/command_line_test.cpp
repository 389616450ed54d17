#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/codepage.h"

namespace qp::app {
namespace {

using codepage::kGbk;
using codepage::kUtf8;
using Args = std::vector<Text>;

TEST(SplitCommandLine, SplitsAsTheFileManagerQuotesIt) {
  static const struct {
    unsigned codePage;
    const char* line;
    Args args;
  } cases[] = {
      {kUtf8, "", {}},
      {kUtf8, "quillpost", {}},
      {kUtf8, "quillpost ", {}},
      {kUtf8, "\"C:\\Program Files\\Quillpost.exe\"", {}},
      {kUtf8,
       "\"C:\\Program Files\\Quillpost.exe\" \"D:\\my files\\a b.txt\"",
       {"D:\\my files\\a b.txt"}},
      {kUtf8, "\"C:\\Q.exe\"\"D:\\x.txt\"", {"D:\\x.txt"}},  // no blank after the path
      {kUtf8, "C:\\Q.exe D:\\a.txt  \t E:\\b.txt", {"D:\\a.txt", "E:\\b.txt"}},
      {kUtf8, "q \"a b\"c d\"e f\"", {"a b", "c", "d", "e f"}},
      {kUtf8, "q \"\"", {""}},
      {kUtf8, "q \"unclosed path", {"unclosed path"}},
      {kUtf8, "\"unclosed program path", {}},
      {kUtf8,
       "q a\x01"
       "b\x1F"
       "c",
       {"a", "b", "c"}},  // control characters separate
      {kUtf8, "q \"D:\\中文\\文件.txt\" 第二", {"D:\\中文\\文件.txt", "第二"}},
      // A quote after a UTF-8 character still ends the argument.
      {kUtf8, "q a\xE4\xB8\xAD\"b\"", {"a\xE4\xB8\xAD", "b"}},
      // Names GBK lacks, as the wide command line gives them in UTF-8.
      {kUtf8, "q \"D:\\한국어 문서.txt\" â.txt x² 😀", {"D:\\한국어 문서.txt", "â.txt", "x²", "😀"}},
      // GBK: a lead byte takes the next byte along, even a quote or a blank.
      {kGbk, "q \"D:\\\xD6\xD0\xCE\xC4.txt\"", {"D:\\\xD6\xD0\xCE\xC4.txt"}},
      {kGbk, "q \"a\x81\"b\" c", {"a\x81\"b", "c"}},
      {kGbk, "q a\x81 b c", {"a\x81 b", "c"}},
      {kGbk, "\"C:\\\x81\"x.exe\" f", {"f"}},
      {kGbk, "C:\\\x81 x.exe f", {"f"}},
  };
  // The line is split by its own code page whatever the Text code page is:
  // the system's wide line comes as UTF-8 under GBK too.
  for (unsigned textCodePage : {kUtf8, kGbk}) {
    codepage::ScopedTextCodePage page(textCodePage);
    for (const auto& c : cases) {
      EXPECT_EQ(SplitCommandLine(c.line, c.codePage), c.args)
          << "[" << c.line << "] @" << c.codePage << " under " << textCodePage;
    }
  }
}

TEST(ReadOptions, OptionsUntilTheDoubleDashAndFilesEverywhere) {
  using Request = Options::Request;
  static const struct {
    Args args;
    Request request;
    bool terminal;
    Args files;
    const char* unknown;
  } cases[] = {
      {{}, Request::kRun, false, {}, ""},
      {{"/a b.txt", "c"}, Request::kRun, false, {"/a b.txt", "c"}, ""},
      {{"--terminal", "/a"}, Request::kRun, true, {"/a"}, ""},
      {{"/a", "--terminal"}, Request::kRun, true, {"/a"}, ""},
      {{"--help"}, Request::kHelp, false, {}, ""},
      {{"-h", "/a"}, Request::kHelp, false, {"/a"}, ""},
      {{"--version", "--help"}, Request::kVersion, false, {}, ""},
      {{"--", "--help", "-h", "--"}, Request::kRun, false, {"--help", "-h", "--"}, ""},
      {{"--terminal", "--", "--terminal"}, Request::kRun, true, {"--terminal"}, ""},
      {{""}, Request::kRun, false, {""}, ""},
      {{"--verbose", "/a"}, Request::kUnknownOption, false, {}, "--verbose"},
      {{"/a", "-"}, Request::kUnknownOption, false, {"/a"}, "-"},
      {{"--help", "--HELP"}, Request::kUnknownOption, false, {}, "--HELP"},
      {{"--help=1"}, Request::kUnknownOption, false, {}, "--help=1"},
      {{"-ht"}, Request::kUnknownOption, false, {}, "-ht"},
  };
  for (const auto& c : cases) {
    const Options o = ReadOptions(c.args);
    const std::string input = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.request, c.request) << input;
    EXPECT_EQ(o.terminal, c.terminal) << input;
    EXPECT_EQ(o.files, c.files) << input;
    EXPECT_EQ(o.unknownOption, c.unknown) << input;
  }
}

// A number after --history is its count and never a file to publish; one
// that is not a number is left to be what it was.
TEST(ReadOptions, HistoryTakesTheCountThatFollows) {
  using Request = Options::Request;
  static const struct {
    Args args;
    Request request;
    std::size_t count;
    Args files;
  } cases[] = {
      {{"--history"}, Request::kHistory, 20, {}},
      {{"--history", "5"}, Request::kHistory, 5, {}},
      {{"--history=7"}, Request::kHistory, 7, {}},
      {{"--history", "0"}, Request::kHistory, 0, {}},
      {{"--history", "/a"}, Request::kHistory, 20, {"/a"}},
      {{"--history", "-5"}, Request::kUnknownOption, 20, {}},
      {{"--history", "99999999999999999999999"}, Request::kHistory, SIZE_MAX, {}},
      {{"--history="}, Request::kUnknownOption, 20, {}},
      {{"--history=x"}, Request::kUnknownOption, 20, {}},
      {{"--", "--history", "5"}, Request::kRun, 20, {"--history", "5"}},
      {{"--help", "--history", "3"}, Request::kHelp, 20, {}},
  };
  for (const auto& c : cases) {
    const Options o = ReadOptions(c.args);
    const std::string input = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.request, c.request) << input;
    EXPECT_EQ(o.historyCount, c.count) << input;
    EXPECT_EQ(o.files, c.files) << input;
  }
}

// "/?" is how Windows programs are asked for their usage; on POSIX it names
// the file "?" in the root folder, and stays a file.
TEST(ReadOptions, TheSystemsOwnHelpSwitch) {
#ifdef _WIN32
  const bool windows = true;
#else
  const bool windows = false;
#endif
  using Request = Options::Request;
  static const struct {
    Args args;
    bool isHelpOnWindows;
  } cases[] = {
      {{"/?"}, true},        {{"/?", "a.txt"}, true},
      {{"--", "/?"}, false},  // after "--" every argument names a file
      {{"/??"}, false},      {{"-?"}, false},
  };
  for (const auto& c : cases) {
    const Options o = ReadOptions(c.args);
    const std::string input = ::testing::PrintToString(c.args);
    if (c.isHelpOnWindows && windows) {
      EXPECT_EQ(o.request, Request::kHelp) << input;
      EXPECT_EQ(std::count(o.files.begin(), o.files.end(), "/?"), 0) << input;
    } else if (c.args[0] != "-?") {
      EXPECT_EQ(o.request, Request::kRun) << input;
      EXPECT_EQ(std::count(o.files.begin(), o.files.end(), c.args.back()), 1) << input;
    } else {
      EXPECT_EQ(o.request, Request::kUnknownOption) << input;
    }
  }
}

// The usage names the executable as the user types it.
TEST(HelpText, NamesTheExecutable) {
#ifdef _WIN32
  const std::string usage =
      "用法 Usage: Quillpost.exe [--terminal] [--with-names] [--history [N]] [--] [文件 FILE...]\n";
#else
  const std::string usage =
      "用法 Usage: quillpost [--terminal] [--with-names] [--history [N]] [--] [文件 FILE...]\n";
#endif
  EXPECT_EQ(HelpText().substr(0, usage.size()), usage);
  EXPECT_NE(UnknownOptionText("-x").find(usage), std::string::npos);
}

}  // namespace
}  // namespace qp::app
