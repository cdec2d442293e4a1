# The tests of the Windows build, run under Wine through the toolchain's
# emulator. Every test program here is also a Linux one: the same sources,
# about behaviour Windows has too. What is not here yet, and why:
#
# - admin, corvane, datadir, e2e, install, journal, and the file and
#   preferences cases of base: they read and write files, open SQLite
#   databases or post notifications, which the Windows build cannot do
#   before its file layer exists.
# - host's CommandLineFrame, ExceptionLayers and HeapOption: they read the
#   host's reports from a syslog socket (support/SyslogSink), and the
#   Windows system log client writes to standard error only so far.
# - host's LauncherProcess and the win32 stand-in tests other than the
#   command-line table: they run child processes through fork/exec or test
#   the Linux stand-ins themselves (dlopen, glibc's heap, /proc).

# Debian ships GoogleTest as sources: built here with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

function(storelift_windows_test_program area)
  add_executable(test_${area} ${ARGN})
  target_include_directories(test_${area} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_${area} PRIVATE storelift_core GTest::gtest GTest::gtest_main)
  # Discovery runs each program under Wine too; the first start of a
  # prefix takes a few seconds.
  gtest_discover_tests(test_${area} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 120)
endfunction()

storelift_windows_test_program(base
  base/KeyedUnarchiverTest.cpp
  base/WbObjectsTest.cpp
  base/WbStringTest.cpp
)
storelift_windows_test_program(host
  host/ArgumentConversionTest.cpp
)
storelift_windows_test_program(upgrade
  upgrade/ToolOptionsTest.cpp
)
storelift_windows_test_program(win32
  win32/CommandLineToArgvTest.cpp
)
