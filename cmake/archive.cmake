# The core archive: the source files under these folders and the files the
# build makes for it, staged in one folder so that every path in the zip is
# its path in the archive.
set(ARCHIVE_DIRS scripts shaders fonts icons)
set(CORE_STAGE "${CMAKE_BINARY_DIR}/core")
set(CORE_ZIP "${CMAKE_BINARY_DIR}/core.zip")

# A file the build makes, packed at path in the archive.
function(archive_add path made)
  set_property(GLOBAL APPEND PROPERTY VANTREL_ARCHIVE_MADE "${path}|${made}")
endfunction()

function(stage_file path source)
  add_custom_command(OUTPUT "${CORE_STAGE}/${path}"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${CORE_STAGE}/${path}"
    DEPENDS "${source}" VERBATIM)
endfunction()

# Packs the archive; called once every part of the build has added its files.
function(archive_pack)
  set(paths)
  foreach(d ${ARCHIVE_DIRS})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${d}/*)
    foreach(f ${files})
      stage_file(${f} "${CMAKE_SOURCE_DIR}/${f}")
      list(APPEND paths ${f})
    endforeach()
  endforeach()
  get_property(made GLOBAL PROPERTY VANTREL_ARCHIVE_MADE)
  foreach(entry ${made})
    string(REPLACE "|" ";" pair "${entry}")
    list(GET pair 0 path)
    list(GET pair 1 file)
    stage_file(${path} ${file})
    list(APPEND paths ${path})
  endforeach()
  list(TRANSFORM paths PREPEND "${CORE_STAGE}/" OUTPUT_VARIABLE staged)
  add_custom_command(OUTPUT ${CORE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${CORE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${CORE_ZIP} --format=zip -- ${paths}
    WORKING_DIRECTORY ${CORE_STAGE}
    DEPENDS ${staged}
    COMMENT "Packing the core archive")
endfunction()
