# What `ninja install` puts where, and the Debian package made from it with
# `cpack -G DEB` in the build folder: desktop-helper_<version>_amd64.deb,
# <version> as --version prints it (cmake/version.cmake).

include(GNUInstallDirs)

install(TARGETS desktop-helper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian wants manual pages compressed, reproducibly (no name, no time).
set(DH_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/desktop-helper.1.gz)
add_custom_command(
  OUTPUT ${DH_MAN_PAGE}
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/docs/desktop-helper.1 > ${DH_MAN_PAGE}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/desktop-helper.1
  VERBATIM)
add_custom_target(man_page ALL DEPENDS ${DH_MAN_PAGE})
install(FILES ${DH_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/desktop-helper
        RENAME copyright)
# The protocol a host speaks, and its JSON Schemas, beside the binary: a
# host's author needs them and the source tree may be far away. The
# schemas' own check (a Node program) stays in the tree.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/protocol.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/desktop-helper)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/schema/
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/desktop-helper/schema
        FILES_MATCHING PATTERN "*.json"
        PATTERN "check" EXCLUDE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME desktop-helper)
set(CPACK_PACKAGE_VERSION ${DH_FULL_VERSION})
set(CPACK_PACKAGE_CONTACT "desktop-helper maintainers <maintainers@desktop-helper.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "child process that lets an agent host see and drive desktop applications safely")
set(CPACK_PACKAGE_DESCRIPTION
    "desktop-helper is started by an agent host as its child and driven over
stdin/stdout, one JSON request and one JSON response per line. It lists
applications, takes per-application screenshots and posts clicks, scrolls,
text and key presses on an X11 desktop, each behind a fixed safety policy:
an approval list, application tiers, the latest-screenshot binding, hit
checks, keyboard focus checks and forbidden key chords.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime libraries, worked out from the binary by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every operation on an application needs the accessibility bus (the
# focused field's role is read there), so it is a dependency, not a
# recommendation; the libraries worked out above are added to it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS at-spi2-core)
include(CPack)
