# Shows that the platform boundary check fails, and where: it runs the
# check on a small tree with planted lines (tests/layering/planted) and
# requires exactly those findings, with their files and lines, and none for
# the lines that only look like system calls (comments, methods of the same
# names).
#
#   cmake -DCHECK=<PlatformBoundary.cmake> -DPLANTED=<planted tree> -P PlatformBoundarySelfTest.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${PLANTED} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with planted system calls:\n${output}")
endif()

set(expected
    "src/Planted.cpp:3: #include <unistd.h>"
    "src/Planted.cpp:12: bool ours(uid_t owner)"
    "src/Planted.cpp:13: int locked(int fd)"
    "lib/corvane/PlantedHeader.h:3: #include <cerrno>"
    "lib/corvane/PlantedHeader.h:7: inline int lookAt")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not report \"${line}\":\n${output}")
  endif()
endforeach()

# Every finding is one of those: none for a comment, a method or a platform
# call.
string(REGEX MATCHALL "[a-z/]+\\.(cpp|h):[0-9]+:" findings "${output}")
list(LENGTH findings count)
list(LENGTH expected wanted)
if(NOT count EQUAL wanted)
  message(FATAL_ERROR "the check reported ${count} lines, not ${wanted}:\n${output}")
endif()
