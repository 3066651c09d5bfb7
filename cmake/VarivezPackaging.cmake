# The Debian package (cpack -G DEB in the build folder): both programs with their manual pages,
# completion, icons, desktop entry and metadata, as cmake --install puts them.
set(VARIVEZ_PACKAGE_MAINTAINER "Vevezu <varivez@users.noreply.github.com>"
    CACHE STRING "The Maintainer field of the Debian package")

# Debian wants a copyright file and, for a package of its own making, a changelog beside the docs.
set(docs ${CMAKE_INSTALL_DATAROOTDIR}/doc/varivez)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/copyright DESTINATION ${docs})
varivez_install_compressed(cmake/changelog ${docs})

set(CPACK_PACKAGE_NAME varivez)
set(CPACK_PACKAGE_VENDOR Vevezu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make GIF files smaller")
set(CPACK_PACKAGE_DESCRIPTION "Varivez makes GIF files smaller without changing what they show in
any way a viewer would notice: a small window to drop files and folders on
(varivez), and the same optimizer for scripts and servers (varivez-cli), in
place or into other files, folders and pipes. Backups, a results log and
running totals are kept.")
set(CPACK_PACKAGE_CONTACT ${VARIVEZ_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VARIVEZ_PACKAGE_MAINTAINER})
# The libraries the programs link are found by dpkg-shlibdeps; Qt's platform plugins are loaded at
# run time and so are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(VARIVEZ_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
include(CPack)
