# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# What this build's release is, read from the two changelogs in packaging/:
#
#   changelog         the program's changes, newest first, each release headed
#                     "Kestrin VERSION (YYYY-MM-DD)" with its changes as
#                     "  * " items below;
#   changelog.Debian  the Debian packages' changes, in Debian's format.
#
# The newest entry of each must be this project's VERSION: the version is
# written once, in project(), and a release is only made with its changes
# written down. Sets
#   KESTRIN_RELEASE_DATE      the newest release's date, YYYY-MM-DD (the manual pages' date)
#   KESTRIN_RELEASE_EPOCH     that date at midnight UTC in seconds since 1970 (SOURCE_DATE_EPOCH)
#   KESTRIN_DEBIAN_REVISION   the Debian revision of the newest package entry (1 in 1.03-1)
#   KESTRIN_RELEASES_XML      every release as AppStream <release> elements
set(KESTRIN_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set(KESTRIN_DEBIAN_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KESTRIN_CHANGELOG} ${KESTRIN_DEBIAN_CHANGELOG})

function(kestrin_xml_escape variable text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# The program's releases: headings, and items whose lines are joined.
file(STRINGS ${KESTRIN_CHANGELOG} lines)
set(releases "")
set(item "")
set(items "")
set(heading "")
foreach(line IN LISTS lines ITEMS "Kestrin end (0000-00-00)")
  if(line MATCHES "^Kestrin ([^ ]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
    set(next_version ${CMAKE_MATCH_1})
    set(next_date ${CMAKE_MATCH_2})
    if(NOT item STREQUAL "")
      kestrin_xml_escape(item "${item}")
      string(APPEND items "          <li>${item}</li>\n")
    endif()
    if(NOT heading STREQUAL "")
      if(items STREQUAL "")
        message(FATAL_ERROR "${KESTRIN_CHANGELOG}: release ${heading} lists no changes")
      endif()
      string(APPEND releases "    <release version=\"${version}\" date=\"${date}\">\n"
                             "      <description>\n        <ul>\n${items}        </ul>\n      </description>\n"
                             "    </release>\n")
    elseif(NOT next_version STREQUAL PROJECT_VERSION)
      message(FATAL_ERROR "${KESTRIN_CHANGELOG} starts with release ${next_version}, not ${PROJECT_VERSION}: "
                          "write the changes of ${PROJECT_VERSION} at its top")
    else()
      set(KESTRIN_RELEASE_DATE ${next_date})
    endif()
    set(heading ${next_version})
    set(version ${next_version})
    set(date ${next_date})
    set(item "")
    set(items "")
  elseif(line MATCHES "^  \\* (.*)$")
    if(NOT item STREQUAL "")
      kestrin_xml_escape(item "${item}")
      string(APPEND items "          <li>${item}</li>\n")
    endif()
    set(item "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^    (.*)$" AND NOT item STREQUAL "")
    string(APPEND item " ${CMAKE_MATCH_1}")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "${KESTRIN_CHANGELOG}: cannot read the line \"${line}\"")
  endif()
endforeach()
if(NOT DEFINED KESTRIN_RELEASE_DATE)
  message(FATAL_ERROR "${KESTRIN_CHANGELOG} names no release")
endif()
set(KESTRIN_RELEASES_XML "${releases}")

# Days from 1970-01-01 to the civil date (Howard Hinnant's days_from_civil).
string(REGEX MATCH "^([0-9]+)-0*([0-9]+)-0*([0-9]+)$" _ ${KESTRIN_RELEASE_DATE})
set(y ${CMAKE_MATCH_1})
set(m ${CMAKE_MATCH_2})
set(d ${CMAKE_MATCH_3})
if(m LESS_EQUAL 2)
  math(EXPR y "${y} - 1")
  math(EXPR mp "${m} + 9")
else()
  math(EXPR mp "${m} - 3")
endif()
math(EXPR era "${y} / 400")
math(EXPR yoe "${y} - ${era} * 400")
math(EXPR doy "(153 * ${mp} + 2) / 5 + ${d} - 1")
math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
math(EXPR KESTRIN_RELEASE_EPOCH "(${era} * 146097 + ${doe} - 719468) * 86400")

# The package's revision, from the newest Debian entry.
file(STRINGS ${KESTRIN_DEBIAN_CHANGELOG} debian_heading LIMIT_COUNT 1)
# (file(STRINGS) writes the heading's semicolon as "\;": only its start is matched.)
if(NOT debian_heading MATCHES "^kestrin \\(([^)]+)-([^-)]+)\\) [a-z]+")
  message(FATAL_ERROR "${KESTRIN_DEBIAN_CHANGELOG} does not start with a Debian entry \"kestrin (VERSION-REVISION) ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${KESTRIN_DEBIAN_CHANGELOG} starts with ${CMAKE_MATCH_1}-${CMAKE_MATCH_2}, not a package of "
                      "${PROJECT_VERSION}: add the entry of ${PROJECT_VERSION}-1 at its top")
endif()
set(KESTRIN_DEBIAN_REVISION ${CMAKE_MATCH_2})
