#pragma once
// Signing in to the service's web console the way its login page does.

#include <atomic>

#include "cloud/failure.h"
#include "platform/text.h"

namespace qp::cloud {

// Fetches the login page for its one-time form token, posts the login form and
// keeps the cookies the answer sets. `sessionCookies` is replaced whenever the
// form is posted, also when the sign-in fails. kNone when the console
// confirmed the sign-in (the caller then saves the new cookie text);
// kWrongCredentials when it answered otherwise; kNoAnswer when it answered
// with a redirect the client did not follow; else why the form got no
// answer. A sign-in is never sent twice.
Cause AccountLogin(const Text& username, const Text& password, Text* sessionCookies,
                   const std::atomic<bool>* cancel = nullptr);

}  // namespace qp::cloud
