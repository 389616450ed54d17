#include <objbase.h>

#include "platform/com.h"

namespace qp::com {
namespace {
// What this thread still owes CoUninitialize.
thread_local int count = 0;
}  // namespace

bool Initialize() {
  // S_FALSE (COM was already there, as after OleInitialize) counts too and
  // must be balanced; a thread in another apartment model fails.
  if (FAILED(::CoInitialize(nullptr)))
    return false;
  ++count;
  return true;
}

void Uninitialize() {
  if (count == 0)
    return;
  --count;
  ::CoUninitialize();
}

int InitializeCount() {
  return count;
}

}  // namespace qp::com
