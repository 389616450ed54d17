#pragma once
// The jump that leaves the script engine after a fatal error, back to the
// entry that was running. Only the engine's C frames and plain data lie in
// between, so nothing needs unwinding: the jump restores the stack and goes.
//
// mingw-w64's setjmp on 64-bit Windows is the unwinding kind (longjmp walks
// the frames with the system's unwinder), which does not come back from the
// engine's frames under Wine. GCC's builtins never unwind. Elsewhere the C
// library's setjmp stays, which AddressSanitizer knows how to follow.

#if defined(_WIN32)

namespace qp::script {
using FatalJumpBuffer = void* [5];
}  // namespace qp::script
// Both must be macros: setjmp returns twice into the caller's own frame.
#define QP_FATAL_SETJMP(buffer) __builtin_setjmp(buffer)
#define QP_FATAL_LONGJMP(buffer) __builtin_longjmp(buffer, 1)

#else

#include <csetjmp>

namespace qp::script {
using FatalJumpBuffer = std::jmp_buf;
}  // namespace qp::script
#define QP_FATAL_SETJMP(buffer) setjmp(buffer)
#define QP_FATAL_LONGJMP(buffer) std::longjmp(buffer, 1)

#endif
