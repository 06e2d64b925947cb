# The GTK 3 / WebKitGTK layer and the executable. Included from host/CMakeLists.txt.

set(HALVEX_GTK_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/gtk)
set(HALVEX_BRIDGE_MAIN ${HALVEX_GTK_DIR}/bridge_main_world.js)
set(HALVEX_BRIDGE_ISOLATED ${HALVEX_GTK_DIR}/bridge_isolated_world.js)
set(HALVEX_EMBED_ASM ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets.S)

# The built front end is compiled in; a rebuilt dist (new hashed names included) re-embeds.
file(GLOB_RECURSE HALVEX_DIST_FILES CONFIGURE_DEPENDS ${HALVEX_DIST_DIR}/*)
add_custom_command(
  OUTPUT ${HALVEX_EMBED_ASM}
  COMMAND ${CMAKE_COMMAND} -DDIST_DIR=${HALVEX_DIST_DIR} -DBRIDGE_MAIN=${HALVEX_BRIDGE_MAIN}
          -DBRIDGE_ISOLATED=${HALVEX_BRIDGE_ISOLATED} -DOUT=${HALVEX_EMBED_ASM}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_assets.cmake
  DEPENDS ${HALVEX_DIST_FILES} ${HALVEX_BRIDGE_MAIN} ${HALVEX_BRIDGE_ISOLATED}
          ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_assets.cmake
  COMMENT "Embedding the front end"
  VERBATIM)
set_source_files_properties(${HALVEX_EMBED_ASM} PROPERTIES
  OBJECT_DEPENDS "${HALVEX_DIST_FILES};${HALVEX_BRIDGE_MAIN};${HALVEX_BRIDGE_ISOLATED}")

file(GLOB HALVEX_GTK_SOURCES CONFIGURE_DEPENDS ${HALVEX_GTK_DIR}/*.cpp)
list(FILTER HALVEX_GTK_SOURCES EXCLUDE REGEX "_test\\.cpp$")
list(FILTER HALVEX_GTK_SOURCES EXCLUDE REGEX "/web_process_extension\\.cpp$")
add_library(presenter_gtk STATIC ${HALVEX_GTK_SOURCES} ${HALVEX_EMBED_ASM})
target_link_libraries(presenter_gtk PUBLIC presenter_core
  PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::SOUP PkgConfig::KEYBINDER PkgConfig::LIBSECRET)

# The program's wiring of the layers into one process, and its entry.
file(GLOB HALVEX_APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/app/*.cpp)
add_executable(halvex-presenter src/main.cpp ${HALVEX_APP_SOURCES})
target_link_libraries(halvex-presenter PRIVATE presenter_gtk)

# What WebKit loads into each web process, from the folder "web-process" beside the executable.
pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(halvex-web-process MODULE ${HALVEX_GTK_DIR}/web_process_extension.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/web_process_malloc.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/web_process_privileges.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/sandbox_folders.cpp)
target_include_directories(halvex-web-process PRIVATE src)
target_link_libraries(halvex-web-process PRIVATE PkgConfig::WEBKIT_EXTENSION)
set_target_properties(halvex-web-process PROPERTIES PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/web-process)
add_dependencies(halvex-presenter halvex-web-process)
