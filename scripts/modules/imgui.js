var imgui = this;

var DOC = vantrel.DOC;
var TRANSCRIPT_LINES = 1000;
var MSAA_COUNTS = [1, 2, 4, 8];
var DEBUG_BOXES = [["Physics", "draw_phys"], ["Bouning boxes", "draw_bb"], ["Names", "draw_names"],
  ["Sprite nums", "sprite_nums"], ["Debug overlay", "show"], ["Show ur names", "urnames"]];
var VIEW_BOXES = [["Terminal out", "termout"], ["Meta [f7]", "meta"], ["Cheats [f8]", "cheat"],
  ["Console [f9]", "console"]];

var menu_on = true;
var console_line = "";
var transcript = [];
var unfinished = "";

// The console window shows what this actor logged: every text printed is
// kept, one entry a line, the last TRANSCRIPT_LINES of them.
var print = console.print;
function print_and_keep(text) {
  var result = print(text);
  var lines = (unfinished + String(text)).split("\n");
  unfinished = lines.pop();
  for (var line of lines) transcript.push(line);
  if (transcript.length > TRANSCRIPT_LINES) transcript.splice(0, transcript.length - TRANSCRIPT_LINES);
  return result;
}
print_and_keep[DOC] = print[DOC];
console.print = print_and_keep;

function set_if_changed(obj, key, value) {
  if (obj[key] !== value) obj[key] = value;
}

function check_boxes(list) {
  for (var [label, key] of list) set_if_changed(imgui.debug, key, imgui.checkbox(label, imgui.debug[key]));
}

function submit_line() {
  var line = console_line;
  console_line = "";
  try {
    var result = (0, eval)(line);
    if (result !== undefined) console.log(result);
  } catch (e) {
    console.error(e);
  }
}

// The line of script stays on top, where a long transcript cannot push it
// out of sight.
function console_window() {
  console_line = imgui.textinput("##line", console_line);
  imgui.sameline();
  imgui.button("submit", submit_line);
  imgui.text(transcript.join("\n"));
}

function refresh_icon() {
  var window = vantrel.window;
  if (!window) return;
  var icon = vantrel.icon;
  if (typeof icon === "string") icon = use("graphics").make_texture(use("io").slurpbytes(icon));
  window.set_icon(icon);
}

function settings_menu() {
  set_if_changed(vantrel, "title", imgui.textinput("Title", vantrel.title));
  set_if_changed(vantrel, "icon", imgui.textinput("Icon", vantrel.icon));
  imgui.button("Refresh window", refresh_icon);
}

function file_menu() {
  imgui.menu("Game settings", settings_menu);
  imgui.button("quit", function quit() { os.exit(); });
}

function msaa_menu() {
  for (var count of MSAA_COUNTS) {
    let samples = count;
    imgui.button(samples + "x", function set_samples() { vantrel.sample_count = samples; });
  }
}

function window_menu() {
  set_if_changed(vantrel, "fullscreen", imgui.checkbox("fullscreen", vantrel.fullscreen));
  imgui.menu("MSAA", msaa_menu);
}

function main_menu() {
  imgui.menu("File", file_menu);
  imgui.menu("Debug", function debug_menu() { check_boxes(DEBUG_BOXES); });
  imgui.menu("View", function view_menu() { check_boxes(VIEW_BOXES); });
  imgui.menu("Graphics", function graphics_menu() { imgui.menu("Window", window_menu); });
}

imgui.debug = {draw_phys: false, draw_bb: false, draw_names: false, sprite_nums: false, show: false,
  urnames: false, termout: false, meta: false, cheat: false, console: false};
imgui.debug[DOC] = `The developer menu's debug flags, which its check boxes set: draw_phys, draw_bb, draw_names, sprite_nums, show and urnames (menu "Debug"), termout, meta, cheat and console (menu "View"). While console is set the window "console" shows this actor's last ${TRANSCRIPT_LINES} log lines and a line of script to evaluate; closing the window clears it.`;

imgui.render_menu = function render_menu(flag) { menu_on = Boolean(flag); };
imgui.render_menu[DOC] = `Switch the built-in developer menu on or off; it starts on.
:param flag: Whether vantrel_menu draws the menu.
:return: undefined.`;

imgui.vantrel_menu = function vantrel_menu() {
  try {
    imgui.newframe();
  } catch (e) {
    // No GUI to draw in: before init, or off the root actor.
    if (e instanceof InternalError) return;
    throw e;
  }
  if (menu_on) {
    if (imgui.debug.console) imgui.debug.console = imgui.window("console", console_window);
    imgui.mainmenubar(main_menu);
  }
  if (typeof vantrel.imgui === "function") vantrel.imgui();
};
imgui.vantrel_menu[DOC] = `Start the frame's GUI, draw the developer menu (while it is on) and call the game's registered GUI callbacks (vantrel.imgui). The frame step calls it every frame; before init, and from any actor but the one that made the GUI, it does nothing.
:return: undefined.`;

imgui.init[DOC] = `Make the developer GUI for the process: keyboard and gamepad navigation, dark colours, the SDL platform back end on the window and the GPU renderer on the device, the settings file ".vantrel/imgui.ini" (made and read now, written as the GUI changes). A second call does nothing. There is no docking and no extra platform window.
:param device: The GPU device object.
:param window: The window object, claimed by the device.
:return: undefined. Throws an InternalError "This can only be called from the root actor." off the main thread, and a TypeError for a missing device or window.`;

imgui.newframe[DOC] = `Start a GUI frame: every widget call comes between this and prepend. A frame left open is dropped first. Every GUI function but init throws an InternalError before init; this one also when called from a GUI callback.
:return: undefined.`;

imgui.prepend[DOC] = `End the frame (unbalanced state is recovered first) and upload its draw data through the command buffer; call it before any render pass of that buffer.
:param cmd: The command buffer of the frame, with no pass open.
:return: undefined. Throws an InternalError when no frame is open, a TypeError when a pass is open on the command buffer, and a ReferenceError once it was submitted or canceled.`;

imgui.endframe[DOC] = `Draw the frame's uploaded draw data into the render pass. Textures shown with image are held until now. What the pass had bound is to be bound again before the next draw of the script's.
:param cmd: The command buffer given to prepend.
:param pass: The open render pass of that buffer, on one colour target of the swapchain's format with one sample and no depth target.
:return: undefined. Throws a TypeError for any other pass, and a ReferenceError once the pass has ended.`;

imgui.wantmouse[DOC] = `Whether the GUI wants the mouse, so the game should leave it alone.
:return: A boolean.`;

imgui.wantkeys[DOC] = `Whether the GUI wants the keyboard, so the game should leave it alone.
:return: A boolean.`;

imgui.setclipboard[DOC] = `Set the clipboard text.
:param text: The text.
:return: undefined.`;

imgui.window[DOC] = `A window with a close button; its contents are drawn while it is open. A window needs a title.
:param title: The window's title, also its id.
:param callback: Draws the contents.
:return: false in the frame the user closes it, else true.`;

imgui.menu[DOC] = `A menu; its items are drawn while it is open.
:param label: The menu's label.
:param callback: Draws the items.
:return: undefined.`;

imgui.menubar[DOC] = `The menu bar of the current window, for windows that have one.
:param callback: Draws the menus.
:return: undefined.`;

imgui.mainmenubar[DOC] = `The main menu bar along the top of the screen.
:param callback: Draws the menus.
:return: undefined.`;

imgui.menuitem[DOC] = `A menu item; activating it calls the callback and flips the check mark.
:param label: The item's label; a falsy one shows an item with an empty label.
:param shortcut: The shortcut text shown beside it, none when undefined.
:param callback: Called when the item is activated.
:param selected: Whether the item has a check mark (false when missing).
:return: The check state after the frame's input.`;

imgui.collapsingheader[DOC] = `A collapsing header.
:param label: The header's label.
:return: Whether it is open.`;

imgui.tree[DOC] = `A tree node; its children are drawn while it is open.
:param label: The node's label.
:param callback: Draws the children.
:return: undefined.`;

imgui.tabbar[DOC] = `A tab bar; its tabs are drawn by the callback.
:param label: The bar's id.
:param callback: Draws the tabs with tab.
:return: undefined.`;

imgui.tab[DOC] = `A tab of the tab bar whose callback is running; its contents are drawn while it is selected.
:param label: The tab's label.
:param callback: Draws the contents.
:return: undefined. Throws an InternalError outside a tab bar's callback.`;

imgui.open_popup[DOC] = `Mark a popup open; popup or modal with the same label draws it.
:param label: The popup's id.
:return: undefined.`;

imgui.modal[DOC] = `A modal popup, without a close button; its contents are drawn while it is open.
:param label: The popup's id.
:param callback: Draws the contents.
:return: undefined.`;

imgui.popup[DOC] = `A popup; its contents are drawn while it is open.
:param label: The popup's id.
:param callback: Draws the contents.
:return: undefined.`;

imgui.close_popup[DOC] = `Close the popup whose contents are being drawn.
:return: undefined.`;

imgui.context[DOC] = `A context popup, opened by the right mouse button on the last item.
:param label: The popup's id.
:param callback: Draws the contents.
:return: undefined.`;

imgui.sameline[DOC] = `Keep the next item on the current line.
:param offset: Its position from the start of the line; 0 or undefined places it after the last item.
:return: undefined.`;

imgui.columns[DOC] = `Switch to a number of columns with borders; 1 ends them.
:param count: The column count, 1 to 64.
:return: undefined. Throws inside a table.`;

imgui.nextcolumn[DOC] = `Move to the next column.
:return: undefined. Throws inside a table.`;

imgui.pushid[DOC] = `Push an integer onto the id stack, so items with equal labels differ. What a callback leaves pushed is popped when it returns.
:param id: The integer.
:return: undefined.`;

imgui.popid[DOC] = `Pop the last integer pushed.
:return: undefined. Throws an InternalError when nothing pushed is left to pop.`;

imgui.width[DOC] = `Push the width of the following items in this window.
:param width: The width in pixels; negative widths count from the right edge.
:return: undefined.`;

imgui.dummy[DOC] = `An empty item of a size.
:param size: [w, h].
:return: undefined.`;

imgui.cursorscreenpos[DOC] = `Where the next item goes, in screen pixels.
:return: [x, y].`;

imgui.setcursorscreenpos[DOC] = `Move where the next item goes.
:param pos: [x, y] in screen pixels.
:return: undefined.`;

imgui.contentregionavail[DOC] = `The space left for items in the current window.
:return: [w, h].`;

imgui.windowpos[DOC] = `The current window's position.
:return: [x, y].`;

imgui.text[DOC] = `Text, shown as it is.
:param text: The text.
:return: undefined.`;

imgui.button[DOC] = `A button; a click calls the callback.
:param label: The button's label.
:param callback: Called when it is clicked.
:return: undefined.`;

imgui.checkbox[DOC] = `A check box.
:param label: The box's label.
:param checked: Its state.
:return: The state after the frame's input.`;

imgui.radio[DOC] = `A radio button.
:param label: The button's label.
:param active: Whether it is the chosen one.
:return: Whether it was clicked.`;

imgui.int[DOC] = `An integer input with step buttons (1, or 100 holding the fast key).
:param label: The input's label.
:param value: The integer.
:return: The integer after editing.`;

imgui.intslider[DOC] = `A slider of two or three integers: two for an array of 2, the first three for an array of 3 or 4; nothing for other arrays.
:param label: The slider's label.
:param values: The array of integers.
:param min: The least value (0 when missing).
:param max: The greatest value (1 when missing).
:return: A new array of the edited values, as long as the one given; for other arrays the given value.`;

imgui.slider[DOC] = `A slider of a number.
:param label: The slider's label.
:param value: The number.
:param min: The least value (0 when missing).
:param max: The greatest value (1 when missing).
:return: The number after editing.`;

imgui.listbox[DOC] = `A list box of texts.
:param label: The box's label.
:param items: The array of texts; the first 1048576 are shown.
:param index: The index of the selected one.
:return: The index after the frame's input.`;

imgui.color[DOC] = `A colour editor.
:param label: The editor's label.
:param color: [r, g, b, a] of numbers 0 to 1.
:return: The colour after editing, [r, g, b, a].`;

imgui.textinput[DOC] = `A one-line text input; texts of any length.
:param label: The input's label (undefined counts as empty).
:param text: The text (undefined counts as empty).
:return: A new string when the user edited the text, else the very value given.`;

imgui.textbox[DOC] = `A multi-line text input of automatic size; texts of any length.
:param label: The input's label (undefined counts as empty).
:param text: The text (undefined counts as empty).
:return: A new string when the user edited the text, else the very value given.`;

imgui.image[DOC] = `A GPU texture shown at 100 × 100 pixels; it is held until the frame is drawn.
:param texture: A 2D texture made for sampling; not a swapchain texture, which lasts one command buffer (TypeError).
:return: undefined.`;

imgui.imagebutton[DOC] = `A button of a GPU texture at 100 × 100 pixels; a click calls the callback.
:param id: The button's id.
:param texture: A 2D texture made for sampling, as for image.
:param callback: Called when it is clicked.
:return: undefined.`;

imgui.invisiblebutton[DOC] = `An invisible button: an item that takes the mouse, for drawing and drag and drop over it.
:param id: The button's id.
:param size: [w, h], neither 0.
:return: undefined.`;

imgui.dnd[DOC] = `Make the last item a drag source carrying a number while it is dragged.
:param type: The payload type, at most 31 bytes, not starting with "_".
:param number: The number carried.
:return: undefined.`;

imgui.dndtarget[DOC] = `Make the last item a drop target for payloads of a type.
:param type: The payload type.
:param callback: Called with the number when one is dropped.
:return: undefined.`;

imgui.table[DOC] = `A table of resizable columns that stretch in proportion; sortable when a sort callback is given.
:param id: The table's id.
:param columns: The column count, 1 to 64; a table drawn twice in a frame keeps its count.
:param callback: Fills the table.
:param sort: Called once per sort key with (column index, ascending) after the user changes the sort order.
:return: undefined.`;

imgui.tablenextcolumn[DOC] = `Move to the table's next column, starting a new row after the last.
:return: undefined. Throws an InternalError outside a table.`;

imgui.tablenextrow[DOC] = `Start a new row of the table.
:return: undefined. Throws an InternalError outside a table.`;

imgui.tableheadersrow[DOC] = `A row of headers from the columns set up; clicking one sorts a sortable table.
:return: undefined. Throws an InternalError outside a table.`;

imgui.tableangledheadersrow[DOC] = `A row of angled headers for the columns that ask for them; it must be the table's first row.
:return: undefined. Throws an InternalError outside a table or after its first row.`;

imgui.tablesetupcolumn[DOC] = `Declare the table's next column, before its first row.
:param label: The column's header.
:return: undefined. Throws an InternalError after the first row or past the column count.`;

imgui.rect[DOC] = `Draw a rectangle's outline, 1 pixel thick, into the current window.
:param min: [x, y] of one corner, in screen pixels.
:param max: [x, y] of the opposite corner.
:param color: [r, g, b, a].
:return: undefined.`;

imgui.rectfilled[DOC] = `Draw a filled rectangle into the current window.
:param min: [x, y] of one corner, in screen pixels.
:param max: [x, y] of the opposite corner.
:param color: [r, g, b, a].
:return: undefined.`;

imgui.line[DOC] = `Draw a line, 1 pixel thick, into the current window.
:param a: [x, y] of one end, in screen pixels.
:param b: [x, y] of the other.
:param color: [r, g, b, a].
:return: undefined.`;

imgui.bezierquad[DOC] = `Draw a quadratic Bézier curve into the current window.
:param p1: [x, y] of the start.
:param p2: [x, y] of the control point.
:param p3: [x, y] of the end.
:param color: [r, g, b, a].
:param thickness: The line width in pixels.
:return: undefined.`;

imgui.beziercubic[DOC] = `Draw a cubic Bézier curve into the current window.
:param p1: [x, y] of the start.
:param p2: [x, y] of the first control point.
:param p3: [x, y] of the second control point.
:param p4: [x, y] of the end.
:param color: [r, g, b, a].
:param thickness: The line width in pixels.
:return: undefined.`;

imgui.point[DOC] = `Draw a filled circle into the current window.
:param center: [x, y] in screen pixels.
:param radius: The radius in pixels.
:param color: [r, g, b, a].
:return: undefined.`;

imgui.drawtext[DOC] = `Draw text into the current window.
:param text: The text.
:param pos: [x, y] of its top-left corner, in screen pixels.
:param color: [r, g, b, a].
:return: undefined.`;

imgui.mousehoveringrect[DOC] = `Whether the mouse is over a rectangle (clipped to the current window).
:param min: [x, y] of one corner, in screen pixels.
:param max: [x, y] of the opposite corner.
:return: A boolean.`;

imgui.mouseclicked[DOC] = `Whether a mouse button was clicked this frame.
:param button: 0 left, 1 right, 2 middle, 3 and 4 the extra buttons; others throw a TypeError.
:return: A boolean.`;

imgui.mousedown[DOC] = `Whether a mouse button is held.
:param button: 0 left, 1 right, 2 middle, 3 and 4 the extra buttons; others throw a TypeError.
:return: A boolean.`;

imgui.mousereleased[DOC] = `Whether a mouse button was released this frame.
:param button: 0 left, 1 right, 2 middle, 3 and 4 the extra buttons; others throw a TypeError.
:return: A boolean.`;

imgui.mousedragging[DOC] = `Whether the mouse is dragging with a button held, beyond the drag threshold.
:param button: 0 left, 1 right, 2 middle, 3 and 4 the extra buttons; others throw a TypeError.
:return: A boolean.`;

imgui.mousedelta[DOC] = `How far the mouse moved this frame.
:return: [x, y] in pixels.`;

imgui.plot[DOC] = `A plot as wide as the space left, 300 pixels tall; its series and set-up calls are made in the callback. Drag to pan, turn the wheel to zoom, double-click to fit the data; a legend entry clicked hides its series. A new plot fits its first data; limits set once stay as the user moves them.
:param title: The plot's title, also its id.
:param callback: Sets the plot up and draws its series.
:return: undefined.`;

imgui.lineplot[DOC] = `A line through points, in the plot's callback.
:param label: The legend's entry for it.
:param data: An array of [x, y] points.
:param shaded: Whether the area between the line and y = 0 is filled.
:return: undefined. Throws a RangeError for more than 4194304 points.`;

imgui.scatterplot[DOC] = `A marker at each point, in the plot's callback.
:param label: The legend's entry for it.
:param data: An array of [x, y] points.
:param shaded: Read and ignored.
:return: undefined.`;

imgui.stairplot[DOC] = `Stairs through points: each holds its y until the next x, in the plot's callback.
:param label: The legend's entry for it.
:param data: An array of [x, y] points.
:param shaded: Whether the area under the stairs down to y = 0 is filled.
:return: undefined.`;

imgui.digitalplot[DOC] = `A digital signal in a lane along the bottom of the plot: high where y is 1 (partly for values between 0 and 1), in the plot's callback.
:param label: The legend's entry for it.
:param data: An array of [x, y] points.
:return: undefined.`;

imgui.barplot[DOC] = `A bar from y = 0 to each point, centred on its x, in the plot's callback.
:param label: The legend's entry for it.
:param data: An array of [x, height] points.
:param width: The bars' width in plot units.
:return: undefined.`;

imgui.textplot[DOC] = `Text centred on a point of the plot, in the plot's callback.
:param text: The text.
:param pos: [x, y] in plot units.
:return: undefined.`;

imgui.histogramplot[DOC] = `A histogram of a typed array's elements, read by the array's own type: Sturges' count of bins across the range of the finite values, each bar as tall as its count. In the plot's callback.
:param label: The legend's entry for it.
:param array: The typed array.
:return: undefined. Throws a TypeError for anything but a typed array.`;

imgui.plotaxes[DOC] = `Label the plot's first x and y axes, in the plot's callback before its first series.
:param x: The x axis label (none for undefined).
:param y: The y axis label (none for undefined).
:return: undefined.`;

imgui.plotmousepos[DOC] = `The mouse position in the plot's units, on the current axes.
:return: [x, y].`;

imgui.plothovered[DOC] = `Whether the mouse is over the plot area.
:return: A boolean.`;

imgui.axeslimits[DOC] = `Set the limits of the first axes in the first frame the plot is drawn; later calls leave the limits as the user has moved them. In the plot's callback before its first series.
:param xmin: The least x shown.
:param xmax: The greatest x shown.
:param ymin: The least y shown.
:param ymax: The greatest y shown.
:return: undefined.`;

imgui.fitaxis[DOC] = `Fit an axis of the next plot to its data.
:param axis: 0 for the first x axis, anything else for the first y axis.
:return: undefined.`;

imgui.setaxes[DOC] = `Draw the following series on these axes, set up if they were not; in the plot's callback.
:param x: The x axis, 0 to 2 (others mean 0).
:param y: The y axis, 0 to 2 (others mean 0).
:return: undefined.`;

imgui.setupaxis[DOC] = `Show a y axis without a label, in the plot's callback before its first series.
:param axis: The y axis, 0 to 2 (others mean 0).
:return: undefined.`;

imgui.axisfmt[DOC] = `Label a y axis's ticks with a function's text; the function is kept for later plots until it is replaced. In the plot's callback before its first series.
:param axis: The y axis, 0 to 2 (others mean 0).
:param format: Called with each tick's value; the string form of its result is the label, cut to 63 bytes. What it throws is reported and leaves the label empty.
:return: undefined.`;

imgui.plot2pixels[DOC] = `A point of the plot in screen pixels, on the current axes.
:param pos: [x, y] in plot units.
:return: [x, y] in pixels.`;

imgui.plotpos[DOC] = `The top-left corner of the plot area.
:return: [x, y] in screen pixels.`;

imgui.plotlimits[DOC] = `The limits of the current axes.
:return: {x: {min, max}, y: {min, max}}.`;

imgui.inplot[DOC] = `Whether a point lies strictly inside the current axes' limits.
:param pos: [x, y] in plot units.
:return: A boolean; false on a limit.`;

imgui.startnode[DOC] = `A node editor filling the space left. Nodes keep their place per id; drag a node by its body (the one dragged comes on top), drag empty space or with the middle button to pan, drag from a pin to a pin of the other kind to make a link.
:param contents: Draws the nodes and links.
:param created: Called with (start attribute id, end attribute id) when the user made a link: the pin the drag began at, then the other.
:param hovered: Called with a node's id while the mouse is over it.
:param linkhovered: Called with a link's id while the mouse is over it.
:return: undefined.`;

imgui.node[DOC] = `A node of the editor, in startnode's contents.
:param id: The node's integer id.
:param callback: Draws its contents and attribute rows.
:return: undefined.`;

imgui.nodein[DOC] = `An input row of the node, with a pin on the node's left edge.
:param id: The attribute's integer id, which links name.
:param callback: Draws the row.
:return: undefined.`;

imgui.nodeout[DOC] = `An output row of the node, with a pin on the node's right edge.
:param id: The attribute's integer id, which links name.
:param callback: Draws the row.
:return: undefined.`;

imgui.nodelink[DOC] = `A link between two attributes' pins, drawn when both are drawn this frame.
:param id: The link's integer id.
:param start: The start attribute's id.
:param end: The end attribute's id.
:return: undefined.`;

imgui.nodemini[DOC] = `A minimap of the nodes in the editor's top-left corner; clicking or dragging in it moves the view there.
:param fraction: Its size as a fraction of the editor's, up to 1.
:return: undefined.`;

return imgui;
