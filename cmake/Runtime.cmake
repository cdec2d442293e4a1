# The C++ runtime as the tool's modules carry it on ELF systems.
#
# Loaded as libstdc++.so.6 and libgcc_s.so.1, the runtime is three more
# objects to map at every start, and two thousand relocations, most of them
# symbol look-ups, before the tool runs a line of its own: more than the whole
# of a run on an up-to-date store. Linked in, only what the modules use comes
# along, and its references are resolved when the modules are linked.
#
# Exceptions, type information, the terminate and new handlers and the
# per-thread exception state must still exist once in the process: a second
# copy would count an exception thrown by the framework as uncaught forever,
# end a process whose framework code reaches a noexcept frame through the
# default terminate handler instead of the tool's, and leave the tool's
# start-up warm-up of the exception state with the wrong copy. That part, the
# C++ ABI runtime (libsupc++), is linked whole into libCorvane.so and
# exported from it; every other module that links libCorvane.so (the tool
# library, the test programs) finds it there, and links statically only the
# rest of the library (containers' helpers, string conversions), which holds
# no state that crosses between modules, and libgcc's unwinder, which GCC
# keeps hidden in every module and which finds every module's frames through
# the loader.
#
# The sanitizers interpose the runtime's allocation and exception entries
# and need it shared, and the Windows toolchain links its own runtime into
# each DLL (cmake/Windows.cmake): both keep their defaults.
if(WIN32 OR STORELIFT_SANITIZE OR STORELIFT_FUZZ)
  set(STORELIFT_STATIC_RUNTIME OFF)
else()
  set(STORELIFT_STATIC_RUNTIME ON)
endif()

if(STORELIFT_STATIC_RUNTIME)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libsupc++.a
                  OUTPUT_VARIABLE STORELIFT_CXX_ABI_ARCHIVE OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${STORELIFT_CXX_ABI_ARCHIVE}" OR NOT EXISTS "${STORELIFT_CXX_ABI_ARCHIVE}")
    message(FATAL_ERROR "the C++ compiler names no libsupc++.a (package libstdc++-12-dev); "
                        "a build with STORELIFT_SANITIZE links the shared runtime instead")
  endif()
  add_link_options($<$<LINK_LANGUAGE:CXX>:-static-libstdc++> $<$<LINK_LANGUAGE:CXX>:-static-libgcc>)
  # Only what the linker has to pull in is kept: the runtime archives are
  # built in sections per function, and so is the tool.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(LINKER:--gc-sections)
endif()

# The module that holds the process's one C++ ABI runtime. The rest of the
# static runtime stays out of its dynamic symbol table, so that nothing else
# binds to its copy of it.
function(storelift_cxx_abi_runtime target)
  if(NOT STORELIFT_STATIC_RUNTIME)
    return()
  endif()
  target_link_options(${target} PRIVATE
                      LINKER:--whole-archive ${STORELIFT_CXX_ABI_ARCHIVE} LINKER:--no-whole-archive
                      LINKER:--exclude-libs,libstdc++.a:libgcc.a:libgcc_eh.a)
endfunction()
