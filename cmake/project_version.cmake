# The one version of the project (project(VERSION) at the top), for the version blocks, the
# winsim command and the release bundles' names, and the copyright line that goes with it.
set(PROJECT_COPYRIGHT "Copyright (C) 2026 The Velmora and Tarquent developers, zlib License")
set(PROJECT_VERSION_HEADER ${CMAKE_BINARY_DIR}/generated/project_version.h)
configure_file(${CMAKE_CURRENT_LIST_DIR}/project_version.h.in ${PROJECT_VERSION_HEADER} @ONLY)
add_library(project_version INTERFACE)
target_include_directories(project_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
