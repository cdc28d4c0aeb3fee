// Markdown pages from the documentation that objects carry under vantrel.DOC.
var DOC = vantrel.DOC;

function own_doc(obj) {
  if (obj === null || (typeof obj !== "object" && typeof obj !== "function")) return undefined;
  return Object.hasOwn(obj, DOC) ? obj[DOC] : undefined;
}

function block_text(block) {
  if (typeof block.doc === "string") return block.doc;
  if (typeof block[DOC] === "string") return block[DOC];
  return "";
}

function docOf(obj, prop) {
  var found = own_doc(obj);
  if (found === undefined || found === null) return "";
  if (typeof found === "string") return prop === undefined ? found : "";
  if (typeof found !== "object") return "";
  if (prop === undefined) return block_text(found);
  var entry = Object.hasOwn(found, prop) ? found[prop] : undefined;
  if (typeof entry === "string") return entry;
  if (entry !== null && typeof entry === "object") return block_text(entry);
  return "";
}

var PARAM = /^:param\s+(\w+):\s?(.*)$/;
var RETURN = ":return:";

function parseDocStr(docstr) {
  if (!docstr) return [];
  var desc = [], params = [], returns = [];
  for (var raw of docstr.split("\n")) {
    var line = raw.trim();
    var m = line.match(PARAM);
    if (m) params.push(`**${m[1]}**: ${m[2]}`, "");
    else if (line.startsWith(RETURN)) returns.push(`**Returns**: ${line.slice(RETURN.length).trim()}`, "");
    else desc.push(line);
  }
  var out = desc;
  if (params.length || returns.length) out.push("");
  out.push(...params);
  if (params.length) out.push("");
  out.push(...returns);
  return out;
}

var PARAM_NAME = /^:param\s+(\w+):/;

// Parameter names from the docstring, else from the source text.
function param_list(fn) {
  var text = fn[DOC];
  if (text !== undefined) {
    var names = [];
    for (var line of text.split("\n")) {
      var m = line.match(PARAM_NAME);
      if (m) names.push(m[1]);
    }
    if (names.length) return `(${names.join(", ")})`;
  }
  var src = Function.prototype.toString.call(fn);
  var open = src.indexOf("("), close = src.indexOf(")", open);
  if (open >= 0 && close > open) return `(${src.slice(open + 1, close).trim()})`;
  return "()";
}

function entry(obj, name) {
  var desc = Object.getOwnPropertyDescriptor(obj, name);
  var heading, text;
  if (desc.get || desc.set) {
    heading = `### ${name} <sub>accessor</sub>`;
    if (desc.get && !desc.set) heading += " (read only)";
    if (desc.set && !desc.get) heading += " (set only)";
    text = docOf(obj, name) || (desc.get ? docOf(desc.get) : "") || (desc.set ? docOf(desc.set) : "");
  } else if (typeof desc.value === "function") {
    heading = `### ${name}${param_list(desc.value)} <sub>function</sub>`;
    text = docOf(desc.value) || docOf(obj, name);
  } else if (desc.value !== null && typeof desc.value === "object") {
    heading = `### ${name} <sub>object</sub>`;
    text = docOf(obj, name) || docOf(desc.value);
  } else {
    heading = `### ${name} <sub>${typeof desc.value}</sub>`;
    text = docOf(obj, name);
  }
  var piece = heading + "\n";
  var lines = parseDocStr(text);
  if (lines.length) piece += lines.join("\n") + "\n";
  return piece;
}

function writeDocFile(obj, title = "Documentation") {
  var pieces = [`# ${title}\n`];
  var top = parseDocStr(docOf(obj));
  if (top.length) pieces.push(top.join("\n") + "\n");
  for (var name of Object.getOwnPropertyNames(obj)) {
    if (name === "constructor") continue;
    pieces.push(entry(obj, name));
  }
  return pieces.join("\n");
}

var doc = {writeDocFile: writeDocFile, sym: DOC};

writeDocFile[DOC] = `Markdown documenting an object and its own properties, one level deep.
:param obj: The object to document.
:param title: The page's heading, "Documentation" when left out.
:return: The Markdown text; nothing is written to a file.`;

doc[DOC] = `Documentation lives on the objects themselves, under the symbol vantrel.DOC.
Give a function or an object a docstring: description lines, ":param name: text" lines and one ":return: text" line.
    function area(w, h) { return w * h; }
    area[vantrel.DOC] = "The area of a rectangle.\\n:param w: width\\n:param h: height\\n:return: w times h";
Accessors and data properties cannot carry a symbol of their own: give their object a doc block instead, an object whose doc member documents the object and whose other members document its properties.
    player[vantrel.DOC] = {doc: "The player.", health: "Hit points left, 0 to 100."};`;

return doc;
