# Checks of the Windows build's products, read with the cross toolchain's
# objdump (cmake -P, run natively by CTest):
#   -DCHECK=exports  -DOBJDUMP= -DLIBRARY= [-DINCLUDES=]
#       without INCLUDES: the library exports main alone; with it: the
#       library exports at least those names
#   -DCHECK=imports  -DOBJDUMP= -DMODULES=   no module needs a runtime DLL beside it
cmake_minimum_required(VERSION 3.25)

function(objdump_headers out module)
  execute_process(COMMAND ${OBJDUMP} -p ${module} OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJDUMP} -p ${module} failed")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "exports")
  objdump_headers(text ${LIBRARY})
  # The names follow "[Ordinal/Name Pointer] Table" up to the next blank line.
  string(FIND "${text}" "[Ordinal/Name Pointer] Table" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} has no export table:\n${text}")
  endif()
  string(SUBSTRING "${text}" ${at} -1 table)
  string(REPLACE "\n" ";" lines "${table}")
  list(POP_FRONT lines)
  set(entries "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]+\\[ *[0-9]+\\] (.+)$")
      break()
    endif()
    list(APPEND entries "${CMAKE_MATCH_1}")
  endforeach()
  if(DEFINED INCLUDES)
    foreach(name IN LISTS INCLUDES)
      if(NOT name IN_LIST entries)
        message(FATAL_ERROR "${LIBRARY} does not export ${name}")
      endif()
    endforeach()
  elseif(NOT entries STREQUAL "main")
    message(FATAL_ERROR "${LIBRARY} exports [${entries}], not main alone")
  endif()
elseif(CHECK STREQUAL "imports")
  # What the system gives every program; anything else would have to be
  # shipped beside it (libstdc++-6.dll, libgcc_s_seh-1.dll,
  # libwinpthread-1.dll) or is the tool's own.
  set(allowed KERNEL32.dll msvcrt.dll SHELL32.dll Corvane.dll)
  foreach(module IN LISTS MODULES)
    objdump_headers(text ${module})
    string(REGEX MATCHALL "DLL Name: [^\n]+" names "${text}")
    list(TRANSFORM names REPLACE "^DLL Name: " "")
    foreach(name IN LISTS names)
      if(NOT name IN_LIST allowed)
        message(FATAL_ERROR "${module} needs ${name}")
      endif()
    endforeach()
    if(module MATCHES "storelift\\.exe$" AND NOT names STREQUAL "KERNEL32.dll;msvcrt.dll")
      message(FATAL_ERROR "the launcher needs [${names}], more than the C runtime and kernel32")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "CHECK must be exports or imports")
endif()
