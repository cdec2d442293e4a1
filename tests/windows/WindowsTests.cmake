# The tests of the Windows build, run under Wine through the toolchain's
# emulator. Every test program here is also a Linux one: the same sources,
# about behaviour Windows has too. What is not here yet, and why:
#
# - admin, corvane, datadir (the version file's reading included), e2e,
#   install, journal, upgrade's SchemaDispatch (the route table, whose
#   routes run the rebuild flows), and base's file manager, removal, atomic
#   writes and the objects' file operations: they stand on the file layer
#   (files, directories, SQLite databases) or post notifications, which the
#   Windows build cannot do before its file layer exists.
# - the journal's own tests: they read the Linux client's socket and its
#   fallbacks; on Windows the client is tested through the host's reports
#   (ExceptionLayers, CommandLineFrame read them from its mailslot).
# - host's LauncherProcess and ProcessArgumentsFrame, and the win32 tests
#   other than the command-line table: they run child processes through
#   fork/exec or test the Linux stand-ins themselves (dlopen, glibc's heap,
#   /proc). The launcher is checked here by LauncherTest.cmake instead.

# Debian ships GoogleTest as sources: built here with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

function(storelift_windows_test_program area)
  add_executable(test_${area} ${ARGN})
  target_include_directories(test_${area} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_${area} PRIVATE storelift_core test_support_windows GTest::gtest
                                             GTest::gtest_main)
  # Discovery runs each program under Wine too; the first start of a
  # prefix takes a few seconds.
  gtest_discover_tests(test_${area} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 120)
endfunction()

storelift_windows_test_program(base
  base/DisplayTextTest.cpp
  base/KeyedUnarchiverTest.cpp
  base/PreferencesTest.cpp
  base/WbObjectsTest.cpp
  base/WbStringTest.cpp
)
# The tests' helpers on Windows: the system log as a mailslot of their own,
# temporary directories, the environment.
add_library(test_support_windows STATIC
  support/ScopedEnvironment-win32.cpp
  support/SyslogSink-win32.cpp
  support/SyslogSink.cpp
  support/TempDir-win32.cpp
)
target_include_directories(test_support_windows PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# support/CorvaneFixtures.h, for its environment and preferences helpers.
target_link_libraries(test_support_windows PUBLIC SQLite::SQLite3)

storelift_windows_test_program(host
  host/ArgumentConversionTest.cpp
  host/CommandLineFrameTest.cpp
  host/ExceptionLayersTest.cpp
  host/HeapOptionTest.cpp
)
storelift_windows_test_program(upgrade
  upgrade/ToolOptionsTest.cpp
)
storelift_windows_test_program(win32
  win32/CommandLineToArgvTest.cpp
)

# The build's products and the real launcher, checked from the Linux side.
find_program(STORELIFT_MINGW_OBJDUMP ${STORELIFT_MINGW_TRIPLET}-objdump REQUIRED)
set(_storelift_products -DOBJDUMP=${STORELIFT_MINGW_OBJDUMP}
                        -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/BuildProductsTest.cmake)
add_test(NAME WindowsBuildProducts.ToolLibraryExportsOnlyMain
         COMMAND ${CMAKE_COMMAND} -DCHECK=exports -DLIBRARY=$<TARGET_FILE:storelift>
                 ${_storelift_products})
# Nothing opens SQLite on Windows yet; the DLL is built and shipped already.
add_test(NAME WindowsBuildProducts.SQLiteLibraryExportsItsAPI
         COMMAND ${CMAKE_COMMAND} -DCHECK=exports -DLIBRARY=${CMAKE_BINARY_DIR}/bin/sqlite3.dll
                 "-DINCLUDES=sqlite3_open_v2;sqlite3_prepare_v2;sqlite3_libversion"
                 ${_storelift_products})
add_test(NAME WindowsBuildProducts.NoModuleNeedsARuntimeBesideIt
         COMMAND ${CMAKE_COMMAND} -DCHECK=imports
                 "-DMODULES=$<TARGET_FILE:storelift_launcher>;$<TARGET_FILE:storelift>;$<TARGET_FILE:Corvane>;${CMAKE_BINARY_DIR}/bin/sqlite3.dll"
                 ${_storelift_products})

set(STORELIFT_LINUX_LAUNCHER "" CACHE FILEPATH
    "The Linux build's launcher, whose output the Windows launcher's is compared with")
set(_storelift_launcher -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
                        -DLAUNCHER=$<TARGET_FILE:storelift_launcher>)
set(_storelift_launcher_script -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/LauncherTest.cmake)
if(STORELIFT_LINUX_LAUNCHER)
  foreach(case "Help:--help" "ShortHelp:-h" "Version:--version" "UsageError:--no-such-option")
    string(REPLACE ":" ";" case "${case}")
    list(GET case 0 name)
    list(GET case 1 arguments)
    add_test(NAME WindowsLauncher.PrintsWhatLinuxPrints/${name}
             COMMAND ${CMAKE_COMMAND} -DCHECK=same-as-linux ${_storelift_launcher}
                     -DLINUX_LAUNCHER=${STORELIFT_LINUX_LAUNCHER} "-DARGS=${arguments}"
                     ${_storelift_launcher_script})
  endforeach()
else()
  message(STATUS "STORELIFT_LINUX_LAUNCHER is not set: the Windows launcher's output is not "
                 "compared with the Linux launcher's (build the Linux launcher first)")
endif()
add_test(NAME WindowsLauncher.RefusesToWorkOnAStore
         COMMAND ${CMAKE_COMMAND} -DCHECK=no-store ${_storelift_launcher}
                 -DSCRATCH=${CMAKE_BINARY_DIR}/test-scratch/no-store ${_storelift_launcher_script})
add_test(NAME WindowsLauncher.LoadsLibrariesOnlyFromItsOwnFolder
         COMMAND ${CMAKE_COMMAND} -DCHECK=search-order ${_storelift_launcher}
                 -DSCRATCH=${CMAKE_BINARY_DIR}/test-scratch/search-order
                 ${_storelift_launcher_script})
