# The archive's icons, drawn at build time by our GIF writer with Debian's
# interpreter.
set(ICON_DIR "${CMAKE_BINARY_DIR}/icons")
add_custom_command(OUTPUT "${ICON_DIR}/moon.gif" "${ICON_DIR}/no_tex.gif"
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/make_icons.py "${ICON_DIR}"
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_icons.py ${CMAKE_SOURCE_DIR}/tools/gif_writer.py VERBATIM)
archive_add(icons/moon.gif "${ICON_DIR}/moon.gif")
archive_add(icons/no_tex.gif "${ICON_DIR}/no_tex.gif")
