// Named colours, palettes, colour maps and terminal escapes. Colours are
// written 0-255 and normalised on load to [r, g, b, a] in 0..1.
var Color = {
  white: [255, 255, 255],
  black: [0, 0, 0],
  blue: [0, 0, 255],
  green: [0, 255, 0],
  yellow: [255, 255, 0],
  red: [255, 0, 0],
  gray: [181, 181, 181],
  cyan: [0, 255, 255],
  purple: [162, 93, 227],
  orange: [255, 144, 64],
  magenta: [255, 0, 255]
};

Color.editor = {ur: Color.green};

Color.Arkanoid = {
  orange: [255, 143, 0],
  teal: [0, 255, 255],
  green: [0, 255, 0],
  red: [255, 0, 0],
  blue: [0, 112, 255],
  purple: [255, 0, 255],
  yellow: [255, 255, 0],
  silver: [157, 157, 157],
  gold: [188, 174, 0]
};

Color.Arkanoid.Powerups = {
  red: [174, 0, 0],
  blue: [0, 0, 174],
  green: [0, 174, 0],
  orange: [224, 143, 0],
  purple: [210, 0, 210],
  cyan: [0, 174, 255],
  gray: [143, 143, 143]
};

Color.Gameboy = {
  darkest: [229, 107, 26],
  dark: [229, 189, 26],
  light: [189, 229, 26],
  lightest: [107, 229, 26]
};

Color.Apple = {
  green: [94, 189, 62],
  yellow: [255, 185, 0],
  orange: [247, 130, 0],
  red: [226, 56, 56],
  purple: [151, 57, 153],
  blue: [0, 156, 223]
};

Color.Debug = {
  boundingbox: Color.white,
  names: [84, 110, 255]
};

Color.Editor = {
  grid: [99, 255, 128],
  select: [255, 255, 55],
  newgroup: [120, 255, 10]
};

function hex2(n) {
  var s = n.toString(16).toUpperCase();
  return s.length < 2 ? "0" + s : s;
}

Color.tohtml = function (v) {
  return "#" + v.map(c => hex2(Math.floor(c * 255))).join("");
};

function with_alpha(a) {
  var c = this.slice();
  c[3] = a;
  return c;
}

// A colour with alpha and every element in 0..1 is already normalised and
// left as it is, so normalising twice changes nothing.
function normalised(c) {
  return c.length >= 4 && c.every(e => e <= 1);
}

Color.normalize = function (obj) {
  for (var key of Object.keys(obj)) {
    var v = obj[key];
    if (typeof v !== "object" || v === null) continue;
    if (!Array.isArray(v)) {
      Color.normalize(v);
      continue;
    }
    if (!normalised(v)) {
      v[3] = 255;
      if (v.some(e => e > 1)) {
        v = v.map(e => e / 255);
        obj[key] = v;
      }
    }
    v.alpha = with_alpha;
  }
};

Color.normalize(Color);

var esc = {};
esc.reset = "\x1b[0";
esc.color = function (v) {
  return "\x1b[38;2;" + v.map(c => Math.floor(c * 255)).join(";") + ";";
};
esc.doc = "Functions and constants for ANSI escape sequences.";

var ColorMap = {};
ColorMap.makemap = function (stops) {
  var map = Object.create(ColorMap);
  Object.assign(map, stops);
  return map;
};

ColorMap.Jet = ColorMap.makemap({
  0: [0, 0, 131],
  0.125: [0, 60, 170],
  0.375: [5, 255, 255],
  0.625: [255, 255, 0],
  0.875: [250, 0, 0],
  1: [128, 0, 0]
});

ColorMap.BlueRed = ColorMap.makemap({
  0: [0, 0, 255],
  1: [255, 0, 0]
});

ColorMap.Inferno = ColorMap.makemap({
  0: [0, 0, 4],
  0.13: [31, 12, 72],
  0.25: [85, 15, 109],
  0.38: [136, 34, 106],
  0.5: [186, 54, 85],
  0.63: [227, 89, 51],
  0.75: [249, 140, 10],
  0.88: [249, 201, 50],
  1: [252, 255, 164]
});

ColorMap.Bathymetry = ColorMap.makemap({
  0: [40, 26, 44],
  0.13: [59, 49, 90],
  0.25: [64, 76, 139],
  0.38: [63, 110, 151],
  0.5: [72, 142, 158],
  0.63: [85, 174, 163],
  0.75: [120, 206, 163],
  0.88: [187, 230, 172],
  1: [253, 254, 204]
});

ColorMap.Viridis = ColorMap.makemap({
  0: [68, 1, 84],
  0.13: [71, 44, 122],
  0.25: [59, 81, 139],
  0.38: [44, 113, 142],
  0.5: [33, 144, 141],
  0.63: [39, 173, 129],
  0.75: [92, 200, 99],
  0.88: [170, 220, 50],
  1: [253, 231, 37]
});

Color.normalize(ColorMap);

ColorMap.sample = function (t, map) {
  if (map === undefined) map = this;
  if (t < 0) return map[0];
  if (t > 1) return map[1];
  var prev = 0;
  for (var key of Object.keys(map).sort()) {
    if (t < key) return map[prev].lerp(map[key], (t - prev) / (key - prev));
    prev = key;
  }
  return map[1];
};

ColorMap.doc = {sample: "Sample a given colormap at the given percentage (0 to 1)."};

return {Color, esc, ColorMap};
