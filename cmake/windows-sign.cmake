# Signing the Windows files with osslsigncode (Debian's package), included where they are made: by
# the install step of the Windows folder (every .exe and .dll, after stripping) and by the
# installer's build (uninstall.exe, then setup.exe). Each signature is verified at once.
#
# It signs only when the environment names a certificate and its key; without them nothing changes:
#   VP_SIGN_CERT            the code signing certificate, PEM or DER, with its chain
#   VP_SIGN_KEY             its private key, PEM or DER
#   VP_SIGN_PASSWORD_FILE   a file holding the key's password, when the key has one (never the
#                           password itself: a command line is visible to every user of the machine)
#   VP_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamp server; a release needs one, or the signature
#                           stops being valid when the certificate expires
#   VP_SIGN_CA_FILE         the certificates the signature is verified against (default: the
#                           system's; a self-signed test certificate names itself)

# vp_signing_enabled(<var>): TRUE when both VP_SIGN_CERT and VP_SIGN_KEY are set; one without the
# other is a mistake that would otherwise ship unsigned files.
function(vp_signing_enabled out)
  set(cert "$ENV{VP_SIGN_CERT}")
  set(key "$ENV{VP_SIGN_KEY}")
  if(cert STREQUAL "" AND key STREQUAL "")
    set(${out} FALSE PARENT_SCOPE)
    return()
  endif()
  if(cert STREQUAL "" OR key STREQUAL "")
    message(FATAL_ERROR "signing: VP_SIGN_CERT and VP_SIGN_KEY must be given together")
  endif()
  foreach(f "${cert}" "${key}" "$ENV{VP_SIGN_PASSWORD_FILE}" "$ENV{VP_SIGN_CA_FILE}")
    if(NOT f STREQUAL "" AND NOT EXISTS "${f}")
      message(FATAL_ERROR "signing: ${f} does not exist")
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

# vp_sign_files(<file>...): signs each file in place (SHA-256, the program's name as description)
# and verifies the signature, when signing is enabled.
function(vp_sign_files)
  vp_signing_enabled(enabled)
  if(NOT enabled)
    return()
  endif()
  find_program(VP_OSSLSIGNCODE osslsigncode)
  if(NOT VP_OSSLSIGNCODE)
    message(FATAL_ERROR "signing: osslsigncode not found (Debian: apt-get install osslsigncode)")
  endif()
  set(sign_args -certs "$ENV{VP_SIGN_CERT}" -key "$ENV{VP_SIGN_KEY}" -h sha256 -n "Vorsel Plimm Autoclicker")
  if(NOT "$ENV{VP_SIGN_PASSWORD_FILE}" STREQUAL "")
    list(APPEND sign_args -readpass "$ENV{VP_SIGN_PASSWORD_FILE}")
  endif()
  if(NOT "$ENV{VP_SIGN_TIMESTAMP_URL}" STREQUAL "")
    list(APPEND sign_args -ts "$ENV{VP_SIGN_TIMESTAMP_URL}")
  endif()
  set(verify_args)
  if(NOT "$ENV{VP_SIGN_CA_FILE}" STREQUAL "")
    list(APPEND verify_args -CAfile "$ENV{VP_SIGN_CA_FILE}")
  endif()
  foreach(file IN LISTS ARGN)
    set(signed "${file}.signed")
    file(REMOVE "${signed}")
    execute_process(COMMAND "${VP_OSSLSIGNCODE}" sign ${sign_args} -in "${file}" -out "${signed}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      file(REMOVE "${signed}")
      message(FATAL_ERROR "signing: osslsigncode could not sign ${file}:\n${out}")
    endif()
    file(RENAME "${signed}" "${file}")
    execute_process(COMMAND "${VP_OSSLSIGNCODE}" verify ${verify_args} -in "${file}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "signing: the signature of ${file} does not verify:\n${out}")
    endif()
    message(STATUS "Signed and verified: ${file}")
  endforeach()
endfunction()
