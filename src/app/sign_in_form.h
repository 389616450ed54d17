#pragma once
// The sign-in the window offers while no account is set, so that a first
// run needs no settings file edited by hand: a username, a hidden password
// and 登录, in the place of the Send To group box. The account goes into
// the settings file only once the console took it.

#include <vector>

#include "platform/gui.h"
#include "platform/text.h"

namespace qp::app {

// Whether the settings name an account: saved cookies, or a username and a
// password both.
bool AccountSet(const Text& cookies, const Text& username, const Text& password);

// The sign-in's controls, appended to the form in the order of
// form::kSignInGroup and after; hidden at first.
void AppendSignInControls(std::vector<gui::Control>* controls);

// On the UI thread: the sign-in group shown alone, its fields as the user
// left them.
void ShowSignInLook();

// 登录 was clicked (UI thread). Empty fields, or a line break that the
// settings file could not keep, are named on the note line without a
// request. Otherwise the sign-in runs on the worker; a click while it runs
// is ignored. Once signed in, the account is saved and the window goes on
// with its job: the files given are published, and without one the Send To
// buttons take the group's place, the last published files below them. A
// refused sign-in saves nothing and says why on the note line, the fields
// left for another try.
void OnSignInClicked();

}  // namespace qp::app
