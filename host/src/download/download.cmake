# Build settings of the download module, included from host/CMakeLists.txt.

# The TLS roots are compiled in from this machine's bundle.
set(HALVEX_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "PEM bundle of root authorities embedded into the host")
if(NOT EXISTS "${HALVEX_CA_BUNDLE}")
  message(FATAL_ERROR "CA bundle not found: ${HALVEX_CA_BUNDLE} (install ca-certificates)")
endif()
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/ca_bundle.cpp" TARGET_DIRECTORY presenter_core
  PROPERTIES
    COMPILE_DEFINITIONS "HALVEX_CA_BUNDLE_FILE=\"${HALVEX_CA_BUNDLE}\""
    OBJECT_DEPENDS "${HALVEX_CA_BUNDLE}")

# The benchmark driver, built only where its sources are checked out.
set(HALVEX_DOWNLOAD_BENCH_DIR "${CMAKE_CURRENT_LIST_DIR}/../../../bench/download")
if(EXISTS "${HALVEX_DOWNLOAD_BENCH_DIR}/download_bench.cpp")
  add_executable(download_bench EXCLUDE_FROM_ALL "${HALVEX_DOWNLOAD_BENCH_DIR}/download_bench.cpp")
  target_link_libraries(download_bench PRIVATE presenter_core)
endif()
