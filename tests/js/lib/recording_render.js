// A render back end that draws nothing and records every call, for suites
// whose render.js hands it on. Members can be taken away and given back to
// play a back end without them.
var render = {calls: []};

var NAMES = ["settings", "pipeline", "point", "line", "rects", "rectangle", "image", "slice9", "queue",
  "geometry", "clear", "present", "camera", "sprite", "load_texture", "clip"];

// Rects and points are data a back end draws before it returns (the
// drawing module refills its strips afterwards), so they are kept as copies.
var COPIED = ["rects", "point", "line"];

function recorder(name) {
  var copy = COPIED.includes(name);
  return function (...args) {
    render.calls.push([name, ...(copy ? JSON.parse(JSON.stringify(args)) : args)]);
  };
}

for (var name of NAMES) render[name] = recorder(name);

// The calls since the last take, and a fresh record.
render.take = function take() {
  var calls = render.calls;
  render.calls = [];
  return calls;
};

// The calls of one name since the last take, each as its argument list.
render.take_named = function take_named(name) {
  return render.take().filter(c => c[0] === name).map(c => c.slice(1));
};

render.without = function without(name) {
  delete render[name];
};
render.restore = function restore(name) {
  render[name] = recorder(name);
};

return render;
