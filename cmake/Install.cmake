# Install rules for what is not a build target: the manual page, the
# documents a package must carry, the shell completions, and the systemd
# user unit with the sync server's drop-in. The launcher and the libraries
# install themselves.

install(FILES ${STORELIFT_GENERATED_DOC_DIR}/storelift.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
              ${STORELIFT_GENERATED_DOC_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Where bash-completion's loader and Debian's zsh look for a command's
# completion, by the command's name.
install(FILES ${PROJECT_SOURCE_DIR}/completion/storelift.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME storelift)
install(FILES ${PROJECT_SOURCE_DIR}/completion/_storelift
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# systemd's user unit directory relative to systemd's own prefix
# (lib/systemd/user on Debian), to be re-rooted at the install prefix.
pkg_get_variable(STORELIFT_SYSTEMD_PREFIX systemd prefix)
pkg_get_variable(STORELIFT_SYSTEMD_USER_UNIT_DIR systemd systemduserunitdir)
set(STORELIFT_SYSTEMD_USER_UNIT_SUBDIR lib/systemd/user)
if(STORELIFT_SYSTEMD_PREFIX AND STORELIFT_SYSTEMD_USER_UNIT_DIR)
  cmake_path(RELATIVE_PATH STORELIFT_SYSTEMD_USER_UNIT_DIR
             BASE_DIRECTORY ${STORELIFT_SYSTEMD_PREFIX}
             OUTPUT_VARIABLE STORELIFT_SYSTEMD_USER_UNIT_SUBDIR)
else()
  message(STATUS "systemd.pc not found (package systemd): user units go to "
                 "<prefix>/${STORELIFT_SYSTEMD_USER_UNIT_SUBDIR} outside the home directory")
endif()
set(STORELIFT_USER_UNIT_DIR "" CACHE STRING
    "Where the systemd user unit goes, absolute or relative to the install prefix. Empty: \
share/systemd/user for a prefix in the home directory, systemd's user unit directory (as \
pkg-config names it) below any other prefix")
find_program(STORELIFT_SYSTEMD_ANALYZE systemd-analyze)
mark_as_advanced(STORELIFT_SYSTEMD_ANALYZE)

# Made at install time (see UserUnitInstall.cmake): `cmake --install
# --prefix` then gets a unit that names the launcher it installed, not the
# prefix the build was configured with; DESTDIR stays out of that path, as
# packaging expects. `cmake -DSTORELIFT_USER_UNIT_DIR=... -P
# cmake_install.cmake` overrides the directory for one install.
install(CODE "
  set(STORELIFT_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(STORELIFT_BINARY_DIR \"${PROJECT_BINARY_DIR}\")
  set(STORELIFT_UNIT_TEMPLATE \"${PROJECT_SOURCE_DIR}/systemd/storelift.service.in\")
  set(STORELIFT_SERVER_DROP_IN \"${PROJECT_SOURCE_DIR}/systemd/quarnel.service.d/storelift.conf\")
  set(STORELIFT_SYSTEMD_USER_UNIT_SUBDIR \"${STORELIFT_SYSTEMD_USER_UNIT_SUBDIR}\")
  set(STORELIFT_SYSTEMD_ANALYZE \"${STORELIFT_SYSTEMD_ANALYZE}\")
  if(NOT DEFINED STORELIFT_USER_UNIT_DIR)
    set(STORELIFT_USER_UNIT_DIR \"${STORELIFT_USER_UNIT_DIR}\")
  endif()
  include(\"${CMAKE_CURRENT_LIST_DIR}/UserUnitInstall.cmake\")
  storelift_install_user_unit()
")

# The install tests install this build and need to know where things go.
if(TARGET test_install)
  target_compile_definitions(test_install PRIVATE
    STORELIFT_CMAKE_COMMAND="${CMAKE_COMMAND}"
    STORELIFT_CPACK_COMMAND="${CMAKE_CPACK_COMMAND}"
    STORELIFT_PROJECT_VERSION="${PROJECT_VERSION}"
    STORELIFT_RELEASE_DATE="${STORELIFT_RELEASE_DATE}"
    STORELIFT_INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}"
    STORELIFT_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
    STORELIFT_INSTALL_PRIVATE_LIBDIR="${STORELIFT_INSTALL_PRIVATE_LIBDIR}"
    STORELIFT_INSTALL_MANDIR="${CMAKE_INSTALL_MANDIR}"
    STORELIFT_INSTALL_DATADIR="${CMAKE_INSTALL_DATADIR}"
    STORELIFT_INSTALL_DOCDIR="${CMAKE_INSTALL_DOCDIR}")
endif()
