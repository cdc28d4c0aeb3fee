// A bare Dear ImGui context for our GUI libraries' tests: a built font
// atlas, an 800 x 600 display, one full-screen window (without a
// background, so what a test draws is all there is) per frame and
// synthetic input queued as a platform back end would.
#pragma once
#include <imgui.h>
#include <imgui_internal.h>

struct gui_context {
  ImGuiContext *context;

  gui_context() {
    context = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.Fonts->Build();
  }
  ~gui_context() { ImGui::DestroyContext(context); }
  gui_context(const gui_context &) = delete;
  gui_context &operator=(const gui_context &) = delete;

  // One frame whose full-screen window "canvas" draw() fills.
  template <typename F>
  void frame(F draw) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("canvas", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoBackground);
    draw();
    ImGui::End();
    ImGui::Render();
  }
  void move(ImVec2 p) { ImGui::GetIO().AddMousePosEvent(p.x, p.y); }
  void button(int b, bool down) { ImGui::GetIO().AddMouseButtonEvent(b, down); }
  void wheel(float y) { ImGui::GetIO().AddMouseWheelEvent(0, y); }
};
