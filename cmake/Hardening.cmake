# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all): a stack protector on every function with a local array,
# checked libc calls where the size is known, and a relocation table that is
# read-only once the loader is done with it. The checked calls need the
# optimizer, and AddressSanitizer does the same checks better, so a Debug or
# sanitized build goes without them. The relocation options are ELF's; the
# Windows build, which ships nothing yet, keeps its toolchain's defaults.
if(WIN32)
  return()
endif()
add_compile_options(-fstack-protector-strong -Werror=format-security)
if(NOT STORELIFT_SANITIZE)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
