// Documentation of the native event module; the engine program offers no
// such module, so there is nothing here to document then.
var event = this;

if (typeof event.push_event === "function")
  event.push_event[vantrel.DOC] = `Push a user event that carries a callback into the system event queue.
:param fn: The function to call when the event is handled.`;

if (typeof event.engine_input === "function")
  event.engine_input[vantrel.DOC] = `Poll every pending system event and call a function with each.
:param fn: The function called with each event.`;

return event;
