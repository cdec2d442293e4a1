# Fails where code above the platform layer talks to the system itself: a
# file in src/ or lib/corvane that includes a system header, makes a system
# call, or handles what only the platform layer (lib/base/platform) should
# see (raw descriptors, account numbers, POSIX modes, signal numbers). Each
# finding is printed as file:line: the line, with what it matched.
#
#   cmake -DSOURCE_ROOT=<repository> -P PlatformBoundary.cmake
#
# The host frame reaches the Win32 process services through the generated
# host/YSWin32.h alone, whose system include src/CMakeLists.txt writes; that
# file is a CMake file and not looked at. Comments are left out of the look,
# so that a comment may name a call.
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_ROOT)
  message(FATAL_ERROR "PlatformBoundary.cmake needs -DSOURCE_ROOT=<repository>")
endif()

set(areas src lib/corvane)

# System headers: POSIX, Linux, libsystemd, Windows and its C runtime. The
# errno names come through base/platform/WbErrorCodes.h.
set(header_pattern
    "#[ \t]*include[ \t]*<(unistd|fcntl|dirent|dlfcn|pwd|grp|signal|syslog|poll|termios|spawn|sched|pthread|netdb|mntent|libgen|ftw|fnmatch|glob|utime|time|errno|io|windows|shellapi|winbase|winternl)\\.h>"
    "#[ \t]*include[ \t]*<(sys|linux|netinet|arpa|systemd|asm)/[^>]*>"
    "#[ \t]*include[ \t]*<(cerrno|csignal)>")

# Calls and names of the system interface. Names that are also common
# words (open, read, write, stat, ...) count as calls only at global scope
# (::name), as the platform layer writes them.
set(name_pattern
    "(^|[^A-Za-z0-9_.>:])(::)?(flock|fcntl|ioctl|isatty|geteuid|getuid|getegid|getgid|getpid|getppid|umask|openat|fstat|fstatat|lstat|mkdirat|unlinkat|renameat2?|readlinkat|fchmodat?|fchownat?|fsync|fdatasync|ftruncate|pread|pwrite|readlink|symlink|dup2?|pipe2?|fork|vfork|execve|execvp|waitpid|kill|sigaction|sigemptyset|sigprocmask|dlopen|dlsym|dlerror|dlclose|syslog|openlog|closelog|getpwuid_r|getpwuid|getpwnam_r|getpwnam|getrandom|realpath|statfs|fstatfs|clock_gettime|gmtime_r|localtime_r|socket|connect|sendto|sendmsg|recvmsg|mmap|munmap|sd_[a-z_]+|_setmode|_fileno|_write)[ \t]*\\("
    "(^|[^A-Za-z0-9_:>.])::(open|close|read|write|stat|mkdir|rmdir|unlink|rename|link|chmod|chown|access|signal|raise|sleep|alarm|select|send|recv|bind|listen|accept)[ \t]*\\("
    "[^A-Za-z0-9_](uid_t|gid_t|mode_t|off_t|pid_t|ssize_t)[^A-Za-z0-9_]"
    "struct[ \t]+(stat|sigaction|winsize|dirent|passwd)[^A-Za-z0-9_]"
    "[^A-Za-z0-9_](STDIN_FILENO|STDOUT_FILENO|STDERR_FILENO|AT_FDCWD|AT_SYMLINK_NOFOLLOW|AT_REMOVEDIR|RTLD_[A-Z]+|LOCK_EX|LOCK_SH|LOCK_NB|TIOCGWINSZ)[^A-Za-z0-9_]"
    "[^A-Za-z0-9_]O_(RDONLY|WRONLY|RDWR|CREAT|EXCL|TRUNC|APPEND|NOFOLLOW|DIRECTORY|CLOEXEC|NONBLOCK|NOCTTY|PATH|BINARY)[^A-Za-z0-9_]"
    "[^A-Za-z0-9_]S_IS(REG|DIR|LNK|FIFO|CHR|BLK|SOCK)[ \t]*\\("
    "[^A-Za-z0-9_]SIG(TERM|INT|HUP|PIPE|KILL|QUIT|USR1|USR2|ALRM|CHLD)[^A-Za-z0-9_]"
    "(\\.|->)(descriptor|treeDescriptor)[ \t]*\\("
    "[^A-Za-z0-9_](wb::)?UniqueFd[^A-Za-z0-9_]"
    "[^A-Za-z0-9_]wb::writeAll[ \t]*\\("
    "\"/proc/")

set(findings "")
set(looked 0)
foreach(area IN LISTS areas)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
       "${SOURCE_ROOT}/${area}/*.cpp" "${SOURCE_ROOT}/${area}/*.h" "${SOURCE_ROOT}/${area}/*.c"
       "${SOURCE_ROOT}/${area}/*.in")
  list(SORT files)
  foreach(path IN LISTS files)
    math(EXPR looked "${looked} + 1")
    file(RELATIVE_PATH shown "${SOURCE_ROOT}" "${path}")
    file(STRINGS "${path}" lines)
    set(number 0)
    set(inBlockComment FALSE)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      set(code "${line}")
      # /* ... */ comments, across lines too, then // to the end.
      if(inBlockComment)
        string(FIND "${code}" "*/" close)
        if(close EQUAL -1)
          continue()
        endif()
        math(EXPR close "${close} + 2")
        string(SUBSTRING "${code}" ${close} -1 code)
        set(inBlockComment FALSE)
      endif()
      string(REGEX REPLACE "/\\*([^*]|\\*[^/])*\\*/" " " code "${code}")
      string(FIND "${code}" "/*" open)
      if(NOT open EQUAL -1)
        string(SUBSTRING "${code}" 0 ${open} code)
        set(inBlockComment TRUE)
      endif()
      string(REGEX REPLACE "//.*$" "" code "${code}")
      # A leading space lets a name at the start of the line match as one
      # that follows another character.
      set(code " ${code} ")
      foreach(pattern IN LISTS header_pattern name_pattern)
        string(REGEX MATCH "${pattern}" matched "${code}")
        if(matched)
          string(STRIP "${matched}" matched)
          string(STRIP "${line}" text)
          string(APPEND findings "${shown}:${number}: ${text}   [${matched}]\n")
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(looked EQUAL 0)
  message(FATAL_ERROR "no source files under ${SOURCE_ROOT}/{src,lib/corvane}: wrong SOURCE_ROOT?")
endif()
if(findings)
  # Unformatted, one finding a line, so that an editor can jump to each.
  message("${findings}")
  message(FATAL_ERROR "Only lib/base's platform layer talks to the system: move what is "
                      "listed above into base/platform/, or call it from there.")
endif()
message(STATUS "${looked} files in src/ and lib/corvane talk to the system only through the platform layer")
