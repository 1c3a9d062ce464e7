# Settings of the Windows build that are not the toolchain's.

# Tests run under Wine in a prefix of the build's own, created before the first test.
set(TEST_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
configure_file("${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh.in" "${CMAKE_BINARY_DIR}/run-under-wine.sh"
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/run-under-wine.sh")

# Reproducible executables: the linker writes the last commit's date as the time stamp (which
# the PE checksum covers), or zero without one, and the compiler writes no build or source
# folder into them.
include(${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake)
if(SOURCE_DATE_EPOCH)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH})
else()
  add_link_options(-Wl,--no-insert-timestamp)
endif()
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>
                    $<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=.>)
