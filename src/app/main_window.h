#pragma once
// The program's entry and its one window: the form, the creation handler that
// chooses between association mode and upload mode, and the button clicks.

#include "platform/gui.h"
#include "platform/process.h"

namespace qp::app {

// The window as the form lays it out: "我", 461 x 175 at 50, 50; 分组框1 with
// 标签1 and the two Send To buttons, hidden at first; 标签2, the status line;
// 编辑框_链接, in the status line's place and hidden, for the links made;
// the sign-in's group (AppendSignInControls), hidden; last 编辑框_历史, in a
// band the window grows by below the groups, hidden but in association mode,
// for the last published files (the sign-in leaves that band empty).
// Control ids are those of app::form.
gui::Form MainForm();

// The creation handler, on the UI thread before the message loop: splits the
// command line into Arguments and makes them absolute (a relative one that
// can't be ends the program with a message), reads "cookies" into
// SessionCookies and the username and password. Without a file it shows the
// association look and the last published files, or the sign-in while no
// account is set; with one it runs the session check with the username and
// password.
void OnMainWindowCreated();

// The last published files in 编辑框_历史, shown: a part of the association
// look. UI thread, or the worker as the window's other texts.
void ShowRecentHistory();

// The click handler: the Send To buttons install or remove the entries; 登录
// signs in with what the fields hold.
void OnMainWindowClicked(gui::ControlId control);

// Runs the program on `gui` with `commandLine`: creates the window, runs the
// message loop until the window is closed (or the terminal form has nothing
// to wait for, or is interrupted), stops an upload job still at work (it
// ends the process when the job does not stop at once), runs ReleaseGlobals
// and returns the exit code. The orderly
// exits inside end the process instead of returning, except under FakeGui.
int RunProgram(gui::Gui& gui, const process::CommandLine& commandLine);

// The entry: the platform's start-up, then RunProgram on the GUI this session
// offers (a window, or the terminal form without a desktop).
int ProgramStart(int argc, char** argv);

}  // namespace qp::app
