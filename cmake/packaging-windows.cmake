# The install rules of the Windows folder beyond the program's own targets, the step that finishes
# an installed folder, and CPack (the zip, and the installer after it). See cmake/packaging.cmake.

set(VP_WINDOWS_PACKAGE_NAME "VorselPlimmAutoclicker-${PROJECT_VERSION}-win64")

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
install(FILES ${_vp_runtime_dlls} DESTINATION .)

install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets> DESTINATION .)
# Qt's plugins by their imported targets: platform integration, the native style, and the ICO
# reader that the window and tray icon need. The style the program pins (windowsvista) is in the
# plugin of the modern Windows styles from Qt 6.7, in a plugin of its own before.
if(TARGET Qt6::QModernWindowsStylePlugin OR NOT TARGET Qt6::QWindowsVistaStylePlugin)
  set(_vp_style_plugin QModernWindowsStylePlugin)
else()
  set(_vp_style_plugin QWindowsVistaStylePlugin)
endif()
foreach(plugin_entry
    "QWindowsIntegrationPlugin;platforms"
    "${_vp_style_plugin};styles"
    "QICOPlugin;imageformats")
  list(GET plugin_entry 0 plugin)
  list(GET plugin_entry 1 dir)
  if(NOT TARGET Qt6::${plugin})
    message(FATAL_ERROR "packaging: the Qt plugin ${plugin} is missing from this Qt build")
  endif()
  install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION ${dir})
endforeach()

# A few words for whoever unpacks the zip (the installed folder has them too).
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/README.txt.in ${CMAKE_BINARY_DIR}/windows/README.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/windows/README.txt DESTINATION .)

# ---- what the notices are made from ---------------------------------------------------------------
# packaging/windows/notices.py writes THIRD-PARTY-NOTICES.txt into the installed folder from
# packaging/windows/components.toml and refuses a folder with a file, or a program built from an
# input (an object, a library, a header), that no component there claims.
find_program(VP_PYTHON3 python3 REQUIRED)
find_program(VP_MAKENSIS makensis)
set(VP_QT_NOTICES_DIR "${QT6_INSTALL_PREFIX}/notices" CACHE PATH
    "Qt's attribution files and licence texts, as scripts/qt-windows keeps them beside its Qt")
# Without what the notices are made from, the program still builds (and runs from the build
# folder), but installing it, and so packing it, stops with the reason.
set(_vp_notices_problem)
if(NOT EXISTS "${VP_QT_NOTICES_DIR}/.complete")
  set(_vp_notices_problem
    "${VP_QT_NOTICES_DIR} does not hold Qt's attribution files, which the third-party notices of "
    "the Windows folder are made from. scripts/qt-windows keeps them beside the Qt it builds; for "
    "another Qt, name a folder laid out the same way with -DVP_QT_NOTICES_DIR.")
elseif(NOT CMAKE_GENERATOR MATCHES "Ninja")
  set(_vp_notices_problem
    "the notices read the headers each object was compiled from out of Ninja's dependency log; "
    "configure the Windows build with -G Ninja.")
endif()
if(_vp_notices_problem)
  string(JOIN "" _vp_notices_problem ${_vp_notices_problem})
  message(WARNING "packaging: the Windows folder cannot be installed or packed: ${_vp_notices_problem}")
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE _vp_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_vp_gcc_dir "${_vp_libgcc}" DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=crt2.o
                OUTPUT_VARIABLE _vp_crt2 OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_vp_crt2 "${_vp_crt2}" REALPATH)
get_filename_component(_vp_mingw_root "${_vp_crt2}" DIRECTORY)
get_filename_component(_vp_mingw_root "${_vp_mingw_root}" DIRECTORY)

# The project's own programs and DLLs, wherever they are defined: each is linked with a map of
# what went into it, which the notices check.
function(_vp_own_binaries dir out)
  set(found)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vp_own_binaries("${sub}" more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Runs once every directory has defined its targets, so a program added anywhere is seen, and its
# install step comes after every other install rule.
function(_vp_finish_windows_packaging)
  _vp_own_binaries("${CMAKE_SOURCE_DIR}" own)
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/link-maps")
  set(own_json)
  foreach(t IN LISTS own)
    set(map "${CMAKE_BINARY_DIR}/link-maps/${t}.map")
    set_property(TARGET ${t} APPEND PROPERTY LINK_OPTIONS "LINKER:-Map=${map}")
    if(own_json)
      string(APPEND own_json ",")
    endif()
    string(APPEND own_json "\n    {\"target\": \"${t}\", \"file\": \"$<TARGET_FILE_NAME:${t}>\", \"map\": \"${map}\"}")
  endforeach()
  if(VP_MAKENSIS)
    set(installer true)
  else()
    set(installer false)
  endif()
  set(config "${CMAKE_BINARY_DIR}/windows/notices.json")
  file(GENERATE OUTPUT "${config}" CONTENT "{
  \"product\": \"Vorsel Plimm Autoclicker\",
  \"version\": \"${PROJECT_VERSION}\",
  \"source\": \"${CMAKE_SOURCE_DIR}\",
  \"build\": \"${CMAKE_BINARY_DIR}\",
  \"ninja\": \"${CMAKE_MAKE_PROGRAM}\",
  \"compiler\": \"${CMAKE_CXX_COMPILER}\",
  \"qt_prefix\": \"${QT6_INSTALL_PREFIX}\",
  \"qt_version\": \"${Qt6_VERSION}\",
  \"qt_notices\": \"${VP_QT_NOTICES_DIR}\",
  \"gcc_dir\": \"${_vp_gcc_dir}\",
  \"mingw_root\": \"${_vp_mingw_root}\",
  \"fmt_version\": \"${fmt_VERSION}\",
  \"installer\": ${installer},
  \"own\": [${own_json}
  ]
}
")
  install(CODE "
    set(VP_NOTICES_PROBLEM [==[${_vp_notices_problem}]==])
    set(VP_TREE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(VP_PYTHON3 \"${VP_PYTHON3}\")
    set(VP_NOTICES_CONFIG \"${config}\")
    set(VP_STRIP \"${CMAKE_STRIP}\")
    include(\"${CMAKE_SOURCE_DIR}/cmake/windows-finish-install.cmake\")")
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _vp_finish_windows_packaging)

# ---- CPack ---------------------------------------------------------------------------------------
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME "VorselPlimmAutoclicker")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "${VP_WINDOWS_PACKAGE_NAME}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
# The tests have no install rules; nothing but the program's folder goes in.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
if(VP_MAKENSIS)
  set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/windows-installer.cmake")
  set(CPACK_VP_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
  set(CPACK_VP_MAKENSIS "${VP_MAKENSIS}")
  set(CPACK_VP_VERSION "${PROJECT_VERSION}")
  set(CPACK_VP_PUBLISHER "${VP_MAKER}")
  set(CPACK_VP_YEAR "${VP_RELEASE_YEAR}")
else()
  message(STATUS "packaging: makensis not found (Debian: nsis); cpack makes the zip but no installer")
endif()
include(CPack)
