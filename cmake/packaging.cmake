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

include(CPack)
