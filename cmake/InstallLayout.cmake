# Where the products go, built and installed.
#
# The tool's shared libraries are its own parts, not an interface for other
# programs: they live in a directory of their own below the library
# directory, out of the dynamic loader's default search, so they need no
# SONAME versions and cannot clash with another package's libCorvane.so.
#
# The build tree mirrors the install tree (bin/ beside lib/.../storelift/),
# so the launcher finds its tool library the same way in both, and every
# search path is relative to $ORIGIN: an installed tree can be moved whole.

# On a multiarch system the libraries go below lib/<triplet>/ whatever the
# prefix, as GNUInstallDirs does for /usr only: one build tree then gives the
# same layout in ~/.local, in /usr/local and in the package (and CPack does
# not take lib/storelift for a directory of the loader's and add ldconfig
# calls to the package).
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}
      CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
set(STORELIFT_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/storelift)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${STORELIFT_INSTALL_PRIVATE_LIBDIR})
file(RELATIVE_PATH STORELIFT_BIN_TO_LIB
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/storelift)

# Built binaries carry their installed RUNPATH already, so the tests run what
# gets installed and no build directory path ends up in a shipped file.
set(CMAKE_SKIP_BUILD_RPATH OFF)
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
# Programs in bin/ (the launcher, and the tests and benchmarks that link the
# libraries) look in the private directory; the libraries themselves are
# given $ORIGIN by storelift_private_library.
set(CMAKE_INSTALL_RPATH "$ORIGIN/${STORELIFT_BIN_TO_LIB}")

# The umask of whoever installs (002, 077) must not decide who may read the
# installed directories.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Every shared library of the tool goes through here, so merging some of them
# later changes only which targets call it.
function(storelift_private_library target)
  if(WIN32)
    # Windows finds a program's DLLs beside it, and the host loads the
    # framework by its module name, "Corvane": no "lib" in front. Nothing is
    # installed yet.
    set_target_properties(${target} PROPERTIES PREFIX "")
    return()
  endif()
  # The libraries find each other (and LoadLibraryA finds libCorvane.so)
  # beside themselves.
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${STORELIFT_INSTALL_PRIVATE_LIBDIR})
endfunction()

# The user unit names the launcher by its path; refuse a prefix systemd could
# not run it from before anything is copied there.
install(CODE "
  set(STORELIFT_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/UserUnitInstall.cmake\")
  storelift_check_launcher_path()
")
