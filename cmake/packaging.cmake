# Debian packages of the program (CPack's DEB generator): the program, its
# desktop entry and icon (installed by window/), a man page, the copyright
# file and a changelog, which "cmake --install" installs too. Dependencies are computed from the built program by
# dpkg-shlibdeps. The package's architecture is the build's: amd64 natively,
# armhf with cmake/armhf-toolchain.cmake.
#   cmake --build <dir> && cpack --config <dir>/CPackConfig.cmake -B <out>
# scripts/package.sh builds both.
if(NOT TARGET kelvara-discovery)
  return()
endif()

include(GNUInstallDirs)
set(KELVARA_PACKAGE kelvara-discovery)
set(KELVARA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${KELVARA_PACKAGE})

# Debian wants man pages and changelogs compressed, reproducibly (-n: no
# name or time stamp in the gzip header). The man page names the program's
# version.
find_program(KELVARA_GZIP gzip REQUIRED)
set(KELVARA_MAN ${CMAKE_CURRENT_BINARY_DIR}/package/${KELVARA_PACKAGE}.1)
configure_file(${PROJECT_SOURCE_DIR}/window/${KELVARA_PACKAGE}.1 ${KELVARA_MAN} @ONLY)
set(KELVARA_MAN_GZ ${KELVARA_MAN}.gz)
set(KELVARA_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/package/changelog)
string(TIMESTAMP KELVARA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${KELVARA_CHANGELOG}
  "${KELVARA_PACKAGE} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- Discovery for Kelvara modules developers <discovery@kelvara.example>  ${KELVARA_CHANGELOG_DATE}\n")
add_custom_command(
  OUTPUT ${KELVARA_MAN_GZ} ${KELVARA_CHANGELOG}.gz
  COMMAND ${KELVARA_GZIP} -9n -c ${KELVARA_MAN} > ${KELVARA_MAN_GZ}
  COMMAND ${KELVARA_GZIP} -9n -c ${KELVARA_CHANGELOG} > ${KELVARA_CHANGELOG}.gz
  DEPENDS ${KELVARA_MAN} ${KELVARA_CHANGELOG}
  VERBATIM)
add_custom_target(package_files ALL DEPENDS ${KELVARA_MAN_GZ} ${KELVARA_CHANGELOG}.gz)
# Built with the program, since they are installed with it: building only
# the program's target (scripts/run.sh) must leave nothing for
# "cmake --install" to miss.
add_dependencies(kelvara-discovery package_files)

install(FILES ${KELVARA_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/deb/copyright DESTINATION ${KELVARA_DOC_DIR})
install(FILES ${KELVARA_CHANGELOG}.gz DESTINATION ${KELVARA_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KELVARA_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Discovery for Kelvara modules developers <discovery@kelvara.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find Kelvara Ethernet I/O modules and talk to them")
# CPack writes the summary as the synopsis and this text, indented, below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A desktop tool for the people who install and service Kelvara's small
Ethernet I/O modules. It finds the modules on the local network by UDP
broadcast, lists them, and talks to one module over HTTP, Modbus TCP and
SNMP v2c. It also receives HTTP POST pushes and SNMP v1, v2c and v3 traps.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Besides the libraries dpkg-shlibdeps finds (added to these): the font that
# fontconfig gives for "Monospace", the memos' font, and the launcher that
# opens web pages in the browser.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_STRIP_FILES ON)
# Only the program's own files: nothing from the tests or their libraries.
set(CPACK_DEB_COMPONENT_INSTALL OFF)

if(CMAKE_CROSSCOMPILING)
  # Debian's name for the target, from the GNU triple of the toolchain.
  execute_process(
    COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()

include(CPack)
