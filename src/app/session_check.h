#pragma once
// Making sure a signed-in session exists before the upload starts.

#include "cloud/failure.h"
#include "platform/text.h"

namespace qp::app {

// Runs on the UI thread inside the creation handler when a file was given,
// with the username and password read from the settings file (SessionCookies
// holds the saved cookie text). With no account data at all, the window asks
// for the account itself (sign_in_form.h) and writes nothing; the terminal
// form says which file to fill in, takes the association look and writes the
// account keys the user has not filled in empty, ready to be filled in. Otherwise the window gets
// its look and the status "判断账号信息...", and the upload job starts on the worker thread, which
// signs in there (EstablishSession): the window is up before the first request, however long the
// service takes.
void CheckSession(const Text& username, const Text& password);

// On the worker: the saved cookies probed (and the probe sent again after a
// transient failure), or a sign-in with the username and password, the new
// cookie text saved. true once a session stands; otherwise the failure,
// with its cause, has been shown and the program has ended (or, cancelled,
// nothing was shown).
bool EstablishSession(const Text& username, const Text& password);

// On the worker: signs in and keeps the new cookie text in the settings
// file; kNone once signed in, else why not. With `keepAccount`, the username
// and password are kept there too, before the cookies, and only when the
// console took them and the user has not cancelled meanwhile (then
// kCancelled, and nothing is written).
cloud::Cause SignIn(const Text& username, const Text& password, bool keepAccount = false);

}  // namespace qp::app
