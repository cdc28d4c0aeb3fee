# The engine: the actor runtime and the native modules as a static library
# (so tests link the same objects), the program, SDL beside it and the core
# archive appended last.
set(RUNTIME_SOURCES
  actor.cpp builtin_docs.cpp event2wota.cpp log_sink.cpp random.cpp scheduler.cpp script_cache.cpp startup.cpp timer.cpp
  x11_errors.cpp)
list(TRANSFORM RUNTIME_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/source/vantrel/)
# One source a line, so that modules added side by side merge cleanly.
set(MODULE_SOURCES
  jsffi/camera.cpp
  jsffi/classes.cpp
  jsffi/debug.cpp
  jsffi/geometry.cpp
  jsffi/gpu/camera_block.cpp
  jsffi/gpu/commands.cpp
  jsffi/gpu/data_arrays.cpp
  jsffi/gpu/descriptors.cpp
  jsffi/gpu/gpu.cpp
  jsffi/gpu/passes.cpp
  jsffi/gpu/textures.cpp
  jsffi/graphics/color.cpp
  jsffi/graphics/graphics.cpp
  jsffi/graphics/images.cpp
  jsffi/graphics/pack.cpp
  jsffi/graphics/save.cpp
  jsffi/graphics/fonts.cpp
  jsffi/graphics/lines.cpp
  jsffi/graphics/sprites.cpp
  jsffi/graphics/surface.cpp
  jsffi/input.cpp
  jsffi/io.cpp
  jsffi/js.cpp
  jsffi/math.cpp
  jsffi/os.cpp
  jsffi/os_actor.cpp
  jsffi/os_system.cpp
  jsffi/registry.cpp
  jsffi/renderer.cpp
  jsffi/rtree.cpp
  jsffi/sdl_audio.cpp
  jsffi/spline.cpp
  jsffi/transform.cpp
  jsffi/util.cpp
  jsffi/video.cpp
  jsffi/window.cpp
  qjs_crypto.cpp
  qjs_dmon.cpp
  qjs_enet.cpp
  qjs_http.cpp
  qjs_imgui.cpp
  qjs_qr.cpp
  qjs_soloud.cpp
  qjs_time.cpp
  qjs_tracy.cpp
)
list(TRANSFORM MODULE_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/source/)
list(APPEND MODULE_SOURCES ${CMAKE_SOURCE_DIR}/subprojects/qjs-layout/qjs_layout.cpp
  ${CMAKE_SOURCE_DIR}/subprojects/qjs-miniz/qjs_miniz.cpp)

add_library(vantrel_engine STATIC ${RUNTIME_SOURCES} ${MODULE_SOURCES})
target_link_libraries(vantrel_engine PUBLIC
  vantrel_kernels
  davuzeza
  vantrel_aseprite
  vantrel_boxlayout
  vantrel_glob
  vantrel_gui_gpu
  vantrel_gui_sdl
  vantrel_mixer
  vantrel_mpeg
  vantrel_nodes
  vantrel_plot
  vantrel_mtrand
  vantrel_polyline
  vantrel_profiler
  vantrel_rtree
  vantrel_vecmath
  vantrel_watch
  SDL3::SDL3-shared
)
pkg_check_modules(PHYSFS REQUIRED IMPORTED_TARGET physfs)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
target_link_libraries(vantrel_engine PUBLIC PkgConfig::PHYSFS PkgConfig::SODIUM PkgConfig::ENET PkgConfig::CURL PkgConfig::QRENCODE
  PkgConfig::ZBAR)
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
# Copied at configure time too: CMake orders the build's run paths by the
# libraries it finds in each folder, so a copy that appeared only with the
# first build would change the link line, and the next configure would relink.
file(MAKE_DIRECTORY "${BIN_DIR}")
file(COPY_FILE "${SDL_LIB}" "${BIN_DIR}/libSDL3.so.0" ONLY_IF_DIFFERENT)
add_custom_command(OUTPUT "${BIN_DIR}/libSDL3.so.0"
  COMMAND ${CMAKE_COMMAND} -E copy "${SDL_LIB}" "${BIN_DIR}/libSDL3.so.0"
  DEPENDS "${SDL_LIB}")
add_custom_target(sdl_copy ALL DEPENDS "${BIN_DIR}/libSDL3.so.0")

add_custom_command(OUTPUT "${BIN_DIR}/vantrel"
  COMMAND cat $<TARGET_FILE:vantrel_bare> ${CORE_ZIP} > "${BIN_DIR}/vantrel.tmp"
  COMMAND chmod +x "${BIN_DIR}/vantrel.tmp"
  COMMAND ${CMAKE_COMMAND} -E rename "${BIN_DIR}/vantrel.tmp" "${BIN_DIR}/vantrel"
  DEPENDS vantrel_bare ${CORE_ZIP}
  COMMENT "Appending the core archive to the program")
add_custom_target(vantrel ALL DEPENDS "${BIN_DIR}/vantrel" sdl_copy davuzeza)
