#pragma once
// What went wrong, in the user's words: the cause that follows a failure's
// message.

#include "cloud/failure.h"
#include "platform/files.h"
#include "platform/text.h"

namespace qp::app {

Text CauseText(const cloud::Failure& failure);

// Why a file can't be sent, as the service client names it.
cloud::Cause CauseOfOpenError(files::OpenError error);

}  // namespace qp::app
