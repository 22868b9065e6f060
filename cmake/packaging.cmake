# The Windows zip and installer: one folder that runs as it is unpacked, laid out by the install
# rules (the program and every other installed target, the Qt DLLs and the plugins Qt loads from
# beside the executable (platforms/, styles/, imageformats/), the mingw-w64 runtime DLLs the Qt DLLs
# link against, assets/, a read-me and the third-party notices). CPack installs it and packs it:
#   cmake --build <build> && (cd <build> && cpack)
#     ->  <build>/VorselPlimmAutoclicker-<v>-win64.zip
#     ->  <build>/VorselPlimmAutoclicker-<v>-win64-setup.exe   (when makensis is found)
# Whatever is installed is stripped, covered by the notices (or the install fails) and, when a
# certificate is given, signed (cmake/windows-sign.cmake), and the installer's file list is the
# installed folder itself: a new program or DLL needs an install rule, nothing else.
# Linux builds a Debian package from the install rules instead (packaging-deb.cmake).
if(UNIX AND NOT APPLE AND TARGET autoclicker)
  include(${CMAKE_CURRENT_LIST_DIR}/packaging-deb.cmake)
  return()
endif()
if(NOT WIN32 OR NOT TARGET autoclicker)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/packaging-windows.cmake)
