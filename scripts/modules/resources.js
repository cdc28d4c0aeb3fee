var io = use_embed('io');
var miniz = use_embed('miniz');
var os = use_embed('os');

var Resources = {};
Resources.scripts = ["js"];
Resources.images = ["qoi", "png", "gif", "jpg", "jpeg", "ase", "aseprite"];
Resources.sounds = ["wav", "flac", "mp3", "qoa"];
Resources.fonts = ["ttf"];
Resources.lib = [os.platform() === "Windows" ? ".dll" : ".so"];

var IGNORE_FILE = ".vantrelignore";

function is_file(path) {
  return io.exists(path) && !io.is_directory(path);
}

// Lower case, without the dot; the empty text when the name has none.
function extension(path) {
  var slash = path.lastIndexOf("/");
  var dot = path.lastIndexOf(".");
  return dot > slash ? path.slice(dot + 1).toLowerCase() : "";
}

function find_on_path(name, exts) {
  if (typeof name !== "string") return undefined;
  var dirs = vantrel.PATH;
  for (var i = 0; i < dirs.length; i++) {
    if (name.includes(".") || exts.length === 0) {
      if (is_file(dirs[i] + name)) return dirs[i] + name;
      continue;
    }
    for (var j = 0; j < exts.length; j++) {
      var candidate = dirs[i] + name + "." + exts[j];
      if (is_file(candidate)) return candidate;
    }
  }
  return undefined;
}

// The first answer for a name, found or not, stands for the actor's life.
function memoised_finder(exts) {
  var answers = new Map();
  return function (name) {
    if (answers.has(name)) return answers.get(name);
    var found = find_on_path(name, exts);
    answers.set(name, found);
    return found;
  };
}

Resources.find_script = memoised_finder(Resources.scripts);
Resources.find_image = memoised_finder(Resources.images);
Resources.find_sound = memoised_finder(Resources.sounds);
Resources.find_font = memoised_finder(Resources.fonts);

Resources.canonical = function (file) {
  var dir = io.realdir(file);
  if (dir === undefined) return undefined;
  var name = file.replace(/^\/+/, "");
  return dir.endsWith("/") ? dir + name : dir + "/" + name;
};

function category(path) {
  var ext = extension(path);
  if (Resources.scripts.includes(ext)) return "scripts";
  if (Resources.images.includes(ext)) return "images";
  if (Resources.sounds.includes(ext)) return "sounds";
  if (Resources.fonts.includes(ext)) return "fonts";
  if (ext !== "" && Resources.lib.includes("." + ext)) return "lib";
  return "other";
}

Resources.gatherStats = function (paths) {
  var stats = {scripts: 0, images: 0, sounds: 0, fonts: 0, lib: 0, other: 0, total: paths.length};
  for (var i = 0; i < paths.length; i++) stats[category(paths[i])]++;
  return stats;
};

function folder_of(dir) {
  return dir === undefined ? "" : String(dir).replace(/^\/+|\/+$/g, "");
}

// The folder's ignore patterns, as paths from the root like globfs's.
function ignore_patterns(folder) {
  var file = folder === "" ? "/" + IGNORE_FILE : folder + "/" + IGNORE_FILE;
  if (!is_file(file)) return [];
  var prefix = folder === "" ? "" : folder + "/";
  return io.slurp(file).split("\n")
    .map(function (line) { return line.trim(); })
    .filter(function (line) { return line !== "" && !line.startsWith("#"); })
    .map(function (line) { return prefix + line; });
}

function file_size(path) {
  try {
    return io.stat(path).filesize;
  } catch (e) {
    return 0;
  }
}

Resources.getAllFiles = function (dir) {
  var folder = folder_of(dir);
  var files = io.globfs(ignore_patterns(folder), folder);
  var kept = [];
  for (var i = 0; i < files.length; i++) {
    var full = "/" + files[i];
    if (file_size(full) > 0 && category(full) !== "other") kept.push(full);
  }
  return kept;
};
Resources.getAllFiles[vantrel.DOC] = `The recognised files under a folder that its ${IGNORE_FILE} does not exclude.
:param dir: The folder; the root when omitted.
:return: An array of full paths (each starting with "/"), each once, empty files left out.`;

// The writer's only reference goes when this returns, and its finalizer
// then writes the central directory: the archive is complete on return.
function write_archive(files, prefix, outPath) {
  var writer = miniz.write(outPath);
  for (var i = 0; i < files.length; i++) {
    try {
      if (file_size(files[i]) === 0) continue;
      writer.add_file(files[i].slice(prefix.length), io.slurpbytes(files[i]));
    } catch (e) {
      // One unreadable file does not stop the pack.
    }
  }
}

Resources.pack = function (dir, outPath) {
  var folder = folder_of(dir);
  if (!io.exists(folder)) throw new Error("Directory does not exist: " + dir);
  var prefix = folder === "" ? "/" : "/" + folder + "/";
  write_archive(Resources.getAllFiles(folder), prefix, outPath);
};
Resources.pack[vantrel.DOC] = `Write a zip archive of a folder's recognised files, named relative to the folder.
:param dir: The folder to pack; the root when omitted.
:param outPath: The host path of the archive to write.
:return: undefined; the archive is complete when pack returns. Throws when the folder does not exist.`;

return Resources;
