// SDL events as wota records.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include "support/script_test.h"
#include "vantrel/event2wota.h"

namespace {

// Steps over one complete value with the readers; returns the position after it.
const uint64_t *skip(const uint64_t *p) {
  // Receives the element count of an array or the pair count of a record. Both can nest, so the
  // function calls itself for each value inside them.
  long long n = 0;
  switch (wota_type(*p)) {
    case WOTA_FLOAT:
      // The null outputs ask the reader for nothing but the position after the value.
      return wota_read_float(nullptr, p);
    case WOTA_TEXT:
      return wota_read_text(nullptr, p);
    case WOTA_BLOB:
      return wota_read_blob(nullptr, nullptr, p);
    case WOTA_ARR:
      p = wota_read_array(&n, p);
      for (long long i = 0; i < n; i++) p = skip(p);
      return p;
    case WOTA_REC:
      p = wota_read_record(&n, p);
      // A record of n pairs is 2n values, each key followed by its value: the two pairs of a quit
      // event make four steps.
      for (long long i = 0; i < 2 * n; i++) p = skip(p);
      return p;
    default:
      // The remaining kinds take one word, with no payload after it.
      return p + 1;
  }
}

// The reader allocates the text, so it is copied and freed here. A null result reads as empty
// text.
std::string text_at(const uint64_t *p) {
  char *t = nullptr;
  wota_read_text(&t, p);
  std::string s = t ? t : "";
  free(t);
  return s;
}

SDL_Event event_of(uint32_t type) {
  // The whole union is cleared, so any field a test leaves alone reads as 0 or null. The expected
  // records below rely on this, for instance for the zeros in "d_pos".
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = type;
  e.common.timestamp = 123456789;
  return e;
}

// The pair count is worked out before the pairs are written and goes into the record's header. If
// the two disagreed for some type, a reader would stop early or run into the words that follow.
// The loop covers each 16-bit type, named or not.
TEST(Event2Wota, PairCountMatchesThePairsWrittenForEveryType) {
  int named = 0;
  for (uint32_t type = 0; type <= 0xFFFF; type++) {
    SDL_Event e = event_of(type);
    int pairs = event2wota_count_props(&e);
    wota_buffer wb;
    wota_buffer_init(&wb, 8);
    event2wota_write(&wb, &e, pairs);
    long long count = -1;
    const uint64_t *p = wota_read_record(&count, wb.words);
    ASSERT_EQ(count, pairs) << std::hex << type;
    ASSERT_EQ(text_at(p), "type");
    // `p` stands on the first key, so one skip lands on its value, the name.
    std::string name = text_at(skip(p));
    ASSERT_EQ(name, event_type_to_string(type));
    if (name != "unknown") named++;
    // Walking the record by its own structure has to end exactly at the last word written: neither
    // leftover words nor missing ones.
    ASSERT_EQ(skip(wb.words), wb.words + wb.count) << "type 0x" << std::hex << type;
    wota_buffer_free(&wb);
  }
  // Giving another event type a name changes this total and the pair counts checked above it.
  EXPECT_EQ(named, 105);
}

struct name_case {
  uint32_t type;
  const char *name;
};

TEST(Event2Wota, TypeNamesAreSdlNamesInLowerCase) {
  // The last rows pin the fallback: a type without a name gives "unknown", and so does
  // SDL_EVENT_USER + 1, although SDL leaves the range above SDL_EVENT_USER to applications.
  const name_case cases[] = {
      {SDL_EVENT_QUIT, "quit"},
      {SDL_EVENT_SYSTEM_THEME_CHANGED, "system_theme_changed"},
      {SDL_EVENT_DISPLAY_ORIENTATION, "display_orientation"},
      {SDL_EVENT_DISPLAY_CONTENT_SCALE_CHANGED, "display_content_scale_changed"},
      {SDL_EVENT_WINDOW_SHOWN, "window_shown"},
      {SDL_EVENT_WINDOW_CLOSE_REQUESTED, "window_close_requested"},
      {SDL_EVENT_WINDOW_HDR_STATE_CHANGED, "window_hdr_state_changed"},
      {SDL_EVENT_KEY_DOWN, "key_down"},
      {SDL_EVENT_TEXT_EDITING_CANDIDATES, "text_editing_candidates"},
      {SDL_EVENT_MOUSE_REMOVED, "mouse_removed"},
      {SDL_EVENT_JOYSTICK_UPDATE_COMPLETE, "joystick_update_complete"},
      {SDL_EVENT_GAMEPAD_STEAM_HANDLE_UPDATED, "gamepad_steam_handle_updated"},
      {SDL_EVENT_FINGER_MOTION, "finger_motion"},
      {SDL_EVENT_CLIPBOARD_UPDATE, "clipboard_update"},
      {SDL_EVENT_DROP_POSITION, "drop_position"},
      {SDL_EVENT_AUDIO_DEVICE_FORMAT_CHANGED, "audio_device_format_changed"},
      {SDL_EVENT_SENSOR_UPDATE, "sensor_update"},
      {SDL_EVENT_PEN_AXIS, "pen_axis"},
      {SDL_EVENT_CAMERA_DEVICE_DENIED, "camera_device_denied"},
      {SDL_EVENT_RENDER_DEVICE_LOST, "render_device_lost"},
      {SDL_EVENT_USER, "user"},
      {SDL_EVENT_FINGER_CANCELED, "unknown"},
      {SDL_EVENT_USER + 1, "unknown"},
      {0, "unknown"},
  };
  for (const name_case &c : cases) EXPECT_STREQ(event_type_to_string(c.type), c.name) << std::hex << c.type;
}

TEST(Event2Wota, MouseButtonNames) {
  // The index is the button number. 1 to 5 are SDL's buttons; 0, 6 and 7 lie outside them and fall
  // back to "left".
  const char *expected[] = {"left", "left", "middle", "right", "x1", "x2", "left", "left"};
  for (int b = 0; b < 8; b++) EXPECT_STREQ(mouse_button_to_string(b), expected[b]) << b;
}

class Event2WotaRecord : public ScriptTest {
 protected:
  // The record as JSON text with its keys in order.
  std::string json_of(const SDL_Event &e) {
    // The words belong to the caller and are freed as soon as the script value has been built from
    // them.
    uint64_t *w = event2wota(&e);
    JSValue v = wota2value(ctx, w);
    free(w);
    return json(v);
  }
};

TEST_F(Event2WotaRecord, KeyDown) {
  SDL_Event e = event_of(SDL_EVENT_KEY_DOWN);
  e.key.windowID = 3;
  e.key.which = 9;
  e.key.down = true;
  e.key.repeat = false;
  e.key.key = SDLK_A;
  e.key.scancode = SDL_SCANCODE_A;
  e.key.mod = SDL_KMOD_LSHIFT;
  EXPECT_EQ(json_of(e),
            R"({"type":"key_down","timestamp":123456789,"window":3,"which":9,"down":true,"repeat":false,)"
            R"("key":97,"scancode":4,"mod":0})");
}

TEST_F(Event2WotaRecord, FlagsTakeTheLowBitOfTheByte) {
  SDL_Event e = event_of(SDL_EVENT_KEY_UP);
  // The bytes are copied in raw because assigning to a bool would turn both into 1. 3 is binary
  // 11, so its low bit gives true; 2 is binary 10 and gives false although it is not zero.
  const unsigned char three = 3, two = 2;
  memcpy(&e.key.down, &three, 1);
  memcpy(&e.key.repeat, &two, 1);
  EXPECT_NE(json_of(e).find(R"("down":true,"repeat":false)"), std::string::npos);
}

TEST_F(Event2WotaRecord, QuitHasOnlyTypeAndTimestamp) {
  EXPECT_EQ(json_of(event_of(SDL_EVENT_QUIT)), R"({"type":"quit","timestamp":123456789})");
}

TEST_F(Event2WotaRecord, MouseButtonSevenIsLeft) {
  SDL_Event e = event_of(SDL_EVENT_MOUSE_BUTTON_UP);
  e.button.windowID = 1;
  e.button.which = 2;
  e.button.button = 7;
  e.button.clicks = 2;
  e.button.x = 10.5f;
  e.button.y = 20;
  EXPECT_EQ(json_of(e), R"({"type":"mouse_button_up","timestamp":123456789,"window":1,"which":2,)"
                        R"("down":false,"button":"left","clicks":2,"mouse":[10.5,20]})");
}

TEST_F(Event2WotaRecord, DropBeginWithoutNamesGivesEmptyTexts) {
  // The cleared event has null pointers for both texts, which must come out as empty strings so
  // that the keys are still there.
  SDL_Event e = event_of(SDL_EVENT_DROP_BEGIN);
  e.drop.windowID = 4;
  e.drop.x = 1;
  e.drop.y = 2;
  EXPECT_EQ(json_of(e), R"({"type":"drop_begin","timestamp":123456789,"window":4,"pos":[1,2],"data":"","source":""})");
  e.drop.data = "/tmp/f\xC3\xA9.png";
  e.drop.source = "app";
  EXPECT_NE(json_of(e).find("\"data\":\"/tmp/f\xC3\xA9.png\",\"source\":\"app\""), std::string::npos);
}

TEST_F(Event2WotaRecord, UnknownTypeHasOnlyTypeAndTimestamp) {
  EXPECT_EQ(json_of(event_of(SDL_EVENT_FINGER_CANCELED)), R"({"type":"unknown","timestamp":123456789})");
}

TEST_F(Event2WotaRecord, WindowAndFingerFields) {
  SDL_Event e = event_of(SDL_EVENT_WINDOW_RESIZED);
  // For window events the window's number appears under "which", not under "window" as in key or
  // mouse records. The negative data1 shows that the data fields stay signed.
  e.window.windowID = 2;
  e.window.data1 = -640;
  e.window.data2 = 480;
  EXPECT_EQ(json_of(e), R"({"type":"window_resized","timestamp":123456789,"which":2,"data1":-640,"data2":480})");
  e = event_of(SDL_EVENT_FINGER_DOWN);
  // 2 to the 60th is 1152921504606846976. As a script number it is exact, but it prints with the
  // fewest digits that identify it, hence the 7000 at the end of the expected text.
  e.tfinger.touchID = 1ull << 60;
  e.tfinger.fingerID = 5;
  e.tfinger.x = 0.25f;
  e.tfinger.pressure = 1;
  e.tfinger.windowID = 6;
  EXPECT_EQ(json_of(e), R"({"type":"finger_down","timestamp":123456789,"touch":1152921504606847000,)"
                        R"("finger":5,"pos":[0.25,0],"d_pos":[0,0],"pressure":1,"window":6})");
}

TEST_F(Event2WotaRecord, TextInputAndUserEvents) {
  SDL_Event e = event_of(SDL_EVENT_TEXT_INPUT);
  e.text.windowID = 1;
  // Bytes past ASCII go through as UTF-8 unchanged, in the record and in the JSON made from it.
  e.text.text = "\xC3\xA9t\xC3\xA9";
  EXPECT_EQ(json_of(e), "{\"type\":\"text_input\",\"timestamp\":123456789,\"window\":1,\"text\":\"\xC3\xA9t\xC3\xA9\",\"mod\":0}");
  e = event_of(SDL_EVENT_USER);
  // The pointer itself is recorded as a number, not what it points to: 0x1234 is 4660.
  e.user.data1 = reinterpret_cast<void *>(0x1234);
  EXPECT_EQ(json_of(e), R"({"type":"user","timestamp":123456789,"cb":4660})");
}

}  // namespace
