# The release target of each build, which writes its bundle into <build>/release:
# the Windows build's zip of the two executables with SHA256SUMS beside it, the Linux build's
# winsim bundle for CI hosts (a .tar.gz and a .deb, made with CPack).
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
else()
  # What the winsim bundle holds: the command, the Linux programs, the sample game (where the
  # README's CI recipe finds it below the bundle's share/winsim) and the documents.
  include(GNUInstallDirs)
  install(TARGETS winsim_command Velmora Tarquent RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${SAMPLE_GAME_PATH} DESTINATION ${CMAKE_INSTALL_DATADIR}/winsim/sample_game)
  install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/winsim)

  set(CPACK_PACKAGE_NAME winsim)
  set(CPACK_PACKAGE_VENDOR "The Velmora and Tarquent developers")
  set(CPACK_PACKAGE_CONTACT "The Velmora and Tarquent developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Simulated Windows machine in a folder, with Velmora and Tarquent, to test game installers")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_GENERATOR TGZ DEB)
  # The build's debug data stays out of the bundle.
  set(CPACK_STRIP_FILES TRUE)
  set(CPACK_PACKAGE_DIRECTORY ${RELEASE_DIR})
  set(CPACK_PACKAGE_FILE_NAME winsim-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  # The libraries the programs link dynamically (none where they are linked statically), as
  # dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  include(CPack)
  add_custom_target(release
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
    DEPENDS winsim_command Velmora Tarquent SampleGame
    COMMENT "Making the winsim bundles in ${RELEASE_DIR}"
    VERBATIM)
endif()
