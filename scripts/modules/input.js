// Documentation of the native input module: cursor visibility and capture,
// cursor selection, key names, modifier and mouse state. Events themselves
// arrive as records from the IO actor; the controller binds them to keys.
var input = this;

input.mouse_show[vantrel.DOC] = `Show or hide the system mouse cursor.
:param show: Truthy shows the cursor; anything else hides it.
:return: undefined.`;

input.mouse_lock[vantrel.DOC] = `Capture the mouse, so that it reports motion even outside the window, or release it.
:param lock: Truthy captures the mouse; anything else releases it.
:return: undefined.`;

input.cursor_set[vantrel.DOC] = `Make a colour cursor the active cursor.
:param cursor: A cursor made by graphics.make_cursor; any other value redraws the current cursor.
:return: undefined. Throws when the system refuses the cursor.`;

input.keyname[vantrel.DOC] = `The name of a key.
:param code: A key code, as key_down and key_up records carry it in their key field.
:return: The key's name, such as "A", "Space" or "Left Shift"; the empty text for an unknown code.`;

input.keymod[vantrel.DOC] = `The modifier keys held now.
:return: An object with ctrl, shift, alt, super, numlock, caps, scrolllock and mode, each present (and true) only while held or on.`;

input.mousestate[vantrel.DOC] = `The mouse pointer and its buttons now.
:return: {x, y} in window coordinates, with left, middle, right, x1 and x2 present (and true) only while pressed.`;

return input;
