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
#include "platform/win32/win32_handles.h"
#include "scratch_files.h"

namespace qp::shelllink {
namespace {

struct LinkFields {
  Text path, workingDirectory, arguments, description;
  int showCommand = 0;
};

// The link as the shell loads it.
bool Load(const Text& linkPath, LinkFields* fields) {
  win32::ComPtr<IShellLinkA> link;
  win32::ComPtr<IPersistFile> file;
  const std::u16string wide = codepage::ToUtf16(linkPath, codepage::TextCodePage());
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                link.Receive())) ||
      FAILED(link->QueryInterface(IID_IPersistFile, file.Receive())) ||
      FAILED(file->Load(reinterpret_cast<const wchar_t*>(wide.c_str()), STGM_READ)))
    return false;
  char buffer[MAX_PATH * 2];
  auto text = [&](HRESULT result) { return SUCCEEDED(result) ? Text(buffer) : Text("<failed>"); };
  fields->path = text(link->GetPath(buffer, sizeof buffer, nullptr, SLGP_RAWPATH));
  fields->workingDirectory = text(link->GetWorkingDirectory(buffer, sizeof buffer));
  fields->arguments = text(link->GetArguments(buffer, sizeof buffer));
  fields->description = text(link->GetDescription(buffer, sizeof buffer));
  link->GetShowCmd(&fields->showCommand);
  return true;
}

int ShowCommandInFile(const Text& linkPath) {
  Bytes content;
  if (!files::ReadWholeFile(linkPath, &content) || content.size() < 0x40)
    return -1;
  return content[0x3C] | content[0x3D] << 8 | content[0x3E] << 16 | content[0x3F] << 24;
}

TEST(ShellLinkWin32, NamesMatchTheSendToFolder) {
  EXPECT_EQ(ExecutableName(), "Quillpost.exe");
  EXPECT_EQ(SendToEntryNames(), std::vector<Text>{"Sendto\\Quillpost.lnk"});
}

TEST(ShellLinkWin32, WritesAndReplacesALinkWithItsTargetOnly) {
  const com::ScopedInitialize com;
  ASSERT_TRUE(com.ok());
  const qp::testing::ScratchFolder scratch;
  const Text folder = scratch.path() + "\\" + codepage::SystemText("运行 目录");
  ASSERT_TRUE(qp::testing::MakeFolder(folder));
  const Text link = scratch.path() + "\\" + codepage::SystemText("链接.lnk");
  const Text target = folder + "\\Quillpost.exe";

  for (const Text& workingDirectory : {Text("C:\\old\\"), folder + "\\"}) {
    ASSERT_TRUE(CreateShellLink(link, target, workingDirectory)) << workingDirectory;
    LinkFields fields;
    ASSERT_TRUE(Load(link, &fields));
    EXPECT_EQ(fields.path, target);
    EXPECT_EQ(fields.workingDirectory, workingDirectory);
    // The shell reads every show command but three as SW_SHOWNORMAL; the
    // file itself holds what was given, at offset 0x3C of its header.
    EXPECT_EQ(fields.showCommand, SW_SHOWNORMAL);
    EXPECT_EQ(ShowCommandInFile(link), SW_SHOW);
    EXPECT_EQ(fields.arguments, "");
    EXPECT_EQ(fields.description, "");
  }
  EXPECT_FALSE(CreateShellLink(scratch.path() + "\\missing\\Quillpost.lnk", target, folder));
}

}  // namespace
}  // namespace qp::shelllink
