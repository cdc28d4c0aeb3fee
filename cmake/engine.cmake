# The engine: its code as a static library (so tests link the same objects),
# the program, SDL beside it and the core archive appended last.
file(GLOB_RECURSE ENGINE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/source/vantrel/*.cpp
  ${CMAKE_SOURCE_DIR}/source/jsffi/*.cpp
  ${CMAKE_SOURCE_DIR}/source/qjs_*.cpp)
list(FILTER ENGINE_SOURCES EXCLUDE REGEX ".*/main\\.cpp$")
list(REMOVE_ITEM ENGINE_SOURCES ${DAVUZEZA_SOURCES})
# Data code outside the globbed folders.
list(APPEND ENGINE_SOURCES ${CMAKE_SOURCE_DIR}/source/simplex.cpp ${CMAKE_SOURCE_DIR}/source/spline.cpp
  ${CMAKE_SOURCE_DIR}/source/transform.cpp)

file(GLOB LIB_DIRS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/libs/*)
foreach(dir ${LIB_DIRS})
  if(EXISTS "${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endforeach()

add_library(vantrel_engine STATIC ${ENGINE_SOURCES})
target_include_directories(vantrel_engine PUBLIC ${CMAKE_SOURCE_DIR}/source)
target_link_libraries(vantrel_engine PUBLIC davuzeza SDL3::SDL3-shared)
pkg_check_modules(PHYSFS REQUIRED IMPORTED_TARGET physfs)
target_link_libraries(vantrel_engine PUBLIC PkgConfig::PHYSFS)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(vantrel_engine PUBLIC PkgConfig::SODIUM)
add_subdirectory(${CMAKE_SOURCE_DIR}/subprojects/qjs-miniz ${CMAKE_BINARY_DIR}/qjs-miniz)
target_link_libraries(vantrel_engine PUBLIC vantrel_glob vantrel_profiler qjs_miniz)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
target_link_libraries(vantrel_engine PUBLIC PkgConfig::ENET)
target_compile_options(vantrel_engine PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

add_executable(vantrel_bare source/main.cpp)
target_link_libraries(vantrel_bare PRIVATE vantrel_engine)
set_target_properties(vantrel_bare PROPERTIES
  OUTPUT_NAME vantrel-bare
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}"
  BUILD_RPATH "$ORIGIN:$ORIGIN/bin")
target_link_options(vantrel_bare PRIVATE -Wl,--enable-new-dtags)

# SDL's library beside the program, so the folder is relocatable.
get_target_property(SDL_LIB SDL3::SDL3-shared IMPORTED_LOCATION_RELEASE)
if(NOT SDL_LIB)
  get_target_property(SDL_LIB SDL3::SDL3-shared IMPORTED_LOCATION)
endif()
add_custom_command(OUTPUT "${BIN_DIR}/libSDL3.so.0"
  COMMAND ${CMAKE_COMMAND} -E copy "${SDL_LIB}" "${BIN_DIR}/libSDL3.so.0"
  DEPENDS "${SDL_LIB}")
add_custom_target(sdl_copy ALL DEPENDS "${BIN_DIR}/libSDL3.so.0")

# The core archive: everything under these folders, paths relative to the root.
set(ARCHIVE_DIRS scripts shaders fonts icons)
set(ARCHIVE_FILES)
foreach(d ${ARCHIVE_DIRS})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${d}/*)
  list(APPEND ARCHIVE_FILES ${files})
endforeach()
set(ARCHIVE_DEPS)
foreach(f ${ARCHIVE_FILES})
  list(APPEND ARCHIVE_DEPS ${CMAKE_SOURCE_DIR}/${f})
endforeach()
set(CORE_ZIP "${CMAKE_BINARY_DIR}/core.zip")
add_custom_command(OUTPUT ${CORE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${CORE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${CORE_ZIP} --format=zip -- ${ARCHIVE_FILES}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  DEPENDS ${ARCHIVE_DEPS}
  COMMENT "Packing the core archive")

add_custom_command(OUTPUT "${BIN_DIR}/vantrel"
  COMMAND cat $<TARGET_FILE:vantrel_bare> ${CORE_ZIP} > "${BIN_DIR}/vantrel.tmp"
  COMMAND chmod +x "${BIN_DIR}/vantrel.tmp"
  COMMAND ${CMAKE_COMMAND} -E rename "${BIN_DIR}/vantrel.tmp" "${BIN_DIR}/vantrel"
  DEPENDS vantrel_bare ${CORE_ZIP}
  COMMENT "Appending the core archive to the program")
add_custom_target(vantrel ALL DEPENDS "${BIN_DIR}/vantrel" sdl_copy davuzeza)
