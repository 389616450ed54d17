# Tests of a Windows build, run under Wine on the build machine. Included by
# the top-level CMakeLists.txt when cross-compiling with tests.

# GoogleTest from the source Debian's googletest package installs, built with
# the cross compiler like everything else.
set(QP_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest's source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QP_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                 SYSTEM)
foreach(library gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
  # Third-party: its warnings are not ours to fix or to fail on.
  target_compile_options(${library} PRIVATE -w)
endforeach()

# The 32-bit build runs under Wine's 32-bit half, which qemu runs where the
# kernel runs no 32-bit code: making the prefix takes minutes there. The
# limits only catch a hang.
#
# Under qemu, the 32-bit C library's first load of libgcc_s.so.1 (it loads
# it lazily, when a thread first exits) has been seen to fail as Wine's
# threads end ("error while loading shared libraries: libgcc_s.so.1: cannot
# close file descriptor"), killing the process beneath the program. Loaded
# at start it is never opened then.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(QP_WINE_TIMEOUT 3600)
  set(QP_WINE_PRELOAD libgcc_s.so.1)
else()
  set(QP_WINE_TIMEOUT 300)
  set(QP_WINE_PRELOAD "")
endif()

# Every Windows program of the tests runs through this wrapper: Wine with a
# prefix of its own inside the build tree, quiet, made on first use.
set(QP_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(QP_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${QP_WINE_RUN} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QP_WINE_RUN})

# The prefix is made once, before any test needs it (wineboot takes a
# while), and the session's X server runs until every Wine test is done.
add_test(NAME wine_start COMMAND ${QP_WINE_RUN} --start)
add_test(NAME wine_stop COMMAND ${QP_WINE_RUN} --stop)
# Where Wine's 32-bit half runs emulated, making the shared template prefix
# takes many minutes, in either tree.
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 3600)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)

# The tests that show windows, use the clipboard or move the user's shell
# folders share the prefix's one user and its desktop, so they take turns:
# focus, clipboard content and the Send To folder are the user's.
set(QP_WINE_USER_LOCK RESOURCE_LOCK wine_user)

# One test per test program: each Wine start costs a fraction of a second, so
# a program runs all its cases at once. The script engine's tests go first:
# its fatal-error jump is the part of the build most likely to differ under
# Wine, and everything above depends on it.
set(QP_FIRST_WINE_TEST qp_script_tests)
function(qp_add_wine_test name)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT ${QP_WINE_TIMEOUT} ${ARGN})
  if(NOT name STREQUAL QP_FIRST_WINE_TEST)
    set_tests_properties(${name} PROPERTIES DEPENDS ${QP_FIRST_WINE_TEST})
  endif()
endfunction()
