# Debian packages of the program (CPack's DEB generator): the program, its
# desktop entry and icon (installed by window/), a man page, the copyright
# file and a changelog. Dependencies are computed from the built program by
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
# name or time stamp in the gzip header).
find_program(KELVARA_GZIP gzip REQUIRED)
set(KELVARA_MAN_GZ ${CMAKE_CURRENT_BINARY_DIR}/package/${KELVARA_PACKAGE}.1.gz)
set(KELVARA_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/package/changelog)
string(TIMESTAMP KELVARA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${KELVARA_CHANGELOG}
  "${KELVARA_PACKAGE} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- Discovery for Kelvara modules developers <discovery@kelvara.example>  ${KELVARA_CHANGELOG_DATE}\n")
add_custom_command(
  OUTPUT ${KELVARA_MAN_GZ} ${KELVARA_CHANGELOG}.gz
  COMMAND ${KELVARA_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/window/${KELVARA_PACKAGE}.1 > ${KELVARA_MAN_GZ}
  COMMAND ${KELVARA_GZIP} -9n -c ${KELVARA_CHANGELOG} > ${KELVARA_CHANGELOG}.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/window/${KELVARA_PACKAGE}.1 ${KELVARA_CHANGELOG}
  VERBATIM)
add_custom_target(package_files ALL DEPENDS ${KELVARA_MAN_GZ} ${KELVARA_CHANGELOG}.gz)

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
