# What a Windows build adds: the system headers without their macro noise,
# the C and C++ runtimes linked into every module, and the two libraries
# Debian has no mingw build of, made by scripts/build-windows.sh:
# STORELIFT_WINDOWS_DEPS holds SQLite's sqlite3.h and sqlite3.dll.

# Windows 8 is the oldest with SetDefaultDllDirectories in every install.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0602)
# No libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll to ship,
# and none to be found in the wrong folder. Exceptions still cross modules
# by type: mingw's type_info compares by name.
add_link_options(-static)

set(STORELIFT_WINDOWS_DEPS "" CACHE PATH
    "Folder with sqlite3.h and sqlite3.dll for mingw (scripts/build-windows.sh makes it)")
if(NOT EXISTS "${STORELIFT_WINDOWS_DEPS}/sqlite3.h")
  message(FATAL_ERROR "STORELIFT_WINDOWS_DEPS must name a folder with sqlite3.h and sqlite3.dll; "
                      "./scripts/build-windows.sh makes one from Debian's sqlite3 sources")
endif()
add_library(SQLite::SQLite3 INTERFACE IMPORTED)
set_target_properties(SQLite::SQLite3 PROPERTIES
                      INTERFACE_INCLUDE_DIRECTORIES ${STORELIFT_WINDOWS_DEPS})

# nlohmann-json is header-only: Debian's headers, and nothing else of
# /usr/include beside them.
set(_storelift_json_root ${PROJECT_BINARY_DIR}/include/nlohmann-json)
file(MAKE_DIRECTORY ${_storelift_json_root})
file(CREATE_LINK /usr/include/nlohmann ${_storelift_json_root}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                      INTERFACE_INCLUDE_DIRECTORIES ${_storelift_json_root})

# SQLite is opened at run time from the program's folder, like every DLL.
file(COPY ${STORELIFT_WINDOWS_DEPS}/sqlite3.dll DESTINATION ${PROJECT_BINARY_DIR}/bin)
