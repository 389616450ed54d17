/*
 * Pulls the one-time token out of the login page and builds the sign-in body that posts it back
 * with the credentials.
 */
#include "cloud/login_form.h"

#include "cloud/service_values.h"
#include "http/headers.h"

namespace qp::cloud {

Text FormTokenOf(const Text& page) {
  return http::TextBetween(page, "formhash\" value=\"", "\" />");
}

Text LoginFormBody(const Text& formhash, const Text& username, const Text& password) {
  // A token such as "x&task=0" becomes "x%26task%3D0", so the page's text stays one value and adds
  // no form fields.
  return "action=login&task=login&ref=%2Fmydisk.php&formhash=" + PercentEncode(formhash) +
         "&username=" + PercentEncode(username) + "&password=" + PercentEncode(password);
}

}  // namespace qp::cloud
