# Cross-compiles the Windows build for 64-bit Windows with Debian's mingw-w64,
# the variant with POSIX threads (std::thread and std::mutex need it in GCC 12).
# This is the build the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUILLPOST_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
