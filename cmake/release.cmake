# The release target of the Windows build, which writes its bundle into <build>/release:
# the zip of the two executables with SHA256SUMS beside it.
set(RELEASE_DIR ${CMAKE_BINARY_DIR}/release)

if(WIN32)
  # SOURCE_DATE_EPOCH comes from windows.cmake, as the executables' time stamp does.
  # Signing is optional: a PKCS#12 file, or a certificate and its key, and a file with the
  # password where one is needed. A time-stamping server is reached only when one is named.
  set(RELEASE_SIGNING_PKCS12 "" CACHE FILEPATH "PKCS#12 file to sign the executables with")
  set(RELEASE_SIGNING_CERTIFICATE "" CACHE FILEPATH "Certificate (PEM or DER) to sign with")
  set(RELEASE_SIGNING_KEY "" CACHE FILEPATH "Private key of RELEASE_SIGNING_CERTIFICATE")
  set(RELEASE_SIGNING_PASSWORD_FILE "" CACHE FILEPATH "File holding the signing key's password")
  set(RELEASE_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping server for the signatures")
  set(signing_options "")
  if(RELEASE_SIGNING_PKCS12)
    list(APPEND signing_options --pkcs12 ${RELEASE_SIGNING_PKCS12})
  endif()
  if(RELEASE_SIGNING_CERTIFICATE OR RELEASE_SIGNING_KEY)
    list(APPEND signing_options --cert ${RELEASE_SIGNING_CERTIFICATE} --key ${RELEASE_SIGNING_KEY})
  endif()
  if(RELEASE_SIGNING_PASSWORD_FILE)
    list(APPEND signing_options --password-file ${RELEASE_SIGNING_PASSWORD_FILE})
  endif()
  if(RELEASE_TIMESTAMP_URL)
    list(APPEND signing_options --timestamp-url ${RELEASE_TIMESTAMP_URL})
  endif()
  set(program_options "")
  foreach(program Velmora Tarquent)
    get_target_property(link_map ${program} LINK_MAP_FILE)
    list(APPEND program_options --program ${program}=$<TARGET_FILE:${program}>=${link_map})
  endforeach()
  add_custom_target(release
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/make_windows_bundle.py
            --version ${PROJECT_VERSION} --source-dir ${PROJECT_SOURCE_DIR}
            --output-dir ${RELEASE_DIR} --epoch "${SOURCE_DATE_EPOCH}"
            ${program_options} ${signing_options}
    DEPENDS Velmora Tarquent
    COMMENT "Making the Windows bundle in ${RELEASE_DIR}"
    VERBATIM)
endif()
