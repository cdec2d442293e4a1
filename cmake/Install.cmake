# Install rules for what is not a build target: the manual page and the
# systemd user unit. The launcher and the libraries install themselves.

install(FILES ${PROJECT_SOURCE_DIR}/man/storelift.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The unit names the launcher by its absolute path, so it is made when it is
# installed: `cmake --install --prefix` then gets a unit that points at the
# launcher it installed, not at the prefix the build was configured with.
# DESTDIR stays out of that path, as packaging expects. Each prefix gets its
# own staging copy so that installs into different prefixes can run at once.
set(STORELIFT_UNIT_TEMPLATE ${PROJECT_SOURCE_DIR}/systemd/storelift.service.in)
install(CODE "
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
    set(CMAKE_INSTALL_FULL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  else()
    set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  endif()
  string(MD5 storelift_prefix_key \"\${CMAKE_INSTALL_PREFIX}\")
  set(storelift_unit \"${PROJECT_BINARY_DIR}/systemd/\${storelift_prefix_key}/storelift.service\")
  configure_file(\"${STORELIFT_UNIT_TEMPLATE}\" \"\${storelift_unit}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\"
       TYPE FILE FILES \"\${storelift_unit}\")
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
