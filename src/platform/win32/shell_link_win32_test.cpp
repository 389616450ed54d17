// The Send To entry on Windows: a shell link the shell reads back with the
// target, working directory and show command it was given, and nothing else.

#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>
#include <shlobj.h>

#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/files.h"
#include "platform/shell_link.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/win32_handles.h"
#include "scratch_files.h"

namespace qp::shelllink {
namespace {

struct LinkFields {
  Path path, workingDirectory, arguments, description;
  int showCommand = 0;
};

// The link as the shell loads it, read in UTF-16.
bool Load(const Path& linkPath, LinkFields* fields) {
  win32::ComPtr<IShellLinkW> link;
  win32::ComPtr<IPersistFile> file;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.Receive())) ||
      FAILED(link->QueryInterface(IID_IPersistFile, file.Receive())) ||
      FAILED(file->Load(win32::Wide(linkPath).c_str(), STGM_READ)))
    return false;
  wchar_t buffer[MAX_PATH * 2];
  auto text = [&](HRESULT result) {
    return SUCCEEDED(result) ? win32::FromWide(buffer) : Path("<failed>");
  };
  fields->path = text(link->GetPath(buffer, MAX_PATH * 2, nullptr, SLGP_RAWPATH));
  fields->workingDirectory = text(link->GetWorkingDirectory(buffer, MAX_PATH * 2));
  fields->arguments = text(link->GetArguments(buffer, MAX_PATH * 2));
  fields->description = text(link->GetDescription(buffer, MAX_PATH * 2));
  link->GetShowCmd(&fields->showCommand);
  return true;
}

// `path` with each short (8.3) name in it spelled out.
Path LongForm(const Path& path) {
  wchar_t buffer[MAX_PATH * 2];
  const DWORD n = ::GetLongPathNameW(win32::Wide(path).c_str(), buffer, MAX_PATH * 2);
  return n > 0 && n < MAX_PATH * 2 ? win32::FromWide(std::wstring_view(buffer, n))
                                   : "<unresolved " + path + ">";
}

int ShowCommandInFile(const Path& linkPath) {
  Bytes content;
  if (!files::ReadWholeFile(linkPath, &content) || content.size() < 0x40)
    return -1;
  return content[0x3C] | content[0x3D] << 8 | content[0x3E] << 16 | content[0x3F] << 24;
}

TEST(ShellLinkWin32, TheLinkLiesInTheSendToFolderBesideTheStartMenu) {
  EXPECT_EQ(ExecutableName(), "Quillpost.exe");
  const std::vector<EntryPlace> places = SendToEntryPlaces();
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].beside, folders::Kind::kStartMenu);
  EXPECT_EQ(places[0].name, "Sendto\\Quillpost.lnk");
}

TEST(ShellLinkWin32, WritesAndReplacesALinkWithItsTargetOnly) {
  const com::ScopedInitialize com;
  ASSERT_TRUE(com.ok());
  const qp::testing::ScratchFolder scratch;
  // Named in characters GBK lacks (Korean, "â"), which an ANSI link object
  // would turn into '?' or a look-alike.
  const Path folder = scratch.path() + "\\运行 앱 폴더 â";
  ASSERT_TRUE(qp::testing::MakeFolder(folder));
  const Path link = scratch.path() + "\\链接 한국어.lnk";
  const Path target = folder + "\\Quillpost.exe";
  ASSERT_TRUE(qp::testing::PutFile(target, "MZ"));

  for (const Path& workingDirectory : {Path("C:\\old\\"), folder + "\\"}) {
    ASSERT_TRUE(CreateShellLink(link, target, workingDirectory)) << workingDirectory;
    LinkFields fields;
    ASSERT_TRUE(Load(link, &fields));
    // The target may come back in its short form, which the ANSI code page
    // holds (Wine keeps the location in that code page alone); either way
    // it names the program itself. (The temporary folder may be named
    // short itself, as on a build machine whose user name is long.)
    EXPECT_EQ(LongForm(fields.path), LongForm(target));
    EXPECT_EQ(fields.workingDirectory, workingDirectory);
    // The shell reads every show command but three as SW_SHOWNORMAL; the
    // file itself holds what was given, at offset 0x3C of its header.
    EXPECT_EQ(fields.showCommand, SW_SHOWNORMAL);
    EXPECT_EQ(ShowCommandInFile(link), SW_SHOW);
    EXPECT_EQ(fields.arguments, "");
    EXPECT_EQ(fields.description, "");
  }
  EXPECT_FALSE(CreateShellLink(scratch.path() + "\\missing\\Quillpost.lnk", target, folder));

  // A target the link object refuses, or finds no file at, makes no link:
  // the caller reports a failure instead of a link that starts nothing.
  const Path refused = scratch.path() + "\\refused.lnk";
  for (const Path& bad : {folder + "\\Quill\"post.exe", folder + "\\missing.exe"}) {
    EXPECT_FALSE(CreateShellLink(refused, bad, folder)) << bad;
    EXPECT_FALSE(files::FindEntry(refused)) << bad;
  }

  // Removing deletes the file, and says so only when there was one.
  EXPECT_TRUE(RemoveShellLink(link));
  EXPECT_FALSE(files::FindEntry(link));
  EXPECT_FALSE(RemoveShellLink(link));
}

}  // namespace
}  // namespace qp::shelllink
