# The Debian package (scripts/package): cpack -G DEB in the build tree writes
# qel_<version>_<arch>.deb there.
set(QEL_PACKAGE_MAINTAINER "QEL Halden desktop team <desktop@qel-halden.com>"
    CACHE STRING "Maintainer named in the Debian package")

# Packaging documents: a copyright file and the changelog, compressed as Debian expects.
set(changelog_source ${PROJECT_SOURCE_DIR}/resources/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog_source})
file(STRINGS ${changelog_source} changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^qel \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "resources/debian/changelog does not start with version ${PROJECT_VERSION}")
endif()
set(changelog_gz ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(
    OUTPUT ${changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${changelog_source} ${changelog_gz}
    DEPENDS ${changelog_source}
    VERBATIM)
add_custom_target(qel_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} ${PROJECT_SOURCE_DIR}/resources/debian/copyright DESTINATION share/doc/qel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qel)
set(CPACK_PACKAGE_VENDOR "QEL Halden")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for the QEL Halden estate's staff services")
# The summary above is the synopsis; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "One application with a launcher per product: the sales portal, the
documentation portal, the tool-execution console, the academy, the
administration portal, the wallet, and the native shell with local sign-in,
authenticator enrolment and the vault's health.
.
Sessions and attestation tickets are kept in the desktop's Secret Service
keyring. The package also holds qel-estate-host, a development tool that
stands in for the estate's hosts on this machine.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dlopen()ed by name, so dpkg-shlibdeps cannot see it: the TOTP enrolment's QR code.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqrencode4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc, qt6-wayland, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_THREADS 0)
include(CPack)
