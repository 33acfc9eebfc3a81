# Installation as a desktop program and the Debian package made from it (scripts/package.sh).
include(GNUInstallDirs)

install(TARGETS morvex-connector RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT UNIX OR APPLE)
  return()
endif()

set(MORVEX_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
install(FILES ${MORVEX_PACKAGING_DIR}/${MORVEX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${MORVEX_PACKAGING_DIR}/${MORVEX_APP_ID}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Fixed sizes for menus and docks that do not draw SVG: the PNG files rendered for the windows' icon (src).
foreach(size ${MORVEX_ICON_SIZES})
  install(FILES ${MORVEX_ICON_DIR}/${size}x${size}/${MORVEX_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The release date is the date of the sources: the last commit's, or the day of the build (which
# SOURCE_DATE_EPOCH can fix) outside a git checkout.
set(MORVEX_RELEASE_DATE "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cs
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE MORVEX_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
if(NOT MORVEX_RELEASE_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  string(TIMESTAMP MORVEX_RELEASE_DATE "%Y-%m-%d" UTC)
endif()
configure_file(${MORVEX_PACKAGING_DIR}/${MORVEX_APP_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/packaging/${MORVEX_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${MORVEX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page, gzip'd as Debian keeps them (-n: no name and time in the header, so a rebuild is byte-identical),
# and the package's copyright file in Debian's machine-readable format.
configure_file(${MORVEX_PACKAGING_DIR}/morvex-connector.1.in ${CMAKE_BINARY_DIR}/packaging/man/morvex-connector.1
  @ONLY)
find_program(MORVEX_GZIP gzip REQUIRED)
set(MORVEX_MAN_PAGE ${CMAKE_BINARY_DIR}/packaging/man/morvex-connector.1.gz)
add_custom_command(OUTPUT ${MORVEX_MAN_PAGE}
  COMMAND ${MORVEX_GZIP} -9 -n -f -k ${CMAKE_BINARY_DIR}/packaging/man/morvex-connector.1
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/man/morvex-connector.1
  COMMENT "Compressing the manual page")
add_custom_target(morvex_man_page ALL DEPENDS ${MORVEX_MAN_PAGE})
install(FILES ${MORVEX_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${MORVEX_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvex-connector)

# The Debian package. dpkg-shlibdeps (dpkg-dev) turns the linked libraries into dependencies; the
# list below adds what the program needs but does not link: Ghostscript, which it runs to convert
# labels, and the condensed DejaVu face its forms are laid out with. The Qt plugins it loads come with
# libraries it links: the xcb platform plugin with libqt6gui6, the OpenSSL TLS backend with
# libqt6network6 (which depends on libssl3).
set(MORVEX_PACKAGE_MAINTAINER "Morvex Dev <dev@morvex.invalid>" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvex-connector)
set(CPACK_PACKAGE_VENDOR Morvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${MORVEX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Links a packing and shipping workstation to the web shop's back office")
# Lines of the long description as dpkg shows them (under 80 columns).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Morvex Connector logs in to the web shop's back office, fetches the documents"
  "that are ready (bills, delivery notes, DHL and GLS labels, credit notes,"
  "dunning letters), stores and prints them, takes parcel weights from a barcode"
  "scanner or a serial scale, keeps a realtime link over which the back office"
  "pushes print jobs, and exports DATEV booking batches.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVEX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl4, libssl3 (libssl and libcrypto) and libcups2 are opened at run time (base/runtime_library.h), so
# dpkg-shlibdeps does not see them: the request helper needs the options of libcurl 7.87 (CURLOPT_PROTOCOLS_STR of
# 7.85, CURLOPT_CA_CACHE_TIMEOUT of 7.87), OpenSSL 3 (X509_STORE_load_file), the spooler's client the functions of
# libcups 1.7 (httpConnect2); the last two are the versions dpkg-shlibdeps gave when they were linked.
# libqt6sql6-sqlite is a plugin Qt loads at run time for the print journal, so no linked library names it;
# qt6-translations-l10n holds the German texts of Qt's own dialogs, which the program loads by name.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "ghostscript, fonts-dejavu-extra, libcurl4 (>= 7.87.0), libssl3 (>= 3.0.0), libcups2 (>= 1.7.0), libqt6sql6-sqlite, qt6-translations-l10n")
# The local print spooler the printers are set up in, and xdg-open for the folders and links the window opens.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups, xdg-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
