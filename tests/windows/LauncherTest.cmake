# The real launcher under Wine (cmake -P, run natively by CTest):
#   -DCHECK=same-as-linux  -DEMULATOR= -DLAUNCHER= -DLINUX_LAUNCHER= -DARGS=
#       exit status, standard output and standard error are those of the
#       Linux launcher given the same arguments
#   -DCHECK=no-store       -DEMULATOR= -DLAUNCHER= -DSCRATCH=
#       a run on a store ends with 1 and one line that says why, and creates
#       nothing
#   -DCHECK=search-order   -DEMULATOR= -DLAUNCHER= -DSCRATCH=
#       the tool's libraries come from the launcher's folder only, never
#       from the current directory or PATH
cmake_minimum_required(VERSION 3.25)

# Wine's prefix stays the build's whatever folder the program is run from.
get_filename_component(build "${LAUNCHER}" DIRECTORY)
get_filename_component(build "${build}" DIRECTORY)
set(ENV{STORELIFT_WINE_BUILD_DIR} "${build}")

function(run out_status out_stdout out_stderr)
  cmake_parse_arguments(PARSE_ARGV 3 run "" "WORKING_DIRECTORY" "COMMAND")
  if(NOT run_WORKING_DIRECTORY)
    set(run_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  execute_process(COMMAND ${run_COMMAND} WORKING_DIRECTORY "${run_WORKING_DIRECTORY}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  set(${out_status} "${status}" PARENT_SCOPE)
  set(${out_stdout} "${stdout}" PARENT_SCOPE)
  set(${out_stderr} "${stderr}" PARENT_SCOPE)
endfunction()

function(expect_one_line text what)
  string(REGEX MATCHALL "\n" newlines "${text}")
  list(LENGTH newlines count)
  if(NOT count EQUAL 1 OR NOT text MATCHES "${what}")
    message(FATAL_ERROR "expected one line matching \"${what}\" on standard error, got:\n${text}")
  endif()
endfunction()

if(CHECK STREQUAL "same-as-linux")
  if(NOT EXISTS "${LINUX_LAUNCHER}")
    message(FATAL_ERROR "no Linux launcher at \"${LINUX_LAUNCHER}\" to compare with")
  endif()
  separate_arguments(arguments UNIX_COMMAND "${ARGS}")
  run(linux_status linux_out linux_err COMMAND ${LINUX_LAUNCHER} ${arguments})
  run(windows_status windows_out windows_err COMMAND ${EMULATOR} ${LAUNCHER} ${arguments})
  foreach(part status out err)
    if(NOT "${windows_${part}}" STREQUAL "${linux_${part}}")
      message(FATAL_ERROR "storelift ${ARGS}: the ${part} differs\nLinux:\n${linux_${part}}\n"
                          "Windows:\n${windows_${part}}")
    endif()
  endforeach()
elseif(CHECK STREQUAL "no-store")
  file(REMOVE_RECURSE "${SCRATCH}")
  file(MAKE_DIRECTORY "${SCRATCH}")
  run(status out err COMMAND ${EMULATOR} ${LAUNCHER} -DataDirectory store WORKING_DIRECTORY
      "${SCRATCH}")
  if(NOT status EQUAL 1 OR NOT out STREQUAL "")
    message(FATAL_ERROR "expected exit status 1 and no output, got ${status}:\n${out}")
  endif()
  expect_one_line("${err}" "^storelift: this Windows build cannot work on a data directory yet")
  file(GLOB left "${SCRATCH}/*")
  if(left)
    message(FATAL_ERROR "the refused run created ${left}")
  endif()
elseif(CHECK STREQUAL "search-order")
  # The launcher and the tool library in one folder; the framework library
  # only in the current directory, which is also on PATH.
  file(REMOVE_RECURSE "${SCRATCH}")
  file(MAKE_DIRECTORY "${SCRATCH}/app" "${SCRATCH}/elsewhere")
  get_filename_component(bin "${LAUNCHER}" DIRECTORY)
  file(COPY "${LAUNCHER}" "${bin}/storelift.dll" DESTINATION "${SCRATCH}/app")
  file(COPY "${bin}/Corvane.dll" DESTINATION "${SCRATCH}/elsewhere")
  set(ENV{WINEPATH} "Z:${SCRATCH}/elsewhere")
  run(status out err COMMAND ${EMULATOR} "${SCRATCH}/app/storelift.exe" --version
      WORKING_DIRECTORY "${SCRATCH}/elsewhere")
  if(NOT status EQUAL 127)
    message(FATAL_ERROR "with Corvane.dll only in the current directory and on PATH the launcher "
                        "ended with ${status}, not 127:\n${out}${err}")
  endif()
  expect_one_line("${err}" "^storelift: cannot load the tool library: .*storelift\\.dll: Windows error [0-9]+")
  # Beside the launcher it is found, so nothing else kept it from loading.
  file(COPY "${bin}/Corvane.dll" DESTINATION "${SCRATCH}/app")
  run(status out err COMMAND ${EMULATOR} "${SCRATCH}/app/storelift.exe" --version
      WORKING_DIRECTORY "${SCRATCH}/elsewhere")
  if(NOT status EQUAL 0 OR NOT out MATCHES "^storelift ")
    message(FATAL_ERROR "with Corvane.dll beside it the launcher ended with ${status}:\n${out}${err}")
  endif()
  file(REMOVE_RECURSE "${SCRATCH}")
else()
  message(FATAL_ERROR "CHECK must be same-as-linux, no-store or search-order")
endif()
