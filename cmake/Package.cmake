# The Debian package: `cpack -G DEB` in the build tree. It holds what
# `cmake --install --prefix /usr` installs, nothing more.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${STORELIFT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "bring a Corvane sync data directory to schema version 88")
set(CPACK_PACKAGE_DESCRIPTION
    "storelift upgrades one user's Corvane sync data directory to the schema\n\
version the Quarnel sync server expects: in place where it can, through a\n\
reset, a reinstall or a wipe and rebuild where it must. It refuses a\n\
directory that belongs to another account and notices an upgrade that did\n\
not finish.\n\
\n\
The package installs a systemd user unit and a drop-in that makes the sync\n\
server require it, so the server never starts on a store that has not been\n\
brought up to date.")

# The unit names the launcher by its installed path, so the package is made
# from an install into /usr below a staging DESTDIR, never from an install
# whose prefix is the staging directory itself.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
# The debugging information of a RelWithDebInfo build stays in the build tree.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/${STORELIFT_INSTALL_PRIVATE_LIBDIR})
# dpkg-shlibdeps sees only linked libraries. libsystemd is opened when the
# first notification is posted, and without it the sync server is never
# told of a reset store; sd_bus_close_unref, the newest call used, came with
# systemd 241. SQLite is opened on the first database call; the admin
# database's upsert needs 3.24.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsystemd0 (>= 241), libsqlite3-0 (>= 3.24)")

# The same build makes the same package, byte for byte, whenever it is made:
# every time stamp in it (the archive members, the files in data.tar) is the
# release's day from NEWS.md, unless the packager sets SOURCE_DATE_EPOCH, as
# reproducible builds do. cpack reads this file when it starts.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackReleaseDate.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "\
if(\"\$ENV{SOURCE_DATE_EPOCH}\" STREQUAL \"\")
  set(ENV{SOURCE_DATE_EPOCH} ${STORELIFT_RELEASE_EPOCH})
endif()
")

include(CPack)
