# Data code: plain records in and out, linked by the engine and the plug-in.
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
add_library(vantrel_kernels STATIC
  ${CMAKE_SOURCE_DIR}/source/font.cpp
  ${CMAKE_SOURCE_DIR}/source/font_check.cpp
  ${CMAKE_SOURCE_DIR}/source/geometry.cpp
  ${CMAKE_SOURCE_DIR}/source/randombytes.cpp
  ${CMAKE_SOURCE_DIR}/source/render.cpp
  ${CMAKE_SOURCE_DIR}/source/simplex.cpp
  ${CMAKE_SOURCE_DIR}/source/spline.cpp
  ${CMAKE_SOURCE_DIR}/source/sprite.cpp
  ${CMAKE_SOURCE_DIR}/source/transform.cpp
  ${CMAKE_SOURCE_DIR}/subprojects/qjs-miniz/zip_kernels.cpp)
set_target_properties(vantrel_kernels PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(vantrel_kernels PUBLIC ${CMAKE_SOURCE_DIR}/source ${CMAKE_SOURCE_DIR}/subprojects)
target_link_libraries(vantrel_kernels PUBLIC davuzeza vantrel_vecmath SDL3::SDL3-shared PkgConfig::MINIZIP
  PkgConfig::ZLIB)
target_compile_options(vantrel_kernels PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# The kernels alone against the host library and the libraries below them:
# an undefined reference here is a kernel calling upward.
add_library(vantrel_kernels_check SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(vantrel_kernels_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_kernels>")
if(NOT VANTREL_SANITIZE)
  target_link_options(vantrel_kernels_check PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(vantrel_kernels_check PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/check")
