# The Windows zip: one folder that runs as it is unpacked. It holds the program and its guardian
# (which releases what the program held should it be killed), the Qt DLLs and the
# plugins Qt loads from beside the executable (platforms/, styles/, imageformats/), the mingw-w64
# runtime DLLs the Qt DLLs link against, and assets/. The folder is assembled in the build tree by
# the target `windows_deploy` (part of `all`) and packed as it is by CPack:
#   cmake --build <build> && (cd <build> && cpack)    ->  <build>/VorselPlimmAutoclicker-<v>-win64.zip
# Linux builds a Debian package from the install rules instead (packaging-deb.cmake).
if(UNIX AND NOT APPLE AND TARGET autoclicker)
  include(${CMAKE_CURRENT_LIST_DIR}/packaging-deb.cmake)
  return()
endif()
if(NOT WIN32 OR NOT TARGET autoclicker OR TARGET windows_deploy)
  return()
endif()

set(VP_DEPLOY_NAME "VorselPlimmAutoclicker-${PROJECT_VERSION}-win64")
set(VP_DEPLOY_DIR "${CMAKE_BINARY_DIR}/deploy/${VP_DEPLOY_NAME}")

# The runtime DLLs of the compiler that built Qt and the program. A missing one would only show on
# the user's machine ("libstdc++-6.dll was not found"), so its absence fails the configure step.
set(_vp_runtime_dlls)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "packaging: ${dll} of the mingw-w64 runtime not found (${CMAKE_CXX_COMPILER})")
  endif()
  get_filename_component(_path "${_path}" REALPATH)
  list(APPEND _vp_runtime_dlls "${_path}")
endforeach()

# Qt's plugins by their imported targets: platform integration, the native style, and the ICO
# reader that the window and tray icon need.
set(_vp_plugin_dirs)
set(_vp_plugin_copies)
set(_vp_deployed_binaries "${VP_DEPLOY_DIR}/$<TARGET_FILE_NAME:autoclicker>"
                          "${VP_DEPLOY_DIR}/$<TARGET_FILE_NAME:guardian>")
foreach(qt_lib Core Gui Widgets)
  list(APPEND _vp_deployed_binaries "${VP_DEPLOY_DIR}/$<TARGET_FILE_NAME:Qt6::${qt_lib}>")
endforeach()
foreach(dll IN LISTS _vp_runtime_dlls)
  get_filename_component(_name "${dll}" NAME)
  list(APPEND _vp_deployed_binaries "${VP_DEPLOY_DIR}/${_name}")
endforeach()
foreach(plugin_entry
    "QWindowsIntegrationPlugin;platforms"
    "QWindowsVistaStylePlugin;styles"
    "QICOPlugin;imageformats")
  list(GET plugin_entry 0 plugin)
  list(GET plugin_entry 1 dir)
  if(NOT TARGET Qt6::${plugin})
    message(FATAL_ERROR "packaging: the Qt plugin ${plugin} is missing from this Qt build")
  endif()
  list(APPEND _vp_plugin_dirs "${VP_DEPLOY_DIR}/${dir}")
  list(APPEND _vp_plugin_copies
       COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::${plugin}> "${VP_DEPLOY_DIR}/${dir}/")
  list(APPEND _vp_deployed_binaries "${VP_DEPLOY_DIR}/${dir}/$<TARGET_FILE_NAME:Qt6::${plugin}>")
endforeach()

# Debian's mingw runtime DLLs and this Qt carry their symbol tables; the user needs none of them,
# and they are over half of the zip.
set(_vp_strip)
if(CMAKE_STRIP)
  set(_vp_strip COMMAND ${CMAKE_STRIP} --strip-unneeded ${_vp_deployed_binaries})
endif()

add_custom_target(windows_deploy ALL
  # Start from an empty folder so a file dropped from the list does not linger in the zip.
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${VP_DEPLOY_DIR}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${VP_DEPLOY_DIR}" ${_vp_plugin_dirs}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:autoclicker> $<TARGET_FILE:guardian> "${VP_DEPLOY_DIR}/"
  COMMAND ${CMAKE_COMMAND} -E copy
          $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
          ${_vp_runtime_dlls} "${VP_DEPLOY_DIR}/"
  ${_vp_plugin_copies}
  ${_vp_strip}
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${CMAKE_SOURCE_DIR}/assets" "${VP_DEPLOY_DIR}/assets"
  DEPENDS autoclicker guardian
  COMMENT "Assembling the Windows folder ${VP_DEPLOY_NAME}"
  VERBATIM)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME "VorselPlimmAutoclicker")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "${VP_DEPLOY_NAME}")
# The zip holds the assembled folder, not the install rules (those lay out bin/ and share/ for
# Linux-style prefixes).
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_INSTALLED_DIRECTORIES "${VP_DEPLOY_DIR};.")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
include(CPack)
