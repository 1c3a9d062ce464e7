# Settings of the Windows build that are not the toolchain's.

# Tests run under Wine in a prefix of the build's own, created before the first test.
set(TEST_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
configure_file("${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh.in" "${CMAKE_BINARY_DIR}/run-under-wine.sh"
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/run-under-wine.sh")
