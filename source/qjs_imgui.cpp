// The imgui module: scripts build the developer GUI anew every frame with
// thin calls into Dear ImGui. Every precondition a script can reach is
// checked here and thrown, since a broken one aborts inside the library; the
// contents callbacks of containers run between the begin and end calls, and
// what they leave pushed is popped before the end call.
#include "qjs_imgui.h"
#include <imgui.h>
#include <imgui_internal.h>
#include <cfloat>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>
#include "gui_gpu/gui_gpu.h"
#include "gui_sdl/gui_sdl.h"
#include "nodes/nodes.h"
#include "plot/plot.h"
#include "vantrel/actor.h"
#include "host/args.h"
#include "host/convert.h"
#include "host/exception.h"
#include "host/funclist.h"
#include "jsffi/classes.h"
#include "jsffi/gpu/data_arrays.h"
#include "jsffi/gpu/gpu.h"
#include "jsffi/window.h"

namespace {

// usable tests for these three in this order, after its thread check: no owner yet, an owner other
// than the caller, then no open frame.
const char NOT_READY[] = "The developer GUI is not initialised: call init first.";
const char ROOT_ONLY[] = "This can only be called from the root actor.";
const char NO_FRAME[] = "No GUI frame is open: call newframe first.";
// Both paths are relative, so they follow the process's working directory. The file lies in
// SETTINGS_DIR, the folder init and shut_down create; change the two together.
const char SETTINGS_DIR[] = ".vantrel";
const char SETTINGS_FILE[] = ".vantrel/imgui.ini";

// Pixel coordinates and sizes beyond this are clamped: the library truncates
// positions to integers, which must not overflow.
const float COORD_LIMIT = 1e6f;
// The inclusive upper end for the columns call: 64 is accepted, 65 throws a TypeError.
const int MAX_COLUMNS = 64;
// The library's tables take 511 columns, but their saved settings are read
// into 64-bit masks: more columns would shift past the mask.
const int MAX_TABLE_COLUMNS = 64;
// Dear ImGui's payload types hold 32 bytes with the terminator; types that
// start with "_" are its own.
const size_t PAYLOAD_TYPE_LIMIT = 32;
// Given to every table; js_imgui_table adds the sortable flag when the script passes a sort
// function.
const ImGuiTableFlags TABLE_FLAGS = ImGuiTableFlags_Resizable | ImGuiTableFlags_SizingStretchProp;
// Used by both image and imagebutton, whatever the texture's own dimensions; scripts have no
// argument for it.
const ImVec2 IMAGE_SIZE(100, 100);
// Points of one series, before any are read.
const int MAX_SERIES_POINTS = 1 << 22;
// The same number serves as an index into gui_state::formatters and as an offset from PLOT_Y1, so
// the y axes must have consecutive values. The initialiser of formatters names each slot and has
// to grow with this.
const int FORMATTER_SLOTS = 3;
// A list box lays all its items out, 17 pixels or so each; more than this
// would put the last beyond the coordinates the library can take.
const int MAX_LIST_ITEMS = 1 << 20;

// What a callback runs inside; some calls are only sound inside one kind.
enum scope_kind {
  // The default for containers and buttons. No call asks for it, but on top of the stack it hides
  // the kind below: lineplot in a tree's callback is refused even when the tree itself sits in a
  // plot's callback.
  SCOPE_CONTENTS,
  SCOPE_TABBAR,
  // Looked for at any depth by inside, where the other kinds are compared with the innermost
  // callback alone.
  SCOPE_MAIN_MENUBAR,
  SCOPE_PLOT,
  // node demands this kind exactly, while nodelink and nodemini also accept the two kinds that
  // follow.
  SCOPE_EDITOR,
  SCOPE_NODE,
  // An attribute's callback may add links but no node and no further attribute, since those ask
  // for SCOPE_EDITOR and SCOPE_NODE as the innermost kind.
  SCOPE_ATTRIBUTE,
};

// A callback in progress: the window it started in and that window's ID
// stack then, which nothing inside may pop below.
struct scope {
  scope_kind kind;
  // unwind and directly_in compare this with the current window, because ID stacks and columns
  // belong to one window each.
  ImGuiWindow *window;
  // The stack's size, not an ID. If it is 1 at the start and the callback pushes two IDs and
  // leaves them, the size is 3 and unwind pops back to 1.
  int ids;
};

// Process-wide and never destroyed, like the GUI it describes.
struct gui_state {
  // Held by gui_input, and while the GUI is made or taken down: an actor may
  // be freed on a runner thread while the event loop hands over events.
  std::mutex lock;
  // The actor that made the GUI; null until init.
  JSContext *owner = nullptr;
  // Made by init and destroyed by shut_down; the plot and node contexts below live within its
  // lifetime.
  ImGuiContext *context = nullptr;
  plot_context *plot = nullptr;
  nodes_context *nodes = nullptr;
  // References to the script objects init was given. They keep the device and window objects alive
  // while the renderer and the platform back end use their handles, so shut_down frees them after
  // both are down.
  JSValue device = JS_UNDEFINED;
  JSValue window = JS_UNDEFINED;
  // Set by newframe, and cleared by prepend or by drop_open_frame. While it is false, usable
  // refuses every call that asks for a frame.
  bool frame_open = false;
  // Draw data made by prepend and not yet recorded by endframe.
  bool drawn = false;
  // The callbacks now running, innermost last. call_for_value pushes and pops, so the stack is
  // empty whenever no GUI callback is on the C++ stack.
  std::vector<scope> scopes;
  // Texture objects the frame draws, held until its draw data is recorded.
  std::vector<JSValue> textures;
  // ImGui keeps a pointer to the settings path for the context's life.
  std::string settings_path;
  // The functions axisfmt stored, one per y axis.
  JSValue formatters[FORMATTER_SLOTS] = {JS_UNDEFINED, JS_UNDEFINED, JS_UNDEFINED};
  // The points of the series being drawn.
  std::vector<plot_point> points;
};

// The state is built on the first call, which C++ runs once even when threads race for it.
gui_state &gui() {
  static gui_state *s = new gui_state;
  return *s;
}

// False, with an InternalError pending, unless ctx may use the GUI now; in a
// frame when in_frame is set.
bool usable(JSContext *ctx, bool in_frame) {
  // Each path that returns false has already thrown, so callers return JS_EXCEPTION without adding
  // an error of their own.
  if (!check_main_thread(ctx)) return false;
  gui_state &s = gui();
  if (!s.owner) {
    JS_ThrowInternalError(ctx, "%s", NOT_READY);
    return false;
  }
  if (s.owner != ctx) {
    JS_ThrowInternalError(ctx, "%s", ROOT_ONLY);
    return false;
  }
  // newframe, endframe, the two want queries and setclipboard pass in_frame as false. endframe
  // must, because prepend has closed the frame by the time it runs.
  if (in_frame && !s.frame_open) {
    JS_ThrowInternalError(ctx, "%s", NO_FRAME);
    return false;
  }
  return true;
}

// The frame steps end or start what every callback runs inside.
bool outside_callbacks(JSContext *ctx, const char *name) {
  // A scope on the stack means a container's begin call still waits for its end call. Closing the
  // frame or starting another under it would leave that end call without the frame it belongs to.
  if (gui().scopes.empty()) return true;
  JS_ThrowInternalError(ctx, "%s cannot be called from a GUI callback.", name);
  return false;
}

// The first test is negated because NaN compares false with everything: NaN gives -1e6, as -5e6
// does, while 2e6 gives 1e6 and 12.5 passes unchanged. The clamp precedes the cast, since
// converting a double beyond float's range is undefined.
float coord(double d) {
  if (!(d > -COORD_LIMIT)) return -COORD_LIMIT;  // NaN too
  if (d > COORD_LIMIT) return COORD_LIMIT;
  return static_cast<float>(d);
}

// The fallback stands in for undefined alone; any other value, null included, goes through
// js2number and is then clamped.
float coord_arg(JSContext *ctx, JSValueConst v, double fallback = 0) {
  return coord(JS_IsUndefined(v) ? fallback : js2number(ctx, v));
}

// A point or size [x, y].
ImVec2 point_arg(JSContext *ctx, JSValueConst v) {
  // The two components are clamped separately, so [2000000, 5] becomes [1000000, 5].
  HMM_Vec2 p = js2vec2(ctx, v);
  return ImVec2(coord(p.X), coord(p.Y));
}

JSValue point2js(JSContext *ctx, ImVec2 p) { return vec22js(ctx, p.x, p.y); }

// Holds a colour channel to 0 to 1: 1.5 gives 1, -0.2 gives 0, and NaN gives 0 because it fails
// the first comparison.
float unit(float f) { return f > 0 ? (f < 1 ? f : 1) : 0; }

ImVec4 colour_arg(JSContext *ctx, JSValueConst v) {
  HMM_Vec4 c = js2color(ctx, v);
  return ImVec4(unit(c.X), unit(c.Y), unit(c.Z), unit(c.W));
}

ImU32 packed_colour_arg(JSContext *ctx, JSValueConst v) { return ImGui::ColorConvertFloat4ToU32(colour_arg(ctx, v)); }

// An integer argument, saturated.
int int_arg(JSContext *ctx, JSValueConst v) { return double_to_i32(js2number(ctx, v)); }

// Frees one reference for each hold_texture call, so a texture shown twice in a frame is held
// twice and freed twice. It may run only once nothing will read the draw lists again: after
// recording, after a frame is dropped, or at shutdown.
void release_textures(JSContext *ctx) {
  gui_state &s = gui();
  for (JSValue t : s.textures) JS_FreeValue(ctx, t);
  s.textures.clear();
}

// Reads the library's internal pointer. GetCurrentWindow would also mark the window as written to,
// which is what makes the library show its otherwise hidden implicit window.
ImGuiWindow *current_window() { return GImGui->CurrentWindow; }

// Ends what a callback left open in the window it started in: columns it
// began and IDs it pushed. Callbacks end every container they begin, so that
// window is current again.
void unwind(const scope &sc, ImGuiOldColumns *columns) {
  ImGuiWindow *w = sc.window;
  // Popping IDs or ending columns acts on the current window, so with another one current these
  // steps would damage that window's stacks.
  if (current_window() != w) return;
  // Columns that were already open before the callback are left alone: a button pressed inside a
  // two-column layout must not end that layout. A different, newly begun set is ended here.
  if (w->DC.CurrentColumns && w->DC.CurrentColumns != columns) ImGui::EndColumns();
  while (w->IDStack.Size > sc.ids) ImGui::PopID();
}

// Calls fn with `this` undefined when it is a function and gives its
// result; what it throws is reported through the actor's handler (the
// result is then undefined) and the GUI carries on.
JSValue call_for_value(JSContext *ctx, JSValueConst fn, scope_kind kind, int argc, JSValueConst *argv) {
  // A missing or non-function callback is simply skipped, before any scope is pushed; this is what
  // makes the callback arguments optional.
  if (!JS_IsFunction(ctx, fn)) return JS_UNDEFINED;
  gui_state &s = gui();
  ImGuiWindow *w = current_window();
  // Kept as a local besides the copy pushed on the stack, because nested callbacks may grow the
  // vector and move its elements. It is taken after the container's begin call, so it describes
  // the window and ID stack as the contents find them.
  scope sc = {kind, w, w->IDStack.Size};
  ImGuiOldColumns *columns = w->DC.CurrentColumns;
  s.scopes.push_back(sc);
  // Held for the call: the callback may drop the last other reference.
  JSValue f = JS_DupValue(ctx, fn);
  JSValue result = JS_Call(ctx, f, JS_UNDEFINED, argc, argv);
  JS_FreeValue(ctx, f);
  // The exception stops here instead of travelling up, so the caller always reaches its matching
  // end call. The scope is still on the stack during the report, so anything the report runs is
  // judged as part of this callback.
  if (JS_IsException(result)) {
    uncaught_exception(ctx, result);
    result = JS_UNDEFINED;
  }
  s.scopes.pop_back();
  unwind(sc, columns);
  return result;
}

// For callbacks whose result has no use. The arguments stay the caller's; the numbers and booleans
// passed here hold no reference, so nobody frees them.
void call_back(JSContext *ctx, JSValueConst fn, scope_kind kind = SCOPE_CONTENTS, int argc = 0,
               JSValueConst *argv = nullptr) {
  JS_FreeValue(ctx, call_for_value(ctx, fn, kind, argc, argv));
}

// The floor of the current window's ID stack: what the innermost callback
// that started in it found there, else the window's own ID.
int id_floor(ImGuiWindow *w) {
  // Searched from the innermost scope outwards, as nested callbacks may have started in other
  // windows. With one pushid the size is 2; a button callback starting then has floor 2, so a
  // popid in it is refused until it pushes an ID of its own.
  const std::vector<scope> &scopes = gui().scopes;
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
    if (it->window == w) return it->ids;
  return 1;
}

// Looks through the whole stack, unlike directly_in, so it also finds a kind hidden beneath nested
// callbacks.
bool inside(scope_kind kind) {
  for (const scope &sc : gui().scopes)
    if (sc.kind == kind) return true;
  return false;
}

// Columns and tables split the window's draw list each with their own
// channels; switching one while the other is split mixes up their buffers.
bool no_table(JSContext *ctx, const char *name) {
  // CurrentTable follows the current window: a window begun from a table's callback starts with no
  // table, and columns work there again.
  if (!GImGui->CurrentTable) return true;
  JS_ThrowInternalError(ctx, "%s cannot be used inside a table.", name);
  return false;
}

// Needed before any table call, since the library works on CurrentTable without testing that there
// is one.
bool in_table(JSContext *ctx, const char *name) {
  if (GImGui->CurrentTable) return true;
  JS_ThrowInternalError(ctx, "%s can only be called inside a table.", name);
  return false;
}

// A table drawn again in a frame keeps its column count, as the library
// means it to.
bool same_columns(JSContext *ctx, const char *id, int columns) {
  // GetID hashes the name with the current ID stack, just as BeginTable does, so one name under
  // two pushed IDs means two tables. Drawing a table with 3 columns and then 4 in the same frame
  // throws; 4 in the next frame is accepted.
  ImGuiTable *t = ImGui::TableFindByID(ImGui::GetID(id));
  if (!t || t->LastFrameActive != GImGui->FrameCount || t->ColumnsCount == columns) return true;
  JS_ThrowTypeError(ctx, "The table %s has %d columns in this frame.", id, t->ColumnsCount);
  return false;
}

// Walks the windows begun and not yet ended, which includes the outer ones that are not current.
bool being_drawn(ImGuiWindow *w) {
  for (const ImGuiWindowStackData &d : GImGui->CurrentWindowStack)
    if (d.Window == w) return true;
  return false;
}

// A window is begun by its name: not one being drawn, and not one of the
// library's own (the implicit window, popups, tooltips, menus, children).
bool window_name_free(JSContext *ctx, const char *name) {
  // No window of that name yet means the name is free. A window begun and ended earlier in the
  // frame is free too, and the library appends to it.
  ImGuiWindow *w = ImGui::FindWindowByName(name);
  const ImGuiWindowFlags own = ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_ChildWindow |
                               ImGuiWindowFlags_ChildMenu;
  if (!w || (!being_drawn(w) && !w->IsFallbackWindow && !(w->Flags & own))) return true;
  JS_ThrowTypeError(ctx, "The window %s is already in use.", name);
  return false;
}

// A modal is the window of its label: not one being drawn, nor an ordinary
// window already drawn in this frame.
bool modal_name_free(JSContext *ctx, const char *name) {
  // An ordinary window called "Save" drawn in this frame blocks a modal "Save"; last drawn in an
  // earlier frame it does not, because the window takes its new flags at its first begin in a
  // frame. A modal already drawn and ended in this frame passes.
  ImGuiWindow *w = ImGui::FindWindowByName(name);
  if (!w || (!being_drawn(w) && !w->IsFallbackWindow &&
             (w->LastFrameActive != GImGui->FrameCount || (w->Flags & ImGuiWindowFlags_Modal))))
    return true;
  JS_ThrowTypeError(ctx, "The window %s is already in use.", name);
  return false;
}

// The length is in bytes of UTF-8, not characters: 31 ASCII letters pass and 32 are refused, and
// fewer fit when characters take several bytes. dnd and dndtarget share the check, so a type
// refused by one is refused by the other.
bool payload_type_ok(JSContext *ctx, const char *type) {
  if (strlen(type) >= PAYLOAD_TYPE_LIMIT) {
    JS_ThrowTypeError(ctx, "A payload type is at most %d bytes long.", static_cast<int>(PAYLOAD_TYPE_LIMIT - 1));
    return false;
  }
  if (type[0] == '_') {
    JS_ThrowTypeError(ctx, "Payload types that start with _ are reserved.");
    return false;
  }
  return true;
}

// The range test runs on the converted integer, which indexes the library's per-button arrays. A
// huge number saturates and is then refused; *button is written even when the result is false.
bool mouse_button_arg(JSContext *ctx, JSValueConst v, int *button) {
  double d = js2number(ctx, v);
  *button = double_to_i32(d);
  if (*button >= 0 && *button < ImGuiMouseButton_COUNT) return true;
  JS_ThrowTypeError(ctx, "A mouse button is 0 to %d.", ImGuiMouseButton_COUNT - 1);
  return false;
}

// A texture the GUI's shader can sample in any later command buffer.
SDL_GPUTexture *texture_arg(JSContext *ctx, JSValueConst v) {
  // The handle returned is borrowed. A caller that puts it in a draw list must also call
  // hold_texture, or the script could drop the object before endframe records the draw.
  const gpu_texture *t = js2gpu_texture(ctx, v);
  if (!t || !t->handle) {
    JS_ThrowTypeError(ctx, "Expected a GPU texture.");
    return nullptr;
  }
  if (t->swapchain) {
    JS_ThrowTypeError(ctx, "A swapchain texture cannot be shown: it lasts one command buffer.");
    return nullptr;
  }
  // A texture created only as a render target, for example, lacks the sampler usage and is refused
  // here instead of failing when the GUI is drawn.
  if (t->type != SDL_GPU_TEXTURETYPE_2D || !(t->usage & SDL_GPU_TEXTUREUSAGE_SAMPLER)) {
    JS_ThrowTypeError(ctx, "Only 2D textures made for sampling can be shown.");
    return nullptr;
  }
  return t->handle;
}

// The record of a command buffer that still records, or null with the
// exception pending.
gpu_commands *commands_arg(JSContext *ctx, JSValueConst v, const char *name) {
  // The class is tested first so a wrong argument gets a message naming the calling function;
  // live_commands then decides whether the command buffer still records.
  if (JS_GetClassID(v) != js_SDL_GPUCommandBuffer_id) {
    JS_ThrowTypeError(ctx, "%s needs a command buffer.", name);
    return nullptr;
  }
  return live_commands(ctx, v);
}

// Why the GUI's pipeline cannot draw in the command buffer's open render
// pass, or null.
const char *pass_refusal(const render_pass_state &pass) {
  // Describes the targets the GUI draws to: one colour target with the format the renderer
  // reports, and everything else left zeroed. The sample count is compared apart and so has its
  // own message. The text returned is static and is not freed.
  pipeline_needs gui_targets{};
  SDL_GPUSampleCount samples = SDL_GPU_SAMPLECOUNT_1;
  gui_targets.color_count = 1;
  if (!gui_gpu_target(&gui_targets.color_formats[0], &samples)) return "the GUI has no renderer";
  if (!same_targets(gui_targets, pass)) return "the GUI draws to one colour target of the swapchain's format, without depth";
  if (pass.samples != samples) return "the pass's sample count is not the GUI's";
  return nullptr;
}

// The draw list carries only the raw handle, so this extra reference is what keeps the texture
// alive if the script lets go of it right after the call.
void hold_texture(JSContext *ctx, JSValueConst v) { gui().textures.push_back(JS_DupValue(ctx, v)); }

// The text buffer of an input: the text and its terminator, grown by the
// library's resize callback as the user types.
int grow_text(ImGuiInputTextCallbackData *d) {
  // BufSize is the size the library now needs, terminator included. Resizing may move the storage,
  // so Buf is pointed at the new place; otherwise the library would go on writing to the old one.
  if (d->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto *buf = static_cast<std::vector<char> *>(d->UserData);
    buf->resize(static_cast<size_t>(d->BufSize));
    d->Buf = buf->data();
  }
  return 0;
}

// The buffer holds at least the terminator, so data() is valid and the size is never 0: undefined
// gives one zero byte, "abc" gives four bytes. When the conversion throws, *failed is set and the
// exception stays pending.
std::vector<char> text_buffer(JSContext *ctx, JSValueConst v, bool *failed) {
  std::vector<char> buf(1, '\0');
  *failed = false;
  if (JS_IsUndefined(v)) return buf;
  size_t len = 0;
  const char *s = JS_ToCStringLen(ctx, &len, v);
  if (!s) {
    *failed = true;
    return buf;
  }
  buf.assign(s, s + len);
  buf.push_back('\0');
  JS_FreeCString(ctx, s);
  return buf;
}

// textinput and textbox: the given value back unless the user edited it.
JSValue text_edit(JSContext *ctx, int argc, JSValueConst *argv, bool multiline) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  JSValueConst label_v = arg(argc, argv, 0), text_v = arg(argc, argv, 1);
  bool failed = false;
  std::vector<char> label = text_buffer(ctx, label_v, &failed);
  if (failed) return JS_EXCEPTION;
  std::vector<char> buf = text_buffer(ctx, text_v, &failed);
  if (failed) return JS_EXCEPTION;
  // Without this flag the text could not grow past buf.size(), which is exactly the size of the
  // present text.
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
  bool edited = multiline
                    ? ImGui::InputTextMultiline(label.data(), buf.data(), buf.size(), ImVec2(0, 0), flags, grow_text, &buf)
                    : ImGui::InputText(label.data(), buf.data(), buf.size(), flags, grow_text, &buf);
  // The script's own value comes back, not its text form: an unedited number 5 stays the number 5,
  // and undefined stays undefined.
  if (!edited) return JS_DupValue(ctx, text_v);
  // data() is asked again here because grow_text may have moved the buffer during the edit.
  return JS_NewString(ctx, buf.data());
}

// listbox reads the items it shows, one at a time.
struct list_items {
  // Lives on the stack of js_imgui_listbox for one ListBox call; items is borrowed from that
  // call's arguments.
  JSContext *ctx;
  JSValueConst items;
  // Owns the text whose pointer list_item returns. Each read replaces it, so a pointer is good
  // only until the next item is read.
  std::string text;
};

const char *list_item(void *data, int index) {
  auto *l = static_cast<list_items *>(data);
  // An item that cannot be read or converted shows as an empty line. Its exception is cleared,
  // because the library cannot stop halfway through the list and a pending exception would surface
  // in some later, unrelated call.
  JSValue item = js_getpropertyuint32(l->ctx, l->items, static_cast<uint32_t>(index));
  const char *s = js2cstring(l->ctx, item);
  JS_FreeValue(l->ctx, item);
  l->text = s ? s : "";
  JS_FreeCString(l->ctx, s);
  if (JS_HasException(l->ctx)) JS_FreeValue(l->ctx, JS_GetException(l->ctx));
  return l->text.c_str();
}

// Leaving undefined behind means a second release frees nothing, and a later init finds the field
// as it was at the start.
void free_held(JSContext *ctx, JSValue *v) {
  JS_FreeValue(ctx, *v);
  *v = JS_UNDEFINED;
}

// Ends a frame the script left open, so the next one can begin.
void drop_open_frame() {
  // The recovery call closes windows, tables, IDs and the like that are still open, which EndFrame
  // would otherwise assert on. EndFrame is used instead of Render, so no draw data is made.
  gui_state &s = gui();
  if (!s.frame_open) return;
  ImGui::ErrorCheckEndFrameRecover(nullptr, nullptr);
  ImGui::EndFrame();
  s.frame_open = false;
}

void shut_down(JSContext *ctx) {
  gui_state &s = gui();
  std::lock_guard<std::mutex> hold(s.lock);
  // The platform back end goes first: ending a frame would call into SDL
  // through it, and this may be a runner thread.
  gui_sdl_shutdown(SDL_GetCurrentThreadID() == main_thread);
  // The frame is ended while the context still exists, and the textures are freed after it, when
  // no draw list will use their handles.
  drop_open_frame();
  release_textures(ctx);
  gui_gpu_shutdown();
  for (JSValue &f : s.formatters) free_held(ctx, &f);
  // Both were made after the ImGui context in init, so they go before it.
  plot_destroy_context(s.plot);
  nodes_destroy_context(s.nodes);
  s.plot = nullptr;
  s.nodes = nullptr;
  // DestroyContext writes the settings file one last time, so its folder has to exist at this
  // point even if it was removed since init.
  SDL_CreateDirectory(SETTINGS_DIR);
  ImGui::DestroyContext(s.context);
  s.context = nullptr;
  // Freed only now, after the back ends that used their handles are down.
  free_held(ctx, &s.device);
  free_held(ctx, &s.window);
  s.scopes.clear();
  s.drawn = false;
  // With no owner, usable refuses every call and gui_input passes no more events on; a later init
  // may then build the GUI afresh.
  s.owner = nullptr;
}

// Sliders need bounds the library can take halves of.
double slider_bound(JSContext *ctx, JSValueConst v, double fallback) {
  // The largest double is about 1.8e308, so a bound of 1e308 is brought down to about 9e307. The
  // difference of two bounds then still fits in a double. The slider's value goes through the same
  // clamp as its bounds.
  double d = JS_IsUndefined(v) ? fallback : js2number(ctx, v);
  const double limit = DBL_MAX / 2;
  return d < -limit ? -limit : d > limit ? limit : d;
}

// The limits are -1073741824 and 1073741823, the range the library asserts for integer sliders; a
// bound of 2000000000 becomes 1073741823.
int int_slider_bound(JSContext *ctx, JSValueConst v, int fallback) {
  int i = JS_IsUndefined(v) ? fallback : int_arg(ctx, v);
  return i < INT32_MIN / 2 ? INT32_MIN / 2 : i > INT32_MAX / 2 ? INT32_MAX / 2 : i;
}

// A copy of one sort rule, so that no pointer into the library's specs is held while script code
// runs.
struct sort_key {
  int column;
  bool ascending;
};

// Must run inside the open table, as the specs belong to it. Nothing is called unless the library
// marked them as changed, so the script sorts on a change and not every frame.
void run_sort(JSContext *ctx, JSValueConst callback) {
  ImGuiTableSortSpecs *specs = ImGui::TableGetSortSpecs();
  if (!specs || !specs->SpecsDirty) return;
  std::vector<sort_key> keys;
  for (int i = 0; i < specs->SpecsCount; i++)
    keys.push_back({specs->Specs[i].ColumnIndex, specs->Specs[i].SortDirection == ImGuiSortDirection_Ascending});
  // Cleared before the callbacks, so one change is reported once even if a callback throws.
  specs->SpecsDirty = false;
  // The callback gets a column index and whether the order is ascending, for example 2 and true.
  // TABLE_FLAGS has no multi-sort flag, so the library gives at most one key.
  for (const sort_key &k : keys) {
    JSValue args[2] = {JS_NewInt32(ctx, k.column), JS_NewBool(ctx, k.ascending)};
    call_back(ctx, callback, SCOPE_CONTENTS, 2, args);
  }
}

// The current window's own list: shapes are given in screen coordinates, are clipped to that
// window and lie in draw order with its widgets.
ImDrawList *draw_list() { return ImGui::GetWindowDrawList(); }

// For radii and line thicknesses, which must not be negative: -3 gives 0, and NaN, which coord
// turns into -1e6, gives 0 as well.
float extent_arg(JSContext *ctx, JSValueConst v) {
  float f = coord_arg(ctx, v);
  return f > 0 ? f : 0;
}

// One signature for the four button questions, so that mouse_state can do the frame and range
// checks for all of them.
typedef bool (*mouse_query)(ImGuiMouseButton button);

JSValue mouse_state(JSContext *ctx, int argc, JSValueConst *argv, mouse_query query) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  int button = 0;
  if (!mouse_button_arg(ctx, arg(argc, argv, 0), &button)) return JS_EXCEPTION;
  return JS_NewBool(ctx, query(button));
}

// False turns key-style repeat off, so a held button counts once, in the frame it went down; held
// is true in every frame until it is let go.
bool clicked(ImGuiMouseButton b) { return ImGui::IsMouseClicked(b, false); }
bool held(ImGuiMouseButton b) { return ImGui::IsMouseDown(b); }
bool released(ImGuiMouseButton b) { return ImGui::IsMouseReleased(b); }
// A negative threshold means the drag distance set in ImGuiIO.
bool dragging(ImGuiMouseButton b) { return ImGui::IsMouseDragging(b, -1.0f); }

// Plot calls go straight into the callback of plot; node calls into those
// of startnode, node and the attributes.
bool directly_in(JSContext *ctx, const char *name, std::initializer_list<scope_kind> kinds, const char *where) {
  // Both the innermost callback's kind and its window must match. The window was recorded after
  // the container's begin call, so a call made with another window current is refused even when
  // the kind is right.
  const std::vector<scope> &scopes = gui().scopes;
  if (!scopes.empty() && scopes.back().window == current_window())
    for (scope_kind k : kinds)
      if (scopes.back().kind == k) return true;
  JS_ThrowInternalError(ctx, "%s can only be called inside %s.", name, where);
  return false;
}

bool in_plot(JSContext *ctx, const char *name) { return directly_in(ctx, name, {SCOPE_PLOT}, "a plot"); }

// Links and the minimap belong to the whole editor, so they may also be declared from a node's or
// an attribute's callback.
bool in_editor(JSContext *ctx, const char *name) {
  return directly_in(ctx, name, {SCOPE_EDITOR, SCOPE_NODE, SCOPE_ATTRIBUTE}, "startnode");
}

// x axes 0 to 2 and y axes 0 to 2; any other number is the first.
plot_axis x_axis_arg(JSContext *ctx, JSValueConst v) {
  int i = int_arg(ctx, v);
  return static_cast<plot_axis>(PLOT_X1 + (i >= 0 && i <= 2 ? i : 0));
}

// Separate from y_axis_arg because axisfmt needs the bare number to index formatters. 1 gives slot
// 1; 3 and -1 both give slot 0, so the index is always within the array.
int y_slot_arg(JSContext *ctx, JSValueConst v) {
  int i = int_arg(ctx, v);
  return i >= 0 && i < FORMATTER_SLOTS ? i : 0;
}

plot_axis y_axis_arg(JSContext *ctx, JSValueConst v) { return static_cast<plot_axis>(PLOT_Y1 + y_slot_arg(ctx, v)); }

// The plot point buffer from an array of [x, y] points; false with a
// RangeError pending for one too long to draw.
bool fill_points(JSContext *ctx, JSValueConst data) {
  // One buffer serves every series and keeps its capacity, so drawing the same data each frame
  // does not allocate again. It is emptied before the type test: data that is not an object draws
  // an empty series, not the previous one.
  std::vector<plot_point> &points = gui().points;
  points.clear();
  if (!JS_IsObject(data)) return true;
  int n = js_arrlen(ctx, data);
  if (n > MAX_SERIES_POINTS) {
    JS_ThrowRangeError(ctx, "A series has at most %d points.", MAX_SERIES_POINTS);
    return false;
  }
  // A negative length reserves nothing, and the loop below then reads nothing.
  points.reserve(static_cast<size_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; i++) {
    JSValue p = js_getpropertyuint32(ctx, data, static_cast<uint32_t>(i));
    points.push_back({js_getnum_uint32(ctx, p, 0), js_getnum_uint32(ctx, p, 1)});
    JS_FreeValue(ctx, p);
  }
  return true;
}

// The shape of plot_line and plot_stairs, which use the flag; the two wrappers below drop it for
// the functions that take none.
typedef void (*series_drawer)(const char *label, const plot_point *points, size_t count, bool flag);

void draw_scatter(const char *label, const plot_point *points, size_t count, bool) { plot_scatter(label, points, count); }
void draw_digital(const char *label, const plot_point *points, size_t count, bool) { plot_digital(label, points, count); }

// The whole of the line, scatter, stair and digital calls: label, points, then an optional flag.
// The points are read completely before drawing, so a failure leaves nothing half drawn.
JSValue series(JSContext *ctx, int argc, JSValueConst *argv, const char *name, series_drawer draw) {
  if (!usable(ctx, true) || !in_plot(ctx, name)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s || !fill_points(ctx, arg(argc, argv, 1))) return JS_EXCEPTION;
  bool flag = js2bool(ctx, arg(argc, argv, 2));
  std::vector<plot_point> &points = gui().points;
  draw(label.s, points.data(), points.size(), flag);
  return JS_UNDEFINED;
}

struct typed_array_name {
  const char *name;
  int type;
};

const typed_array_name TYPED_ARRAYS[] = {
    {"Uint8ClampedArray", JS_TYPED_ARRAY_UINT8C}, {"Int8Array", JS_TYPED_ARRAY_INT8},
    {"Uint8Array", JS_TYPED_ARRAY_UINT8},         {"Int16Array", JS_TYPED_ARRAY_INT16},
    {"Uint16Array", JS_TYPED_ARRAY_UINT16},       {"Int32Array", JS_TYPED_ARRAY_INT32},
    {"Uint32Array", JS_TYPED_ARRAY_UINT32},       {"BigInt64Array", JS_TYPED_ARRAY_BIG_INT64},
    {"BigUint64Array", JS_TYPED_ARRAY_BIG_UINT64}, {"Float32Array", JS_TYPED_ARRAY_FLOAT32},
    {"Float64Array", JS_TYPED_ARRAY_FLOAT64},
};

// The element type of a typed array by its Symbol.toStringTag (subclasses
// included); -1 for any other value. The bytes are read by what it says,
// within the array's bytes, so a tag that lies reads wrong values only.
int typed_array_type(JSContext *ctx, JSValueConst v) {
  // Used as a test for being a typed array: it throws for anything else. That exception is cleared
  // so the caller can throw one that names histogramplot.
  JSValue buffer = JS_GetTypedArrayBuffer(ctx, v, nullptr, nullptr, nullptr);
  if (JS_IsException(buffer)) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return -1;
  }
  JS_FreeValue(ctx, buffer);
  // Evaluates to the well-known symbol itself; 18 is the length of the expression's text. The
  // tag's getter sits on the shared typed-array prototype, so an instance of a class extending
  // Uint8Array still reads "Uint8Array".
  JSValue symbol = JS_Eval(ctx, "Symbol.toStringTag", 18, "<imgui>", JS_EVAL_TYPE_GLOBAL);
  JSAtom atom = JS_ValueToAtom(ctx, symbol);
  JS_FreeValue(ctx, symbol);
  JSValue tag = JS_GetProperty(ctx, v, atom);
  JS_FreeAtom(ctx, atom);
  const char *name = JS_IsString(tag) ? JS_ToCString(ctx, tag) : nullptr;
  JS_FreeValue(ctx, tag);
  // Drops whatever the tag lookup or the conversion threw; name is then null or matches no entry,
  // and the result stays -1.
  if (JS_HasException(ctx)) JS_FreeValue(ctx, JS_GetException(ctx));
  int type = -1;
  for (const typed_array_name &t : TYPED_ARRAYS)
    if (name && strcmp(name, t.name) == 0) type = t.type;
  JS_FreeCString(ctx, name);
  return type;
}

// A histogram reads the typed array's elements by their own type.
struct typed_values {
  const uint8_t *bytes;
  int type;
};

// memcpy works at any address, so the bytes need no alignment for T. 64-bit integers beyond 2^53
// are rounded to the nearest double.
template <typename T>
double element(const uint8_t *bytes, size_t i) {
  T v;
  memcpy(&v, bytes + i * sizeof(T), sizeof v);
  return static_cast<double>(v);
}

// Makes no bounds check: i must be below the count given to plot_histogram. The two unsigned 8-bit
// types, plain and clamped, have no case and are read by the last line.
double typed_value(const void *data, size_t i) {
  const typed_values *t = static_cast<const typed_values *>(data);
  switch (t->type) {
    case JS_TYPED_ARRAY_INT8: return element<int8_t>(t->bytes, i);
    case JS_TYPED_ARRAY_INT16: return element<int16_t>(t->bytes, i);
    case JS_TYPED_ARRAY_UINT16: return element<uint16_t>(t->bytes, i);
    case JS_TYPED_ARRAY_INT32: return element<int32_t>(t->bytes, i);
    case JS_TYPED_ARRAY_UINT32: return element<uint32_t>(t->bytes, i);
    case JS_TYPED_ARRAY_BIG_INT64: return element<int64_t>(t->bytes, i);
    case JS_TYPED_ARRAY_BIG_UINT64: return element<uint64_t>(t->bytes, i);
    case JS_TYPED_ARRAY_FLOAT32: return element<float>(t->bytes, i);
    case JS_TYPED_ARRAY_FLOAT64: return element<double>(t->bytes, i);
  }
  return element<uint8_t>(t->bytes, i);
}

// Writes what the axis's stored function gives for the tick value; an
// empty label when it throws or there is none.
void format_tick(double value, char *buf, int size, void *data) {
  // buf must have room for at least the terminator. It is made an empty string first, so each
  // early return leaves a valid label.
  gui_state &s = gui();
  JSContext *ctx = s.owner;
  buf[0] = '\0';
  // data is not an address but the slot number that axisfmt stored in the pointer.
  JSValueConst fn = s.formatters[reinterpret_cast<intptr_t>(data)];
  if (!ctx || !JS_IsFunction(ctx, fn)) return;
  JSValue v = JS_NewFloat64(ctx, value);
  JSValue text = call_for_value(ctx, fn, SCOPE_CONTENTS, 1, &v);
  size_t len = 0;
  const char *t = JS_ToCStringLen(ctx, &len, text);
  JS_FreeValue(ctx, text);
  if (!t) {
    // A result that cannot become text, such as a symbol, leaves the label empty, and the
    // exception does not stay pending inside the plot library.
    JS_FreeValue(ctx, JS_GetException(ctx));
    return;
  }
  // Cut between characters, never inside one.
  size_t n = len < static_cast<size_t>(size - 1) ? len : static_cast<size_t>(size - 1);
  while (n > 0 && n < len && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) n--;
  // For size 5 and the five bytes of "abcé", n starts at 4. Byte 4 is the second half of é, so n
  // drops to 3; byte 3 begins the character, so the loop stops and "abc" is written. A text that
  // fits whole has n equal to len and is not trimmed.
  memcpy(buf, t, n);
  buf[n] = '\0';
  JS_FreeCString(ctx, t);
}

// Keeps plot coordinates as doubles, where point2js goes through the floats of an ImVec2.
JSValue pair2js(JSContext *ctx, double x, double y) {
  JSValue a = JS_NewArray(ctx);
  JS_SetPropertyUint32(ctx, a, 0, JS_NewFloat64(ctx, x));
  JS_SetPropertyUint32(ctx, a, 1, JS_NewFloat64(ctx, y));
  return a;
}

JSValue range2js(JSContext *ctx, plot_range r) {
  JSValue o = JS_NewObject(ctx);
  JS_SetPropertyStr(ctx, o, "min", JS_NewFloat64(ctx, r.min));
  JS_SetPropertyStr(ctx, o, "max", JS_NewFloat64(ctx, r.max));
  return o;
}

typedef void (*attribute_begin)(int id);

// nodein and nodeout differ only in their begin function. The node must be the innermost callback,
// so attributes cannot nest, and the end call is reached even when the callback throws.
JSValue attribute(JSContext *ctx, int argc, JSValueConst *argv, const char *name, attribute_begin begin) {
  if (!usable(ctx, true) || !directly_in(ctx, name, {SCOPE_NODE}, "a node")) return JS_EXCEPTION;
  begin(int_arg(ctx, arg(argc, argv, 0)));
  call_back(ctx, arg(argc, argv, 1), SCOPE_ATTRIBUTE);
  nodes_end_attribute();
  return JS_UNDEFINED;
}

JSValue js_imgui_init(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!check_main_thread(ctx)) return JS_EXCEPTION;
  gui_state &s = gui();
  // A repeated init by the owner does nothing and ignores its arguments. Another actor is refused
  // for as long as the GUI exists.
  if (s.owner == ctx) return JS_UNDEFINED;
  if (s.owner) return JS_ThrowInternalError(ctx, "%s", ROOT_ONLY);
  SDL_GPUDevice *device = js2SDL_GPUDevice(ctx, arg(argc, argv, 0));
  if (!device) return JS_ThrowTypeError(ctx, "init needs the GPU device.");
  SDL_Window *window = js2SDL_Window(ctx, arg(argc, argv, 1));
  if (!window) return JS_ThrowTypeError(ctx, "init needs the window.");
  // Asked before anything is created, so every argument error returns with nothing to undo. The
  // format decides which targets the GUI's pipeline can draw to, which pass_refusal checks later.
  SDL_GPUTextureFormat format = SDL_GetGPUSwapchainTextureFormat(device, window);
  if (format == SDL_GPU_TEXTUREFORMAT_INVALID) return JS_ThrowTypeError(ctx, "init needs a window the device has claimed.");
  s.context = ImGui::CreateContext();
  ImGui::SetCurrentContext(s.context);
  if (!gui_gpu_init(device, format, SDL_GPU_SAMPLECOUNT_1)) {
    // The only thing made so far is the context, so that is all a renderer failure takes back;
    // init can then be tried again.
    ImGui::DestroyContext(s.context);
    s.context = nullptr;
    return JS_ThrowInternalError(ctx, "The GUI's renderer could not be made: %s", SDL_GetError());
  }
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  ImGui::StyleColorsDark();
  gui_sdl_init(window);
  // The settings file is written into its folder when the GUI saves it.
  SDL_CreateDirectory(SETTINGS_DIR);
  // The string must not change while the context lives, since the library reads the path through
  // the pointer given here.
  s.settings_path = SETTINGS_FILE;
  io.IniFilename = s.settings_path.c_str();
  ImGui::LoadIniSettingsFromDisk(io.IniFilename);
  s.plot = plot_create_context();
  plot_set_context(s.plot);
  s.nodes = nodes_create_context();
  nodes_set_context(s.nodes);
  s.device = JS_DupValue(ctx, arg(argc, argv, 0));
  s.window = JS_DupValue(ctx, arg(argc, argv, 1));
  // The owner is set last and under the lock, so gui_input passes no event to a GUI that is only
  // partly built.
  std::lock_guard<std::mutex> hold(s.lock);
  s.owner = ctx;
  return JS_UNDEFINED;
}

JSValue js_imgui_newframe(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  // Works with or without a frame open; a script that skipped prepend in one frame simply starts
  // the next.
  if (!usable(ctx, false) || !outside_callbacks(ctx, "newframe")) return JS_EXCEPTION;
  gui_state &s = gui();
  // A frame whose draw data was never recorded is dropped, with its textures.
  drop_open_frame();
  release_textures(ctx);
  s.drawn = false;
  // The back end goes before NewFrame, which takes the display size, the time step and the queued
  // input from ImGuiIO.
  gui_sdl_new_frame();
  ImGui::NewFrame();
  s.frame_open = true;
  return JS_UNDEFINED;
}

// The upload is a copy pass, which SDL begins only while no other pass is
// open on the command buffer.
JSValue js_imgui_prepend(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !outside_callbacks(ctx, "prepend")) return JS_EXCEPTION;
  gpu_commands *c = commands_arg(ctx, arg(argc, argv, 0), "prepend");
  if (!c) return JS_EXCEPTION;
  // Everything that can refuse is checked before the frame is touched, so after an exception the
  // frame is still open and prepend can be called again.
  if (c->pass != PASS_NONE) return refuse(ctx, "prepend", "a pass is open on the command buffer");
  gui_state &s = gui();
  // Closes what the script left open outside its callbacks, such as a pushid without its popid.
  // Render then ends the frame and builds the draw data.
  ImGui::ErrorCheckEndFrameRecover(nullptr, nullptr);
  ImGui::Render();
  // The draw data belongs to the context and stays valid until the next NewFrame, which is why
  // endframe can fetch it again instead of receiving it from here.
  gui_gpu_upload(ImGui::GetDrawData(), c->handle);
  s.frame_open = false;
  s.drawn = true;
  return JS_UNDEFINED;
}

// The draw goes into the command buffer's open render pass, whose targets
// must be the ones the GUI's pipeline was made for.
JSValue js_imgui_endframe(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, false) || !outside_callbacks(ctx, "endframe")) return JS_EXCEPTION;
  gpu_commands *c = commands_arg(ctx, arg(argc, argv, 0), "endframe");
  if (!c) return JS_EXCEPTION;
  JSValueConst pass = arg(argc, argv, 1);
  if (JS_GetClassID(pass) != js_SDL_GPURenderPass_id) return JS_ThrowTypeError(ctx, "endframe needs a render pass.");
  // The pass must be open and belong to the same command buffer as the first argument. Otherwise
  // the vertices uploaded through one buffer would be drawn through another.
  gpu_commands *open = open_render_pass(ctx, pass);
  if (!open) return JS_EXCEPTION;
  if (open != c) return refuse(ctx, "endframe", "the render pass is not the command buffer's");
  if (const char *why = pass_refusal(c->render_state)) return refuse(ctx, "endframe", why);
  gui_state &s = gui();
  // Without new draw data there is nothing to record, and the frame's
  // textures are still needed.
  if (!s.drawn) return JS_UNDEFINED;
  gui_gpu_draw(ImGui::GetDrawData(), c->handle, c->render);
  // The GUI bound its own pipeline, buffers and textures in the pass, so what the record remembers
  // of the script's bindings no longer holds.
  forget_render_bindings(c);
  // A second endframe for the same frame therefore records nothing, and the textures can be let
  // go, their draws being recorded.
  s.drawn = false;
  release_textures(ctx);
  return JS_UNDEFINED;
}

JSValue js_imgui_wantmouse(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, false)) return JS_EXCEPTION;
  // Works between frames too; the library settles the value in NewFrame, so the answer belongs to
  // the latest frame begun.
  return JS_NewBool(ctx, ImGui::GetIO().WantCaptureMouse);
}

JSValue js_imgui_wantkeys(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, false)) return JS_EXCEPTION;
  return JS_NewBool(ctx, ImGui::GetIO().WantCaptureKeyboard);
}

JSValue js_imgui_setclipboard(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  // Needs the GUI but no open frame.
  if (!usable(ctx, false)) return JS_EXCEPTION;
  text_arg text(ctx, arg(argc, argv, 0));
  if (!text.s) return JS_EXCEPTION;
  ImGui::SetClipboardText(text.s);
  return JS_UNDEFINED;
}

JSValue js_imgui_window(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg title(ctx, arg(argc, argv, 0));
  if (!title.s) return JS_EXCEPTION;
  if (!title.s[0]) return JS_ThrowTypeError(ctx, "A window needs a title.");
  if (!window_name_free(ctx, title.s)) return JS_EXCEPTION;
  // Starts out true on each call; the library clears it when the user clicks the close button. The
  // result is the only record of that, so the script has to stop calling window when it gets
  // false.
  bool open = true;
  if (ImGui::Begin(title.s, &open)) call_back(ctx, arg(argc, argv, 1));
  // End is required even when Begin returns false for a collapsed or hidden window. Menus, tabs,
  // trees, popups and tables are the opposite: their end call follows only a begin that returned
  // true.
  ImGui::End();
  return JS_NewBool(ctx, open);
}

JSValue js_imgui_menu(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  if (ImGui::BeginMenu(label.s)) {
    call_back(ctx, arg(argc, argv, 1));
    ImGui::EndMenu();
  }
  return JS_UNDEFINED;
}

JSValue js_imgui_menubar(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  // The library asserts when a menu bar is begun within one. This flag belongs to the window, so
  // it is tested on the current one.
  if (current_window()->DC.MenuBarAppending)
    return JS_ThrowInternalError(ctx, "menubar cannot be called inside a menu bar.");
  if (ImGui::BeginMenuBar()) {
    call_back(ctx, arg(argc, argv, 0));
    ImGui::EndMenuBar();
  }
  return JS_UNDEFINED;
}

JSValue js_imgui_mainmenubar(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  // The main menu bar is a window of its own. From another window begun inside it, the flag of the
  // current window says nothing, so the scope stack is searched as well.
  if (inside(SCOPE_MAIN_MENUBAR) || current_window()->DC.MenuBarAppending)
    return JS_ThrowInternalError(ctx, "mainmenubar cannot be called inside a menu bar.");
  if (ImGui::BeginMainMenuBar()) {
    call_back(ctx, arg(argc, argv, 0), SCOPE_MAIN_MENUBAR);
    ImGui::EndMainMenuBar();
  }
  return JS_UNDEFINED;
}

JSValue js_imgui_menuitem(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  JSValueConst label_v = arg(argc, argv, 0);
  // A label that counts as false, such as undefined, null or an empty string, shows a blank item
  // under the ID "##empty", as the library needs some ID to work with.
  bool named = JS_ToBool(ctx, label_v) > 0;
  text_arg label(ctx, named ? label_v : JS_UNDEFINED);
  if (!label.s) return JS_EXCEPTION;
  optional_text_arg shortcut(ctx, argc, argv, 1);
  if (shortcut.failed) return JS_EXCEPTION;
  bool selected = js2bool(ctx, arg(argc, argv, 3));
  // The library flips selected on a click, before the callback runs. An item passed as unselected
  // and then clicked returns true, and the script keeps that for the next frame.
  if (ImGui::MenuItem(named ? label.s : "##empty", shortcut.s, &selected, true)) call_back(ctx, arg(argc, argv, 2));
  return JS_NewBool(ctx, selected);
}

JSValue js_imgui_collapsingheader(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  // Nothing is begun here, so there is no callback and no end call: the script draws the contents
  // itself when the result is true.
  return JS_NewBool(ctx, ImGui::CollapsingHeader(label.s));
}

JSValue js_imgui_tree(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  // TreeNode pushes an ID that TreePop removes. call_back has popped the IDs the contents left
  // behind by then, so TreePop meets its own.
  if (ImGui::TreeNode(label.s)) {
    call_back(ctx, arg(argc, argv, 1));
    ImGui::TreePop();
  }
  return JS_UNDEFINED;
}

JSValue js_imgui_tabbar(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  if (ImGui::BeginTabBar(label.s)) {
    // The scope kind is what lets tab calls through, and only those made straight from this
    // callback.
    call_back(ctx, arg(argc, argv, 1), SCOPE_TABBAR);
    ImGui::EndTabBar();
  }
  return JS_UNDEFINED;
}

JSValue js_imgui_tab(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  const std::vector<scope> &scopes = gui().scopes;
  // BeginTabItem needs its tab bar to be current. A tab drawn from a tree inside the tab bar is
  // refused, because the tree's callback is then the innermost.
  if (scopes.empty() || scopes.back().kind != SCOPE_TABBAR || scopes.back().window != current_window())
    return JS_ThrowInternalError(ctx, "tab can only be called inside a tab bar.");
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  if (ImGui::BeginTabItem(label.s)) {
    call_back(ctx, arg(argc, argv, 1));
    ImGui::EndTabItem();
  }
  return JS_UNDEFINED;
}

JSValue js_imgui_open_popup(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  // Only marks the popup as open; popup or modal draws it when called with the same label. The ID
  // includes the current ID stack, so both calls must be made at the same level of pushed IDs.
  ImGui::OpenPopup(label.s);
  return JS_UNDEFINED;
}

JSValue js_imgui_modal(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  // A modal is a window named by its label.
  if (!label.s[0]) return JS_ThrowTypeError(ctx, "A modal needs a label.");
  if (!modal_name_free(ctx, label.s)) return JS_EXCEPTION;
  // The null pointer means no close button, so a script offers its own way out through
  // close_popup.
  if (ImGui::BeginPopupModal(label.s, nullptr, 0)) {
    call_back(ctx, arg(argc, argv, 1));
    ImGui::EndPopup();
  }
  return JS_UNDEFINED;
}

JSValue js_imgui_popup(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  if (ImGui::BeginPopup(label.s)) {
    call_back(ctx, arg(argc, argv, 1));
    ImGui::EndPopup();
  }
  return JS_UNDEFINED;
}

JSValue js_imgui_close_popup(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  // Closes the popup whose contents are being drawn; outside a popup the library does nothing.
  ImGui::CloseCurrentPopup();
  return JS_UNDEFINED;
}

JSValue js_imgui_context(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  // Opens on a right click on the item drawn just before, so it has to follow that item directly.
  // Having its own ID from the label, it also works after items without one, such as text.
  if (ImGui::BeginPopupContextItem(label.s)) {
    call_back(ctx, arg(argc, argv, 1));
    ImGui::EndPopup();
  }
  return JS_UNDEFINED;
}

JSValue js_imgui_sameline(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  // An offset of 0, which a missing argument gives, puts the next item right after the last; the
  // -1 asks for the style's usual spacing.
  ImGui::SameLine(coord_arg(ctx, arg(argc, argv, 0)), -1.0f);
  return JS_UNDEFINED;
}

JSValue js_imgui_columns(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !no_table(ctx, "columns")) return JS_EXCEPTION;
  int count = int_arg(ctx, arg(argc, argv, 0));
  if (count < 1 || count > MAX_COLUMNS) return JS_ThrowTypeError(ctx, "columns takes a count from 1 to %d.", MAX_COLUMNS);
  // A count of 1 goes back to a single column. Columns that a callback leaves open are ended by
  // unwind.
  ImGui::Columns(count, nullptr, true);
  return JS_UNDEFINED;
}

JSValue js_imgui_nextcolumn(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, true) || !no_table(ctx, "nextcolumn")) return JS_EXCEPTION;
  // Without columns begun in this window the library does nothing.
  ImGui::NextColumn();
  return JS_UNDEFINED;
}

JSValue js_imgui_pushid(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  // A callback may leave the ID pushed: unwind pops it when the callback ends, and outside
  // callbacks the recovery at the end of the frame does.
  ImGui::PushID(int_arg(ctx, arg(argc, argv, 0)));
  return JS_UNDEFINED;
}

JSValue js_imgui_popid(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  ImGuiWindow *w = current_window();
  // The floor is a size that must remain, so the stack has to be larger than it. This keeps a
  // callback from popping the window's own ID or one that its container pushed.
  if (w->IDStack.Size <= id_floor(w)) return JS_ThrowInternalError(ctx, "popid has no pushid to match.");
  ImGui::PopID();
  return JS_UNDEFINED;
}

JSValue js_imgui_width(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  // There is no call to pop the width, so it holds for the widgets that follow. 0 means the
  // window's default width, and a negative width is measured back from the right edge.
  ImGui::PushItemWidth(coord_arg(ctx, arg(argc, argv, 0)));
  return JS_UNDEFINED;
}

JSValue js_imgui_dummy(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  ImGui::Dummy(point_arg(ctx, arg(argc, argv, 0)));
  return JS_UNDEFINED;
}

JSValue js_imgui_cursorscreenpos(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  return point2js(ctx, ImGui::GetCursorScreenPos());
}

JSValue js_imgui_setcursorscreenpos(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  ImGui::SetCursorScreenPos(point_arg(ctx, arg(argc, argv, 0)));
  return JS_UNDEFINED;
}

JSValue js_imgui_contentregionavail(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  return point2js(ctx, ImGui::GetContentRegionAvail());
}

JSValue js_imgui_windowpos(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  return point2js(ctx, ImGui::GetWindowPos());
}

JSValue js_imgui_text(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  size_t len = 0;
  const char *s = JS_ToCStringLen(ctx, &len, arg(argc, argv, 0));
  if (!s) return JS_EXCEPTION;
  // Given by its two ends, the text is not read as a format string, so % signs appear as they are
  // and a zero byte does not cut it short.
  ImGui::TextUnformatted(s, s + len);
  JS_FreeCString(ctx, s);
  return JS_UNDEFINED;
}

JSValue js_imgui_button(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  // The callback runs at most once per click, in the frame the library reports the press, and may
  // itself draw at this place in the window.
  if (ImGui::Button(label.s)) call_back(ctx, arg(argc, argv, 1));
  return JS_UNDEFINED;
}

JSValue js_imgui_checkbox(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  bool checked = js2bool(ctx, arg(argc, argv, 1));
  ImGui::Checkbox(label.s, &checked);
  // The state lives in the script: it passes the old value and must keep the returned one, or the
  // box springs back in the next frame.
  return JS_NewBool(ctx, checked);
}

JSValue js_imgui_radio(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  // Unlike checkbox, the result says whether the button was clicked in this frame, not whether it
  // is selected.
  return JS_NewBool(ctx, ImGui::RadioButton(label.s, js2bool(ctx, arg(argc, argv, 1))));
}

JSValue js_imgui_int(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  int value = int_arg(ctx, arg(argc, argv, 1));
  // The step buttons change the value by 1, or by 100 with Ctrl held.
  ImGui::InputInt(label.s, &value, 1, 100);
  return JS_NewInt32(ctx, value);
}

JSValue js_imgui_intslider(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  JSValueConst values_v = arg(argc, argv, 1);
  int n = JS_IsArray(ctx, values_v) > 0 ? js_arrlen(ctx, values_v) : 0;
  // Anything but an array of 2 to 4 values comes back as it was, so a script that stores the
  // result loses nothing.
  if (n < 2 || n > 4) return JS_DupValue(ctx, values_v);
  int values[4] = {0, 0, 0, 0};
  for (int i = 0; i < n; i++) values[i] = double_to_i32(js_getnum_uint32(ctx, values_v, static_cast<uint32_t>(i)));
  int lo = int_slider_bound(ctx, arg(argc, argv, 2), 0);
  int hi = int_slider_bound(ctx, arg(argc, argv, 3), 1);
  if (n == 2)
    ImGui::SliderInt2(label.s, values, lo, hi);
  else
    ImGui::SliderInt3(label.s, values, lo, hi);
  // A fresh array is returned whether or not the user moved a slider; the one passed in is not
  // changed.
  JSValue out = JS_NewArray(ctx);
  for (int i = 0; i < n; i++) JS_SetPropertyUint32(ctx, out, static_cast<uint32_t>(i), JS_NewInt32(ctx, values[i]));
  return out;
}

JSValue js_imgui_slider(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  double value = slider_bound(ctx, arg(argc, argv, 1), 0);
  double lo = slider_bound(ctx, arg(argc, argv, 2), 0);
  double hi = slider_bound(ctx, arg(argc, argv, 3), 1);
  // Works on doubles, so an untouched value within the clamp keeps its full precision. Three
  // decimals are shown, and a dragged value is rounded to them.
  ImGui::SliderScalar(label.s, ImGuiDataType_Double, &value, &lo, &hi, "%.3f");
  return JS_NewFloat64(ctx, value);
}

JSValue js_imgui_listbox(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  JSValueConst items = arg(argc, argv, 1);
  int count = JS_IsObject(items) ? js_arrlen(ctx, items) : 0;
  count = count < 0 ? 0 : count > MAX_LIST_ITEMS ? MAX_LIST_ITEMS : count;
  // An index outside the list, such as -1, selects nothing and is returned as given until the user
  // picks an item.
  int index = int_arg(ctx, arg(argc, argv, 2));
  list_items reader = {ctx, items, ""};
  ImGui::ListBox(label.s, &index, list_item, &reader, count);
  return JS_NewInt32(ctx, index);
}

JSValue js_imgui_color(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  ImVec4 c = colour_arg(ctx, arg(argc, argv, 1));
  float rgba[4] = {c.x, c.y, c.z, c.w};
  ImGui::ColorEdit4(label.s, rgba);
  // All four channels return in 0 to 1 for input outside that range, because colour_arg clamped
  // them before the editor saw them.
  return vec42js(ctx, HMM_V4(rgba[0], rgba[1], rgba[2], rgba[3]));
}

JSValue js_imgui_textinput(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return text_edit(ctx, argc, argv, false);
}

JSValue js_imgui_textbox(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return text_edit(ctx, argc, argv, true);
}

JSValue js_imgui_image(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  SDL_GPUTexture *t = texture_arg(ctx, arg(argc, argv, 0));
  if (!t) return JS_EXCEPTION;
  // Held as soon as the texture passes its checks, before its handle goes into the draw list.
  hold_texture(ctx, arg(argc, argv, 0));
  ImGui::Image(static_cast<ImTextureID>(t), IMAGE_SIZE);
  return JS_UNDEFINED;
}

JSValue js_imgui_imagebutton(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg id(ctx, arg(argc, argv, 0));
  if (!id.s) return JS_EXCEPTION;
  SDL_GPUTexture *t = texture_arg(ctx, arg(argc, argv, 1));
  if (!t) return JS_EXCEPTION;
  hold_texture(ctx, arg(argc, argv, 1));
  // The ID comes from the script because the same texture may appear on several buttons.
  if (ImGui::ImageButton(id.s, static_cast<ImTextureID>(t), IMAGE_SIZE)) call_back(ctx, arg(argc, argv, 2));
  return JS_UNDEFINED;
}

JSValue js_imgui_invisiblebutton(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg id(ctx, arg(argc, argv, 0));
  if (!id.s) return JS_EXCEPTION;
  ImVec2 size = point_arg(ctx, arg(argc, argv, 1));
  // The library asserts on a zero size. Negative sizes are let through, as it measures those back
  // from the right or bottom of the free space.
  if (size.x == 0 || size.y == 0) return JS_ThrowTypeError(ctx, "An invisible button needs a width and a height.");
  ImGui::InvisibleButton(id.s, size);
  return JS_UNDEFINED;
}

JSValue js_imgui_dnd(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg type(ctx, arg(argc, argv, 0));
  if (!type.s || !payload_type_ok(ctx, type.s)) return JS_EXCEPTION;
  double number = js2number(ctx, arg(argc, argv, 1));
  // Items without an id of their own (text, images) can be dragged too.
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
    // The library copies the eight bytes of the number, so the local variable may go out of scope.
    // The source is the item drawn just before this call.
    ImGui::SetDragDropPayload(type.s, &number, sizeof number);
    ImGui::EndDragDropSource();
  }
  return JS_UNDEFINED;
}

JSValue js_imgui_dndtarget(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg type(ctx, arg(argc, argv, 0));
  if (!type.s || !payload_type_ok(ctx, type.s)) return JS_EXCEPTION;
  bool dropped = false;
  double number = 0;
  if (ImGui::BeginDragDropTarget()) {
    const ImGuiPayload *p = ImGui::AcceptDragDropPayload(type.s);
    // The pointer is non-null once the payload is dropped here. The size test keeps the copy to
    // payloads of exactly one double.
    if (p && p->DataSize == sizeof number) {
      memcpy(&number, p->Data, sizeof number);
      dropped = true;
    }
    ImGui::EndDragDropTarget();
  }
  // After the target ends: the callback may make targets of its own.
  if (dropped) {
    JSValue n = JS_NewFloat64(ctx, number);
    call_back(ctx, arg(argc, argv, 1), SCOPE_CONTENTS, 1, &n);
  }
  return JS_UNDEFINED;
}

JSValue js_imgui_table(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  text_arg id(ctx, arg(argc, argv, 0));
  if (!id.s) return JS_EXCEPTION;
  int columns = int_arg(ctx, arg(argc, argv, 1));
  if (columns < 1 || columns > MAX_TABLE_COLUMNS)
    return JS_ThrowTypeError(ctx, "A table has 1 to %d columns.", MAX_TABLE_COLUMNS);
  // Checked before BeginTable, where a changed column count within a frame would abort.
  if (!same_columns(ctx, id.s, columns)) return JS_EXCEPTION;
  JSValueConst sort = arg(argc, argv, 3);
  bool sortable = JS_IsFunction(ctx, sort);
  if (!ImGui::BeginTable(id.s, columns, TABLE_FLAGS | (sortable ? ImGuiTableFlags_Sortable : 0)))
    return JS_UNDEFINED;
  // Kept because the cursor is put right through it after the callbacks; call_back has the table's
  // window current again by then.
  ImGuiTable *t = GImGui->CurrentTable;
  call_back(ctx, arg(argc, argv, 2));
  // Comes after the contents because asking for the sort specs locks the table's layout, after
  // which tablesetupcolumn would be refused. Rows put in a new order therefore show it from the
  // next frame on.
  if (sortable) run_sort(ctx, sort);
  // Between rows the table's cursor is where its last row ended; the
  // callbacks may have moved it.
  if (!t->IsInsideRow) t->InnerWindow->DC.CursorPos.y = t->RowPosY2;
  ImGui::EndTable();
  return JS_UNDEFINED;
}

JSValue js_imgui_tablenextcolumn(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, true) || !in_table(ctx, "tablenextcolumn")) return JS_EXCEPTION;
  // Starts a new row by itself when the last column is passed, and the first row when none was
  // begun.
  ImGui::TableNextColumn();
  return JS_UNDEFINED;
}

JSValue js_imgui_tablenextrow(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, true) || !in_table(ctx, "tablenextrow")) return JS_EXCEPTION;
  ImGui::TableNextRow();
  return JS_UNDEFINED;
}

JSValue js_imgui_tableheadersrow(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, true) || !in_table(ctx, "tableheadersrow")) return JS_EXCEPTION;
  // Takes its texts from the labels given to tablesetupcolumn, so it follows those calls.
  ImGui::TableHeadersRow();
  return JS_UNDEFINED;
}

JSValue js_imgui_tableangledheadersrow(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, true) || !in_table(ctx, "tableangledheadersrow")) return JS_EXCEPTION;
  // The library's row counter is -1 until the first row begins, and it asserts on angled headers
  // after that.
  if (GImGui->CurrentTable->CurrentRow != -1)
    return JS_ThrowInternalError(ctx, "tableangledheadersrow must be the table's first row.");
  ImGui::TableAngledHeadersRow();
  return JS_UNDEFINED;
}

JSValue js_imgui_tablesetupcolumn(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !in_table(ctx, "tablesetupcolumn")) return JS_EXCEPTION;
  ImGuiTable *t = GImGui->CurrentTable;
  // The layout is fixed when the first row starts, or when the sort specs are asked for; a column
  // declared later would abort.
  if (t->IsLayoutLocked) return JS_ThrowInternalError(ctx, "tablesetupcolumn must come before the table's first row.");
  // Counts the columns declared so far: in a table of 3, the fourth call is refused.
  if (t->DeclColumnsCount >= t->ColumnsCount)
    return JS_ThrowInternalError(ctx, "The table has no more columns to set up.");
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  ImGui::TableSetupColumn(label.s);
  return JS_UNDEFINED;
}

JSValue js_imgui_rect(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  // Two opposite corners in screen coordinates, which cursorscreenpos gives, then the colour. The
  // outline is one pixel thick, with square corners.
  draw_list()->AddRect(point_arg(ctx, arg(argc, argv, 0)), point_arg(ctx, arg(argc, argv, 1)),
                       packed_colour_arg(ctx, arg(argc, argv, 2)), 0, 0, 1);
  return JS_UNDEFINED;
}

JSValue js_imgui_rectfilled(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  draw_list()->AddRectFilled(point_arg(ctx, arg(argc, argv, 0)), point_arg(ctx, arg(argc, argv, 1)),
                             packed_colour_arg(ctx, arg(argc, argv, 2)), 0, 0);
  return JS_UNDEFINED;
}

JSValue js_imgui_line(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  draw_list()->AddLine(point_arg(ctx, arg(argc, argv, 0)), point_arg(ctx, arg(argc, argv, 1)),
                       packed_colour_arg(ctx, arg(argc, argv, 2)), 1);
  return JS_UNDEFINED;
}

JSValue js_imgui_bezierquad(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  // Three control points, the colour, then the thickness. The final 0 lets the library choose the
  // number of segments from the curve's shape.
  draw_list()->AddBezierQuadratic(point_arg(ctx, arg(argc, argv, 0)), point_arg(ctx, arg(argc, argv, 1)),
                                  point_arg(ctx, arg(argc, argv, 2)), packed_colour_arg(ctx, arg(argc, argv, 3)),
                                  extent_arg(ctx, arg(argc, argv, 4)), 0);
  return JS_UNDEFINED;
}

JSValue js_imgui_beziercubic(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  draw_list()->AddBezierCubic(point_arg(ctx, arg(argc, argv, 0)), point_arg(ctx, arg(argc, argv, 1)),
                              point_arg(ctx, arg(argc, argv, 2)), point_arg(ctx, arg(argc, argv, 3)),
                              packed_colour_arg(ctx, arg(argc, argv, 4)), extent_arg(ctx, arg(argc, argv, 5)), 0);
  return JS_UNDEFINED;
}

JSValue js_imgui_point(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  // Centre, radius and colour; 0 segments again leaves the smoothness to the library.
  draw_list()->AddCircleFilled(point_arg(ctx, arg(argc, argv, 0)), extent_arg(ctx, arg(argc, argv, 1)),
                               packed_colour_arg(ctx, arg(argc, argv, 2)), 0);
  return JS_UNDEFINED;
}

JSValue js_imgui_drawtext(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  size_t len = 0;
  const char *s = JS_ToCStringLen(ctx, &len, arg(argc, argv, 0));
  if (!s) return JS_EXCEPTION;
  // The library turns the characters into vertices at once, so the string can be freed right
  // after. As with text, the end pointer allows zero bytes inside.
  draw_list()->AddText(point_arg(ctx, arg(argc, argv, 1)), packed_colour_arg(ctx, arg(argc, argv, 2)), s, s + len);
  JS_FreeCString(ctx, s);
  return JS_UNDEFINED;
}

JSValue js_imgui_mousehoveringrect(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  // The rectangle is first cut to the current window's clip area, so the parts scrolled out of
  // view do not count.
  return JS_NewBool(ctx, ImGui::IsMouseHoveringRect(point_arg(ctx, arg(argc, argv, 0)), point_arg(ctx, arg(argc, argv, 1))));
}

JSValue js_imgui_mouseclicked(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return mouse_state(ctx, argc, argv, clicked);
}

JSValue js_imgui_mousedown(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return mouse_state(ctx, argc, argv, held);
}

JSValue js_imgui_mousereleased(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return mouse_state(ctx, argc, argv, released);
}

JSValue js_imgui_mousedragging(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return mouse_state(ctx, argc, argv, dragging);
}

JSValue js_imgui_mousedelta(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  return point2js(ctx, ImGui::GetIO().MouseDelta);
}

JSValue js_imgui_plot(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  // Asks the plot library itself, so a plot is refused at any depth, even from a tree or window
  // inside a plot's callback.
  if (plot_active()) return JS_ThrowInternalError(ctx, "plot cannot be called inside a plot.");
  text_arg title(ctx, arg(argc, argv, 0));
  if (!title.s) return JS_EXCEPTION;
  if (plot_begin(title.s, ImVec2(0, 0))) {
    // This kind is what in_plot looks for, so the series and axis calls work straight from this
    // callback and nowhere else.
    call_back(ctx, arg(argc, argv, 1), SCOPE_PLOT);
    plot_end();
  }
  return JS_UNDEFINED;
}

JSValue js_imgui_lineplot(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return series(ctx, argc, argv, "lineplot", plot_line);
}

JSValue js_imgui_scatterplot(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return series(ctx, argc, argv, "scatterplot", draw_scatter);
}

JSValue js_imgui_stairplot(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return series(ctx, argc, argv, "stairplot", plot_stairs);
}

JSValue js_imgui_digitalplot(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return series(ctx, argc, argv, "digitalplot", draw_digital);
}

JSValue js_imgui_barplot(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !in_plot(ctx, "barplot")) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s || !fill_points(ctx, arg(argc, argv, 1))) return JS_EXCEPTION;
  std::vector<plot_point> &points = gui().points;
  // Not done through series because its third argument is a number, not a flag.
  plot_bars(label.s, points.data(), points.size(), js2number(ctx, arg(argc, argv, 2)));
  return JS_UNDEFINED;
}

JSValue js_imgui_textplot(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !in_plot(ctx, "textplot")) return JS_EXCEPTION;
  text_arg text(ctx, arg(argc, argv, 0));
  if (!text.s) return JS_EXCEPTION;
  JSValueConst at = arg(argc, argv, 1);
  plot_text(text.s, js_getnum_uint32(ctx, at, 0), js_getnum_uint32(ctx, at, 1));
  return JS_UNDEFINED;
}

JSValue js_imgui_histogramplot(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !in_plot(ctx, "histogramplot")) return JS_EXCEPTION;
  text_arg label(ctx, arg(argc, argv, 0));
  if (!label.s) return JS_EXCEPTION;
  JSValueConst array = arg(argc, argv, 1);
  int type = typed_array_type(ctx, array);
  size_t len = 0;
  bool binary = false;
  // A plain ArrayBuffer has no element type and is refused with everything else that is not a
  // typed array.
  uint8_t *bytes = type >= 0 ? js2bytes(ctx, array, &len, &binary) : nullptr;
  if (!bytes) return JS_ThrowTypeError(ctx, "histogramplot needs a typed array.");
  size_t width = static_cast<size_t>(typed_array_bytes(type));
  typed_values values = {bytes, type};
  // The count comes from the bytes: 40 bytes of doubles give 5 elements. Bytes too few for a whole
  // element are left out, so typed_value stays within the array.
  plot_histogram(label.s, typed_value, &values, len / width);
  return JS_UNDEFINED;
}

JSValue js_imgui_plotaxes(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !in_plot(ctx, "plotaxes")) return JS_EXCEPTION;
  optional_text_arg x(ctx, argc, argv, 0), y(ctx, argc, argv, 1);
  if (x.failed || y.failed) return JS_EXCEPTION;
  plot_setup_axes(x.s, y.s);
  return JS_UNDEFINED;
}

JSValue js_imgui_plotmousepos(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, true) || !in_plot(ctx, "plotmousepos")) return JS_EXCEPTION;
  plot_point p = plot_mouse_pos();
  return pair2js(ctx, p.x, p.y);
}

JSValue js_imgui_plothovered(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, true) || !in_plot(ctx, "plothovered")) return JS_EXCEPTION;
  return JS_NewBool(ctx, plot_hovered());
}

JSValue js_imgui_axeslimits(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !in_plot(ctx, "axeslimits")) return JS_EXCEPTION;
  plot_setup_axes_limits(js2number(ctx, arg(argc, argv, 0)), js2number(ctx, arg(argc, argv, 1)),
                         js2number(ctx, arg(argc, argv, 2)), js2number(ctx, arg(argc, argv, 3)), PLOT_ONCE);
  return JS_UNDEFINED;
}

JSValue js_imgui_fitaxis(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  // Needs no plot around it, as it sets up the next one. 0 picks the first x axis, any other
  // number the first y axis.
  plot_set_next_axis_to_fit(int_arg(ctx, arg(argc, argv, 0)) == 0 ? PLOT_X1 : PLOT_Y1);
  return JS_UNDEFINED;
}

JSValue js_imgui_setaxes(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !in_plot(ctx, "setaxes")) return JS_EXCEPTION;
  plot_set_axes(x_axis_arg(ctx, arg(argc, argv, 0)), y_axis_arg(ctx, arg(argc, argv, 1)));
  return JS_UNDEFINED;
}

JSValue js_imgui_setupaxis(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !in_plot(ctx, "setupaxis")) return JS_EXCEPTION;
  plot_setup_axis(y_axis_arg(ctx, arg(argc, argv, 0)), nullptr);
  return JS_UNDEFINED;
}

JSValue js_imgui_axisfmt(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !in_plot(ctx, "axisfmt")) return JS_EXCEPTION;
  int slot = y_slot_arg(ctx, arg(argc, argv, 0));
  gui_state &s = gui();
  JSValue old = s.formatters[slot];
  // The slot gets its new value before the old one is freed, so it never holds a freed function.
  // The function stays until it is replaced or the GUI is shut down.
  s.formatters[slot] = JS_DupValue(ctx, arg(argc, argv, 1));
  JS_FreeValue(ctx, old);
  // The slot number travels in the user pointer and format_tick looks the function up with it, so
  // no script value has to be kept by the plot library.
  plot_setup_axis_format(static_cast<plot_axis>(PLOT_Y1 + slot), format_tick, reinterpret_cast<void *>(static_cast<intptr_t>(slot)));
  return JS_UNDEFINED;
}

JSValue js_imgui_plot2pixels(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !in_plot(ctx, "plot2pixels")) return JS_EXCEPTION;
  JSValueConst p = arg(argc, argv, 0);
  return point2js(ctx, plot_to_pixels(js_getnum_uint32(ctx, p, 0), js_getnum_uint32(ctx, p, 1)));
}

JSValue js_imgui_plotpos(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, true) || !in_plot(ctx, "plotpos")) return JS_EXCEPTION;
  return point2js(ctx, plot_pos());
}

JSValue js_imgui_plotlimits(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (!usable(ctx, true) || !in_plot(ctx, "plotlimits")) return JS_EXCEPTION;
  plot_range x, y;
  plot_get_limits(&x, &y);
  JSValue o = JS_NewObject(ctx);
  JS_SetPropertyStr(ctx, o, "x", range2js(ctx, x));
  JS_SetPropertyStr(ctx, o, "y", range2js(ctx, y));
  return o;
}

JSValue js_imgui_inplot(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !in_plot(ctx, "inplot")) return JS_EXCEPTION;
  JSValueConst p = arg(argc, argv, 0);
  double px = js_getnum_uint32(ctx, p, 0), py = js_getnum_uint32(ctx, p, 1);
  plot_range x, y;
  plot_get_limits(&x, &y);
  // Points on the edge count as outside: with an x range of 0 to 10, 10 gives false and 9.9
  // passes. NaN fails each comparison, so it gives false too.
  return JS_NewBool(ctx, px > x.min && px < x.max && py > y.min && py < y.max);
}

JSValue js_imgui_startnode(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true)) return JS_EXCEPTION;
  // The node library has one editor at a time, so this is asked of the library and holds at any
  // depth of callbacks.
  if (nodes_editor_active()) return JS_ThrowInternalError(ctx, "startnode cannot be called inside a node editor.");
  nodes_begin_editor();
  call_back(ctx, arg(argc, argv, 0), SCOPE_EDITOR);
  nodes_end_editor();
  int a = 0, b = 0;
  // These questions are asked after the editor has ended. Their callbacks run as ordinary
  // contents, so node and link calls in them are refused; new nodes or links appear when the
  // script draws them in a later frame.
  if (nodes_link_created(&a, &b)) {
    JSValue ends[2] = {JS_NewInt32(ctx, a), JS_NewInt32(ctx, b)};
    call_back(ctx, arg(argc, argv, 1), SCOPE_CONTENTS, 2, ends);
  }
  if (nodes_node_hovered(&a)) {
    JSValue id = JS_NewInt32(ctx, a);
    call_back(ctx, arg(argc, argv, 2), SCOPE_CONTENTS, 1, &id);
  }
  if (nodes_link_hovered(&a)) {
    JSValue id = JS_NewInt32(ctx, a);
    call_back(ctx, arg(argc, argv, 3), SCOPE_CONTENTS, 1, &id);
  }
  return JS_UNDEFINED;
}

JSValue js_imgui_node(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !directly_in(ctx, "node", {SCOPE_EDITOR}, "startnode")) return JS_EXCEPTION;
  if (!nodes_can_begin_node()) return JS_ThrowInternalError(ctx, "node cannot be drawn inside columns.");
  nodes_begin_node(int_arg(ctx, arg(argc, argv, 0)));
  call_back(ctx, arg(argc, argv, 1), SCOPE_NODE);
  nodes_end_node();
  return JS_UNDEFINED;
}

JSValue js_imgui_nodein(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return attribute(ctx, argc, argv, "nodein", nodes_begin_input);
}

JSValue js_imgui_nodeout(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return attribute(ctx, argc, argv, "nodeout", nodes_begin_output);
}

JSValue js_imgui_nodelink(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !in_editor(ctx, "nodelink")) return JS_EXCEPTION;
  nodes_link(int_arg(ctx, arg(argc, argv, 0)), int_arg(ctx, arg(argc, argv, 1)), int_arg(ctx, arg(argc, argv, 2)));
  return JS_UNDEFINED;
}

JSValue js_imgui_nodemini(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (!usable(ctx, true) || !in_editor(ctx, "nodemini")) return JS_EXCEPTION;
  nodes_minimap(static_cast<float>(js2number(ctx, arg(argc, argv, 0))));
  return JS_UNDEFINED;
}

// Name, argument count reported to scripts, and function. The same table fills the module object,
// declares the named exports and sets them, so a new call needs one entry here and no change
// elsewhere.
const js_function_entry IMGUI_FUNCTIONS[] = {
    {"init", 2, js_imgui_init},
    {"newframe", 0, js_imgui_newframe},
    {"prepend", 1, js_imgui_prepend},
    {"endframe", 2, js_imgui_endframe},
    {"wantmouse", 0, js_imgui_wantmouse},
    {"wantkeys", 0, js_imgui_wantkeys},
    {"setclipboard", 1, js_imgui_setclipboard},
    {"window", 2, js_imgui_window},
    {"menu", 2, js_imgui_menu},
    {"menubar", 1, js_imgui_menubar},
    {"mainmenubar", 1, js_imgui_mainmenubar},
    {"menuitem", 4, js_imgui_menuitem},
    {"collapsingheader", 1, js_imgui_collapsingheader},
    {"tree", 2, js_imgui_tree},
    {"tabbar", 2, js_imgui_tabbar},
    {"tab", 2, js_imgui_tab},
    {"open_popup", 1, js_imgui_open_popup},
    {"modal", 2, js_imgui_modal},
    {"popup", 2, js_imgui_popup},
    {"close_popup", 0, js_imgui_close_popup},
    {"context", 2, js_imgui_context},
    {"sameline", 1, js_imgui_sameline},
    {"columns", 1, js_imgui_columns},
    {"nextcolumn", 0, js_imgui_nextcolumn},
    {"pushid", 1, js_imgui_pushid},
    {"popid", 0, js_imgui_popid},
    {"width", 1, js_imgui_width},
    {"dummy", 1, js_imgui_dummy},
    {"cursorscreenpos", 0, js_imgui_cursorscreenpos},
    {"setcursorscreenpos", 1, js_imgui_setcursorscreenpos},
    {"contentregionavail", 0, js_imgui_contentregionavail},
    {"windowpos", 0, js_imgui_windowpos},
    {"text", 1, js_imgui_text},
    {"button", 2, js_imgui_button},
    {"checkbox", 2, js_imgui_checkbox},
    {"radio", 2, js_imgui_radio},
    {"int", 2, js_imgui_int},
    {"intslider", 4, js_imgui_intslider},
    {"slider", 4, js_imgui_slider},
    {"listbox", 3, js_imgui_listbox},
    {"color", 2, js_imgui_color},
    {"textinput", 2, js_imgui_textinput},
    {"textbox", 2, js_imgui_textbox},
    {"image", 1, js_imgui_image},
    {"imagebutton", 3, js_imgui_imagebutton},
    {"invisiblebutton", 2, js_imgui_invisiblebutton},
    {"dnd", 2, js_imgui_dnd},
    {"dndtarget", 2, js_imgui_dndtarget},
    {"table", 4, js_imgui_table},
    {"tablenextcolumn", 0, js_imgui_tablenextcolumn},
    {"tablenextrow", 0, js_imgui_tablenextrow},
    {"tableheadersrow", 0, js_imgui_tableheadersrow},
    {"tableangledheadersrow", 0, js_imgui_tableangledheadersrow},
    {"tablesetupcolumn", 1, js_imgui_tablesetupcolumn},
    {"rect", 3, js_imgui_rect},
    {"rectfilled", 3, js_imgui_rectfilled},
    {"line", 3, js_imgui_line},
    {"bezierquad", 5, js_imgui_bezierquad},
    {"beziercubic", 6, js_imgui_beziercubic},
    {"point", 3, js_imgui_point},
    {"drawtext", 3, js_imgui_drawtext},
    {"mousehoveringrect", 2, js_imgui_mousehoveringrect},
    {"mouseclicked", 1, js_imgui_mouseclicked},
    {"mousedown", 1, js_imgui_mousedown},
    {"mousereleased", 1, js_imgui_mousereleased},
    {"mousedragging", 1, js_imgui_mousedragging},
    {"mousedelta", 0, js_imgui_mousedelta},
    {"plot", 2, js_imgui_plot},
    {"lineplot", 3, js_imgui_lineplot},
    {"scatterplot", 3, js_imgui_scatterplot},
    {"stairplot", 3, js_imgui_stairplot},
    {"digitalplot", 3, js_imgui_digitalplot},
    {"barplot", 3, js_imgui_barplot},
    {"textplot", 2, js_imgui_textplot},
    {"histogramplot", 2, js_imgui_histogramplot},
    {"plotaxes", 2, js_imgui_plotaxes},
    {"plotmousepos", 0, js_imgui_plotmousepos},
    {"plothovered", 0, js_imgui_plothovered},
    {"axeslimits", 4, js_imgui_axeslimits},
    {"fitaxis", 1, js_imgui_fitaxis},
    {"setaxes", 2, js_imgui_setaxes},
    {"setupaxis", 1, js_imgui_setupaxis},
    {"axisfmt", 2, js_imgui_axisfmt},
    {"plot2pixels", 1, js_imgui_plot2pixels},
    {"plotpos", 0, js_imgui_plotpos},
    {"plotlimits", 0, js_imgui_plotlimits},
    {"inplot", 1, js_imgui_inplot},
    {"startnode", 4, js_imgui_startnode},
    {"node", 2, js_imgui_node},
    {"nodein", 2, js_imgui_nodein},
    {"nodeout", 2, js_imgui_nodeout},
    {"nodelink", 3, js_imgui_nodelink},
    {"nodemini", 1, js_imgui_nodemini},
};

// Runs when a script first imports the module. The named exports were declared from the same table
// beforehand, so each of them has a value to receive.
int imgui_module_init(JSContext *ctx, JSModuleDef *m) {
  JSValue mod = js_imgui_use(ctx);
  if (JS_IsException(mod)) return -1;
  if (JS_SetModuleExport(ctx, m, "default", mod) < 0) return -1;
  return set_function_exports(ctx, m, IMGUI_FUNCTIONS);
}

}  // namespace

// Needs neither the GUI nor the main thread: any actor can have the object, and each function
// checks for itself when called.
JSValue js_imgui_use(JSContext *ctx) {
  JSValue mod = JS_NewObject(ctx);
  if (JS_IsException(mod)) return mod;
  set_functions(ctx, mod, IMGUI_FUNCTIONS);
  return mod;
}

// Export names have to be known before the engine links the module, so they are declared here and
// given their values later by imgui_module_init.
JSModuleDef *js_init_module_imgui(JSContext *ctx, const char *module_name) {
  JSModuleDef *m = JS_NewCModule(ctx, module_name, imgui_module_init);
  if (!m || JS_AddModuleExport(ctx, m, "default") < 0 || declare_function_exports(ctx, m, IMGUI_FUNCTIONS) < 0)
    return nullptr;
  return m;
}

// False means the event was not handled by the GUI or that there is none. The lock is held over
// the whole call, so shut_down cannot take the back end away while it handles the event.
bool gui_input(const SDL_Event *ev) {
  gui_state &s = gui();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.owner && gui_sdl_event(ev);
}

// Does nothing for an actor that does not own the GUI, so it can be called for each actor that
// ends. The context must still be alive, as shut_down frees script values through it.
void imgui_release(JSContext *ctx) {
  if (gui().owner == ctx) shut_down(ctx);
}
