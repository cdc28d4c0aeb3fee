# The archive's fonts, made from Debian's font packages, each with its licence.
# c64 and smalle are drawn from bitmap fonts, one square outline per pixel, so
# that each is crisp at its size (c64 at 8, smalle at 16); the others are
# packaged outline fonts taken as they are (the engine reads CFF outlines too,
# under the .ttf name its scripts look for).
set(FONT_DIR "${CMAKE_BINARY_DIR}/fonts")
set(SPLEEN_5X8 /usr/share/consolefonts/spleen-5x8.psfu.gz)
set(SPLEEN_8X16_BITMAP /usr/share/consolefonts/spleen-8x16.psfu.gz)
set(SPLEEN_8X16 /usr/share/fonts/opentype/spleen/spleen-8x16.otf)
set(PROGGY_TINY /usr/share/fonts/truetype/proggy/ProggyTiny.ttf)
foreach(f ${SPLEEN_5X8} ${SPLEEN_8X16_BITMAP} ${SPLEEN_8X16} ${PROGGY_TINY})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "Font ${f} missing: run tools/setup.sh")
  endif()
endforeach()
# Debian's interpreter: its fontTools comes with python3-fonttools.
add_custom_command(OUTPUT "${FONT_DIR}/c64.ttf"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${FONT_DIR}"
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/pixel_font.py ${SPLEEN_5X8} "${FONT_DIR}/c64.ttf" C64
  DEPENDS ${SPLEEN_5X8} ${CMAKE_SOURCE_DIR}/tools/pixel_font.py VERBATIM)
add_custom_command(OUTPUT "${FONT_DIR}/smalle.ttf"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${FONT_DIR}"
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/pixel_font.py ${SPLEEN_8X16_BITMAP} "${FONT_DIR}/smalle.ttf" Smalle
  DEPENDS ${SPLEEN_8X16_BITMAP} ${CMAKE_SOURCE_DIR}/tools/pixel_font.py VERBATIM)
archive_add(fonts/c64.ttf "${FONT_DIR}/c64.ttf")
archive_add(fonts/c64.LICENSE /usr/share/doc/fonts-spleen/copyright)
archive_add(fonts/dos.ttf ${SPLEEN_8X16})
archive_add(fonts/dos.LICENSE /usr/share/doc/fonts-spleen/copyright)
archive_add(fonts/teenytinypixels.ttf ${PROGGY_TINY})
archive_add(fonts/teenytinypixels.LICENSE /usr/share/doc/fonts-proggy/copyright)
# The UI layout module's default font, "smalle.16", is found on the module
# search path, so it sits at the archive's root.
archive_add(smalle.ttf "${FONT_DIR}/smalle.ttf")
archive_add(smalle.LICENSE /usr/share/doc/fonts-spleen/copyright)
