// The imgui module through its harness: a real GUI on a Vulkan device,
// script frames, synthetic input through gui_input.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "nodes/nodes.h"
#include "qjs_imgui.h"
#include "host/args.h"
#include "host/convert.h"
#include "jsffi/classes.h"
#include "jsffi/gpu/gpu.h"
#include "support/gui_readback.h"
#include "support/imgui_harness.h"
#include "support/script_module_support.h"
#include "support/script_test.h"
#include "vantrel/actor.h"

namespace {

// EXPECT records a missing window and carries on, so null can be returned; a test that has to stop
// there adds its own ASSERT, as the console test does. ImGui finds a window by the hash of its
// name, so the window must have been drawn at least once in this GUI.
ImGuiWindow *window_named(const char *name) {
  ImGuiWindow *w = ImGui::FindWindowByName(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// The centre of a window's close button.
ImVec2 close_button(ImGuiWindow *w) {
  // The button is a square of the font size, set in from the bar's top right corner by the frame
  // padding. With a bar ending at x = 200, a padding of 4 and a 13 pixel font, the centre is at
  // 200 - 4 - 6.5 = 189.5.
  ImGuiStyle &style = ImGui::GetStyle();
  ImRect bar = w->TitleBarRect();
  float size = ImGui::GetFontSize();
  return ImVec2(bar.Max.x - style.FramePadding.x - size / 2, bar.Min.y + style.FramePadding.y + size / 2);
}

// A point a few pixels into the item that starts at the script's global
// [x, y] named.
ImVec2 script_point(gui_harness &h, const char *name, float dx = 4, float dy = 4) {
  // The coordinates come back as text, so a frame that assigns the global must have run first:
  // std::stof throws on text such as "undefined". The offset moves the point off the item's edge,
  // where hovering would be uncertain.
  std::string x = h.run(std::string(name) + "[0]"), y = h.run(std::string(name) + "[1]");
  return ImVec2(std::stof(x) + dx, std::stof(y) + dy);
}

// The script passes no open flag, so the window has no memory of being closed: it returns false
// once and is back in the next frame.
TEST(Imgui, WindowIsFalseInTheFrameItsCloseButtonIsClicked) {
  gui_harness h;
  const std::string draw = "results.push(imgui.window('closable', () => imgui.text('inside')))";
  h.run("var results = []");
  h.frames(3, draw);
  ImVec2 at = close_button(window_named("closable"));
  h.click(at.x, at.y, draw);
  h.frames(2, draw);
  // Eight results: three from the frames before and two from the frames after, which leaves three
  // drawn by click. The false is the last of those three, because ImGui's close button acts when
  // the mouse button is released.
  EXPECT_EQ(h.run("results.join()"), "true,true,true,true,true,false,true,true");
}

TEST(Imgui, FalsyMenuItemLabelsAreShownAsEmpty) {
  struct row {
    const char *label;
    const char *id;
  };
  // The label column is script source, not text: "0" is the number 0 and "'item'" a string. The
  // falsy values share the id ##empty, which ImGui shows as no text, while 7 is turned into the
  // label "7".
  const row rows[] = {{"0", "##empty"},         {"''", "##empty"},    {"null", "##empty"}, {"undefined", "##empty"},
                      {"false", "##empty"},     {"NaN", "##empty"},   {"'item'", "item"},  {"7", "7"}};
  for (const row &r : rows) {
    // A new GUI for each row keeps the hovered id and the mouse position of one label from leaking
    // into the next.
    gui_harness h;
    std::string draw = std::string("imgui.window('m', () => imgui.menuitem(") + r.label + "))";
    h.frames(2, draw);
    ImGuiWindow *w = window_named("m");
    // CursorStartPos is where the first item of the window's content goes, and the menu item is
    // the only item here, so four pixels into it is enough to hover it.
    ImVec2 at(w->DC.CursorStartPos.x + 4, w->DC.CursorStartPos.y + 4);
    h.move(at.x, at.y);
    h.frames(2, draw);
    // The id is compared because an empty label leaves nothing to see. GetID hashes with the
    // window's own seed, the same one the item used, since no other id was pushed around it.
    EXPECT_EQ(GImGui->HoveredId, w->GetID(r.id)) << r.label;
  }
}

// The undefined row is the stricter one: a widget that nobody has edited returns its argument as
// it came, not a string made from it. The third frame reuses the global s that the first one
// declared.
TEST(Imgui, TextInputGivesBackTheVeryStringUntilEdited) {
  gui_harness h;
  EXPECT_EQ(h.frame("var s = 'same text'; imgui.textinput('t', s) === s"), "true");
  EXPECT_EQ(h.frame("var u; imgui.textinput('t', u) === u"), "true");
  EXPECT_EQ(h.frame("imgui.textbox('b', s) === s"), "true");
}

TEST(Imgui, LongTextsSurviveAnEdit) {
  struct row {
    const char *widget;
  };
  const row rows[] = {{"textinput"}, {"textbox"}};
  for (const row &r : rows) {
    gui_harness h;
    // 2000 characters is long enough to show up a fixed buffer that cuts its text, both when the
    // text is handed in and when the edited text is handed back.
    h.run("var t = 'x'.repeat(2000); var at");
    // The result is assigned back to t in each frame, as a game would do it, so a text cut in one
    // frame would stay cut in the next. The position is taken before the widget, which makes it
    // the widget's top left corner.
    std::string draw = std::string("imgui.window('edit', () => { at = imgui.cursorscreenpos(); t = imgui.") +
                       r.widget + "('##t', t); })";
    h.frames(2, draw);
    ImVec2 p = script_point(h, "at", 6, 6);
    // The click gives the field the keyboard focus; without it the typed character would go
    // nowhere.
    h.click(p.x, p.y, draw);
    h.type("Z");
    h.frames(2, draw);
    EXPECT_EQ(h.run("t.length"), "2001") << r.widget;
    // Splitting on x gives one piece more than there are x's, so this counts the original
    // characters. Where the Z lands depends on the click, which is why the checks are for length,
    // count and presence and not for one exact string.
    EXPECT_EQ(h.run("t.split('x').length - 1"), "2000") << r.widget;
    EXPECT_EQ(h.run("t.indexOf('Z') >= 0"), "true") << r.widget;
  }
}

TEST(Imgui, IntSliderShowsComponentsByLength) {
  struct row {
    const char *values;
    bool shown;
    const char *expected;  // after a click near the slider's right end
  };
  // Arrays of two to four numbers are drawn as a slider; one or five draw nothing and come back
  // unchanged. The click at 199 pixels sets the component under it to the maximum, 10: the last
  // one for two or three components, the third one for four.
  const row rows[] = {
      {"[0]", false, "0"},
      {"[0, 0]", true, "0,10"},
      {"[0, 0, 0]", true, "0,0,10"},
      {"[0, 0, 0, 0]", true, "0,0,10,0"},
      {"[0, 0, 0, 0, 0]", false, "0,0,0,0,0"},
  };
  for (const row &r : rows) {
    gui_harness h;
    h.run(std::string("var v = ") + r.values + "; var before, after");
    std::string draw =
        "imgui.window('s', () => { imgui.width(200); before = imgui.cursorscreenpos();"
        " v = imgui.intslider('##s', v, 0, 10); after = imgui.cursorscreenpos(); })";
    h.frames(2, draw);
    // An item moves the cursor down to the next line, so an equal y before and after means that
    // nothing was drawn.
    EXPECT_EQ(h.run("before[1] !== after[1]"), r.shown ? "true" : "false") << r.values;
    ImVec2 p = script_point(h, "before", 199, 6);
    h.click(p.x, p.y, draw);
    EXPECT_EQ(h.run("v.join()"), r.expected) << r.values;
  }
}

// The table is looked up by the id it gets in its window, so it must have been drawn directly in
// that window, outside any pushed id. The point is eight pixels into the column and six below the
// table's top edge, which is the header only while the header row is the first row.
ImVec2 header_of(const char *window, const char *table, int column) {
  ImGuiWindow *w = window_named(window);
  ImGuiTable *t = ImGui::TableFindByID(w->GetID(table));
  EXPECT_NE(t, nullptr);
  return ImVec2(t->Columns[column].MinX + 8, t->OuterRect.Min.y + 6);
}

TEST(Imgui, TableSortCallbackRunsOncePerKeyAfterAHeaderClick) {
  gui_harness h;
  h.run("var calls = []; function fill() { imgui.tablesetupcolumn('A'); imgui.tablesetupcolumn('B');"
        " imgui.tableheadersrow(); imgui.tablenextrow(); imgui.tablenextcolumn(); imgui.text('a');"
        " imgui.tablenextcolumn(); imgui.text('b'); }");
  // The callback gets the column's index and true for ascending order. It writes down what it was
  // told instead of sorting, so calls holds one entry for each time a sort was asked for.
  std::string draw = "imgui.window('tables', () => imgui.table('t', 2, fill, (c, up) => calls.push([c, up])))";
  // Three frames are drawn but one call is expected: the callback runs when the sort order
  // changes, not once a frame.
  h.frames(3, draw);
  EXPECT_EQ(h.run("JSON.stringify(calls)"), "[[0,true]]") << "the first frame sorts by the first column";
  ImVec2 b = header_of("tables", "t", 1);
  h.click(b.x, b.y, draw);
  h.frames(2, draw);
  EXPECT_EQ(h.run("JSON.stringify(calls)"), "[[0,true],[1,true]]");
  // A second click on the same header turns the order round, hence [1,false] after [1,true]. Each
  // click and the frames after it draw the table several times and still add a single call.
  h.click(b.x, b.y, draw);
  h.frames(2, draw);
  EXPECT_EQ(h.run("JSON.stringify(calls)"), "[[0,true],[1,true],[1,false]]");
}

TEST(Imgui, TableWithoutSortCallbackIsNotSortable) {
  struct row {
    const char *sort;
  };
  // The last row is an object with a method named call: being callable in looks is not enough, the
  // argument has to be a function. The method would leave a mark in calls if it were ever run.
  const row rows[] = {{"undefined"}, {"'not a function'"}, {"{call() { calls.push(1); }}"}};
  for (const row &r : rows) {
    gui_harness h;
    h.run("var calls = []; function fill() { imgui.tablesetupcolumn('A'); imgui.tablesetupcolumn('B');"
          " imgui.tableheadersrow(); }");
    std::string draw = std::string("imgui.window('tables', () => imgui.table('t', 2, fill, ") + r.sort + "))";
    h.frames(2, draw);
    ImVec2 b = header_of("tables", "t", 1);
    h.click(b.x, b.y, draw);
    h.frames(2, draw);
    ImGuiTable *t = ImGui::TableFindByID(window_named("tables")->GetID("t"));
    // The flag is checked as well as the calls, because a sortable table would still react to
    // header clicks and show an arrow with no one to do the sorting.
    EXPECT_FALSE(t->Flags & ImGuiTableFlags_Sortable) << r.sort;
    EXPECT_EQ(h.run("calls.length"), "0") << r.sort;
    EXPECT_EQ(h.run("reported.length"), "0") << r.sort;
  }
}

TEST(Imgui, WidgetsRespondToClicks) {
  struct row {
    const char *setup;
    const char *widget;  // draws at `at`, with its results in `r`
    float dx;
    const char *expected;
  };
  // The radio row shows the timing: two frames, three of the click and one after make six results,
  // and the true is the fifth, the frame in which the button is released. In the int row the field
  // is 150 pixels wide, so 142 falls on the step button at its right end and 5 becomes 6.
  const row rows[] = {
      {"var r = false", "r = imgui.checkbox('c', r)", 6, "true"},
      {"var r = []", "r.push(imgui.radio('o', false))", 6, "false,false,false,false,true,false"},
      {"var r = 5", "imgui.width(150); r = imgui.int('##i', r)", 142, "6"},
      {"var r = 0", "imgui.button('press me', () => r++)", 6, "1"},
  };
  for (const row &w : rows) {
    gui_harness h;
    h.run(std::string(w.setup) + "; var at");
    std::string draw = std::string("imgui.window('w', () => { at = imgui.cursorscreenpos(); ") + w.widget + "; })";
    h.frames(2, draw);
    // The horizontal offset belongs to the row, since the part of the widget that reacts differs;
    // six pixels down is inside any of these one-line widgets.
    ImVec2 p = script_point(h, "at", w.dx, 6);
    h.click(p.x, p.y, draw);
    // One more frame lets the new value go through the widget again, which shows that it is not
    // changed a second time.
    h.frame(draw);
    EXPECT_EQ(h.run("String(r)"), w.expected) << w.widget;
  }
}

TEST(Imgui, DragAndDropCarriesANumber) {
  gui_harness h;
  h.run("var got = []; var src, dst");
  std::string draw =
      "imgui.window('dnd', () => { src = imgui.cursorscreenpos(); imgui.button('source');"
      " imgui.dnd('number', 42.5); dst = imgui.cursorscreenpos(); imgui.button('target');"
      " imgui.dndtarget('number', n => got.push(n)); imgui.dndtarget('other', n => got.push('other')); })";
  // The corners of both buttons have to be known before the mouse moves, and they are read from
  // globals that these frames assign.
  h.frames(2, draw);
  ImVec2 from = script_point(h, "src", 8, 6), to = script_point(h, "dst", 8, 6);
  h.move(from.x, from.y);
  h.frame(draw);
  h.press();
  h.frame(draw);
  // The mouse travels in eight steps with a frame for each, the last of them exactly on the
  // target. ImGui starts a drag when the held mouse has moved past a threshold, and the target has
  // to see the drag hover over it before the release.
  for (int i = 1; i <= 8; i++) {
    h.move(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8);
    h.frame(draw);
  }
  h.release();
  h.frames(2, draw);
  // One entry means that the payload was delivered once, in the frame of the release, and that the
  // target for 'other' ignored a payload of another type.
  EXPECT_EQ(h.run("got.join()"), "42.5");
}

TEST(Imgui, CallbackExceptionsAreReportedAndTheWindowStillEnds) {
  gui_harness h;
  // The frame is opened by hand and stays open over several runs, so ImGui's stacks can be looked
  // at in the middle of it; end_frame at the bottom closes it.
  ASSERT_EQ(h.begin_frame(), "");
  // The callback leaves an id pushed and then throws. The text 'drawn' as the result proves that
  // the exception stops at the window call and the script after it still runs; the error itself is
  // found in reported.
  EXPECT_EQ(h.run("imgui.window('throws', () => { imgui.pushid(3); throw new Error('from the window'); }); 'drawn'"),
            "drawn");
  EXPECT_EQ(GImGui->CurrentWindowStack.Size, 1) << "only the implicit window is left open";
  EXPECT_EQ(GImGui->CurrentWindow, window_named("Debug##Default"));
  EXPECT_EQ(h.run("reported.join()"), "Error: from the window");
  EXPECT_EQ(h.run("imgui.tree('t', () => { imgui.pushid(1); imgui.pushid(2); }); 'drawn'"), "drawn");
  // A window's id stack starts with the window's own id, so a size of one means that no id pushed
  // by a callback is left on it.
  EXPECT_EQ(GImGui->CurrentWindow->IDStack.Size, 1);
  EXPECT_EQ(h.end_frame(), "");
}

TEST(Imgui, MenusBarsTabsAndPopupsDraw) {
  gui_harness h;
  h.run("var seen = {}");
  std::string draw =
      "imgui.mainmenubar(() => { seen.bar = true; imgui.menu('File', () => {}); });"
      "imgui.window('tabs', () => imgui.tabbar('bar', () => {"
      "  imgui.tab('one', () => { seen.tab = true; imgui.text('first'); });"
      "  imgui.tab('two', () => imgui.text('second')); }));"
      "imgui.window('pop', () => { imgui.open_popup('p'); imgui.popup('p', () => { seen.popup = true; }); "
      "  imgui.columns(2); imgui.text('left'); imgui.nextcolumn(); imgui.text('right'); imgui.columns(1);"
      "  seen.header = imgui.collapsingheader('header'); });";
  h.frames(3, draw);
  // JSON.stringify writes the keys in the order they were first set, so the string also fixes the
  // order of drawing: the tab's content before the popup's, and the popup's before the header's
  // result. The header is false because it starts closed and nothing clicks it.
  EXPECT_EQ(h.run("JSON.stringify(seen)"), "{\"bar\":true,\"tab\":true,\"popup\":true,\"header\":false}");
  EXPECT_EQ(h.run("reported.length"), "0");
}

TEST(Imgui, DrawingCallsAddToTheWindowDrawList) {
  gui_harness h;
  // A window big enough that nothing drawn is clipped away.
  h.frames(3, "imgui.window('draw', () => imgui.dummy([400, 400]))");
  ASSERT_EQ(h.begin_frame(), "");
  struct row {
    const char *call;
    int least;  // vertices added
  };
  // The numbers are lower bounds, since smoothing of edges may add more: the five letters of hello
  // need four vertices each, 20 in all. The text is placed from the window's position because
  // ImGui drops glyphs outside the clip rectangle before it makes vertices for them.
  const row rows[] = {
      {"imgui.rect([10, 10], [50, 50], [1, 0, 0, 1])", 8},
      {"imgui.rectfilled([10, 10], [50, 50], [0, 1, 0, 1])", 4},
      {"imgui.line([0, 0], [20, 20], [1, 1, 1, 1])", 4},
      {"imgui.bezierquad([0, 0], [50, 90], [90, 0], [1, 1, 1, 1], 2)", 16},
      {"imgui.beziercubic([0, 0], [30, 90], [60, -90], [90, 0], [1, 1, 1, 1], 2)", 16},
      {"imgui.point([30, 30], 5, [1, 1, 0, 1])", 12},
      {"imgui.drawtext('hello', imgui.windowpos().map(v => v + 40), [1, 1, 1, 1])", 20},
      {"imgui.rectfilled([10, 10], [50, 50], [0, 1, 0, 0])", 0},
  };
  for (const row &r : rows) {
    // Opening a window again within one frame appends to it, so its draw list keeps growing across
    // the rows. The count is taken after this call and just before the shape, which leaves the
    // window's own background and title bar out of the difference.
    h.run("imgui.window('draw', () => imgui.dummy([400, 400]))");
    int before = window_named("draw")->DrawList->VtxBuffer.Size;
    h.run(std::string("imgui.window('draw', () => ") + r.call + ")");
    int added = window_named("draw")->DrawList->VtxBuffer.Size - before;
    EXPECT_GE(added, r.least) << r.call;
    // A lower bound of zero would pass whatever was drawn, so the transparent row needs an exact
    // check of its own.
    if (r.least == 0) EXPECT_EQ(added, 0) << "transparent shapes add nothing";
  }
  EXPECT_EQ(h.end_frame(), "");
}

TEST(Imgui, MouseQueries) {
  gui_harness h;
  h.move(100, 100);
  // This frame makes (100, 100) the previous position. The next move to (110, 95) then gives the
  // delta 10,-5.
  h.frame();
  h.move(110, 95);
  h.press();
  EXPECT_EQ(h.frame("[imgui.mousedelta().join(), imgui.mouseclicked(0), imgui.mousedown(0),"
                    " imgui.mousehoveringrect([90, 90], [120, 120]), imgui.mousehoveringrect([0, 0], [10, 10])].join(' ')"),
            "10,-5 true true true false");
  // 50 pixels from where the button went down, which is well past ImGui's drag threshold.
  // mouseclicked is true in the frame of the press alone, so it is false again here although the
  // button is still held.
  h.move(160, 95);
  EXPECT_EQ(h.frame("[imgui.mousedragging(0), imgui.mouseclicked(0), imgui.mousedown(1)].join()"), "true,false,false");
  h.release();
  EXPECT_EQ(h.frame("[imgui.mousereleased(0), imgui.mousedown(0)].join()"), "true,false");
}

TEST(Imgui, WidgetResults) {
  gui_harness h;
  struct row {
    const char *code;
    const char *expected;
  };
  // The list box of length 1e9 has no elements at all: the call can finish in reasonable time only
  // if it doesn't go through the whole length. Colours are brought into 0 to 1, with NaN becoming
  // 0, and 2.9 is cut to 2. A radio button tells whether it was clicked, not whether it is on, so
  // true gives false.
  const row rows[] = {
      {"imgui.slider('s', 0.25)", "0.25"},
      {"imgui.slider('s', 5, 0, 10)", "5"},
      {"imgui.listbox('l', ['a', 'b', 'c'], 1)", "1"},
      {"imgui.listbox('l', {length: 1e9}, 3)", "3"},
      {"imgui.color('c', [0.5, 0.25, 1, 1]).join()", "0.5,0.25,1,1"},
      {"imgui.color('c', [2, -1, NaN, 1]).join()", "1,0,0,1"},
      {"imgui.int('i', 2.9)", "2"},
      {"imgui.checkbox('c', 1)", "true"},
      {"imgui.radio('r', true)", "false"},
      {"imgui.menuitem('m', 'Ctrl+M', undefined, true)", "true"},
      {"imgui.collapsingheader('h')", "false"},
      {"imgui.intslider('i', 'not an array')", "not an array"},
      {"imgui.cursorscreenpos().length", "2"},
      {"imgui.contentregionavail()[0] > 0", "true"},
      {"(imgui.text('100% no %s format'), 'drawn')", "drawn"},
  };
  // The value is carried out of the window's callback through the global r, because the window
  // call has a result of its own. All rows share one GUI, a frame for each.
  for (const row &r : rows) EXPECT_EQ(h.frame(std::string("var r; imgui.window('w', () => { r = ") + r.code + "; }); r"), r.expected) << r.code;
  EXPECT_EQ(h.run("reported.length"), "0");
}

// One script and the text its frame must give back. That is the error itself when the call is made
// straight in the frame, or the value of the last expression, mostly reported.join(), when the
// call is made in a callback whose exceptions are caught.
struct misuse {
  const char *code;
  const char *error;
};

// Misuse throws before the library sees it; the process lives and the next
// frame is whole.
TEST(Imgui, MisuseInAFrameThrows) {
  // The limits are tested from just outside: 32 bytes for a payload type of at most 31, and 0 and
  // 65 for a column count of 1 to 64. The pushid rows show that a callback cannot pop an id pushed
  // outside it, and in the tab bar row the outer popid still succeeds afterwards, so reported
  // holds one error. A window opened inside a tab bar or a menu starts afresh: tab is refused
  // there although a tab bar is open further out.
  const misuse rows[] = {
      {"imgui.popid()", "InternalError: popid has no pushid to match."},
      {"imgui.window('w', () => imgui.popid()); reported.join()", "InternalError: popid has no pushid to match."},
      {"imgui.pushid(1); imgui.window('w', () => imgui.popid()); reported.join()",
       "InternalError: popid has no pushid to match."},
      {"imgui.pushid(1); imgui.tabbar('b', () => imgui.popid()); imgui.popid(); reported.join()",
       "InternalError: popid has no pushid to match."},
      {"imgui.dnd('x'.repeat(32), 1)", "TypeError: A payload type is at most 31 bytes long."},
      {"imgui.dndtarget('y'.repeat(40), () => 1)", "TypeError: A payload type is at most 31 bytes long."},
      {"imgui.dnd('_COL4F', 1)", "TypeError: Payload types that start with _ are reserved."},
      {"imgui.columns(0)", "TypeError: columns takes a count from 1 to 64."},
      {"imgui.columns(65)", "TypeError: columns takes a count from 1 to 64."},
      {"imgui.table('t', 0, () => 1)", "TypeError: A table has 1 to 64 columns."},
      {"imgui.table('t', 65, () => 1)", "TypeError: A table has 1 to 64 columns."},
      {"imgui.table('t', 2, () => 1); imgui.table('t', 3, () => 1)", "TypeError: The table t has 2 columns in this frame."},
      {"imgui.table('t', 2, () => imgui.columns(2)); reported.join()", "InternalError: columns cannot be used inside a table."},
      {"imgui.table('t', 2, () => imgui.nextcolumn()); reported.join()", "InternalError: nextcolumn cannot be used inside a table."},
      {"imgui.tab('x', () => 1)", "InternalError: tab can only be called inside a tab bar."},
      {"imgui.tabbar('b', () => imgui.window('w', () => imgui.tab('x'))); reported.join()",
       "InternalError: tab can only be called inside a tab bar."},
      {"imgui.tablenextrow()", "InternalError: tablenextrow can only be called inside a table."},
      {"imgui.tablenextcolumn()", "InternalError: tablenextcolumn can only be called inside a table."},
      {"imgui.tableheadersrow()", "InternalError: tableheadersrow can only be called inside a table."},
      {"imgui.tableangledheadersrow()", "InternalError: tableangledheadersrow can only be called inside a table."},
      {"imgui.tablesetupcolumn('a')", "InternalError: tablesetupcolumn can only be called inside a table."},
      {"imgui.table('t', 1, () => { imgui.tablenextrow(); imgui.tablesetupcolumn('a'); }); reported.join()",
       "InternalError: tablesetupcolumn must come before the table's first row."},
      {"imgui.table('t', 1, () => { imgui.tablesetupcolumn('a'); imgui.tablesetupcolumn('b'); }); reported.join()",
       "InternalError: The table has no more columns to set up."},
      {"imgui.table('t', 1, () => { imgui.tablenextrow(); imgui.tableangledheadersrow(); }); reported.join()",
       "InternalError: tableangledheadersrow must be the table's first row."},
      {"imgui.window('w', () => imgui.newframe()); reported.join()",
       "InternalError: newframe cannot be called from a GUI callback."},
      {"imgui.button('b', () => 1); imgui.window('w', () => imgui.prepend({})); reported.join()",
       "InternalError: prepend cannot be called from a GUI callback."},
      {"imgui.mainmenubar(() => imgui.mainmenubar(() => 1)); reported.join()",
       "InternalError: mainmenubar cannot be called inside a menu bar."},
      {"imgui.mainmenubar(() => imgui.menubar(() => 1)); reported.join()",
       "InternalError: menubar cannot be called inside a menu bar."},
      {"imgui.invisiblebutton('i', [0, 10])", "TypeError: An invisible button needs a width and a height."},
      {"imgui.invisiblebutton('i', [10])", "TypeError: An invisible button needs a width and a height."},
      {"imgui.mouseclicked(5)", "TypeError: A mouse button is 0 to 4."},
      {"imgui.mousedown(-1)", "TypeError: A mouse button is 0 to 4."},
      {"imgui.window('', () => 1)", "TypeError: A window needs a title."},
      {"imgui.window('Debug##Default', () => 1)", "TypeError: The window Debug##Default is already in use."},
      {"imgui.window('w', () => imgui.window('w', () => 1)); reported.join()",
       "TypeError: The window w is already in use."},
      {"imgui.modal('', () => 1)", "TypeError: A modal needs a label."},
      {"imgui.window('m', () => 1); imgui.open_popup('m'); imgui.modal('m', () => 1)",
       "TypeError: The window m is already in use."},
      {"imgui.table('t', 1, () => imgui.setcursorscreenpos([5, 900])); 'ended'", "ended"},
      {"imgui.image({})", "TypeError: Expected a GPU texture."},
      {"imgui.imagebutton('b', device, () => 1)", "TypeError: Expected a GPU texture."},
      {"imgui.text(Symbol('s'))", "TypeError: cannot convert symbol to string"},
      {"imgui.prepend({})", "TypeError: prepend needs a command buffer."},
      {"imgui.endframe({}, {})", "TypeError: endframe needs a command buffer."},
  };
  // The rows run one after another in the same GUI on purpose: a stack left unbalanced by one
  // misuse would show up in the frames that follow it.
  gui_harness h;
  for (const misuse &m : rows) {
    // Errors from callbacks pile up in reported, so it is emptied before the row; otherwise
    // reported.join() would begin with those of earlier rows.
    h.run("reported = []");
    EXPECT_EQ(h.frame(m.code), m.error) << m.code;
    // A plain frame straight after the misuse: it has to open, draw and end without anything
    // reported.
    EXPECT_EQ(h.frame("reported = []; imgui.window('after', () => imgui.text('fine')); reported.length"), "0") << m.code;
  }
}

TEST(Imgui, CallsOutsideAFrameThrow) {
  gui_harness h;
  // prepend gets an empty object, which inside a frame is a TypeError about the command buffer.
  // The error expected here is the one about the frame, so that check has to come before the look
  // at the arguments.
  const char *widgets[] = {"imgui.text('x')", "imgui.window('w', () => 1)", "imgui.popid()", "imgui.rect([0,0],[1,1],[1,1,1,1])",
                           "imgui.mousedelta()", "imgui.prepend(cmd)"};
  h.run("var cmd = {}");
  for (const char *w : widgets) EXPECT_EQ(h.run(w), "InternalError: No GUI frame is open: call newframe first.") << w;
  // The frame steps and the queries of the set-up table need no frame.
  EXPECT_EQ(h.run("[imgui.wantmouse(), imgui.wantkeys(), imgui.setclipboard('c')].join()"), "false,false,");
  EXPECT_EQ(h.run("imgui.init(device, window)"), "undefined") << "a second init does nothing";
  // A frame left open is dropped by the next newframe.
  EXPECT_EQ(h.run("imgui.newframe(); imgui.window('left open', () => imgui.pushid(1)); imgui.newframe(); 'again'"), "again");
  // The second newframe left a frame open, and this closes it. The window in the dropped frame had
  // an id still pushed, which must not get in the way.
  EXPECT_EQ(h.end_frame(), "");
}

TEST(Imgui, EveryFunctionButInitThrowsBeforeInit) {
  // There is no gui_harness in this test, so the thread that counts as the main one is set here by
  // hand, before any call into the module.
  main_thread = SDL_GetCurrentThreadID();
  actor_context ac;
  set_global(ac.ctx, "imgui", js_imgui_use(ac.ctx));
  // Each function is called without arguments, and the filter keeps the names of those that do not
  // throw the exact error for a missing GUI. A function that checked its arguments first would be
  // kept too, so this also fixes the order of checks. init is left because it complains about its
  // own arguments instead.
  EXPECT_EQ(ac.run("Object.keys(imgui).filter(k => { try { imgui[k](); return true; } catch (e) {"
                   " return !(e instanceof InternalError) || e.message !== 'The developer GUI is not initialised: call init first.'; } }).join()"),
            "init");
  EXPECT_EQ(ac.run("imgui.init({}, {})"), "TypeError: init needs the GPU device.");
  SDL_Event ev{};
  ev.type = SDL_EVENT_MOUSE_MOTION;
  // It also shows that the failed init above left no half-made GUI that would take events.
  EXPECT_FALSE(gui_input(&ev)) << "no GUI, no input";
}

// An actor may be freed on a runner thread: the GUI comes down there
// without SDL's video calls, and the event loop stops handing it events.
TEST(Imgui, TakenDownOffTheMainThread) {
  gui_harness h;
  h.frames(2, "imgui.window('w', () => imgui.text('x'))");
  SDL_Event ev{};
  ev.type = SDL_EVENT_MOUSE_MOTION;
  // Events are accepted before the release, so the false further down can only come from the
  // release.
  ASSERT_TRUE(gui_input(&ev));
  JSContext *ctx = h.ctx();
  // The context is used by one thread at a time: this thread does nothing with it until
  // SDL_WaitThread returns. That order has to be kept, since a QuickJS context must not be entered
  // from two threads at once.
  SDL_Thread *t = SDL_CreateThread(
      [](void *c) -> int {
        imgui_release(static_cast<JSContext *>(c));
        return 0;
      },
      "release", ctx);
  SDL_WaitThread(t, nullptr);
  // gui_input has to notice by itself that the GUI is gone, because the event loop goes on
  // offering it events from the main thread.
  EXPECT_FALSE(gui_input(&ev));
  EXPECT_EQ(h.run("imgui.wantmouse()"), "InternalError: The developer GUI is not initialised: call init first.");
  EXPECT_EQ(h.run("imgui.init(device, window)"), "undefined") << "and can be made again";
  EXPECT_EQ(h.frame("imgui.window('again', () => imgui.text('y')); 'drawn'"), "drawn");
}

TEST(Imgui, OnlyTheRootActorOnTheMainThread) {
  gui_harness h;
  // Two ways of being the wrong caller: first the right actor on another thread, then, further
  // down, a second actor on the right thread. Both get the same error, and init is refused as well
  // as newframe.
  EXPECT_EQ(h.actor->run_on_thread("imgui.newframe()"), "InternalError: This can only be called from the root actor.");
  EXPECT_EQ(h.actor->run_on_thread("imgui.init(device, window)"), "InternalError: This can only be called from the root actor.");
  actor_context other;
  set_global(other.ctx, "imgui", js_imgui_use(other.ctx));
  EXPECT_EQ(other.run("imgui.wantmouse()"), "InternalError: This can only be called from the root actor.");
  // The refused calls must leave the first actor's GUI as it was, still able to draw a frame.
  EXPECT_EQ(h.frame("imgui.text('still mine'); 'ok'"), "ok");
}

TEST(Imgui, SettingsAreSavedWhenTheGuiIsTakenDown) {
  {
    // The braces end the harness's life before the file is opened, as the settings are written
    // when the GUI comes down. The path is relative, so the test depends on the working directory.
    gui_harness h;
    h.frames(2, "imgui.window('remembered', () => imgui.text('x'))");
  }
  FILE *f = fopen(".vantrel/imgui.ini", "rb");
  ASSERT_NE(f, nullptr);
  char buf[4096] = {0};
  // One byte of the buffer is kept back, so at most 4095 bytes are read and the window's section
  // must lie within them.
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  EXPECT_NE(std::string(buf, n).find("[Window][remembered]"), std::string::npos);
}

TEST(Imgui, ModuleExportsItsFunctionsAndDefault) {
  // A bare QuickJS runtime without harness or GUI: importing the module must work before anything
  // is initialised.
  JSRuntime *rt = JS_NewRuntime();
  JSContext *ctx = JS_NewContext(rt);
  ASSERT_NE(js_init_module_imgui(ctx, "imgui_module"), nullptr);
  const char *code = "import g, {text, mousedelta} from 'imgui_module'; import * as all from 'imgui_module';"
                     "globalThis.exported = [typeof g.window, g.text === text, typeof mousedelta, Object.keys(all).length];";
  // A module's evaluation does not return the value of its last expression, so the module leaves
  // its findings in a global and a second, ordinary script reads them.
  JSValue r = JS_Eval(ctx, code, strlen(code), "<module>", JS_EVAL_TYPE_MODULE);
  EXPECT_FALSE(JS_IsException(r)) << exception_text(ctx);
  JS_FreeValue(ctx, r);
  JSValue v = JS_Eval(ctx, "exported.join()", 15, "<test>", JS_EVAL_TYPE_GLOBAL);
  // The false says that the default export's text is a different function object from the named
  // export, so replacing one does not change the other. The 94 counts the module's names with
  // default among them, and must be raised when a function is added.
  EXPECT_EQ(script_text(ctx, v), "function,false,function,94");
  JS_FreeValue(ctx, v);
  JS_FreeContext(ctx);
  // QuickJS wants this order: the values are freed first, then the context, then the runtime,
  // which checks in debug builds that nothing is left.
  JS_FreeRuntime(rt);
}

// Events of the test's own, marked with a mouse id no device has; the X
// server's events (the pointer leaving as other tests' windows open under
// it, focus moving) are kept off the queue meanwhile.
const SDL_MouseID TEST_MOUSE = 0x7e57;

// Returning false makes SDL drop the event before it is queued. Mouse motion and buttons pass if
// they carry the test's mouse id, window events are dropped, and other types pass untouched.
bool only_test_events(void *, SDL_Event *ev) {
  switch (ev->type) {
    case SDL_EVENT_MOUSE_MOTION: return ev->motion.which == TEST_MOUSE;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: return ev->button.which == TEST_MOUSE;
  }
  return ev->type < SDL_EVENT_WINDOW_FIRST || ev->type > SDL_EVENT_WINDOW_LAST;
}

// Holds the filter for as long as it lives. The earlier filter and its data are read first so the
// destructor can put them back, and the queue is emptied after the new filter is in place, so that
// nothing unwanted can slip in between.
struct test_events_only {
  SDL_EventFilter previous = nullptr;
  void *previous_data = nullptr;
  test_events_only() {
    SDL_GetEventFilter(&previous, &previous_data);
    SDL_SetEventFilter(only_test_events, nullptr);
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  }
  ~test_events_only() { SDL_SetEventFilter(previous, previous_data); }
};

// The event loop shows every event to gui_input before it is encoded.
TEST(Imgui, EventLoopHandsAClickToAButton) {
  gui_harness h;
  // Declared after the harness, so the events from the making of its window are flushed here, and
  // the old filter is back before that window is destroyed.
  test_events_only filter;
  h.run("var clicks = 0, at");
  const std::string draw = "imgui.window('loop', () => { at = imgui.cursorscreenpos(); imgui.button('b', () => clicks++); })";
  h.frames(2, draw);
  ImVec2 p = script_point(h, "at", 6, 6);
  // Queues one event, runs the main loop until the queue is empty, then draws a frame. The events
  // have to be handled one at a time: a button counts a click when it sees the press in one frame
  // and the release in a later one.
  auto push = [&](SDL_EventType type, Uint8 button) {
    SDL_Event ev{};
    ev.type = type;
    // SDL_Event is a union, so the position goes into the motion member and the button and its
    // state into the button member; filling the wrong one would overwrite the type's own fields.
    if (type == SDL_EVENT_MOUSE_MOTION) {
      ev.motion.windowID = SDL_GetWindowID(h.window);
      ev.motion.which = TEST_MOUSE;
      ev.motion.x = p.x;
      ev.motion.y = p.y;
    } else {
      ev.button.windowID = SDL_GetWindowID(h.window);
      ev.button.which = TEST_MOUSE;
      ev.button.button = button;
      ev.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    }
    ASSERT_TRUE(SDL_PushEvent(&ev)) << SDL_GetError();
    while (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) > 0) main_loop_once();
    h.frame(draw);
  };
  // The pointer has to be over the button before the press, since ImGui ties a press to the item
  // hovered at that moment.
  push(SDL_EVENT_MOUSE_MOTION, 0);
  push(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_LEFT);
  push(SDL_EVENT_MOUSE_BUTTON_UP, SDL_BUTTON_LEFT);
  EXPECT_EQ(h.run("clicks"), "1");
}

}  // namespace

namespace {

// Random calls of every function with arguments from a pool of awkward
// values, callbacks among them that make random calls of their own, over
// frames of random input. Whatever is thrown is caught; nothing may abort.
const char RANDOM_CALLS[] = R"js(
function rand(n) {
  seed ^= seed << 13; seed ^= seed >>> 17; seed ^= seed << 5;
  return (seed >>> 0) % n;
}
var names = Object.keys(imgui).filter(n => n !== 'init');
var calls = 0, thrown = 0;
var POOL = [0, 1, -1, 2, 3, 4, 5, 31, 32, 64, 65, 511, 512, 0.5, -0.25, 1e308, -1e308, NaN, Infinity, -Infinity,
  2147483648, -2147483649, '', 'a', 'b', '##x', 'x###y', '%s%n%d', 'x'.repeat(40), '_COL4F', 'Debug##Default',
  [0, 0], [10, 10], [1e9, -1e9], [NaN, Infinity], [], [1, 2, 3, 4], [0, 0, 0, 0, 0], [0.5, 0.5, 0.5, 0.5],
  ['a', 'b'], [[0, 1], [1, 2], [2, 0]], undefined, null, true, false, {}, {length: 1e9}, new Uint8Array(40),
  new Float64Array([1, 2, NaN]), new Uint8Array(new ArrayBuffer(64), 16, 8), Symbol('s'), device, window,
  shown, held_cmd];
function value(depth) {
  var k = rand(POOL.length + 3);
  if (k < POOL.length) return POOL[k];
  if (k === POOL.length) return function thrower() { throw new Error('from a callback'); };
  return function nested() { if (depth < 3) some_calls(depth + 1, 4); return rand(3); };
}
function some_calls(depth, count) {
  for (var i = 0; i < count; i++) {
    var name = names[rand(names.length)];
    var args = [];
    for (var a = rand(7); a > 0; a--) args.push(value(depth));
    calls++;
    if (globalThis.trace) console.print(depth + ' ' + name + ' ' + args.map(a => typeof a === 'function' ? a.name : typeof a === 'symbol' ? 'sym' : JSON.stringify(a)).join(', ') + '\n');
    try { imgui[name](...args); } catch (e) { thrown++; if (globalThis.trace) console.print('  threw ' + e + '\n'); }
  }
}
)js";

// The parameter is the seed. Both random streams of the test start from it, so a failing seed can
// be run again on its own.
class ImguiRandom : public ::testing::TestWithParam<uint32_t> {};

// Two generators work side by side: the one in the script chooses functions and arguments, the one
// in C++ chooses the input events. A nested callback at depth 0, 1 or 2 makes four more calls one
// level deeper, and at depth 3 it makes none, which keeps the recursion finite.
TEST_P(ImguiRandom, CallsNeverAbort) {
  gui_harness h;
  // A texture to show and a command buffer that takes uploads, submitted at the end.
  ASSERT_EQ(h.run("var shown = device.texture({width: 8, height: 8, layers: 1, mip_levels: 1, type: '2d',"
                  " format: 'rgba8', sampler: true}), held_cmd = device.acquire_cmd_buffer(); 'made'"),
            "made");
  // The script's rand reads the global seed when it is called, so seed may be defined after the
  // functions, as long as it is there before the first frame.
  ASSERT_EQ(h.run(std::string(RANDOM_CALLS) + "var seed = " + std::to_string(GetParam()) + "; 'ready'"), "ready");
  if (getenv("GUI_TRACE")) h.run("globalThis.trace = true");
  // Multiplying spreads small seeds over all 32 bits, wrapping round on overflow: 5 becomes
  // 387276918. The 1 keeps a seed of 0 from giving the state 0, which an xorshift generator cannot
  // leave.
  uint32_t state = GetParam() * 2654435761u + 1;
  auto next = [&state](uint32_t n) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % n;
  };
  for (int frame = 0; frame < 150; frame++) {
    // The count is drawn once, when the loop starts, so a frame gets from none to three events.
    // Presses and releases are not paired: a button may be pressed twice or released without
    // having been down.
    for (int e = next(4); e > 0; e--) {
      switch (next(6)) {
        case 0: h.move(static_cast<float>(next(800)), static_cast<float>(next(600))); break;
        case 1: h.press(static_cast<Uint8>(1 + next(3))); break;
        case 2: h.release(static_cast<Uint8>(1 + next(3))); break;
        // next(5) gives 0 to 4, so the wheel turns by -2 to 2, and 0 is among the cases.
        case 3: h.wheel(static_cast<float>(next(5)) - 2); break;
        case 4: h.key(next(2) ? SDLK_TAB : SDLK_RETURN, next(2)); break;
        case 5: h.type("q"); break;
      }
    }
    h.frame("some_calls(0, 40)");
  }
  // 150 frames of 40 calls make 6000 without any callback, so more than 6000 proves that calls
  // were made from within callbacks too. The other two conditions rule out a run where every call
  // was refused, or none was.
  EXPECT_EQ(h.run("calls > 6000 && thrown > 0 && thrown < calls"), "true") << h.run("[calls, thrown].join()");
  // held_cmd was in the pool, so random prepend calls may have recorded uploads into it. Its
  // submission has to succeed after all that.
  EXPECT_EQ(h.run("held_cmd.submit(); 'submitted'"), "submitted");
}

// The script uses the seed as it is, so 0 must not be added here: its generator would give 0 for
// ever.
INSTANTIATE_TEST_SUITE_P(Seeds, ImguiRandom, ::testing::Values(12345u, 777u, 4242u, 99u, 31337u, 2024u, 5u, 81u, 1001u, 1077u));

}  // namespace

namespace {

// imgui.js over the native module, in a harness or a bare actor.
std::string load_imgui_js(actor_context &ac) {
  // Returns "" when the module is loaded and the failing step's text otherwise, so callers compare
  // with "". The host setup has to come first, because the stubs after it replace functions on
  // objects that it makes.
  std::string r = ac.run(SCRIPT_HOST_SETUP);
  if (r != "ok") return r;
  // console.log and console.error collect their text in logged, and vantrel.imgui, the game's own
  // GUI function, counts its calls in gui_calls. The tests below read both globals.
  r = ac.run("console.log = function (m) { logged.push(String(m)); }; console.error = console.log;"
             "var logged = []; vantrel.imgui = function () { gui_calls++; }; var gui_calls = 0; 'ok'");
  if (r != "ok") return r;
  // The expression is what the script gets as its native module: the imgui that a harness has
  // already made global, or else the embedded one, for a bare actor.
  return load_script_module(ac, "imgui", "globalThis.imgui || use_embed('imgui')");
}

// The developer menu with its widget calls recorded: the first argument of
// each, one entry a call, in the global `drawn`.
struct menu_harness : gui_harness {
  menu_harness() {
    EXPECT_EQ(load_imgui_js(*actor), "");
    // The menu finds its widgets on the module object when it calls them, so replacing the
    // properties is enough to record it. let gives each wrapper its own native; with var all of
    // them would call the last one.
    run("var menu = loaded_modules.imgui; var drawn = [];"
        "for (let name of ['menu', 'checkbox', 'button', 'textinput', 'window', 'text']) {"
        "  let native = menu[name]; menu[name] = function (label, ...rest) { drawn.push(String(label));"
        "    return native(label, ...rest); }; }");
  }
  // One frame of the developer menu; what it drew, one line a call.
  std::string menu_frame() {
    // vantrel_menu opens the GUI frame itself, which is why there is no begin_frame here, only an
    // end_frame after it. The list is emptied first, so the text covers this one frame.
    run("drawn = []");
    EXPECT_EQ(run("menu.vantrel_menu()"), "undefined");
    EXPECT_EQ(end_frame(), "");
    // The newline at the end gives each label a complete line. A frame in which nothing was drawn
    // gives "\n", not an empty text.
    return run("drawn.join('\\n') + '\\n'");
  }
  // Moves the mouse over the item of a window, scanning the window in steps;
  // false when no point hovers it.
  bool hover(const char *window, ImGuiID id) {
    // Two frames let a menu that was opened by the last click appear and take its final size
    // before its rectangle is read.
    for (int frame = 0; frame < 2; frame++) menu_frame();
    ImGuiWindow *w = ImGui::FindWindowByName(window);
    if (!w) return false;
    ImVec2 min = w->Pos, max = ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
    // The steps are 12 pixels across and 6 down, starting 3 in from the edge: a window 100 wide is
    // tried at 3, 15 and so on up to 99, nine points a row. An item less than 6 pixels high could
    // be stepped over. A whole menu frame is drawn for each point, because ImGui works out the
    // hovered item while drawing.
    for (float y = min.y + 3; y < max.y; y += 6) {
      for (float x = min.x + 3; x < max.x; x += 12) {
        move(x, y);
        menu_frame();
        // The mouse is left where the item was found, and click_item presses there. Resting on a
        // submenu's label also opens the submenu, which the tests use to get further in.
        if (GImGui->HoveredId == id) return true;
      }
    }
    return false;
  }
  bool click_item(const char *window, ImGuiID id) {
    if (!hover(window, id)) return false;
    // Press and release get a frame each, so the menu sees the button go down and come up over the
    // same item.
    press();
    menu_frame();
    release();
    menu_frame();
    return true;
  }
};

ImGuiID menubar_item(const char *label) {
  ImGuiWindow *bar = ImGui::FindWindowByName("##MainMenuBar");
  // The items of a menu bar are not hashed with the window's seed directly but with the id
  // ##menubar that ImGui pushes for the bar, so the label is hashed on top of that.
  return bar ? ImHashStr(label, 0, bar->GetID("##menubar")) : 0;
}

// ImGui names menu windows by depth: ##Menu_00 is the one opened from the bar, ##Menu_01 its
// submenu, ##Menu_02 the next. The same name is used again for whichever menu is open at that
// depth, so the right one must be open already.
ImGuiID menu_item(const char *menu_window, const char *label) {
  ImGuiWindow *w = ImGui::FindWindowByName(menu_window);
  return w ? w->GetID(label) : 0;
}

TEST(ImguiScript, DeveloperMenuDoesNothingBeforeInit) {
  main_thread = SDL_GetCurrentThreadID();
  actor_context ac;
  ASSERT_EQ(load_imgui_js(ac), "");
  // Calling it twice must be quiet as well: no exception and no call of the game's GUI. The native
  // functions behind the same module still throw, as the next check shows.
  EXPECT_EQ(ac.run("loaded_modules.imgui.vantrel_menu(); loaded_modules.imgui.vantrel_menu(); gui_calls"), "0");
  EXPECT_EQ(ac.run("loaded_modules.imgui.newframe()"),
            "InternalError: The developer GUI is not initialised: call init first.");
}

TEST(ImguiScript, EveryFunctionHasADocString) {
  main_thread = SDL_GetCurrentThreadID();
  actor_context ac;
  ASSERT_EQ(load_imgui_js(ac), "");
  // The filter keeps the names of functions whose doc string is missing or has 20 characters or
  // fewer, so a failure lists exactly the functions to document.
  EXPECT_EQ(ac.run("var m = loaded_modules.imgui; Object.keys(m).filter(k => typeof m[k] === 'function' &&"
                   " !(typeof m[k][vantrel.DOC] === 'string' && m[k][vantrel.DOC].length > 20)).join()"),
            "");
  // Without a count the check above would also pass for a module with no functions. The number has
  // to be changed along with the module.
  EXPECT_EQ(ac.run("Object.keys(loaded_modules.imgui).filter(k => typeof loaded_modules.imgui[k] === 'function').length"),
            "95");
}

TEST(ImguiScript, DeveloperMenuDrawsAndCallsTheGameGui) {
  menu_harness h;
  std::string drawn = h.menu_frame();
  // The menus are closed, so the four labels of the bar are drawn and none of their items: a
  // menu's callback runs while it is open.
  EXPECT_EQ(drawn, "File\nDebug\nView\nGraphics\n");
  EXPECT_EQ(h.run("gui_calls"), "1");
  ImGuiWindow *bar = ImGui::FindWindowByName("##MainMenuBar");
  ASSERT_NE(bar, nullptr);
  // ImGui keeps a window's record after the window is no longer drawn, so the pointer stays good
  // and its last active frame tells whether the bar was drawn in this one.
  EXPECT_EQ(bar->LastFrameActive, GImGui->FrameCount);
  h.run("menu.render_menu(false)");
  EXPECT_EQ(h.menu_frame(), "\n");
  EXPECT_LT(bar->LastFrameActive, GImGui->FrameCount);
  EXPECT_EQ(h.run("gui_calls"), "2") << "the game's GUI is called with the menu off too";
  h.run("menu.render_menu(true)");
  EXPECT_EQ(h.menu_frame(), "File\nDebug\nView\nGraphics\n");
}

TEST(ImguiScript, DebugCheckBoxesSetTheFlags) {
  menu_harness h;
  h.menu_frame();
  ASSERT_TRUE(h.click_item("##MainMenuBar", menubar_item("Debug")));
  std::string drawn = h.menu_frame();
  // The labels must match the script letter for letter, odd spellings included, because ImGui
  // makes an item's id from its label: a change in the script has to be made here and in the click
  // below too.
  EXPECT_EQ(drawn, "File\nDebug\nPhysics\nBouning boxes\nNames\nSprite nums\nDebug overlay\nShow ur names\nView\nGraphics\n");
  ASSERT_TRUE(h.click_item("##Menu_00", menu_item("##Menu_00", "Bouning boxes")));
  // The second flag is there to show that the click changed its own box and not its neighbour.
  EXPECT_EQ(h.run("JSON.stringify([menu.debug.draw_bb, menu.debug.draw_phys])"), "[true,false]");
}

TEST(ImguiScript, GameSettingsEditTheTitle) {
  menu_harness h;
  h.run("vantrel.title = 'My game'");
  h.menu_frame();
  ASSERT_TRUE(h.click_item("##MainMenuBar", menubar_item("File")));
  // A submenu opens by hovering, so a click isn't needed here. Its items are then in the window of
  // the next depth, ##Menu_01.
  ASSERT_TRUE(h.hover("##Menu_00", menu_item("##Menu_00", "Game settings")));
  std::string drawn = h.menu_frame();
  EXPECT_EQ(drawn, "File\nGame settings\nTitle\nIcon\nRefresh window\nquit\nDebug\nView\nGraphics\n");
  ASSERT_TRUE(h.click_item("##Menu_01", menu_item("##Menu_01", "Title")));
  // The click may leave the text cursor anywhere in the title. The End key moves it behind the
  // last letter, so that the typed mark is appended: My game becomes My game!.
  h.key(SDLK_END, true);
  h.key(SDLK_END, false);
  h.menu_frame();
  h.type("!");
  h.menu_frame();
  h.menu_frame();
  EXPECT_EQ(h.run("vantrel.title"), "My game!");
  // The Icon field was drawn in the same frames, with nothing set for it. Drawing must not write a
  // value back into vantrel.
  EXPECT_EQ(h.run("'icon' in vantrel"), "false") << "an untouched setting is not made";
}

TEST(ImguiScript, MsaaButtonsSetTheSampleCount) {
  menu_harness h;
  h.menu_frame();
  ASSERT_TRUE(h.click_item("##MainMenuBar", menubar_item("Graphics")));
  // The pointer goes from menu to menu by hovering, one depth at a time; hover draws two frames
  // before it looks, which gives the menu just opened time to appear.
  ASSERT_TRUE(h.hover("##Menu_00", menu_item("##Menu_00", "Window")));
  ASSERT_TRUE(h.hover("##Menu_01", menu_item("##Menu_01", "MSAA")));
  std::string drawn = h.menu_frame();
  EXPECT_EQ(drawn, "File\nDebug\nView\nGraphics\nWindow\nfullscreen\nMSAA\n1x\n2x\n4x\n8x\n");
  ASSERT_TRUE(h.click_item("##Menu_02", menu_item("##Menu_02", "4x")));
  // The button is labelled 4x but the setting is the plain number 4.
  EXPECT_EQ(h.run("vantrel.sample_count"), "4");
}

TEST(ImguiScript, ConsoleShowsTheLastThousandLinesAndEvaluatesALine) {
  menu_harness h;
  h.run("for (var i = 0; i < 1005; i++) console.print('line ' + i + '\\n'); console.print('unfinished');"
        " menu.debug.console = true");
  h.menu_frame();
  std::string drawn = h.menu_frame();
  // rfind with a start of 0 can match at the very beginning alone, which makes this a test for a
  // prefix. The console's own widgets come first, then its lines from the oldest kept.
  EXPECT_EQ(drawn.rfind("console\n##line\nsubmit\nline 5\nline 6\n", 0), 0u) << drawn.substr(0, 100);
  // File straight after the last line means that the console window is drawn before the menu bar.
  EXPECT_NE(drawn.find("line 1004\nFile\n"), std::string::npos);
  EXPECT_EQ(drawn.find("unfinished"), std::string::npos) << "a line shows once it ends";
  ImGuiWindow *console = window_named("console");
  ASSERT_NE(console, nullptr);
  ASSERT_TRUE(h.click_item("console", console->GetID("##line")));
  h.type("6*7");
  h.menu_frame();
  ASSERT_TRUE(h.click_item("console", console->GetID("submit")));
  // The result goes through console.log, which the test's host replaced by a function that
  // collects text, so 6*7 is found there as 42.
  EXPECT_EQ(h.run("logged.join()"), "42");
  EXPECT_EQ(h.run("menu.debug.console"), "true");
  // #CLOSE is the name from which ImGui makes the id of a window's close button. The window's
  // closing has to reach the script's flag, or the console would be back in the next frame.
  ASSERT_TRUE(h.click_item("console", console->GetID("#CLOSE")));
  EXPECT_EQ(h.run("menu.debug.console"), "false");
}

}  // namespace

namespace {

TEST(ImguiPlot, HistogramReadsTheElementsByTheirType) {
  struct row {
    const char *array;
    const char *expected;  // the fitted limits: x min, x max, y max
  };
  // The first row is a view that starts 16 bytes into its buffer, with 200 in the bytes before it:
  // reading from the buffer's start would give 200 as a limit. Its eight values run from 1 to 5
  // and the commonest, 1, occurs three times, hence 1,5,3. The others vary the element type, with
  // big integers and a subclass among them.
  const row rows[] = {
      {"(() => { var buf = new ArrayBuffer(32); new Uint8Array(buf).fill(200, 0, 16);"
       " var v = new Uint8Array(buf, 16, 8); v.set([1, 1, 1, 2, 2, 3, 4, 5]); return v; })()",
       "1,5,3"},
      {"new Float64Array([1000, 1500, 2000])", "1000,2000,1"},
      {"new Int16Array([-300, 300])", "-300,300,1"},
      {"new BigInt64Array([5n, 10n])", "5,10,1"},
      {"new Float32Array([0.5, 1.5, 1.5])", "0.5,1.5,2"},
      {"new (class Sub extends Uint16Array {})([7, 9])", "7,9,1"},
  };
  for (const row &r : rows) {
    gui_harness h;
    h.run(std::string("var data = ") + r.array + "; var l");
    const std::string draw = "imgui.plot('h', () => { imgui.histogramplot('hist', data); l = imgui.plotlimits(); })";
    // l is assigned anew in each frame, so the limits compared are those of the second one, after
    // the plot has fitted itself to the data.
    h.frames(2, draw);
    EXPECT_EQ(h.run("[l.x.min, l.x.max, l.y.max].join()"), r.expected) << r.array;
    EXPECT_EQ(h.run("reported.length"), "0");
  }
}

TEST(ImguiPlot, InPlotIsStrict) {
  gui_harness h;
  const std::string draw = "imgui.plot('p', () => { imgui.axeslimits(0, 10, 0, 10);"
                           " r = [[0, 5], [5, 5], [10, 5], [5, 0], [5, 10], [9.99, 0.01]].map(p => imgui.inplot(p)); })";
  h.run("var r");
  h.frames(2, draw);
  // With limits of 0 to 10 on both axes, the four points that lie on an edge are outside, while
  // the middle and (9.99, 0.01), just within a corner, are inside.
  EXPECT_EQ(h.run("r.join()"), "false,true,false,false,false,true");
}

TEST(ImguiPlot, AxesLimitsAreAppliedOnce) {
  gui_harness h;
  h.run("var l, centre");
  // The limits are asked for in each frame, as a script naturally would. If they were applied each
  // time, the plot would spring back and the user could not pan it.
  const std::string draw = "imgui.plot('p', () => { imgui.axeslimits(0, 10, 0, 10); l = imgui.plotlimits();"
                           " centre = imgui.plot2pixels([5, 5]); })";
  h.frames(2, draw);
  EXPECT_EQ(h.run("[l.x.min, l.x.max, l.y.min, l.y.max].join()"), "0,10,0,10");
  ImVec2 from = script_point(h, "centre", 0, 0);
  h.move(from.x, from.y);
  h.frame(draw);
  h.press();
  h.frame(draw);
  for (int i = 1; i <= 4; i++) {
    // Four steps of 20 pixels to the right at a constant height: the plot should slide by 80
    // pixels along x and not at all along y.
    h.move(from.x + 20 * i, from.y);
    h.frame(draw);
  }
  h.release();
  h.frames(2, draw);
  // Dragging to the right brings smaller values into view, so the lower limit falls below -1. The
  // range must still be 10 wide, because panning does not zoom, and y keeps its 0.
  EXPECT_EQ(h.run("l.x.min < -1 && Math.abs(l.x.max - l.x.min - 10) < 1e-9 && l.y.min === 0"), "true")
      << h.run("JSON.stringify(l)");
}

TEST(ImguiPlot, PixelsAndMousePositionAreInverses) {
  gui_harness h;
  h.run("var p, m, back");
  const std::string draw = "imgui.plot('p', () => { imgui.axeslimits(-3, 7, 100, 300); p = imgui.plot2pixels([2, 250]);"
                           " m = imgui.plotmousepos(); back = imgui.plot2pixels(m); })";
  h.frames(2, draw);
  ImVec2 at = script_point(h, "p", 0, 0);
  // The mouse is put on a whole pixel, so that the position turned into plot units and back can be
  // compared exactly. The tolerances on the units cover the fraction of a pixel that floor takes
  // away.
  h.move(std::floor(at.x), std::floor(at.y));
  h.frames(2, draw);
  EXPECT_EQ(h.run("[back[0] === Math.floor(p[0]), back[1] === Math.floor(p[1]),"
                  " Math.abs(m[0] - 2) < 0.05, Math.abs(m[1] - 250) < 1].join()"),
            "true,true,true,true");
}

TEST(ImguiPlot, AFormattersTextLabelsTheTicks) {
  gui_harness h;
  h.run("var values = [], plain, labelled, thrown_at");
  // The reference: the plot's left edge with the ordinary labels. Later frames draw the same plot
  // 'p' without limits of their own, so it keeps 0 to 1, which the check of the values relies on.
  h.frames(2, "imgui.plot('p', () => { imgui.axeslimits(0, 1, 0, 1); plain = imgui.plotpos(); })");
  h.frames(2, "imgui.plot('p', () => { imgui.axisfmt(0, v => { values.push(v); return 'tick at ' + v; });"
              " labelled = imgui.plotpos(); })");
  EXPECT_EQ(h.run("labelled[0] - plain[0] > 30"), "true") << "the longer labels take more room";
  // The function is given the tick's value as a number. Both ends of the range are among the
  // ticks, and none lies outside it.
  EXPECT_EQ(h.run("values.includes(0) && values.includes(1) && values.every(v => v >= 0 && v <= 1)"), "true");
  // The kept function serves later plots; a throwing one leaves the label
  // empty and is reported; an overlong text is cut.
  h.frames(2, "imgui.plot('p', () => { imgui.axisfmt(0, v => { throw new Error('no label'); });"
              " thrown_at = imgui.plotpos(); })");
  // && gives back its last operand when the others are true, so one comparison checks the narrower
  // labels, that something was reported, and the error's text. A false would show up in place of
  // the message.
  EXPECT_EQ(h.run("thrown_at[0] < labelled[0] && reported.length > 0 && reported[0]"), "Error: no label");
  h.run("reported = []");
  // 500 letters of two bytes each in UTF-8 are 1000 bytes, so wherever the text is cut the end may
  // fall inside a letter. Neither this nor an object in place of the function may report anything.
  h.frames(2, "imgui.plot('p', () => imgui.axisfmt(1, v => '\\u00e9'.repeat(500)))");
  h.frames(2, "imgui.plot('p', () => imgui.axisfmt(2, {}))");
  EXPECT_EQ(h.run("reported.length"), "0");
}

TEST(ImguiPlot, SeriesDrawTheirData) {
  const char *series[] = {"lineplot('s', data, true)", "scatterplot('s', data)", "stairplot('s', data, true)",
                          "digitalplot('s', data)", "barplot('s', data, 0.5)"};
  for (const char *s : series) {
    gui_harness h;
    h.run("var data = []; for (var i = 0; i < 100; i++) data.push([i, i % 3]); var none = []");
    // The inner var data hides the global one, so the same call draws an empty series in the
    // second window. Both plots are named 'p' but live in different windows, and so have different
    // ids.
    h.frames(2, std::string("imgui.window('full', () => imgui.plot('p', () => imgui.") + s + "));"
                "imgui.window('empty', () => imgui.plot('p', () => { var data = none; imgui." + s + "; }))");
    int full = window_named("full")->DrawList->VtxBuffer.Size, empty = window_named("empty")->DrawList->VtxBuffer.Size;
    // Both counts include the plot's frame, grid and labels. What the first has more comes from
    // the series, and the margin of 200 is well above small differences in the labels.
    EXPECT_GT(full, empty + 200) << s;
    EXPECT_EQ(h.run("reported.length"), "0") << s;
  }
}

struct editor_harness : gui_harness {
  editor_harness() {
    // Node 1 has the output pin 10, node 2 the input pin 20, and link 7 joins them. The three
    // arrays collect what the editor's callbacks report: pairs of pins to be linked, hovered nodes
    // and hovered links.
    run("var made = [], nodes = [], links = [];"
        "function contents() {"
        "  imgui.node(1, () => { imgui.text('first'); imgui.nodeout(10, () => imgui.text('out')); });"
        "  imgui.node(2, () => { imgui.nodein(20, () => imgui.text('in')); });"
        "  imgui.nodelink(7, 10, 20); }");
  }
  // The editor in the implicit window, 400 by 400 pixels.
  const std::string draw =
      "imgui.startnode(contents, (a, b) => made.push([a, b]), n => nodes.push(n), l => links.push(l))";

  // A pin has a position once it has been drawn, so frames must come first. If it has none, the
  // test fails here and the origin is returned.
  ImVec2 pin(int attribute) {
    ImVec2 p(0, 0);
    EXPECT_TRUE(nodes_pin_position(attribute, &p));
    return p;
  }

  // Press, five steps and release have a frame each, the last step exactly at the end point. The
  // first frame, before the press, lets the editor find what is under the mouse.
  void drag(ImVec2 from, ImVec2 to) {
    move(from.x, from.y);
    frame(draw);
    press();
    frame(draw);
    for (int i = 1; i <= 5; i++) {
      move(from.x + (to.x - from.x) * i / 5, from.y + (to.y - from.y) * i / 5);
      frame(draw);
    }
    release();
    frame(draw);
  }
};

TEST(ImguiNodes, DraggingAnOutputPinToAnInputPinMakesALink) {
  editor_harness h;
  h.frames(2, h.draw);
  h.drag(h.pin(10), h.pin(20));
  // The callback is told the output pin first and then the input pin. It only reports: the
  // script's links do not change unless the script changes them, and the extra frames below show
  // that the same drop isn't reported again.
  EXPECT_EQ(h.run("JSON.stringify(made)"), "[[10,20]]");
  h.frames(2, h.draw);
  EXPECT_EQ(h.run("made.length"), "1");
}

TEST(ImguiNodes, HoveredCallbacksRun) {
  editor_harness h;
  h.frames(2, h.draw);
  ImVec2 out = h.pin(10), in = h.pin(20);
  // 20 to the left and 18 above the output pin is within node 1's body but clear of the pin
  // itself, which would take the hover.
  h.move(out.x - 20, out.y - 18);
  h.frames(2, h.draw);
  // every is true for an empty array, so the length is checked too. The callback may run in
  // several frames, hence no exact count.
  EXPECT_EQ(h.run("nodes.length > 0 && nodes.every(n => n === 1)"), "true") << h.run("nodes.join()");
  h.run("nodes = []");
  // Halfway between the two pins the point is on the link and off both nodes, so the link's
  // callback must run and the node's must not.
  h.move((out.x + in.x) / 2, (out.y + in.y) / 2);
  h.frames(2, h.draw);
  EXPECT_EQ(h.run("links.length > 0 && links.every(l => l === 7) && nodes.length === 0"), "true")
      << h.run("links.join() + ' ' + nodes.join()");
}

TEST(ImguiNodes, NodePositionsPersist) {
  editor_harness h;
  h.frames(2, h.draw);
  ImVec2 before;
  ASSERT_TRUE(nodes_node_position(1, &before));
  ImVec2 out = h.pin(10);
  // From (-20, -18) to (+10, +12) relative to the pin is a move of 30 in both directions. It
  // starts on the node's body, since a drag from the pin would begin a link instead.
  h.drag(ImVec2(out.x - 20, out.y - 18), ImVec2(out.x + 10, out.y + 12));
  h.frames(3, h.draw);
  ImVec2 after;
  ASSERT_TRUE(nodes_node_position(1, &after));
  // Three more frames have been drawn by now and the script gives no positions, so the editor
  // itself must remember where the node was put. Its pin has to move by the same amount.
  EXPECT_FLOAT_EQ(after.x, before.x + 30);
  EXPECT_FLOAT_EQ(after.y, before.y + 30);
  EXPECT_FLOAT_EQ(h.pin(10).x, out.x + 30);
  EXPECT_EQ(h.run("made.length"), "0");
}

TEST(ImguiMisuse, PlotAndNodeCallsNeedTheirContainer) {
  // A container hides the one outside it: a window within a plot is no longer inside the plot, and
  // a table within the editor is outside it. A formatter runs apart from the plot's callback, so
  // plotpos is refused there; that row reads reported[0] because the formatter runs for many
  // ticks. 5e6 is over the limit of 4194304, which is 4 * 1024 * 1024, and the object has no
  // elements to read.
  const misuse rows[] = {
      {"imgui.lineplot('l', [[0, 1]])", "InternalError: lineplot can only be called inside a plot."},
      {"imgui.plotlimits()", "InternalError: plotlimits can only be called inside a plot."},
      {"imgui.axisfmt(0, v => v)", "InternalError: axisfmt can only be called inside a plot."},
      {"imgui.plot('p', () => imgui.plot('q', () => 1)); reported.join()", "InternalError: plot cannot be called inside a plot."},
      {"imgui.plot('p', () => imgui.window('w', () => imgui.inplot([0, 0]))); reported.join()",
       "InternalError: inplot can only be called inside a plot."},
      {"imgui.plot('p', () => imgui.axisfmt(0, v => imgui.plotpos())); reported[0]",
       "InternalError: plotpos can only be called inside a plot."},
      {"imgui.plot('p', () => imgui.lineplot('l', {length: 5e6})); reported.join()",
       "RangeError: A series has at most 4194304 points."},
      {"imgui.plot('p', () => imgui.histogramplot('h', [1, 2])); reported.join()",
       "TypeError: histogramplot needs a typed array."},
      {"imgui.node(1, () => 1)", "InternalError: node can only be called inside startnode."},
      {"imgui.nodein(1, () => 1)", "InternalError: nodein can only be called inside a node."},
      {"imgui.nodelink(1, 2, 3)", "InternalError: nodelink can only be called inside startnode."},
      {"imgui.nodemini(0.5)", "InternalError: nodemini can only be called inside startnode."},
      {"imgui.startnode(() => imgui.startnode(() => 1)); reported.join()",
       "InternalError: startnode cannot be called inside a node editor."},
      {"imgui.startnode(() => imgui.node(1, () => imgui.node(2, () => 1))); reported.join()",
       "InternalError: node can only be called inside startnode."},
      {"imgui.startnode(() => imgui.node(1, () => imgui.nodeout(2, () => imgui.nodein(3, () => 1)))); reported.join()",
       "InternalError: nodein can only be called inside a node."},
      {"imgui.startnode(() => { imgui.columns(2); imgui.node(1, () => 1); }); reported.join()",
       "InternalError: node cannot be drawn inside columns."},
      {"imgui.startnode(() => imgui.table('t', 1, () => imgui.node(1, () => 1))); reported.join()",
       "InternalError: node can only be called inside startnode."},
  };
  gui_harness h;
  for (const misuse &m : rows) {
    h.run("reported = []");
    EXPECT_EQ(h.frame(m.code), m.error) << m.code;
    // The frame afterwards uses a plot and a node editor, so a container that was left open by the
    // misuse, or still thought to be open, would be noticed.
    EXPECT_EQ(h.frame("reported = []; imgui.plot('fine', () => imgui.lineplot('l', [[0, 0], [1, 1]]));"
                      " imgui.startnode(() => imgui.node(9, () => imgui.text('fine'))); reported.length"),
              "0")
        << m.code;
  }
}

}  // namespace

namespace {

// A texture object of the binding's own kind for a handle made here.
JSValue texture_object(JSContext *ctx, SDL_GPUTexture *t, SDL_GPUTextureFormat format, Uint32 w, Uint32 h) {
  // The record describes the texture to the binding, which cannot ask SDL for it later: format,
  // size and usage must be those the handle was really made with. It is a 2D texture with one
  // sample, usable both as a target and for sampling.
  gpu_texture record = {t,    SDL_GPU_TEXTURETYPE_2D, format, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER,
                        w,    h,                      1,      1,
                        SDL_GPU_SAMPLECOUNT_1,        false};
  return gpu_texture2js(ctx, record);
}

// A texture cleared to one colour, as a texture object.
JSValue js_solid_texture(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  // Three numbers for red, green and blue; alpha is fixed at 1. The format and the size of 8 by 8
  // passed below have to agree with what solid_texture makes.
  SDL_FColor colour{static_cast<float>(js2number(ctx, arg(argc, argv, 0))),
                    static_cast<float>(js2number(ctx, arg(argc, argv, 1))),
                    static_cast<float>(js2number(ctx, arg(argc, argv, 2))), 1};
  return texture_object(ctx, solid_texture(harness_device(), colour), SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, 8, 8);
}

// The swapchain's format by the binding's name for it, and another.
const char *format_name(SDL_GPUTextureFormat f) { return f == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM ? "b8g8r8a8" : "rgba8"; }
// Gives a format that is sure to differ from the swapchain's, for the pass that endframe has to
// refuse: rgba8 when the swapchain is b8g8r8a8, and the reverse.
const char *other_format_name(SDL_GPUTextureFormat f) {
  return f == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM ? "rgba8" : "b8g8r8a8";
}

// The GUI drawn by the script's frame steps, through the GPU binding's
// command buffers and passes, into the texture `target` of the swapchain's
// format (swapchain textures cannot be read back).
struct gpu_frame_harness : menu_harness {
  // The members are initialised in the order they are declared, after the base class: the window
  // must exist for format, and format must be set for bgra.
  SDL_GPUTextureFormat format = SDL_GetGPUSwapchainTextureFormat(harness_device(), window);
  bool bgra = format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM;
  int w = 0, h = 0;
  // Owned by the global `target`.
  SDL_GPUTexture *target = nullptr;

  gpu_frame_harness() {
    // The size is taken in pixels, not in window units, which differ on a scaled display; the
    // target has to match the pixels that the GUI draws.
    SDL_GetWindowSizeInPixels(window, &w, &h);
    target = make_target(harness_device(), format, static_cast<Uint32>(w), static_cast<Uint32>(h));
    set_global(ctx(), "target", texture_object(ctx(), target, format, static_cast<Uint32>(w), static_cast<Uint32>(h)));
    JSValue global = JS_GetGlobalObject(ctx());
    // JS_SetPropertyStr takes over the function value, so it isn't freed here, while the reference
    // to the global object is this function's own and is.
    JS_SetPropertyStr(ctx(), global, "solid_texture", JS_NewCFunction(ctx(), js_solid_texture, "solid_texture", 3));
    JS_FreeValue(ctx(), global);
    run(std::string("var gui_format = '") + format_name(format) + "', other_format = '" + other_format_name(format) +
        "'; function target_pass(cmd) { return cmd.render_pass({color_targets: [{texture: target, load: 'clear',"
        " store: 'store', clear: [0, 0, 0, 1]}]}); }");
  }

  // Runs js (which begins the frame), then prepend, between, a pass on the
  // target with endframe in it; the target's pixels.
  std::vector<uint8_t> draw(const std::string &js, const std::string &between = "") {
    // The trailing 'ran' makes success recognisable: had the script thrown, run would give the
    // error's text instead.
    EXPECT_EQ(run(js + "; 'ran'"), "ran");
    // prepend records its uploads before the render pass is opened, as a copy pass cannot be begun
    // inside another pass. The buffer is submitted before the pixels are read.
    EXPECT_EQ(run("var cmd = device.acquire_cmd_buffer(); imgui.prepend(cmd); " + between +
                  "; var pass = target_pass(cmd); imgui.endframe(cmd, pass); pass.end(); cmd.submit(); 'drawn'"),
              "drawn");
    // Lets go of the finished buffer and pass, so that these globals do not keep anything of the
    // frame alive when a test looks at what has been collected.
    run("cmd = pass = undefined");
    return read_target(harness_device(), target, static_cast<Uint32>(w), static_cast<Uint32>(h));
  }

  // Gives an empty text when the pixels have the colour, which is written as red, green, blue,
  // alpha from the top byte down whatever the target's own byte order. The running test's name is
  // passed along to label the check.
  std::string region(const std::vector<uint8_t> &px, int x0, int y0, int x1, int y1, uint32_t rgba) {
    return check_region(px, static_cast<Uint32>(w), static_cast<Uint32>(h), bgra, x0, y0, x1, y1, rgba,
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
};

TEST(ImguiGpu, ARectFilledKeepsItsColourExactly) {
  gpu_frame_harness g;
  ASSERT_NE(g.target, nullptr);
  g.run("var at");
  const std::string draw =
      "imgui.newframe(); imgui.window('box', () => { at = imgui.cursorscreenpos();"
      " imgui.rectfilled(at, [at[0] + 60, at[1] + 40], [1, 0.5, 0.25, 1]); imgui.dummy([80, 60]); })";
  // The window sizes itself to its content over the first frames, so the rectangle might be
  // clipped in them; the fourth frame is the one examined.
  for (int i = 0; i < 3; i++) g.draw(draw);
  std::vector<uint8_t> px = g.draw(draw);
  ImVec2 at = script_point(g, "at", 0, 0);
  int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
  // 1, 0.5 and 0.25 become 255, 128 and 64, so the expected colour is ff8040 with full alpha. The
  // region stays one pixel inside the rectangle of 60 by 40, away from its smoothed edges.
  EXPECT_EQ(g.region(px, x + 1, y + 1, x + 59, y + 39, 0xff8040ff), "");
  EXPECT_NE(g.region(px, x + 61, y + 1, x + 62, y + 2, 0xff8040ff), "") << "and no further";
}

TEST(ImguiGpu, TheDeveloperMenuDraws) {
  gpu_frame_harness g;
  ASSERT_NE(g.target, nullptr);
  g.draw("menu.vantrel_menu()");
  std::vector<uint8_t> px = g.draw("menu.vantrel_menu()");
  // The bar's background right of its menus, in the dark colours.
  ImU32 bar = ImGui::GetColorU32(ImGuiCol_MenuBarBg);
  // ImGui keeps red in the lowest byte, while the check wants it in the highest: 0xff332211
  // becomes 0x112233ff. The alpha is set to ff because the target was cleared to opaque.
  uint32_t rgba = (bar & 0xff) << 24 | ((bar >> 8) & 0xff) << 16 | ((bar >> 16) & 0xff) << 8 | 0xff;
  EXPECT_EQ(g.region(px, 400, 2, 700, 10, rgba), "");
  // Counts the pixels in the bar's left corner that differ from its background. The number depends
  // on the font, so a handful is all that is asked for.
  int text = 0;
  for (int x = 0; x < 40; x++)
    for (int y = 2; y < 16; y++) text += rgba_at(px, static_cast<Uint32>(g.w), x, y, g.bgra) != rgba;
  EXPECT_GT(text, 10) << "the File menu's label";
}

// A texture the script lets go of is still there when endframe draws it,
// and collected after.
TEST(ImguiGpu, ImagesAreHeldUntilTheirFrameIsDrawn) {
  gpu_frame_harness g;
  ASSERT_NE(g.target, nullptr);
  g.run("var at, held");
  const std::string draw =
      "imgui.newframe(); imgui.window('image', () => { at = imgui.cursorscreenpos(); var t = solid_texture(0, 1, 0);"
      " held = new WeakRef(t); imgui.image(t); })";
  for (int i = 0; i < 2; i++) g.draw(draw);
  // The collection runs between prepend and endframe, when the script has nothing but a weak
  // reference to the texture, since t was local to the callback. If the GUI did not hold it, the
  // texture would be gone before the draw.
  std::vector<uint8_t> px = g.draw(draw, "use_embed('js').gc(); globalThis.alive = held.deref() !== undefined");
  EXPECT_EQ(g.run("alive"), "true");
  ImVec2 at = script_point(g, "at", 0, 0);
  int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
  // The texture is 8 by 8 but no size is given to image, and the green reaches to 99 pixels: the
  // size drawn does not come from the texture.
  EXPECT_EQ(g.region(px, x + 1, y + 1, x + 99, y + 99, 0x00ff00ff), "");
  // The other half of the rule: once the frame is drawn the GUI must let go, or each image shown
  // would stay in memory.
  EXPECT_EQ(g.run("use_embed('js').gc(); held.deref() === undefined"), "true");
}

TEST(ImguiGpu, FramesGoToTheSwapchain) {
  gui_harness h;
  h.run("var drawn = 0");
  // The window system may have no swapchain texture to give for a frame. The buffer is then
  // submitted without a pass, the frame is never finished by endframe, and the next newframe has
  // to cope with that. One frame of the three on screen is enough.
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(h.run("imgui.newframe(); imgui.window('w', () => imgui.text('on screen'));"
                    "var cmd = device.acquire_cmd_buffer(); imgui.prepend(cmd);"
                    "if (cmd.acquire_swapchain()) { var pass = cmd.swapchain_pass([0, 0, 0, 1]);"
                    "  imgui.endframe(cmd, pass); pass.end(); drawn++; }"
                    "cmd.submit(); 'ok'"),
              "ok");
  EXPECT_NE(h.run("drawn"), "0") << "no frame had a swapchain texture";
}

// The upload is a copy pass: prepend refuses a command buffer that cannot
// begin one, and the frame stays open for a sound one.
TEST(ImguiGpu, PrependNeedsACommandBufferWithNoPassOpen) {
  struct row {
    const char *setup;  // makes `cmd`, and `done` to finish it after the call
    const char *error;
  };
  // The rows cover an open render pass, an open compute pass, a submitted buffer, a cancelled one
  // and something that is no command buffer. done closes what the row opened, since a buffer left
  // with an open pass could not be submitted.
  const row rows[] = {
      {"var cmd = device.acquire_cmd_buffer(), pass = target_pass(cmd); done = () => { pass.end(); cmd.submit(); }",
       "TypeError: prepend: a pass is open on the command buffer"},
      {"var cmd = device.acquire_cmd_buffer(), pass = cmd.compute_pass(); done = () => { pass.end(); cmd.submit(); }",
       "TypeError: prepend: a pass is open on the command buffer"},
      {"var cmd = device.acquire_cmd_buffer(); cmd.submit(); done = () => {}",
       "ReferenceError: The command buffer was already submitted or canceled"},
      {"var cmd = device.acquire_cmd_buffer(); cmd.cancel(); done = () => {}",
       "ReferenceError: The command buffer was already submitted or canceled"},
      {"var cmd = target; done = () => {}", "TypeError: prepend needs a command buffer."},
  };
  gpu_frame_harness g;
  for (const row &r : rows) {
    g.run("var done; imgui.newframe(); imgui.window('w', () => imgui.text('x'))");
    g.run(r.setup);
    EXPECT_EQ(g.run("imgui.prepend(cmd)"), r.error) << r.setup;
    g.run("done()");
    // prepend needs an open GUI frame, so its success with a fresh buffer shows that the refused
    // call did not end the frame.
    EXPECT_EQ(g.run("var c = device.acquire_cmd_buffer(); imgui.prepend(c); c.submit(); 'ended'"), "ended")
        << "the frame was still open after " << r.setup;
  }
}

// The draw goes into the pass with the pipeline made for the swapchain's
// format and one sample: any other pass is refused, and the draw data waits
// for a pass that fits.
TEST(ImguiGpu, EndframeNeedsAPassTheGuiCanDrawIn) {
  struct row {
    const char *pass;  // a render pass on cmd, or something else
    const char *error;
  };
  // Each row breaks one condition and keeps the rest: the format, the sample count, the number of
  // targets, no depth, the pass belonging to this buffer, the pass still being open, and the
  // argument being a render pass at all.
  const row rows[] = {
      {"cmd.render_pass({color_targets: [{texture: texture({format: other_format}), load: 'clear', store: 'store'}]})",
       "TypeError: endframe: the GUI draws to one colour target of the swapchain's format, without depth"},
      {"cmd.render_pass({color_targets: [{texture: texture({format: gui_format, samples: 2}), load: 'clear',"
       " store: 'store'}]})",
       "TypeError: endframe: the pass's sample count is not the GUI's"},
      {"cmd.render_pass({color_targets: [{texture: target, load: 'clear', store: 'store'},"
       " {texture: texture({format: gui_format}), load: 'clear', store: 'store'}]})",
       "TypeError: endframe: the GUI draws to one colour target of the swapchain's format, without depth"},
      {"cmd.render_pass({color_targets: [{texture: target, load: 'clear', store: 'store'}],"
       " depth_stencil: {texture: depth, load: 'clear', store: 'store', stencil_load: 'dont_care',"
       " stencil_store: 'dont_care', clear: 1}})",
       "TypeError: endframe: the GUI draws to one colour target of the swapchain's format, without depth"},
      {"(other = device.acquire_cmd_buffer(), target_pass(other))",
       "TypeError: endframe: the render pass is not the command buffer's"},
      {"(ended = target_pass(cmd), ended.end(), ended)", "ReferenceError: The pass has ended"},
      {"cmd.compute_pass()", "TypeError: endframe needs a render pass."},
      {"target", "TypeError: endframe needs a render pass."},
  };
  gpu_frame_harness g;
  ASSERT_NE(g.target, nullptr);
  int w = g.w, h = g.h;
  // The properties of a row are laid over these defaults. All textures have the target's size, so
  // a refusal cannot come from sizes that do not match.
  g.run("function texture(d) { return device.texture(Object.assign({width: " + std::to_string(w) + ", height: " +
        std::to_string(h) + ", layers: 1, mip_levels: 1, type: '2d', color_target: true}, d)); }"
        "var depth = device.texture({width: " + std::to_string(w) + ", height: " + std::to_string(h) +
        ", layers: 1, mip_levels: 1, type: '2d', format: 'd16', depth_target: true}); var other, ended");
  g.run("var at");
  const std::string frame =
      "imgui.newframe(); imgui.window('box', () => { at = imgui.cursorscreenpos();"
      " imgui.rectfilled(at, [at[0] + 30, at[1] + 20], [0, 1, 0, 1]); imgui.dummy([40, 30]); })";
  for (int i = 0; i < 2; i++) g.draw(frame);
  for (const row &r : rows) {
    g.run(frame);
    g.run("var cmd = device.acquire_cmd_buffer(); imgui.prepend(cmd); var pass = " + std::string(r.pass));
    EXPECT_EQ(g.run("imgui.endframe(cmd, pass)"), r.error) << r.pass;
    // cmd can have one pass open at a time, so the refused one is ended before another is begun.
    // The row with the ended pass throws on a second end, which is ignored, and the buffer made
    // for the foreign pass is submitted so that it isn't left hanging.
    g.run("if (pass.end) try { pass.end(); } catch (e) {} if (other) { other.submit(); other = undefined; }");
    // There is no new newframe or prepend here: the same draw data must still be there after the
    // refusal and go into this pass.
    EXPECT_EQ(g.run("var fits = target_pass(cmd); imgui.endframe(cmd, fits); fits.end(); cmd.submit(); 'drawn'"), "drawn")
        << r.pass;
    std::vector<uint8_t> px = read_target(harness_device(), g.target, static_cast<Uint32>(w), static_cast<Uint32>(h));
    ImVec2 at = script_point(g, "at", 0, 0);
    int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    // The target was cleared to black by the pass that fits, so the green can only have come from
    // this second endframe and not from the row before.
    EXPECT_EQ(g.region(px, x + 1, y + 1, x + 29, y + 19, 0x00ff00ff), "") << "drawn in the pass that fits after " << r.pass;
  }
}

// What the GUI bound in the pass is not what the script bound: a draw of
// the script's after endframe needs its bindings again.
TEST(ImguiGpu, EndframeLeavesNoBindingsOfTheScriptsBehind) {
  gpu_frame_harness g;
  ASSERT_NE(g.target, nullptr);
  g.run("imgui.newframe(); imgui.window('w', () => imgui.text('x')); var cmd = device.acquire_cmd_buffer();"
        " imgui.prepend(cmd); var pass = target_pass(cmd)");
  // As the binding records a pipeline of the script's that reads nothing.
  JSValue cmd = g.actor->eval("cmd");
  // The record stays good after the value below is freed, because the script's global cmd still
  // refers to the same object.
  auto *c = static_cast<gpu_commands *>(JS_GetOpaque(cmd, js_SDL_GPUCommandBuffer_id));
  ASSERT_NE(c, nullptr);
  // The state is set by hand as though the script had bound a pipeline, a vertex buffer and an
  // index buffer. It has to happen after the pass is begun and before endframe, whose clearing of
  // it is what is tested.
  c->render_state.pipeline = true;
  c->render_state.vertex_slots = 1;
  c->render_state.index = true;
  JS_FreeValue(g.ctx(), cmd);
  // Had the old state survived, the draw would be let through and run with the GUI's pipeline. The
  // two checks below cover the buffers, which the error for the missing pipeline says nothing
  // about.
  EXPECT_EQ(g.run("imgui.endframe(cmd, pass); pass.draw(3, 1, 0, 0)"), "TypeError: draw: no pipeline is bound");
  EXPECT_EQ(c->render_state.vertex_slots, 0u);
  EXPECT_FALSE(c->render_state.index);
  g.run("pass.end(); cmd.submit()");
}

// Textures are shown in a later command buffer than the one they were
// handed over with, sampled by a 2D shader.
TEST(ImguiGpu, ImagesAreTexturesTheGuiCanSample) {
  struct row {
    const char *texture;
    const char *error;
  };
  // Each refused texture misses one thing: it isn't made for sampling, or is an array, a volume or
  // a cube. The last row has what is needed and must report nothing, which the empty text stands
  // for.
  const row rows[] = {
      {"swapchain", "TypeError: A swapchain texture cannot be shown: it lasts one command buffer."},
      {"texture({color_target: true})", "TypeError: Only 2D textures made for sampling can be shown."},
      {"texture({type: '2d array', layers: 2, sampler: true})", "TypeError: Only 2D textures made for sampling can be shown."},
      {"texture({type: '3d', layers: 2, sampler: true})", "TypeError: Only 2D textures made for sampling can be shown."},
      {"texture({type: 'cube', layers: 6, sampler: true})", "TypeError: Only 2D textures made for sampling can be shown."},
      {"device", "TypeError: Expected a GPU texture."},
      {"texture({sampler: true})", ""},
  };
  gpu_frame_harness g;
  g.run("function texture(d) { return device.texture(Object.assign({width: 8, height: 8, layers: 1, mip_levels: 1,"
        " type: '2d', format: 'rgba8'}, d)); }");
  // The swapchain texture lasts as long as this buffer is not submitted, so the buffer is kept
  // open until all rows are done.
  g.run("var cmd = device.acquire_cmd_buffer(); var swapchain = cmd.acquire_swapchain()");
  ASSERT_EQ(g.run("swapchain !== undefined"), "true") << "the window has a swapchain texture";
  g.run("imgui.newframe()");
  for (const row &r : rows) {
    std::string t = std::string("var t = ") + r.texture + "; ";
    // The error is thrown inside the window's callback, so it is read from reported. imagebutton
    // takes a texture as well and must refuse the same ones with the same words; reported is
    // emptied before it, so that the error is not counted twice.
    EXPECT_EQ(g.run(t + "imgui.window('w', () => imgui.image(t)); reported.join()"), r.error) << r.texture;
    EXPECT_EQ(g.run(t + "reported = []; imgui.window('w', () => imgui.imagebutton('b', t, () => 1)); reported.join()"), r.error)
        << r.texture;
    g.run("reported = []");
  }
  // The buffer holding the swapchain texture goes first. prepend on a new one then ends the GUI
  // frame that was open through all the rows.
  g.run("cmd.submit(); cmd = device.acquire_cmd_buffer(); imgui.prepend(cmd); cmd.submit()");
}

}  // namespace
