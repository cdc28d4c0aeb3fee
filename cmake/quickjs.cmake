# QuickJS comes as source from the setup script; our patches are applied to a
# copy in the build tree so the cached source stays pristine.
set(QJS_SRC "${DEPS}/quickjs")
set(QJS_DIR "${CMAKE_BINARY_DIR}/quickjs")
if(NOT EXISTS "${QJS_SRC}/quickjs.c")
  message(FATAL_ERROR "QuickJS source missing at ${QJS_SRC}: run tools/setup.sh")
endif()
file(READ "${QJS_SRC}/VERSION" QJS_VERSION)
string(STRIP "${QJS_VERSION}" QJS_VERSION)

file(GLOB QJS_PATCHES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/script_engine/*.patch")
list(SORT QJS_PATCHES)
set(QJS_FILES quickjs.c quickjs.h quickjs-atom.h quickjs-opcode.h cutils.c cutils.h
    dtoa.c dtoa.h libregexp.c libregexp.h libregexp-opcode.h libunicode.c
    libunicode.h libunicode-table.h list.h)
set(QJS_OUTPUTS)
foreach(f ${QJS_FILES})
  list(APPEND QJS_OUTPUTS "${QJS_DIR}/${f}")
endforeach()
string(REPLACE ";" "|" QJS_FILES_ARG "${QJS_FILES}")
string(REPLACE ";" "|" QJS_PATCHES_ARG "${QJS_PATCHES}")
add_custom_command(
  OUTPUT ${QJS_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -DSRC=${QJS_SRC} -DDST=${QJS_DIR} "-DFILES=${QJS_FILES_ARG}"
          "-DPATCHES=${QJS_PATCHES_ARG}" -P ${CMAKE_SOURCE_DIR}/cmake/prepare_quickjs.cmake
  DEPENDS ${QJS_PATCHES} ${CMAKE_SOURCE_DIR}/cmake/prepare_quickjs.cmake
  COMMENT "Preparing patched QuickJS ${QJS_VERSION}" VERBATIM)
add_custom_target(quickjs_source DEPENDS ${QJS_OUTPUTS})
set(QJS_DEFINES _GNU_SOURCE CONFIG_VERSION="${QJS_VERSION}")
