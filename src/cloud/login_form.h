#pragma once
// The console's sign-in form, as its login page posts it.

#include "platform/text.h"

namespace qp::cloud {

// The one-time form token of the login page: the text between
// `formhash" value="` and the next `" />`; "" when either is missing.
Text FormTokenOf(const Text& page);

// "action=login&task=login&ref=%2Fmydisk.php&formhash=" + token +
// "&username=" + username + "&password=" + password, the three values
// percent-encoded (the token comes from the page, whatever it holds).
Text LoginFormBody(const Text& formhash, const Text& username, const Text& password);

}  // namespace qp::cloud
