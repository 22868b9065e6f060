# The Debian package, built by CPack from the install rules, so that `cmake --install` to a DESTDIR
# and the package hold the same tree:
#   cmake --preset release -DCMAKE_INSTALL_PREFIX=/usr && cmake --build --preset release
#   (cd build/release && cpack -G DEB)    ->  build/release/vorselplimm-autoclicker_<v>_<arch>.deb
# The library dependencies come from dpkg-shlibdeps. Qt's xcb platform plugin is loaded at run time,
# which dpkg-shlibdeps cannot see, so its package is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VP_DATA_DIR_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vorsel Plimm")
set(CPACK_PACKAGE_CONTACT "Vorsel Plimm Autoclicker developers <autoclicker@vorselplimm.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps attacking and eats on a timer in a game, toggled by a hotkey")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "While it is on, this tool clicks the left mouse button at a fixed interval,\n\
so that a game character keeps attacking, and every so many seconds it turns\n\
the view away, holds the right button so that the character eats the food in\n\
its off hand, and turns back. A global hotkey (and F8) turns it on and off\n\
from any X11 program, also while its window sits in the tray.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# Not "games": that section is for the games themselves, installed in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
# The tests and the fuzz corpus have no install rules; nothing but the program's own tree goes in.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
