# {fmt} for the mingw-w64 build of the program (find_package(fmt) with fmt_DIR pointing here).
# Debian ships fmt for Linux only, but its headers also work on their own (FMT_HEADER_ONLY). They are
# copied into the build tree so that /usr/include, which holds glibc's headers, never appears on a
# Windows compile line.
if(TARGET fmt::fmt)
  set(fmt_FOUND TRUE)
  return()
endif()

set(_vp_fmt_headers /usr/include/fmt)
if(NOT EXISTS "${_vp_fmt_headers}/format-inl.h")
  set(fmt_FOUND FALSE)
  set(fmt_NOT_FOUND_MESSAGE "the fmt headers (libfmt-dev) are not installed in ${_vp_fmt_headers}")
  return()
endif()

file(STRINGS "${_vp_fmt_headers}/core.h" _vp_fmt_version_line REGEX "^#define FMT_VERSION [0-9]+")
string(REGEX REPLACE ".* ([0-9]+)$" "\\1" _vp_fmt_version "${_vp_fmt_version_line}")
math(EXPR _vp_fmt_major "${_vp_fmt_version} / 10000")
math(EXPR _vp_fmt_minor "(${_vp_fmt_version} / 100) % 100")
math(EXPR _vp_fmt_patch "${_vp_fmt_version} % 100")
set(fmt_VERSION "${_vp_fmt_major}.${_vp_fmt_minor}.${_vp_fmt_patch}")

set(_vp_fmt_include "${CMAKE_BINARY_DIR}/fmt-header-only/include")
file(COPY "${_vp_fmt_headers}" DESTINATION "${_vp_fmt_include}")

add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_vp_fmt_include}"
  INTERFACE_COMPILE_DEFINITIONS "FMT_HEADER_ONLY=1")
set(fmt_FOUND TRUE)
