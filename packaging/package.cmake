# The Debian package "kalvor" with both programs and their command-line companions:
# `cpack -G DEB` in a build folder (the "package" preset configures one without tests).

set(KV_MAINTAINER "The kalvor and vesmora authors <authors@kalvor.org>")

# Files a Debian package must carry in its documentation folder, installed by every
# install so that the package holds exactly what `cmake --install` puts in place.
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
execute_process(COMMAND date -u -R -d "${KV_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE KV_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
                   COMMAND ${GZIP} -9nkf ${CMAKE_BINARY_DIR}/doc/changelog
                   DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
                   VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalvor)
set(CPACK_PACKAGE_VENDOR "The kalvor and vesmora authors")
set(CPACK_PACKAGE_CONTACT "${KV_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "count the words formed from the letters of a word")
# Lines of at most 80 characters, as Debian's package tools show them.
set(CPACK_PACKAGE_DESCRIPTION [[
Two small desktop programs with command-line companions. kalvor counts the
distinct subsequences of a word (the words left when any selection of its
letters is struck out), in 64 bits or exactly for words of any length, and
lists them by length. vesmora lists every distinct word that can be formed
from the letters of a word, each letter used at most as often as it occurs,
and keeps a log of word and count.]])
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows' font; without it they fall back to DejaVu Sans Condensed or the system's.
# FLINT's library, which the exact count loads for its largest products (GMP multiplies
# them on fewer threads without it), is not linked, so the package's dependencies miss it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, libflint17")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
