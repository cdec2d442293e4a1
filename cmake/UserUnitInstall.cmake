# Install-time half of the user unit: included by the install script, where
# CMAKE_INSTALL_PREFIX is the prefix given to `cmake --install`, not the one
# the build was configured with. The unit names the launcher by its absolute
# path, so it can only be written here.

# An install script starts with every policy unset; the functions below keep
# these settings wherever they are called from.
cmake_policy(VERSION 3.25)

function(_storelift_launcher_path out)
  if(IS_ABSOLUTE "${STORELIFT_INSTALL_BINDIR}")
    set(${out} "${STORELIFT_INSTALL_BINDIR}/storelift" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${STORELIFT_INSTALL_BINDIR}/storelift" PARENT_SCOPE)
  endif()
endfunction()

# systemd refuses to load a unit whose executable path holds a backslash, a
# quote or an apostrophe, however it is escaped, and a unit line cannot hold
# a control character. Since the sync server requires the unit, such a unit
# would keep the server from starting at all: stop the install instead.
function(storelift_check_launcher_path)
  _storelift_launcher_path(launcher)
  string(ASCII 1 first_control)
  string(ASCII 31 last_control)
  string(ASCII 127 delete)
  if(launcher MATCHES "[\\\\\"'${first_control}-${last_control}${delete}]")
    message(FATAL_ERROR
      "systemd cannot run a program whose path holds a backslash, a quote, an "
      "apostrophe or a control character, so the storelift user unit cannot name "
      "${launcher}\nInstall into another prefix.")
  endif()
endfunction()

# The launcher's path as the one word of ExecStart=: in double quotes, so a
# space does not split it, with every % doubled, as specifiers are expanded
# inside quotes too. Nothing else needs escaping: the characters that would
# (\ and ") were refused above, and $ is not expanded in the executable path.
function(_storelift_exec_start out launcher)
  string(REPLACE "%" "%%" word "${launcher}")
  set(${out} "\"${word}\"" PARENT_SCOPE)
endfunction()

# Where the user manager will look for the unit. A prefix below the home
# directory (~/.local) gets share/systemd/user, which the manager searches
# through $XDG_DATA_HOME; any other prefix gets systemd's own user unit
# directory re-rooted at the prefix, which for /usr is exactly what
# `pkg-config --variable=systemduserunitdir systemd` names.
function(_storelift_user_unit_dir out)
  if(NOT STORELIFT_USER_UNIT_DIR STREQUAL "")
    set(dir "${STORELIFT_USER_UNIT_DIR}")
  else()
    set(home "$ENV{HOME}")
    string(REGEX REPLACE "/+$" "" home "${home}")
    set(in_home FALSE)
    if(NOT home STREQUAL "")
      cmake_path(IS_PREFIX home "${CMAKE_INSTALL_PREFIX}" NORMALIZE in_home)
    endif()
    if(in_home)
      set(dir share/systemd/user)
    else()
      set(dir "${STORELIFT_SYSTEMD_USER_UNIT_SUBDIR}")
    endif()
  endif()
  cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
  string(REGEX REPLACE "(.)/$" "\\1" dir "${dir}")
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

function(storelift_install_user_unit)
  _storelift_launcher_path(launcher)
  _storelift_exec_start(STORELIFT_EXEC_START "${launcher}")
  _storelift_user_unit_dir(unit_dir)

  file(READ "${STORELIFT_UNIT_TEMPLATE}" unit)
  string(CONFIGURE "${unit}" unit @ONLY)
  # Written beside the build under a name of its own, so installs into
  # several prefixes can run at once; file(INSTALL) then adds DESTDIR, the
  # permissions and the install manifest entry as for every other file.
  string(RANDOM LENGTH 16 tag)
  set(staging "${STORELIFT_BINARY_DIR}/CMakeFiles/storelift-unit-${tag}")
  file(WRITE "${staging}/storelift.service" "${unit}")
  file(INSTALL DESTINATION "${unit_dir}" TYPE FILE FILES "${staging}/storelift.service")
  file(REMOVE_RECURSE "${staging}")
  file(INSTALL DESTINATION "${unit_dir}/quarnel.service.d" TYPE FILE
       FILES "${STORELIFT_SERVER_DROP_IN}")

  # A unit where the user manager never looks is the classic way to get
  # "Unit storelift.service does not exist": say so while the user is here.
  # A staged install (DESTDIR) is not where it will run, so it is not asked.
  if("$ENV{DESTDIR}" STREQUAL "" AND STORELIFT_SYSTEMD_ANALYZE)
    execute_process(COMMAND "${STORELIFT_SYSTEMD_ANALYZE}" --user unit-paths
                    OUTPUT_VARIABLE searched RESULT_VARIABLE failed ERROR_QUIET)
    string(REPLACE "\n" ";" searched "${searched}")
    list(FIND searched "${unit_dir}" at)
    if(NOT failed AND at EQUAL -1)
      message(WARNING
        "The systemd user manager does not look in ${unit_dir}, so it will not "
        "find storelift.service there. Install with STORELIFT_USER_UNIT_DIR set to "
        "one of the directories `systemd-analyze --user unit-paths` lists, or into a "
        "prefix in your home directory (~/.local).")
    endif()
  endif()
endfunction()
