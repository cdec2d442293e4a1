# Install rules for what is not a build target: the manual page and the
# systemd user unit. The launcher and the libraries install themselves.

install(FILES ${PROJECT_SOURCE_DIR}/man/storelift.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The unit names the launcher by its absolute path, so it is made when it is
# installed: `cmake --install --prefix` then gets a unit that points at the
# launcher it installed, not at the prefix the build was configured with.
# DESTDIR stays out of that path, as packaging expects. It is written straight
# to its place, so installs into different prefixes can run at once.
set(STORELIFT_UNIT_TEMPLATE ${PROJECT_SOURCE_DIR}/systemd/storelift.service.in)
install(CODE "
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
    set(CMAKE_INSTALL_FULL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  else()
    set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  endif()
  file(READ \"${STORELIFT_UNIT_TEMPLATE}\" storelift_unit_text)
  string(CONFIGURE \"\${storelift_unit_text}\" storelift_unit_text @ONLY)
  set(storelift_unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/storelift.service\")
  message(STATUS \"Installing: \${storelift_unit}\")
  file(WRITE \"\${storelift_unit}\" \"\${storelift_unit_text}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${storelift_unit}\")
")

# The install test installs this build and needs to know where things go.
if(TARGET test_install)
  target_compile_definitions(test_install PRIVATE
    STORELIFT_CMAKE_COMMAND="${CMAKE_COMMAND}"
    STORELIFT_PROJECT_VERSION="${PROJECT_VERSION}"
    STORELIFT_INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}"
    STORELIFT_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
    STORELIFT_INSTALL_MANDIR="${CMAKE_INSTALL_MANDIR}")
endif()
