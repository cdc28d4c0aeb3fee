# Data code: plain records in and out, linked by the engine and the plug-in.
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
add_library(vantrel_kernels STATIC
  ${CMAKE_SOURCE_DIR}/source/anim.cpp
  ${CMAKE_SOURCE_DIR}/source/datastream.cpp
  ${CMAKE_SOURCE_DIR}/source/font.cpp
  ${CMAKE_SOURCE_DIR}/source/font_check.cpp
  ${CMAKE_SOURCE_DIR}/source/geometry.cpp
  ${CMAKE_SOURCE_DIR}/source/gpu_plan.cpp
  ${CMAKE_SOURCE_DIR}/source/gpu_texture.cpp
  ${CMAKE_SOURCE_DIR}/source/graphics.cpp
  ${CMAKE_SOURCE_DIR}/source/model.cpp
  ${CMAKE_SOURCE_DIR}/source/randombytes.cpp
  ${CMAKE_SOURCE_DIR}/source/render.cpp
  ${CMAKE_SOURCE_DIR}/source/simplex.cpp
  ${CMAKE_SOURCE_DIR}/source/soloud.cpp
  ${CMAKE_SOURCE_DIR}/source/spline.cpp
  ${CMAKE_SOURCE_DIR}/source/sprite.cpp
  ${CMAKE_SOURCE_DIR}/source/transform.cpp
  ${CMAKE_SOURCE_DIR}/subprojects/qjs-miniz/zip_kernels.cpp)
set_target_properties(vantrel_kernels PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(vantrel_kernels PUBLIC ${CMAKE_SOURCE_DIR}/source ${CMAKE_SOURCE_DIR}/subprojects)
target_link_libraries(vantrel_kernels PUBLIC davuzeza vantrel_mpeg vantrel_vecmath SDL3::SDL3-shared PkgConfig::MINIZIP
  PkgConfig::STB PkgConfig::ZLIB)
target_compile_options(vantrel_kernels PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# The decoders' libraries come as source from the setup script and are
# compiled in the decoders' file alone, as system headers: their own warnings
# are not ours to mend. Their decoders wrap signed arithmetic on hostile
# input (ADPCM predictors, say); -fwrapv gives that its two's complement
# meaning.
set(MINIAUDIO_SRC "${DEPS}/miniaudio")
if(NOT EXISTS "${MINIAUDIO_SRC}/miniaudio.h")
  message(FATAL_ERROR "miniaudio source missing at ${MINIAUDIO_SRC}: run tools/setup.sh")
endif()
set(DECODER_OPTIONS -isystem ${MINIAUDIO_SRC} -fwrapv)
if(VANTREL_SANITIZE)
  # stb_vorbis sizes a hostile codebook's lookup table by converting a
  # power too large for an int; x86-64 gives INT_MIN, and the table it
  # then makes is indexed within its own size.
  list(APPEND DECODER_OPTIONS -fno-sanitize=float-cast-overflow)
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/source/soloud.cpp PROPERTIES COMPILE_OPTIONS "${DECODER_OPTIONS}")

# The kernels alone against the host library and the libraries below them:
# an undefined reference here is a kernel calling upward.
add_library(vantrel_kernels_check SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(vantrel_kernels_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_kernels>")
if(NOT VANTREL_SANITIZE)
  target_link_options(vantrel_kernels_check PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(vantrel_kernels_check PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/check")
