# SPDX-License-Identifier: Apache-2.0
# Installs the manual page and the package documents beside the executable,
# and describes the Debian package that `cpack -G DEB` builds from a build
# tree. Included from the top-level CMakeLists.txt after the install rule of
# the executable.
include(GNUInstallDirs)

set(quorin_docs ${PROJECT_SOURCE_DIR}/docs)
set(quorin_compressed ${PROJECT_BINARY_DIR}/compressed)

# Debian wants manual pages and change logs compressed with gzip at its
# highest level. -n keeps the file name and time stamp out of the archive,
# so two builds of one source give the same bytes.
find_program(QUORIN_GZIP gzip)
if(QUORIN_GZIP)
  set(quorin_man_page ${quorin_compressed}/quorin-purge.1.gz)
  set(quorin_changelog ${quorin_compressed}/changelog.Debian.gz)
  foreach(pair "quorin-purge.1|${quorin_docs}/quorin-purge.1"
               "changelog.Debian|${quorin_docs}/debian/changelog")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 source)
    add_custom_command(
      OUTPUT ${quorin_compressed}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${quorin_compressed}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${quorin_compressed}/${name}
      COMMAND ${QUORIN_GZIP} -9 -n -f ${quorin_compressed}/${name}
      DEPENDS ${source}
      COMMENT "Compressing ${name}"
      VERBATIM)
  endforeach()
  add_custom_target(quorin_compressed_docs ALL
    DEPENDS ${quorin_man_page} ${quorin_changelog})
else()
  message(STATUS "gzip not found: the manual page is installed uncompressed")
  set(quorin_man_page ${quorin_docs}/quorin-purge.1)
  set(quorin_changelog)
endif()

install(FILES ${quorin_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${quorin_docs}/debian/copyright ${quorin_changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Tells lintian which of its warnings do not apply to a package that is
# never uploaded to Debian; each one carries its reason.
install(FILES ${quorin_docs}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME quorin-purge)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorin-purge)
set(CPACK_PACKAGE_VENDOR "quorin-purge maintainers")
set(CPACK_PACKAGE_CONTACT
    "quorin-purge maintainers <maintainers@users.noreply.c-seed-ab9f0413.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Keep in sync with the first entry of docs/debian/changelog.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "empty the on-disk store of a LanceDB vector database")
# The summary is the synopsis line; CPack indents this long description
# under it and turns its empty lines into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "quorin-purge reads the location of a LanceDB store, lancedb_path, from a
TOML 1.1.0 configuration file, removes that directory with everything below
it and creates it again empty, with mode 0777 less the umask.

Symbolic links are unlinked and never followed, so a store that is a link
loses only the link. The root directory is refused, and nothing is touched
until the configuration has been read and checked. Every failure ends in a
precise report on standard error: configuration faults show the line, the
column and the source line with a caret under the fault.")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) computes Depends from the linked libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Stripping drops the static symbol table only; the names that backtraces
# show come from the dynamic one, which stays.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
find_program(QUORIN_DPKG dpkg)
if(QUORIN_DPKG)
  execute_process(COMMAND ${QUORIN_DPKG} --print-architecture
                  OUTPUT_VARIABLE quorin_architecture
                  OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE quorin_dpkg_status)
  if(quorin_dpkg_status EQUAL 0)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${quorin_architecture})
  endif()
endif()
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\\\.git/" "/\\\\.cache/")

# A reproducible package: CPack stamps every member of data.tar and
# control.tar, the ar members and the gzip headers with SOURCE_DATE_EPOCH
# when it is set, and with the clock of the cpack run otherwise. When the
# environment does not set it, the package takes the date of the last
# commit, so two packages of one build tree, or of two release builds of
# one commit, are the same bytes whenever they are made (a debug binary
# differs by build folder: its debug information names the folder).
# Outside a git checkout of this project the date is that of the newest
# entry of docs/debian/changelog, as dpkg-buildpackage takes it.
# It is worked out here, at configure time (which `cmake --preset` repeats),
# and handed to cpack by the project configuration file below, which cpack
# reads before it builds the package. A count of seconds set when cpack
# runs wins.
set(quorin_source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(quorin_source_date_from "the environment")
if(NOT quorin_source_date_epoch MATCHES "^[0-9]*$")
  message(WARNING "SOURCE_DATE_EPOCH is not a count of seconds: ignored")
  set(quorin_source_date_epoch "")
endif()
if(quorin_source_date_epoch STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    # Only this project's own checkout counts: a source tree unpacked
    # inside some other repository must not take that repository's date.
    execute_process(
      COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE quorin_git_top OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE quorin_git_status ERROR_QUIET)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" quorin_source_real)
    if(quorin_git_status EQUAL 0 AND NOT quorin_git_top STREQUAL "")
      file(REAL_PATH "${quorin_git_top}" quorin_git_top)
    endif()
    if(quorin_git_status EQUAL 0 AND quorin_git_top STREQUAL quorin_source_real)
      execute_process(
        COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE quorin_source_date_epoch
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE quorin_git_status ERROR_QUIET)
      if(NOT quorin_git_status EQUAL 0)
        set(quorin_source_date_epoch "")
      endif()
      set(quorin_source_date_from "the last commit")
      # Each commit appends to HEAD's log: the next build configures again
      # and takes the new date.
      execute_process(
        COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute
                --git-path logs/HEAD
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE quorin_head_log OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE quorin_git_status ERROR_QUIET)
      if(quorin_git_status EQUAL 0 AND EXISTS "${quorin_head_log}")
        set_property(DIRECTORY APPEND PROPERTY
                     CMAKE_CONFIGURE_DEPENDS "${quorin_head_log}")
      endif()
    endif()
  endif()
endif()
if(quorin_source_date_epoch STREQUAL "")
  find_program(QUORIN_DPKG_PARSECHANGELOG dpkg-parsechangelog)
  if(QUORIN_DPKG_PARSECHANGELOG)
    execute_process(
      COMMAND ${QUORIN_DPKG_PARSECHANGELOG}
              -l ${quorin_docs}/debian/changelog -S Timestamp
      OUTPUT_VARIABLE quorin_source_date_epoch
      OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE quorin_changelog_status ERROR_QUIET)
    if(NOT quorin_changelog_status EQUAL 0)
      set(quorin_source_date_epoch "")
    endif()
    set(quorin_source_date_from "docs/debian/changelog")
  endif()
endif()
if(quorin_source_date_epoch MATCHES "^[0-9]+$")
  message(STATUS "Package time stamps: ${quorin_source_date_epoch}, "
                 "from ${quorin_source_date_from}")
else()
  message(STATUS "Package time stamps: no date from SOURCE_DATE_EPOCH, a "
                 "commit or the change log; packages carry cpack's clock")
  set(quorin_source_date_epoch "")
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/quorin_cpack_project.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} @ONLY CONTENT [=[
# Written by cmake/packaging.cmake; read by cpack before it packages.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$" AND
   NOT "@quorin_source_date_epoch@" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "@quorin_source_date_epoch@")
endif()
]=])

include(CPack)
