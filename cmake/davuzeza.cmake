# libdavuzeza.so: the one QuickJS of the process plus the host API that the
# engine and the plug-in share.
set(DAVUZEZA_SOURCES
  ${CMAKE_SOURCE_DIR}/script_engine/quickjs_additions.c
  ${QJS_DIR}/cutils.c
  ${QJS_DIR}/dtoa.c
  ${QJS_DIR}/libregexp.c
  ${QJS_DIR}/libunicode.c
  ${CMAKE_SOURCE_DIR}/source/host/convert.cpp
  ${CMAKE_SOURCE_DIR}/source/host/funclist.cpp
  ${CMAKE_SOURCE_DIR}/source/host/exception.cpp
  ${CMAKE_SOURCE_DIR}/source/wota.cpp
  ${CMAKE_SOURCE_DIR}/source/qjs_wota.cpp
  ${CMAKE_SOURCE_DIR}/source/nota.cpp
  ${CMAKE_SOURCE_DIR}/source/qjs_nota.cpp
  ${CMAKE_SOURCE_DIR}/source/blob.cpp
  ${CMAKE_SOURCE_DIR}/source/qjs_blob.cpp
)
# The engine's own code shifts signed values left by design (its opcode
# macros); the sanitizer build tolerates just that in these files.
set(QJS_COMPILE_OPTIONS -w)
if(VANTREL_SANITIZE)
  list(APPEND QJS_COMPILE_OPTIONS -fno-sanitize=shift-base)
  # Fuzzers steer by our decoders' coverage; the engine stays uninstrumented,
  # so its frames keep to its own stack limit.
  if(CMAKE_C_COMPILER_ID MATCHES "Clang")
    list(APPEND QJS_COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
  endif()
endif()
set_source_files_properties(${QJS_DIR}/cutils.c ${QJS_DIR}/dtoa.c ${QJS_DIR}/libregexp.c
  ${QJS_DIR}/libunicode.c PROPERTIES GENERATED TRUE COMPILE_OPTIONS "${QJS_COMPILE_OPTIONS}")
set_source_files_properties(${CMAKE_SOURCE_DIR}/script_engine/quickjs_additions.c PROPERTIES COMPILE_OPTIONS "${QJS_COMPILE_OPTIONS}")

add_library(davuzeza SHARED ${DAVUZEZA_SOURCES})
add_dependencies(davuzeza quickjs_source)
target_include_directories(davuzeza SYSTEM PUBLIC ${QJS_DIR})
# Includes are written from these roots: "script_engine/...", "host/...".
target_include_directories(davuzeza PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/source)
target_compile_definitions(davuzeza PUBLIC ${QJS_DEFINES})
target_link_libraries(davuzeza PUBLIC vantrel_vecmath SDL3::SDL3-shared m Threads::Threads)
set_target_properties(davuzeza PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY "${BIN_DIR}"
  BUILD_RPATH "$ORIGIN"
  LINK_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/davuzeza.map")
target_link_options(davuzeza PRIVATE "-Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/davuzeza.map")
# Sanitizer runtimes are linked into programs only, so a sanitized library has
# undefined references by design.
if(NOT VANTREL_SANITIZE)
  target_link_options(davuzeza PRIVATE -Wl,--no-undefined)
endif()
