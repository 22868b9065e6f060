# The last install step of the Windows folder (cmake/packaging-windows.cmake), on the folder as it
# is installed (VP_TREE), so it covers every file any install rule put there:
#   1. THIRD-PARTY-NOTICES.txt (packaging/windows/notices.py), which fails on a file or a build
#      input that no component claims;
#   2. every .exe and .dll stripped (Debian's mingw runtime DLLs and this Qt carry their symbol
#      tables, over half of the folder, which no user needs);
#   3. every .exe and .dll signed and verified, when a certificate is given (windows-sign.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/windows-sign.cmake")

if(VP_NOTICES_PROBLEM)
  message(FATAL_ERROR "the third-party notices cannot be made, so the folder may not ship: ${VP_NOTICES_PROBLEM}")
endif()

message(STATUS "Writing the third-party notices: ${VP_TREE}/THIRD-PARTY-NOTICES.txt")
execute_process(COMMAND "${VP_PYTHON3}" "${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/notices.py"
                        --config "${VP_NOTICES_CONFIG}" --tree "${VP_TREE}"
                RESULT_VARIABLE _vp_rc)
if(NOT _vp_rc EQUAL 0)
  message(FATAL_ERROR "the third-party notices could not be written (above); nothing may ship so")
endif()

file(GLOB_RECURSE _vp_binaries LIST_DIRECTORIES false "${VP_TREE}/*.exe" "${VP_TREE}/*.dll")
list(SORT _vp_binaries)
if(VP_STRIP)
  foreach(_vp_file IN LISTS _vp_binaries)
    execute_process(COMMAND "${VP_STRIP}" --strip-unneeded "${_vp_file}" RESULT_VARIABLE _vp_rc)
    if(NOT _vp_rc EQUAL 0)
      message(FATAL_ERROR "could not strip ${_vp_file}")
    endif()
  endforeach()
endif()
vp_sign_files(${_vp_binaries})
