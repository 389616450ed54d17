#include "app/main_window.h"

#include "app/command_line.h"
#include "app/program.h"
#include "app/session_check.h"
#include "app/settings.h"
#include "platform/codepage.h"
#include "shell/send_to.h"
#include "texts/system_texts.h"

namespace qp::app {
namespace {

using codepage::SystemText;
using gui::ControlKind;

const process::CommandLine* given_command_line = nullptr;

shell::SendToUi SendToUi() {
  return {ShowMessage, ExitProgram};
}

}  // namespace

gui::Form MainForm() {
  gui::Form f;
  f.title = SystemText(texts::kWindowTitle);
  f.left = 50;
  f.top = 50;
  f.width = 461;
  f.height = 95;
  // In the order of app::form; the three in 分组框1 count from its corner.
  f.controls = {
      {ControlKind::kGroupBox, SystemText("分组框1"), {}, 2, 10, 448, 64, "", false},
      {ControlKind::kLabel, SystemText("标签1"), form::kAssociationGroup, 14, 22, 232, 25,
       SystemText(texts::kHintLabel), true},
      {ControlKind::kButton, SystemText("按钮_关联右键"), form::kAssociationGroup, 256, 22, 64, 24,
       SystemText(texts::kInstallButton), true},
      {ControlKind::kButton, SystemText("按钮_取消关联"), form::kAssociationGroup, 320, 22, 64, 24,
       SystemText(texts::kRemoveButton), true},
      {ControlKind::kLabel,
       SystemText("标签2"),
       {},
       10,
       10,
       448,
       73,
       SystemText(texts::kStatusAtStart),
       true},
  };
  return f;
}

void OnMainWindowCreated() {
  // Before anything else, so that no file but the one named is ever read.
  if (!ResolveArguments(*given_command_line, &Arguments())) {
    ShowMessage(SystemText(texts::kUnresolvableArgument), gui::kMbOk | gui::kMbIconError,
                SystemText(texts::kErrorCaption));
    ExitProgram();
    return;
  }
  SessionCookies() = ReadSetting("cookies");
  const Text username = ReadSetting("username");
  const Text password = ReadSetting("password");

  if (!Arguments().empty()) {
    CheckSession(username, password);
    return;
  }
  if (ProgramGui().IsTerminal()) {
    // The buttons need a window; without one the user learns what to do
    // instead of waiting on nothing.
    ShowMessage(SystemText(texts::kNoDesktop), gui::kMbOk | gui::kMbIconError,
                SystemText(texts::kErrorCaption));
    return;
  }
  ShowAssociationLook();
}

void OnMainWindowClicked(gui::ControlId control) {
  if (control == form::kInstallButton)
    shell::InstallSendToShortcut(SendToUi());
  else if (control == form::kRemoveButton)
    shell::RemoveSendToShortcut(SendToUi());
}

int RunProgram(gui::Gui& gui, const process::CommandLine& commandLine) {
  UseGui(&gui);
  given_command_line = &commandLine;
  Arguments().clear();
  gui.CreateMainWindow(MainForm(), {OnMainWindowCreated, OnMainWindowClicked});
  gui.RunMessageLoop();
  ReleaseGlobals();
  const int exitCode = ExitCode();
  given_command_line = nullptr;
  UseGui(nullptr);
  return exitCode;
}

int ProgramStart(int argc, char** argv) {
  process::StartUp(argc, argv);
  std::unique_ptr<gui::Gui> gui = gui::OpenGui();
  return RunProgram(*gui, process::GivenCommandLine());
}

}  // namespace qp::app
