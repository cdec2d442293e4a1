# What a release is made of, derived from two sources only: the project
# version and NEWS.md. The manual page's header, the package's changelog and
# the time stamps inside the package are generated from them, so `storelift --version`, `man storelift` and the
# package can never tell three different stories.
#
# NEWS.md holds one section per release, newest first:
#
#   ## 1.0.0 (2026-12-24)
#
#   - one change, wrapped with
#     two-space continuation lines
#
# Anything else inside a section is refused, so that every line has a place
# in the Debian changelog.

find_program(GZIP_EXECUTABLE gzip REQUIRED)

set(STORELIFT_NEWS ${PROJECT_SOURCE_DIR}/NEWS.md)
set(STORELIFT_MAN_SOURCE ${PROJECT_SOURCE_DIR}/man/storelift.1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${STORELIFT_NEWS} ${STORELIFT_MAN_SOURCE})

# Compressed as Debian wants it: best compression, and no name or time stamp
# in the header, so that the same text always gives the same bytes.
function(_storelift_gzip source target)
  execute_process(COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${source}
                  OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${source}")
  endif()
endfunction()

# Seconds since 1970-01-01 UTC at the start of a YYYY-MM-DD day: the days
# before it by the civil-from-days inverse (March-based years, so the leap
# day ends a year).
function(_storelift_epoch_of_day out iso)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" ok "${iso}")
  if(NOT ok)
    message(FATAL_ERROR "NEWS.md: \"${iso}\" is not a YYYY-MM-DD date")
  endif()
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
       "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR seconds "${days} * 86400")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# "Thu, 24 Dec 2026 00:00:00 +0000" for 2026-12-24, as a changelog trailer
# needs it; 1970-01-01 was a Thursday.
function(_storelift_rfc2822_date out iso)
  _storelift_epoch_of_day(seconds "${iso}")
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" ok "${iso}")
  math(EXPR index "${CMAKE_MATCH_2} - 1")
  math(EXPR weekday "(${seconds} / 86400 + 4) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${weekday} day_name)
  list(GET months ${index} month_name)
  set(${out} "${day_name}, ${CMAKE_MATCH_3} ${month_name} ${CMAKE_MATCH_1} 00:00:00 +0000"
      PARENT_SCOPE)
endfunction()

# Reads NEWS.md into STORELIFT_RELEASE_DATE (this version's date) and writes
# the Debian changelog of every release to `changelog_file`.
function(storelift_read_news changelog_file maintainer)
  file(READ ${STORELIFT_NEWS} text)
  set(changelog "")
  set(version "")
  set(release_date "")
  # Line by line without lists, which would split at every ';'.
  while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" end)
    if(end EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${text}" ${end} -1 text)
    endif()
    if(line MATCHES "^## ([0-9A-Za-z.+~-]+) \\(([^)]*)\\)$")
      if(version)
        string(APPEND changelog "\n -- ${maintainer}  ${trailer_date}\n\n")
      endif()
      set(version ${CMAKE_MATCH_1})
      set(date ${CMAKE_MATCH_2})
      _storelift_rfc2822_date(trailer_date "${date}")
      if(version STREQUAL PROJECT_VERSION)
        set(release_date ${date})
      endif()
      string(APPEND changelog "${PROJECT_NAME} (${version}) unstable; urgency=medium\n\n")
    elseif(NOT version OR line STREQUAL "")
      # The title and the text before the first release, and blank lines.
    elseif(line MATCHES "^- (.*)$")
      string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  ([^ ].*)$")
      string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
    else()
      message(FATAL_ERROR "NEWS.md: a release holds only \"- \" items and their "
                          "two-space continuation lines, not:\n${line}")
    endif()
  endwhile()
  if(NOT release_date)
    message(FATAL_ERROR "NEWS.md has no section \"## ${PROJECT_VERSION} (YYYY-MM-DD)\" "
                        "for the version this build makes")
  endif()
  string(APPEND changelog "\n -- ${maintainer}  ${trailer_date}\n")
  file(WRITE ${changelog_file} "${changelog}")
  set(STORELIFT_RELEASE_DATE ${release_date} PARENT_SCOPE)
  _storelift_epoch_of_day(epoch "${release_date}")
  set(STORELIFT_RELEASE_EPOCH ${epoch} PARENT_SCOPE)
endfunction()

# The manual page with its .TH line filled in; the rest of the page is
# copied byte for byte.
function(storelift_write_man_page target)
  file(READ ${STORELIFT_MAN_SOURCE} page)
  set(header ".TH STORELIFT 1 \"@STORELIFT_RELEASE_DATE@\" \"storelift @PROJECT_VERSION@\"")
  string(FIND "${page}" "\n${header}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "man/storelift.1: the page must begin with the line\n${header} ...\n"
                        "its date and version are filled in from NEWS.md and the project version")
  endif()
  string(REPLACE "@STORELIFT_RELEASE_DATE@" "${STORELIFT_RELEASE_DATE}" page "${page}")
  string(REPLACE "@PROJECT_VERSION@" "${PROJECT_VERSION}" page "${page}")
  file(WRITE ${target} "${page}")
endfunction()

set(STORELIFT_PACKAGE_MAINTAINER "storelift developers <storelift@example.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

set(STORELIFT_GENERATED_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
storelift_read_news(${STORELIFT_GENERATED_DOC_DIR}/changelog "${STORELIFT_PACKAGE_MAINTAINER}")
_storelift_gzip(${STORELIFT_GENERATED_DOC_DIR}/changelog ${STORELIFT_GENERATED_DOC_DIR}/changelog.gz)
storelift_write_man_page(${STORELIFT_GENERATED_DOC_DIR}/storelift.1)
_storelift_gzip(${STORELIFT_GENERATED_DOC_DIR}/storelift.1 ${STORELIFT_GENERATED_DOC_DIR}/storelift.1.gz)
