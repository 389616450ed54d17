#include "app/main_window.h"

#include "app/command_line.h"
#include "app/history.h"
#include "app/program.h"
#include "app/session_check.h"
#include "app/settings.h"
#include "app/sign_in_form.h"
#include "cloud/origins.h"
#include "platform/codepage.h"
#include "shell/send_to.h"
#include "texts/system_texts.h"

namespace qp::app {
namespace {

using codepage::SystemText;
using gui::ControlKind;

// The history's box under the association group: room for its few lines and
// a scroll bar.
constexpr int kHistoryBoxHeight = 80;
// How many of the last published files the window shows.
constexpr std::size_t kHistoryShown = 4;

const process::CommandLine* given_command_line = nullptr;

shell::SendToUi SendToUi() {
  return {ShowMessage, ExitProgram};
}

// How long a cancelled job may take to stop: a request that is moving stops
// at its next piece, well within it.
constexpr std::uint32_t kStopGraceMs = 500;

// The window was closed, or the terminal interrupted, while the job worked:
// the job is told to stop and given a moment, and the user is told, unless
// the job had failed and said so already (its box was up). A job
// still held by a silent server (a transport call waits out its own limit)
// ends with the process here, before anything it uses is freed: the server
// never gets the rest of the body, so it keeps nothing half sent.
void StopUploadJob(gui::Gui& gui) {
  RequestCancel();
  const bool stopped = WaitForJob(kStopGraceMs);
  // Without a file, the job was a sign-in: no upload failed.
  if (!FailureShown() && !Arguments().empty())
    StateFailure(SystemText(texts::kUploadFailed) + SystemText(texts::kDetailSeparator) +
                 SystemText(texts::kCauseCancelled));
  if (!stopped)
    gui.EndProcess(ExitCode());
}

// What the command line asked for, on standard output (a complaint on
// standard error); in a message box where there is no stream to take it, as
// for a Windows program started from a shortcut or the Run box, which would
// otherwise show nothing at all.
void AnswerCommandLine(const std::string& utf8, bool complaint) {
  if (complaint ? process::WriteStandardErrorUtf8(utf8) : process::WriteStandardOutputUtf8(utf8))
    return;
  gui::OpenGui()->ShowMessage(
      codepage::Convert(utf8, codepage::kUtf8, codepage::TextCodePage()),
      gui::kMbOk | gui::kMbTaskModal | (complaint ? gui::kMbIconError : gui::kMbIconInformation),
      SystemText(complaint ? texts::kErrorCaption : texts::kNoticeCaption));
}

// The last published files under the association group, in a band the
// window grows by.
void AddHistoryBox(gui::Form* f) {
  f->controls.push_back({ControlKind::kSelectableText,
                         SystemText("编辑框_历史"),
                         {},
                         2,
                         f->height - 11,
                         448,
                         kHistoryBoxHeight - 4,
                         "",
                         false});
  f->height += kHistoryBoxHeight;
}

}  // namespace

// Under the buttons, so a link sent earlier can be copied again.
void ShowRecentHistory() {
  Text shown;
  for (const std::string& line : ReadHistory(kHistoryShown))
    shown += (shown.empty() ? "" : "\n") + HistoryLineForWindow(line);
  ProgramGui().SetText(form::kHistoryBox,
                       shown.empty() ? SystemText(texts::kNoHistoryShown) : shown);
  ProgramGui().SetVisible(form::kHistoryBox, true);
}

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
      {ControlKind::kSelectableText, SystemText("编辑框_链接"), {}, 10, 10, 448, 73, "", false},
  };
  AppendSignInControls(&f.controls);
  // Last, so that it counts after the sign-in's block.
  AddHistoryBox(&f);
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
  cloud::UseProxy(ReadSetting("proxy"));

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
  // A first run, opened from the menu: the account comes first, as nothing
  // can be published without it; the Send To buttons follow the sign-in.
  if (!AccountSet(SessionCookies(), username, password)) {
    ShowSignInLook();
    return;
  }
  ShowAssociationLook();
  ShowRecentHistory();
}

void OnMainWindowClicked(gui::ControlId control) {
  if (control == form::kInstallButton)
    shell::InstallSendToShortcut(SendToUi());
  else if (control == form::kRemoveButton)
    shell::RemoveSendToShortcut(SendToUi());
  else if (control == form::kSignInButton)
    OnSignInClicked();
}

int RunProgram(gui::Gui& gui, const process::CommandLine& commandLine) {
  UseGui(&gui);
  given_command_line = &commandLine;
  Arguments().clear();
  gui.CreateMainWindow(MainForm(), {OnMainWindowCreated, OnMainWindowClicked, NoteWindowTouched});
  gui.RunMessageLoop();
  if (JobRunning())
    StopUploadJob(gui);
  ReleaseGlobals();
  const int exitCode = ExitCode();
  given_command_line = nullptr;
  UseGui(nullptr);
  return exitCode;
}

int ProgramStart(int argc, char** argv) {
  process::StartUp(argc, argv);
  const process::CommandLine& given = process::GivenCommandLine();
  Options options = ReadOptions(GivenArguments(given));
  // Answered before any window opens, and before the settings file or the
  // network is touched.
  switch (options.request) {
    case Options::Request::kHelp:
      AnswerCommandLine(HelpText(), false);
      return 0;
    case Options::Request::kVersion:
      AnswerCommandLine(VersionText(), false);
      return 0;
    case Options::Request::kHistory: {
      const Text entries = HistoryText(options.historyCount);
      if (!entries.empty()) {
        AnswerCommandLine(entries, false);
        return 0;
      }
      // On standard error, so a script reading the entries gets none.
      const Text none =
          SystemText(texts::kNoHistory) + codepage::PathToText(HistoryFilePath()) + "\n";
      if (!process::WriteStandardError(none))
        AnswerCommandLine(none, false);
      return 0;
    }
    case Options::Request::kUnknownOption:
      AnswerCommandLine(UnknownOptionText(options.unknownOption), true);
      return kUsageErrorExitCode;
    case Options::Request::kRun:
      break;
  }
  PrintNamesWithLinks(options.withNames);
  std::unique_ptr<gui::Gui> gui = gui::OpenGui(options.terminal);
  return RunProgram(*gui, {std::nullopt, std::move(options.files), given.startFolder});
}

}  // namespace qp::app
