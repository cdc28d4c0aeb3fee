# Dear ImGui comes as source from the setup script and is built here as a
# static library; its headers are a system include, so its own warnings are
# not ours to mend. This release line has no docking and no extra platform
# windows, so neither is built. The demo windows and the debug tools (none
# of which scripts can open) compile to empty functions.
set(IMGUI_SRC "${DEPS}/imgui")
if(NOT EXISTS "${IMGUI_SRC}/imgui.cpp")
  message(FATAL_ERROR "Dear ImGui source missing at ${IMGUI_SRC}: run tools/setup.sh")
endif()
add_library(vantrel_imgui STATIC
  ${IMGUI_SRC}/imgui.cpp
  ${IMGUI_SRC}/imgui_demo.cpp
  ${IMGUI_SRC}/imgui_draw.cpp
  ${IMGUI_SRC}/imgui_tables.cpp
  ${IMGUI_SRC}/imgui_widgets.cpp)
target_include_directories(vantrel_imgui SYSTEM PUBLIC ${IMGUI_SRC})
target_compile_definitions(vantrel_imgui PUBLIC IMGUI_DISABLE_DEMO_WINDOWS IMGUI_DISABLE_DEBUG_TOOLS IMGUI_DISABLE_OBSOLETE_KEYIO)
target_compile_options(vantrel_imgui PRIVATE -w)
