// SDL events as wota records for the IO actor.
#include "vantrel/event2wota.h"
#include <cstring>

namespace {

// A run of consecutive event numbers: names[i] belongs to type first + i, and count bounds the
// run. The arrays below hold no numbers, so position alone ties a string to its event.
struct event_names {
  uint32_t first;
  const char *const *names;
  size_t count;
};

// Types 0x100 to 0x108, in SDL's numeric order. A string added or dropped in the middle would
// rename the later events of the run; the same holds for the lists below.
const char *const app_names[] = {"quit", "terminating", "low_memory", "will_enter_background",
                                 "did_enter_background", "will_enter_foreground", "did_enter_foreground",
                                 "locale_changed", "system_theme_changed"};
const char *const display_names[] = {"display_orientation", "display_added", "display_removed", "display_moved",
                                     "display_desktop_mode_changed", "display_current_mode_changed",
                                     "display_content_scale_changed"};
// Index 14 is window_close_requested, so with the run starting at 0x202 it answers for type 0x210.
const char *const window_names[] = {
    "window_shown", "window_hidden", "window_exposed", "window_moved", "window_resized",
    "window_pixel_size_changed", "window_metal_view_resized", "window_minimized", "window_maximized",
    "window_restored", "window_mouse_enter", "window_mouse_leave", "window_focus_gained", "window_focus_lost",
    "window_close_requested", "window_hit_test", "window_iccprof_changed", "window_display_changed",
    "window_display_scale_changed", "window_safe_area_changed", "window_occluded", "window_enter_fullscreen",
    "window_leave_fullscreen", "window_destroyed", "window_hdr_state_changed"};
const char *const key_names[] = {"key_down", "key_up", "text_editing", "text_input", "keymap_changed",
                                 "keyboard_added", "keyboard_removed", "text_editing_candidates"};
const char *const mouse_names[] = {"mouse_motion", "mouse_button_down", "mouse_button_up",
                                   "mouse_wheel", "mouse_added", "mouse_removed"};
const char *const joystick_names[] = {"joystick_axis_motion", "joystick_ball_motion", "joystick_hat_motion",
                                      "joystick_button_down", "joystick_button_up", "joystick_added",
                                      "joystick_removed", "joystick_battery_updated", "joystick_update_complete"};
const char *const gamepad_names[] = {"gamepad_axis_motion", "gamepad_button_down", "gamepad_button_up",
                                     "gamepad_added", "gamepad_removed", "gamepad_remapped",
                                     "gamepad_touchpad_down", "gamepad_touchpad_motion", "gamepad_touchpad_up",
                                     "gamepad_sensor_update", "gamepad_update_complete",
                                     "gamepad_steam_handle_updated"};
const char *const finger_names[] = {"finger_down", "finger_up", "finger_motion"};
const char *const clipboard_names[] = {"clipboard_update"};
const char *const drop_names[] = {"drop_file", "drop_text", "drop_begin", "drop_complete", "drop_position"};
const char *const audio_names[] = {"audio_device_added", "audio_device_removed", "audio_device_format_changed"};
const char *const sensor_names[] = {"sensor_update"};
const char *const pen_names[] = {"pen_proximity_in", "pen_proximity_out", "pen_down", "pen_up",
                                 "pen_button_down", "pen_button_up", "pen_motion", "pen_axis"};
const char *const camera_names[] = {"camera_device_added", "camera_device_removed", "camera_device_approved",
                                    "camera_device_denied"};
const char *const render_names[] = {"render_targets_reset", "render_device_reset", "render_device_lost"};
const char *const user_names[] = {"user"};

// The count comes from sizeof, so list must be the array itself; a pointer would give a wrong
// count. Lengthening an array needs no change in the table.
#define NAMES(first, list) {first, list, sizeof(list) / sizeof(list[0])}
// The runs do not overlap, so at most one row matches a type and the order of the rows does not
// affect the result. Types in the gaps, such as 0x109 to 0x150, have no name.
const event_names name_table[] = {
    NAMES(0x100, app_names),      NAMES(0x151, display_names),   NAMES(0x202, window_names),
    NAMES(0x300, key_names),      NAMES(0x400, mouse_names),     NAMES(0x600, joystick_names),
    NAMES(0x650, gamepad_names),  NAMES(0x700, finger_names),    NAMES(0x900, clipboard_names),
    NAMES(0x1000, drop_names),    NAMES(0x1100, audio_names),    NAMES(0x1200, sensor_names),
    NAMES(0x1300, pen_names),     NAMES(0x1400, camera_names),   NAMES(0x2000, render_names),
    NAMES(0x8000, user_names),
};
#undef NAMES

// SDL's flags are bytes; only the low bit counts (reading a bool whose byte
// is neither 0 nor 1 would be undefined).
void write_flag(wota_buffer *wb, const bool *flag) {
  unsigned char byte;
  memcpy(&byte, flag, 1);
  // A byte of 3 is written as true and a byte of 2 as false.
  wota_write_sym(wb, byte & 1 ? WOTA_TRUE : WOTA_FALSE);
}

// Keys are ordinary text items in the record, so each must be followed directly by its one value,
// which the pair helpers below see to.
void write_key(wota_buffer *wb, const char *key) { wota_write_text(wb, key); }

void number_pair(wota_buffer *wb, const char *key, double v) {
  write_key(wb, key);
  wota_write_number(wb, v);
}

// Takes the flag's address, since passing it by value would already read it as a bool, before
// write_flag can look at the byte.
void flag_pair(wota_buffer *wb, const char *key, const bool *flag) {
  write_key(wb, key);
  write_flag(wb, flag);
}

void vec2_pair(wota_buffer *wb, const char *key, double x, double y) {
  write_key(wb, key);
  wota_write_vec2(wb, x, y);
}

void text_pair(wota_buffer *wb, const char *key, const char *text) {
  write_key(wb, key);
  wota_write_text(wb, text);
}

void write_none(wota_buffer *, const SDL_Event *) {}

void write_display(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "which", e->display.displayID);
  number_pair(wb, "data1", e->display.data1);
  number_pair(wb, "data2", e->display.data2);
}

void write_window(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "which", e->window.windowID);
  number_pair(wb, "data1", e->window.data1);
  number_pair(wb, "data2", e->window.data2);
}

// Seven pairs here, plus type and timestamp, make the 9 that families states for KEY. Adding or
// removing a pair in a writer means changing its count there too.
void write_key_event(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "window", e->key.windowID);
  number_pair(wb, "which", e->key.which);
  flag_pair(wb, "down", &e->key.down);
  flag_pair(wb, "repeat", &e->key.repeat);
  number_pair(wb, "key", e->key.key);
  number_pair(wb, "scancode", e->key.scancode);
  number_pair(wb, "mod", 0);
}

void write_text_input(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "window", e->text.windowID);
  text_pair(wb, "text", e->text.text);
  number_pair(wb, "mod", 0);
}

void write_mouse_motion(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "window", e->motion.windowID);
  number_pair(wb, "which", e->motion.which);
  number_pair(wb, "state", e->motion.state);
  vec2_pair(wb, "pos", e->motion.x, e->motion.y);
  vec2_pair(wb, "d_pos", e->motion.xrel, e->motion.yrel);
}

void write_mouse_button(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "window", e->button.windowID);
  number_pair(wb, "which", e->button.which);
  flag_pair(wb, "down", &e->button.down);
  text_pair(wb, "button", mouse_button_to_string(e->button.button));
  number_pair(wb, "clicks", e->button.clicks);
  vec2_pair(wb, "mouse", e->button.x, e->button.y);
}

// Six numbers but four pairs, since scroll and mouse each hold two; with type and timestamp that
// gives 6.
void write_mouse_wheel(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "window", e->wheel.windowID);
  number_pair(wb, "which", e->wheel.which);
  vec2_pair(wb, "scroll", e->wheel.x, e->wheel.y);
  vec2_pair(wb, "mouse", e->wheel.mouse_x, e->wheel.mouse_y);
}

void write_joystick_axis(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "which", e->jaxis.which);
  number_pair(wb, "axis", e->jaxis.axis);
  // The raw signed 16-bit axis value, -32768 to 32767; nothing here scales it to a unit range or
  // applies a dead zone.
  number_pair(wb, "value", e->jaxis.value);
}

void write_gamepad_axis(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "which", e->gaxis.which);
  number_pair(wb, "axis", e->gaxis.axis);
  number_pair(wb, "value", e->gaxis.value);
}

void write_joystick_ball(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "which", e->jball.which);
  number_pair(wb, "ball", e->jball.ball);
  vec2_pair(wb, "rel", e->jball.xrel, e->jball.yrel);
}

void write_joystick_button(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "which", e->jbutton.which);
  number_pair(wb, "button", e->jbutton.button);
  flag_pair(wb, "down", &e->jbutton.down);
}

void write_gamepad_button(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "which", e->gbutton.which);
  number_pair(wb, "button", e->gbutton.button);
  flag_pair(wb, "down", &e->gbutton.down);
}

// Joystick, gamepad and camera device events share the layout of "which".
void write_device(wota_buffer *wb, const SDL_Event *e) { number_pair(wb, "which", e->jdevice.which); }

void write_camera_device(wota_buffer *wb, const SDL_Event *e) { number_pair(wb, "which", e->cdevice.which); }

void write_touchpad(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "which", e->gtouchpad.which);
  number_pair(wb, "touchpad", e->gtouchpad.touchpad);
  number_pair(wb, "finger", e->gtouchpad.finger);
  // SDL gives touchpad positions normalised, from 0 to 1 with the origin at the upper left, not in
  // pixels.
  vec2_pair(wb, "pos", e->gtouchpad.x, e->gtouchpad.y);
  number_pair(wb, "pressure", e->gtouchpad.pressure);
}

void write_gamepad_sensor(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "which", e->gsensor.which);
  number_pair(wb, "sensor", e->gsensor.sensor);
  number_pair(wb, "sensor_timestamp", (double)e->gsensor.sensor_timestamp);
}

void write_finger(wota_buffer *wb, const SDL_Event *e) {
  // Touch and finger ids are 64-bit integers sent as doubles, which hold them exactly up to 2^53.
  number_pair(wb, "touch", (double)e->tfinger.touchID);
  number_pair(wb, "finger", (double)e->tfinger.fingerID);
  // Normalised by SDL: pos runs from 0 to 1 and d_pos from -1 to 1, unlike mouse events, whose
  // coordinates are in window units.
  vec2_pair(wb, "pos", e->tfinger.x, e->tfinger.y);
  vec2_pair(wb, "d_pos", e->tfinger.dx, e->tfinger.dy);
  number_pair(wb, "pressure", e->tfinger.pressure);
  number_pair(wb, "window", e->tfinger.windowID);
}

void write_clipboard(wota_buffer *wb, const SDL_Event *e) { flag_pair(wb, "owner", &e->clipboard.owner); }

void write_drop(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "window", e->drop.windowID);
  vec2_pair(wb, "pos", e->drop.x, e->drop.y);
  text_pair(wb, "data", e->drop.data);
  text_pair(wb, "source", e->drop.source);
}

void write_audio_device(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "which", e->adevice.which);
  flag_pair(wb, "recording", &e->adevice.recording);
}

void write_sensor(wota_buffer *wb, const SDL_Event *e) {
  number_pair(wb, "which", e->sensor.which);
  number_pair(wb, "sensor_timestamp", (double)e->sensor.sensor_timestamp);
}

void write_user(wota_buffer *wb, const SDL_Event *e) {
  // The pointer travels as its numeric address. Nothing is read through it or copied here, so
  // keeping its target alive until cb has been used is up to the sender.
  number_pair(wb, "cb", (double)reinterpret_cast<uintptr_t>(e->user.data1));
}

// One family per record layout: its pair count (type and timestamp
// included) and the writer of the pairs after those two.
struct event_family {
  int pairs;
  void (*write)(wota_buffer *, const SDL_Event *);
};

// The values are indexes into families, so both lists must keep the same order: DEVICE is 13 and
// must find write_device in the 14th row.
enum family_index {
  BARE, DISPLAY, WINDOW, KEY, TEXT_INPUT, MOUSE_MOTION, MOUSE_BUTTON, MOUSE_WHEEL, JOYSTICK_AXIS,
  GAMEPAD_AXIS, JOYSTICK_BALL, JOYSTICK_BUTTON, GAMEPAD_BUTTON, DEVICE, CAMERA_DEVICE, TOUCHPAD,
  GAMEPAD_SENSOR, FINGER, CLIPBOARD, DROP, AUDIO_DEVICE, SENSOR, USER,
};

// Each count is the writer's pairs plus two: write_touchpad writes five, so its row says 7. The
// compiler checks neither the counts nor the order against the enum.
const event_family families[] = {
    {2, write_none},           {5, write_display},        {5, write_window},
    {9, write_key_event},      {5, write_text_input},     {7, write_mouse_motion},
    {8, write_mouse_button},   {6, write_mouse_wheel},    {5, write_joystick_axis},
    {5, write_gamepad_axis},   {5, write_joystick_ball},  {5, write_joystick_button},
    {5, write_gamepad_button}, {3, write_device},         {3, write_camera_device},
    {7, write_touchpad},       {5, write_gamepad_sensor}, {8, write_finger},
    {3, write_clipboard},      {6, write_drop},           {4, write_audio_device},
    {4, write_sensor},         {3, write_user},
};

// Picks the record layout from the type alone. event2wota_count_props and event2wota_write both
// ask here, so the count and the written pairs come from the same row.
family_index family_of(uint32_t type) {
  // Blocks whose types share one layout are tested as inclusive ranges. The switch names types
  // singly because neighbours in a block can differ, as key_up and text_editing do.
  if (type >= SDL_EVENT_DISPLAY_FIRST && type <= SDL_EVENT_DISPLAY_LAST) return DISPLAY;
  if (type >= SDL_EVENT_WINDOW_FIRST && type <= SDL_EVENT_WINDOW_LAST) return WINDOW;
  if (type >= SDL_EVENT_CAMERA_DEVICE_ADDED && type <= SDL_EVENT_CAMERA_DEVICE_DENIED) return CAMERA_DEVICE;
  if (type >= SDL_EVENT_DROP_FILE && type <= SDL_EVENT_DROP_POSITION) return DROP;
  switch (type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
      return KEY;
    case SDL_EVENT_TEXT_INPUT:
      return TEXT_INPUT;
    case SDL_EVENT_MOUSE_MOTION:
      return MOUSE_MOTION;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
      return MOUSE_BUTTON;
    case SDL_EVENT_MOUSE_WHEEL:
      return MOUSE_WHEEL;
    case SDL_EVENT_JOYSTICK_AXIS_MOTION:
      return JOYSTICK_AXIS;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
      return GAMEPAD_AXIS;
    case SDL_EVENT_JOYSTICK_BALL_MOTION:
      return JOYSTICK_BALL;
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_BUTTON_UP:
      return JOYSTICK_BUTTON;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
      return GAMEPAD_BUTTON;
    case SDL_EVENT_JOYSTICK_ADDED:
    case SDL_EVENT_JOYSTICK_REMOVED:
    case SDL_EVENT_JOYSTICK_UPDATE_COMPLETE:
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED:
    case SDL_EVENT_GAMEPAD_REMAPPED:
    case SDL_EVENT_GAMEPAD_UPDATE_COMPLETE:
    case SDL_EVENT_GAMEPAD_STEAM_HANDLE_UPDATED:
      return DEVICE;
    case SDL_EVENT_GAMEPAD_TOUCHPAD_DOWN:
    case SDL_EVENT_GAMEPAD_TOUCHPAD_MOTION:
    case SDL_EVENT_GAMEPAD_TOUCHPAD_UP:
      return TOUCHPAD;
    case SDL_EVENT_GAMEPAD_SENSOR_UPDATE:
      return GAMEPAD_SENSOR;
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_MOTION:
      return FINGER;
    case SDL_EVENT_CLIPBOARD_UPDATE:
      return CLIPBOARD;
    case SDL_EVENT_AUDIO_DEVICE_ADDED:
    case SDL_EVENT_AUDIO_DEVICE_REMOVED:
      return AUDIO_DEVICE;
    case SDL_EVENT_SENSOR_UPDATE:
      return SENSOR;
    // Only the first user type, 0x8000; types an application registers above it take the default
    // and are named unknown as well.
    case SDL_EVENT_USER:
      return USER;
    default:
      // Types without a layout here, such as quit, text_editing or the pen events, still give a
      // complete record of two pairs, type and timestamp.
      return BARE;
  }
}

}  // namespace

// Walks the table until a run holds the type. The result is a static string, never null and not to
// be freed. 0x402 lies 2 past 0x400 and gives mouse_button_up; 0x109 lies 9 past 0x100, where the
// count is 9, and gives unknown.
const char *event_type_to_string(uint32_t type) {
  for (const event_names &range : name_table)
    if (type >= range.first && type - range.first < range.count) return range.names[type - range.first];
  return "unknown";
}

// The numbers are SDL's: 1 is left and is reached through the default, as is any number outside 2
// to 5.
const char *mouse_button_to_string(int button) {
  switch (button) {
    case 2:
      return "middle";
    case 3:
      return "right";
    case 4:
      return "x1";
    case 5:
      return "x2";
    default:
      return "left";
  }
}

int event2wota_count_props(const SDL_Event *event) { return families[family_of(event->type)].pairs; }

// The count goes into the header before any pair is written and is not compared with what follows,
// so it must match event2wota_count_props of the same event, 9 for a key_down. A larger number
// fits only if the caller appends that many further pairs itself; otherwise a reader would take
// the wrong number of items for this record.
void event2wota_write(wota_buffer *wb, const SDL_Event *event, int pairs) {
  wota_write_record(wb, (unsigned long long)pairs);
  text_pair(wb, "type", event_type_to_string(event->type));
  // Nanoseconds as a double are exact up to 2^53, about 104 days of running time.
  number_pair(wb, "timestamp", (double)event->common.timestamp);
  families[family_of(event->type)].write(wb, event);
}

uint64_t *event2wota(const SDL_Event *event) {
  wota_buffer wb;
  wota_buffer_init(&wb, 8);
  event2wota_write(&wb, event, event2wota_count_props(event));
  // The local wb ends here but its words do not: they pass to the caller, so nothing is released
  // in this function.
  return wb.words;
}
