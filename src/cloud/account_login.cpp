#include "cloud/account_login.h"

#include "cloud/exchange.h"
#include "cloud/login_form.h"
#include "cloud/origins.h"
#include "cloud/texts.h"
#include "platform/text_find.h"
#include "texts/system_texts.h"

namespace qp::cloud {

Cause AccountLogin(const Text& username, const Text& password, Text* sessionCookies,
                   const std::atomic<bool>* cancel) {
  Exchange page;
  page.url = Origins().account + "/account.php?action=login&ref=/mydisk.php";
  page.cancel = cancel;
  Text formhash = FormTokenOf(Send(page).answer);

  // Nothing from the login page is carried over: the POST sends no Cookie.
  Text responseCookies;
  Exchange form;
  form.url = Origins().account + "/account.php";
  form.post = true;
  form.bodyText = LoginFormBody(formhash, username, password);
  form.responseCookies = &responseCookies;
  form.cancel = cancel;
  const Reply reply = Send(form);

  *sessionCookies = responseCookies;
  // A redirect left unfollowed (it would have taken the password elsewhere)
  // says nothing about the password: it is an answer the client can't take.
  if (reply.failure == Cause::kNone && reply.status >= 300 && reply.status < 400)
    return Cause::kNoAnswer;
  if (text::ContainsText(reply.answer, SystemText(texts::kSignInSucceededMarker)))
    return Cause::kNone;
  return reply.failure == Cause::kNone ? Cause::kWrongCredentials : reply.failure;
}

}  // namespace qp::cloud
