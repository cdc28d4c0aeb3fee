/*
 * Gives scripts a file system on top of PhysicsFS: reading, writing, listing, mounting and pattern
 * matching, plus an object for a file held open for writing. Reads go through the search path and
 * writes go to the write directory, which must be set first. The walking and folder helpers work
 * on C++ strings alone; the module functions convert arguments, call them and turn failures into
 * exceptions. PhysicsFS keeps its last error per thread and forgets it once read, so the code is
 * fetched right after the failing call, before another call can replace it.
 */
#include "jsffi/modules.h"
#include "host/args.h"
#include "jsffi/io.h"
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>
#include "glob/glob.h"
#include "jsffi/classes.h"
#include "host/convert.h"
#include "host/funclist.h"
#include "vantrel/actor.h"

namespace {

// No script string holds more bytes than this, nor an ArrayBuffer.
const int64_t STRING_BYTES_MAX = (1 << 30) - 1;
const int64_t BUFFER_BYTES_MAX = INT32_MAX;
// First buffer size for a file whose length PhysicsFS cannot tell; read_whole doubles it as
// needed.
const size_t UNKNOWN_LENGTH_CHUNK = 65536;
// match and globfs use different flags, so the same pattern can give different answers in the two.
const int MATCH_FLAGS = GLOB_WILDSTAR | GLOB_PATHNAME | GLOB_PERIOD;
const int GLOBFS_FLAGS = GLOB_WILDSTAR;
// Must equal the name the core archive is mounted under: js_io_mount_core uses it both to see
// whether the archive is mounted and to unmount it.
const char CORE_ARCHIVE[] = "core.zip";
// More patterns than this are a runaway count (a sparse array's length).
const int MAX_GLOB_PATTERNS = 65536;

// Reading the code also clears it, so call this once per failure and before any other PhysicsFS
// call.
const char *physfs_error() { return PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()); }

// Reading the code clears it: a later failure then reports its own cause,
// not an older one of this thread.
void clear_physfs_error() { PHYSFS_getLastErrorCode(); }

// ---- Directory walking (no script values) ----------------------------------

PHYSFS_EnumerateCallbackResult collect_name(void *data, const char *, const char *name) {
  // Called once per entry with the bare name, without its directory; the OK result asks for the
  // next one.
  static_cast<std::vector<std::string> *>(data)->emplace_back(name);
  return PHYSFS_ENUM_OK;
}

// The names in dir, each once, in PhysicsFS's order: with several sources
// mounted at one point, a name comes from the first source that has it.
// Collected first so that no walking happens inside PhysicsFS's callback.
std::vector<std::string> directory_names(const std::string &dir) {
  std::vector<std::string> all;
  // The result is not checked: a directory that cannot be listed simply adds no names.
  PHYSFS_enumerate(dir.c_str(), collect_name, &all);
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  names.reserve(all.size());
  // The set keeps a copy and only then is the name moved into the result. Sources holding {a, b}
  // and {b, c} give a, b, c.
  for (std::string &n : all)
    if (seen.insert(n).second) names.push_back(std::move(n));
  return names;
}

// A path that does not exist, or cannot be examined, counts as no directory.
bool is_directory(const std::string &path) {
  PHYSFS_Stat st;
  return PHYSFS_stat(path.c_str(), &st) && st.filetype == PHYSFS_FILETYPE_DIRECTORY;
}

// Takes a C string so that it fits note_file_probe, which is handed the test as a function.
bool path_is_directory(const char *path) { return is_directory(path); }

// Patterns are tried against the full path from the starting directory, such as "src/a.js", not
// against the bare name. An empty list excludes nothing.
bool excluded(const std::vector<std::string> &patterns, const std::string &path) {
  for (const std::string &p : patterns)
    if (glob_match(p.c_str(), path.c_str(), GLOBFS_FLAGS)) return true;
  return false;
}

// Files under dir that no pattern excludes; excluded directories are not entered.
void glob_walk(const std::string &dir, const std::vector<std::string> &patterns, std::vector<std::string> &out) {
  for (const std::string &name : directory_names(dir)) {
    // An empty dir is the root, and its entries get no leading slash.
    std::string path = dir.empty() ? name : dir + "/" + name;
    // Tested before the directory check, so one match on a directory drops everything below it: if
    // "build" is excluded, "build/x.o" is never looked at. Directories that are entered do not
    // appear in the result themselves.
    if (excluded(patterns, path)) continue;
    if (is_directory(path)) glob_walk(path, patterns, out);
    else out.push_back(std::move(path));
  }
}

// Entries under dir; a directory's contents come before the directory.
void enumerate_walk(const std::string &dir, bool recurse, std::vector<std::string> &out) {
  for (const std::string &name : directory_names(dir)) {
    // Here the script's own text is the start and may end in a slash: both "a" and "a/" with entry
    // "b" give "a/b".
    std::string path = dir.empty() ? name : dir.back() == '/' ? dir + name : dir + "/" + name;
    PHYSFS_Stat st;
    // An entry that cannot be examined, for example one deleted since the listing, is left out
    // without an error.
    if (!PHYSFS_stat(path.c_str(), &st)) continue;
    // Going down first lets a script delete the list from front to back, as a directory must be
    // empty before it can be removed. The path is moved into the list only after the walk below
    // has used it.
    if (recurse && st.filetype == PHYSFS_FILETYPE_DIRECTORY) enumerate_walk(path, recurse, out);
    out.push_back(std::move(path));
  }
}

// ---- The per-user folder (no script values) --------------------------------
// Made here, not by PhysicsFS: its own version frees the folder's text when
// the folder cannot be made and then writes into the freed block, and keeps
// one text for the whole process that a second caller frees under the first.

// PhysicsFS's code for a failed system call, so the messages stay its own.
PHYSFS_ErrorCode errno_code(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return PHYSFS_ERR_PERMISSION;
    case EDQUOT:
    case EMLINK:
    case ENOSPC: return PHYSFS_ERR_NO_SPACE;
    case EIO: return PHYSFS_ERR_IO;
    case ELOOP: return PHYSFS_ERR_SYMLINK_LOOP;
    case ENAMETOOLONG: return PHYSFS_ERR_BAD_FILENAME;
    case ENOENT:
    case ENOTDIR: return PHYSFS_ERR_NOT_FOUND;
    case EROFS: return PHYSFS_ERR_READ_ONLY;
    case ENOMEM: return PHYSFS_ERR_OUT_OF_MEMORY;
    // A cause without a PhysicsFS counterpart becomes its general system error.
    default: return PHYSFS_ERR_OS_ERROR;
  }
}

// Uses stat, which follows symbolic links, so a link to a folder counts as a folder.
bool native_directory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// $HOME when it is a folder, else the account's home; ends in "/", empty
// when there is none.
std::string home_folder() {
  const char *home = getenv("HOME");
  std::string dir;
  if (home && native_directory(home)) {
    dir = home;
  } else {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw, *found = nullptr;
    // pw_dir points into buf, so it is copied into dir before buf goes out of scope.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) dir = found->pw_dir;
  }
  // An empty result stays empty and is not turned into "/", so that the caller can tell that no
  // home was found.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// The data home of the XDG rules ($XDG_DATA_HOME, else ~/.local/share) with
// the application's folder in it, made with any missing parents; the
// organisation plays no part on this platform. The folder ends in "/".
PHYSFS_ErrorCode make_pref_folder(const char *org, const char *app, std::string &out) {
  if (!PHYSFS_isInit()) return PHYSFS_ERR_NOT_INITIALIZED;
  // The organisation must be given and not empty although the path does not use it.
  if (!org || !*org || !app || !*app) return PHYSFS_ERR_INVALID_ARGUMENT;
  const char *xdg = getenv("XDG_DATA_HOME");
  std::string dir;
  if (xdg && *xdg) {
    dir = std::string(xdg) + "/";
  } else {
    dir = home_folder();
    if (dir.empty()) return PHYSFS_ERR_NOT_FOUND;
    dir += ".local/share/";
  }
  dir += app;
  // A folder that is already there is used as it is, with no attempt to create anything.
  if (!native_directory(dir)) {
    // Makes each parent in turn, starting after the root slash: "/home/u/.local/share/game" tries
    // /home, /home/u, /home/u/.local and /home/u/.local/share. Results are ignored because
    // existing parents fail too; a real obstacle shows up in the last mkdir. New folders are open
    // to their owner only.
    for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1))
      mkdir(dir.substr(0, at).c_str(), S_IRWXU);
    int err = mkdir(dir.c_str(), S_IRWXU) == 0 ? 0 : errno;
    // The second look covers another process making the folder in the meantime: mkdir then fails,
    // yet the folder is there and the call succeeds. The error was saved first, as stat may change
    // errno.
    if (err && !native_directory(dir)) return errno_code(err);
  }
  out = dir + "/";
  return PHYSFS_ERR_OK;
}

// ---- Script values -----------------------------------------------------

JSValue string_array(JSContext *ctx, const std::vector<std::string> &list) {
  JSValue arr = JS_NewArray(ctx);
  if (JS_IsException(arr)) return arr;
  // JS_SetPropertyUint32 takes over each new string, so nothing is released here.
  for (size_t i = 0; i < list.size(); i++)
    JS_SetPropertyUint32(ctx, arr, static_cast<uint32_t>(i), JS_NewStringLen(ctx, list[i].data(), list[i].size()));
  return arr;
}

// Bytes a script hands to a write: a string's UTF-8, or the bytes of an
// ArrayBuffer, typed array or DataView. Any other value gives no bytes.
struct byte_arg {
  JSContext *ctx;
  const uint8_t *data = nullptr;
  size_t len = 0;
  // Set only for a string, and then data points into it, so the bytes last as long as this object.
  // For a buffer, data points into the script's own memory, so no script may run between bytes_of
  // and the write.
  const char *text = nullptr;
  byte_arg(JSContext *c) : ctx(c) {}
  // A copy would free the same text twice.
  byte_arg(const byte_arg &) = delete;
  byte_arg &operator=(const byte_arg &) = delete;
  ~byte_arg() { JS_FreeCString(ctx, text); }
};

// False with an exception pending when the value could not be read.
bool bytes_of(JSContext *ctx, JSValueConst v, byte_arg &out) {
  if (JS_IsString(v)) {
    out.text = JS_ToCStringLen(ctx, &out.len, v);
    out.data = reinterpret_cast<const uint8_t *>(out.text);
    return out.text != nullptr;
  }
  // Tells two cases of null data apart: a buffer whose bytes cannot be reached is an error, while
  // a value that is no buffer succeeds with nothing to write.
  bool binary = false;
  out.data = js2bytes(ctx, v, &out.len, &binary);
  if (binary && !out.data) {
    JS_ThrowTypeError(ctx, "buffer is detached or the view lies outside it");
    return false;
  }
  return true;
}

// Reads an open file whole into the context's heap; throws on a short read.
JSValue read_whole(JSContext *ctx, PHYSFS_File *f, const char *path, bool as_bytes) {
  int64_t max = as_bytes ? BUFFER_BYTES_MAX : STRING_BYTES_MAX;
  // PhysicsFS returns -1 when it cannot tell the length, as with some special files; the loop
  // below then reads in chunks.
  PHYSFS_sint64 length = PHYSFS_fileLength(f);
  if (length > max) return JS_ThrowReferenceError(ctx, "physfs error when slurping %s: file too large", path);
  bool known = length >= 0;
  // Asking for the length may have left an error code, which would be blamed for a later short
  // read.
  clear_physfs_error();
  size_t size = known ? static_cast<size_t>(length) : UNKNOWN_LENGTH_CHUNK;
  // An empty file still asks for one byte, so that a zero-size request is not mistaken for a lack
  // of memory.
  uint8_t *buf = static_cast<uint8_t *>(js_malloc(ctx, size ? size : 1));
  if (!buf) return JS_EXCEPTION;
  size_t got = 0;
  for (;;) {
    PHYSFS_sint64 n = PHYSFS_readBytes(f, buf + got, size - got);
    if (n > 0) got += static_cast<size_t>(n);
    // With a known length one read must bring everything, so the loop ends after its first pass.
    // Otherwise it goes on until the end of the file or a read that brings nothing.
    if (known || n <= 0 || PHYSFS_eof(f)) break;
    if (got == size) {
      // At the limit with the end not yet reached, the loop gives up, and the check below reports
      // the file as a short read.
      if (size >= static_cast<size_t>(max)) break;
      // The buffer grows from 65536 to 131072 to 262144 and so on, with the last step cut to the
      // limit.
      size_t bigger = std::min(size * 2, static_cast<size_t>(max));
      uint8_t *nb = static_cast<uint8_t *>(js_realloc(ctx, buf, bigger));
      if (!nb) {
        // A failed js_realloc leaves the old block in place, so it still has to be freed.
        js_free(ctx, buf);
        return JS_EXCEPTION;
      }
      buf = nb;
      size = bigger;
    }
  }
  // With a known length every byte must have arrived; with an unknown one the file must have
  // reached its end.
  bool short_read = known ? got != size : !PHYSFS_eof(f);
  if (short_read) {
    js_free(ctx, buf);
    PHYSFS_ErrorCode code = PHYSFS_getLastErrorCode();
    // A read can come up short without PhysicsFS naming a cause; the message then gives the byte
    // counts instead.
    if (code != PHYSFS_ERR_OK)
      return JS_ThrowReferenceError(ctx, "physfs error when slurping %s: %s", path, PHYSFS_getErrorByCode(code));
    return JS_ThrowReferenceError(ctx, "physfs error when slurping %s: short read (%zu of %zu bytes)", path, got, size);
  }
  if (!as_bytes) {
    // The string is built as a copy decoded from UTF-8, so the block is freed afterwards.
    JSValue s = JS_NewStringLen(ctx, reinterpret_cast<const char *>(buf), got);
    js_free(ctx, buf);
    return s;
  }
  // The ArrayBuffer takes over the block without copying and frees it through js_dofree. If it
  // cannot be made, the block is still ours to free.
  JSValue ab = JS_NewArrayBuffer(ctx, buf, got, js_dofree, nullptr, 0);
  if (JS_IsException(ab)) js_free(ctx, buf);
  return ab;
}

JSValue slurp(JSContext *ctx, int argc, JSValueConst *argv, bool as_bytes) {
  text_arg path(ctx, arg(argc, argv, 0));
  if (!path.s) return JS_EXCEPTION;
  std::string core;
  // A path that read_core_file answers never reaches PhysicsFS, so a mounted file of the same name
  // is not seen here.
  if (read_core_file(path.s, core))
    return as_bytes ? JS_NewArrayBufferCopy(ctx, reinterpret_cast<const uint8_t *>(core.data()), core.size())
                    : JS_NewStringLen(ctx, core.data(), core.size());
  // Set before the open, so an attempt that fails counts as well.
  if (actor *a = context_actor(ctx)) a->read_outside_core = true;
  PHYSFS_File *f = PHYSFS_openRead(path.s);
  if (!f) return JS_ThrowReferenceError(ctx, "physfs error when slurping %s: %s", path.s, physfs_error());
  JSValue v = read_whole(ctx, f, path.s, as_bytes);
  PHYSFS_close(f);
  return v;
}

// One write of all the bytes; a shorter write is a failure.
bool write_all(PHYSFS_File *f, const byte_arg &bytes) {
  // Nothing to write is a success, and data may be null in that case.
  if (bytes.len == 0) return true;
  clear_physfs_error();
  return PHYSFS_writeBytes(f, bytes.data, bytes.len) == static_cast<PHYSFS_sint64>(bytes.len);
}

// ---- The module's functions ----------------------------------------------

JSValue js_io_rm(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  // Works inside the write directory; a directory can be removed only when it is empty.
  text_arg path(ctx, arg(argc, argv, 0));
  if (!path.s) return JS_EXCEPTION;
  if (!PHYSFS_delete(path.s)) return JS_ThrowReferenceError(ctx, "could not remove %s. %s", path.s, physfs_error());
  return JS_UNDEFINED;
}

// PhysicsFS makes missing parent directories too, again below the write directory.
JSValue js_io_mkdir(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  text_arg path(ctx, arg(argc, argv, 0));
  if (!path.s) return JS_EXCEPTION;
  if (!PHYSFS_mkdir(path.s))
    return JS_ThrowReferenceError(ctx, "could not make directory %s. %s", path.s, physfs_error());
  return JS_UNDEFINED;
}

JSValue js_io_stat(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  text_arg path(ctx, arg(argc, argv, 0));
  if (!path.s) return JS_EXCEPTION;
  PHYSFS_Stat st;
  if (!PHYSFS_stat(path.s, &st)) return JS_ThrowReferenceError(ctx, "%s", physfs_error());
  // Times are in seconds since the Unix epoch. PhysicsFS puts -1 where it does not know a value.
  JSValue rec = JS_NewObject(ctx);
  JS_SetPropertyStr(ctx, rec, "filesize", JS_NewInt64(ctx, st.filesize));
  JS_SetPropertyStr(ctx, rec, "modtime", JS_NewInt64(ctx, st.modtime));
  JS_SetPropertyStr(ctx, rec, "createtime", JS_NewInt64(ctx, st.createtime));
  JS_SetPropertyStr(ctx, rec, "accesstime", JS_NewInt64(ctx, st.accesstime));
  return rec;
}

JSValue js_io_globfs(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  optional_text_arg dir(ctx, argc, argv, 1);
  if (dir.failed) return JS_EXCEPTION;
  std::vector<std::string> patterns;
  // The patterns name what to leave out. Anything but an array gives no patterns, so every file
  // under the directory is listed.
  JSValueConst list = arg(argc, argv, 0);
  if (JS_IsArray(ctx, list) > 0) {
    int n = js_arrlen(ctx, list);
    if (n > MAX_GLOB_PATTERNS) return JS_ThrowRangeError(ctx, "globfs takes at most %d patterns", MAX_GLOB_PATTERNS);
    for (int i = 0; i < n; i++) {
      JSValue item = JS_GetPropertyUint32(ctx, list, static_cast<uint32_t>(i));
      text_arg p(ctx, item);
      JS_FreeValue(ctx, item);
      if (!p.s) return JS_EXCEPTION;
      patterns.emplace_back(p.s);
    }
  }
  std::vector<std::string> files;
  // Without a directory the result is an empty array; an empty string is needed to walk from the
  // root.
  if (dir.s) glob_walk(dir.s, patterns, files);
  return string_array(ctx, files);
}

JSValue js_io_match(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  optional_text_arg pattern(ctx, argc, argv, 0);
  optional_text_arg text(ctx, argc, argv, 1);
  if (pattern.failed || text.failed) return JS_EXCEPTION;
  return JS_NewBool(ctx, glob_match(pattern.s, text.s, MATCH_FLAGS));
}

// Turns PhysicsFS's int into the bool test that note_file_probe is handed.
bool path_exists(const char *path) { return PHYSFS_exists(path) != 0; }

JSValue js_io_exists(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  text_arg path(ctx, arg(argc, argv, 0));
  if (!path.s) return JS_EXCEPTION;
  return JS_NewBool(ctx, note_file_probe(ctx, path_exists, path.s));
}

JSValue js_io_mount(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  text_arg source(ctx, arg(argc, argv, 0));
  optional_text_arg point(ctx, argc, argv, 1);
  if (!source.s || point.failed) return JS_EXCEPTION;
  // The final 1 appends the source to the search path, so on equal names the sources mounted
  // earlier win. Without a mount point the source appears at the root.
  if (!PHYSFS_mount(source.s, point.s, 1))
    return JS_ThrowReferenceError(ctx, "Unable to mount %s at %s: %s", source.s, point.s ? point.s : "/",
                                  physfs_error());
  return JS_UNDEFINED;
}

// PhysicsFS refuses while a file from this source is still open.
JSValue js_io_unmount(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  text_arg source(ctx, arg(argc, argv, 0));
  if (!source.s) return JS_EXCEPTION;
  if (!PHYSFS_unmount(source.s)) return JS_ThrowReferenceError(ctx, "%s", physfs_error());
  return JS_UNDEFINED;
}

JSValue js_io_slurp(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) { return slurp(ctx, argc, argv, false); }

JSValue js_io_slurpbytes(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return slurp(ctx, argc, argv, true);
}

JSValue js_io_slurpwrite(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  text_arg path(ctx, arg(argc, argv, 0));
  if (!path.s) return JS_EXCEPTION;
  byte_arg bytes(ctx);
  // The bytes are fetched before the file is opened, because opening for writing empties it: a bad
  // argument leaves the old contents alone.
  if (!bytes_of(ctx, arg(argc, argv, 1), bytes)) return JS_EXCEPTION;
  PHYSFS_File *f = PHYSFS_openWrite(path.s);
  if (!f) return JS_ThrowReferenceError(ctx, "could not write to %s: %s", path.s, physfs_error());
  bool written = write_all(f, bytes);
  // Saved before the close, which may set a code of its own. The file is closed in either case.
  PHYSFS_ErrorCode code = written ? PHYSFS_ERR_OK : PHYSFS_getLastErrorCode();
  bool closed = PHYSFS_close(f) != 0;
  if (!written) return JS_ThrowReferenceError(ctx, "%s", PHYSFS_getErrorByCode(code));
  // Closing can still have data to write out, so a failure here means the file may be incomplete.
  if (!closed) return JS_ThrowReferenceError(ctx, "%s", physfs_error());
  return JS_UNDEFINED;
}

JSValue js_io_writepath(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  text_arg dir(ctx, arg(argc, argv, 0));
  if (!dir.s) return JS_EXCEPTION;
  if (!PHYSFS_setWriteDir(dir.s)) return JS_ThrowReferenceError(ctx, "%s", physfs_error());
  return JS_UNDEFINED;
}

JSValue js_io_basedir(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  const char *dir = PHYSFS_getBaseDir();
  return dir ? JS_NewString(ctx, dir) : JS_UNDEFINED;
}

JSValue js_io_prefdir(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  optional_text_arg org(ctx, argc, argv, 0);
  optional_text_arg app(ctx, argc, argv, 1);
  if (org.failed || app.failed) return JS_EXCEPTION;
  std::string dir;
  PHYSFS_ErrorCode code = make_pref_folder(org.s, app.s, dir);
  if (code != PHYSFS_ERR_OK) return JS_ThrowReferenceError(ctx, "%s", PHYSFS_getErrorByCode(code));
  return JS_NewStringLen(ctx, dir.data(), dir.size());
}

// Gives the source that supplies the file, a directory or an archive, not the full path of the
// file; undefined when no source has it.
JSValue js_io_realdir(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  text_arg path(ctx, arg(argc, argv, 0));
  if (!path.s) return JS_EXCEPTION;
  const char *dir = PHYSFS_getRealDir(path.s);
  return dir ? JS_NewString(ctx, dir) : JS_UNDEFINED;
}

JSValue js_io_open(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  text_arg path(ctx, arg(argc, argv, 0));
  if (!path.s) return JS_EXCEPTION;
  // Opening empties an existing file. The handle belongs to the new object from then on.
  PHYSFS_File *f = PHYSFS_openWrite(path.s);
  if (!f) return JS_ThrowReferenceError(ctx, "%s", physfs_error());
  JSValue obj = PHYSFS_File2js(ctx, f);
  // With no object to own it, the handle is closed here.
  if (JS_IsException(obj)) PHYSFS_close(f);
  return obj;
}

JSValue js_io_searchpath(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  char **list = PHYSFS_getSearchPath();
  std::vector<std::string> sources;
  // Names are copied before PhysicsFS's list is freed. They keep the search order, so the first
  // source is the one that wins.
  for (char **p = list; p && *p; p++) sources.emplace_back(*p);
  PHYSFS_freeList(list);
  return string_array(ctx, sources);
}

JSValue js_io_enumerate(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  text_arg dir(ctx, arg(argc, argv, 0));
  if (!dir.s) return JS_EXCEPTION;
  int recurse = JS_ToBool(ctx, arg(argc, argv, 1));
  // JS_ToBool returns -1 when the conversion threw.
  if (recurse < 0) return JS_EXCEPTION;
  std::vector<std::string> entries;
  enumerate_walk(dir.s, recurse != 0, entries);
  return string_array(ctx, entries);
}

JSValue js_io_mount_core(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  int mount = JS_ToBool(ctx, arg(argc, argv, 0));
  if (mount < 0) return JS_EXCEPTION;
  // Mounting again while mounted would read another copy of the program
  // that PhysicsFS then ignores.
  if (mount && !PHYSFS_getMountPoint(CORE_ARCHIVE)) vantrel_mount_core();
  // The result is ignored, so unmounting an archive that is not mounted is no error.
  if (!mount) PHYSFS_unmount(CORE_ARCHIVE);
  return JS_UNDEFINED;
}

JSValue js_io_is_directory(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  text_arg path(ctx, arg(argc, argv, 0));
  if (!path.s) return JS_EXCEPTION;
  return JS_NewBool(ctx, note_file_probe(ctx, path_is_directory, path.s));
}

const js_function_entry io_functions[] = {
    {"rm", 1, js_io_rm},
    {"mkdir", 1, js_io_mkdir},
    {"stat", 1, js_io_stat},
    {"globfs", 2, js_io_globfs},
    {"match", 2, js_io_match},
    {"exists", 1, js_io_exists},
    {"mount", 2, js_io_mount},
    {"unmount", 1, js_io_unmount},
    {"slurp", 1, js_io_slurp},
    {"slurpbytes", 1, js_io_slurpbytes},
    {"slurpwrite", 2, js_io_slurpwrite},
    {"writepath", 1, js_io_writepath},
    {"basedir", 0, js_io_basedir},
    {"prefdir", 2, js_io_prefdir},
    {"realdir", 1, js_io_realdir},
    {"open", 1, js_io_open},
    {"searchpath", 0, js_io_searchpath},
    {"enumerate", 2, js_io_enumerate},
    {"mount_core", 1, js_io_mount_core},
    {"is_directory", 1, js_io_is_directory},
};

// ---- PHYSFS_File -------------------------------------------------------

JSValue js_file_close(JSContext *ctx, JSValueConst this_val, int, JSValueConst *) {
  // Checks the class only, unlike the other methods, so closing a file a second time does nothing
  // instead of throwing "file is closed".
  if (JS_GetClassID(this_val) != js_PHYSFS_File_id) return JS_ThrowTypeError(ctx, "not a PHYSFS_File");
  PHYSFS_File_close(this_val);
  return JS_UNDEFINED;
}

JSValue js_file_write(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  PHYSFS_File *f = this_of<PHYSFS_File>(ctx, this_val, js_PHYSFS_File_id, "file is closed");
  if (!f) return JS_EXCEPTION;
  byte_arg bytes(ctx);
  if (!bytes_of(ctx, arg(argc, argv, 0), bytes)) return JS_EXCEPTION;
  if (!write_all(f, bytes)) return JS_ThrowReferenceError(ctx, "%s", physfs_error());
  return JS_UNDEFINED;
}

JSValue js_file_buffer(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv) {
  PHYSFS_File *f = this_of<PHYSFS_File>(ctx, this_val, js_PHYSFS_File_id, "file is closed");
  if (!f) return JS_EXCEPTION;
  // NaN and negative sizes mean no buffer.
  int64_t bytes = std::max<int64_t>(0, double_to_i64(js2number(ctx, arg(argc, argv, 0))));
  // Zero turns buffering off. With a buffer, written bytes may reach the file only when it fills
  // or the file is closed.
  if (!PHYSFS_setBuffer(f, static_cast<PHYSFS_uint64>(bytes))) return JS_ThrowReferenceError(ctx, "%s", physfs_error());
  return JS_UNDEFINED;
}

JSValue js_file_tell(JSContext *ctx, JSValueConst this_val, int, JSValueConst *) {
  PHYSFS_File *f = this_of<PHYSFS_File>(ctx, this_val, js_PHYSFS_File_id, "file is closed");
  if (!f) return JS_EXCEPTION;
  PHYSFS_sint64 pos = PHYSFS_tell(f);
  // PhysicsFS uses -1 for failure, so it is never a position.
  if (pos == -1) return JS_ThrowReferenceError(ctx, "%s", physfs_error());
  return JS_NewInt64(ctx, pos);
}

JSValue js_file_eof(JSContext *ctx, JSValueConst this_val, int, JSValueConst *) {
  PHYSFS_File *f = this_of<PHYSFS_File>(ctx, this_val, js_PHYSFS_File_id, "file is closed");
  if (!f) return JS_EXCEPTION;
  return JS_NewBool(ctx, PHYSFS_eof(f) != 0);
}

const js_member_entry FILE_MEMBERS[] = {
    js_method("close", 0, js_file_close),
    js_method("write", 1, js_file_write),
    js_method("buffer", 1, js_file_buffer),
    js_method("tell", 0, js_file_tell),
    js_method("eof", 0, js_file_eof),
};

}  // namespace

// A file object collected without a call to close still closes its file.
NATIVE_CLASS(PHYSFS_File, PHYSFS_close(p))

const native_class PHYSFS_File_class = {"PHYSFS_File", &js_PHYSFS_File_id, js_PHYSFS_File_finalizer, nullptr,
                                        {FILE_MEMBERS, std::size(FILE_MEMBERS)}};

// Shared work behind the script's close method; does nothing when the object no longer holds a
// file.
void PHYSFS_File_close(JSValueConst obj) {
  auto *f = static_cast<PHYSFS_File *>(JS_GetOpaque(obj, js_PHYSFS_File_id));
  if (!f) return;
  report_release(f, "PHYSFS_File");
  PHYSFS_close(f);
  // Without this the finalizer would close the same handle again, and the methods would go on
  // using a closed file instead of throwing.
  JS_SetOpaque(obj, nullptr);
}

JSValue js_io_use(JSContext *ctx) {
  JSValue mod = JS_NewObject(ctx);
  set_functions(ctx, mod, io_functions);
  return mod;
}
