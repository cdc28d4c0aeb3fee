/*
 * Inflates zlib streams, reads zip archives from memory and writes them to files, with no
 * knowledge of the script engine. Output goes into blocks from a caller's allocator, limited by a
 * caller's cap, and belongs to the caller on success; an empty result is a null pointer with
 * BYTES_OK. The reader lets minizip read a borrowed byte range through callbacks and indexes the
 * entries once at opening, so that lookups are binary searches. Extraction then moves minizip's
 * single current entry, so calls on one reader must not overlap. The writer has a lock of its own
 * and refuses entries once finished.
 */
#include "qjs-miniz/zip_kernels.h"
#include <pthread.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Spares small inputs a chain of early reallocations.
const size_t INFLATE_FIRST_GUESS_MIN = 16384;
// Deflate cannot expand data more than about 1032 times; more is a lie.
const uint64_t DEFLATE_MAX_RATIO = 1032;
// Leaves room for tiny entries, where the ratio alone would be too strict.
const uint64_t DEFLATE_RATIO_SLACK = 1024;
// The zip format stores a name's length in 16 bits, which makes this the longest name possible.
const size_t ZIP_NAME_MAX = 0xFFFF;
// Keeps each step within minizip's unsigned length, and a read's byte count within its int result.
const size_t EXTRACT_CHUNK = 1u << 30;

// Doubles the size but lands exactly on the cap instead of passing it. With a cap of 1073741823,
// 16384 becomes 32768, while 536870912 becomes the cap.
size_t grown(size_t have, size_t cap) { return have >= cap / 2 ? cap : have * 2; }

}  // namespace

byte_status inflate_zlib(const uint8_t *in, size_t len, size_t cap, const byte_allocator &alloc,
                         uint8_t **out, size_t *out_len) {
  *out = nullptr;
  *out_len = 0;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return BYTES_NO_MEMORY;
  // Guesses four times the input, within the minimum and the cap: 1000 bytes start at 16384 and
  // 10000 at 40000.
  size_t size = std::min(cap, std::max(INFLATE_FIRST_GUESS_MIN, len * 4));
  uint8_t *buf = static_cast<uint8_t *>(alloc.realloc(alloc.opaque, nullptr, size ? size : 1));
  byte_status status = buf ? BYTES_OK : BYTES_NO_MEMORY;
  size_t used = 0;
  const uint8_t *next_in = in;
  size_t left_in = len;
  while (status == BYTES_OK) {
    if (used == size) {
      // The buffer is full at the cap and the stream has not ended, so the output is refused, not
      // truncated.
      if (size >= cap) {
        status = BYTES_TOO_LARGE;
        break;
      }
      size_t bigger = grown(size, cap);
      // On failure the old block is still owned by buf and is freed after the loop.
      uint8_t *nb = static_cast<uint8_t *>(alloc.realloc(alloc.opaque, buf, bigger));
      if (!nb) {
        status = BYTES_NO_MEMORY;
        break;
      }
      buf = nb;
      size = bigger;
    }
    // zlib counts in unsigned int, so longer ranges are fed in pieces and the real positions are
    // kept in size_t.
    size_t in_step = std::min<size_t>(left_in, UINT_MAX);
    size_t out_step = std::min<size_t>(size - used, UINT_MAX);
    zs.next_in = const_cast<Bytef *>(next_in);
    zs.avail_in = static_cast<uInt>(in_step);
    zs.next_out = buf + used;
    zs.avail_out = static_cast<uInt>(out_step);
    int rc = inflate(&zs, Z_NO_FLUSH);
    // avail_in and avail_out now hold what was left over, so the differences are what this call
    // consumed and produced.
    next_in += in_step - zs.avail_in;
    left_in -= in_step - zs.avail_in;
    used += out_step - zs.avail_out;
    // Only the end-of-stream code leaves the loop with success. Input that runs out first returns
    // Z_OK once more, and the next pass, unable to progress, gets Z_BUF_ERROR.
    if (rc == Z_STREAM_END) break;
    // Out of input with room to spare: the stream is cut short.
    if (rc == Z_BUF_ERROR && zs.avail_out > 0) status = BYTES_BAD_DATA;
    else if (rc != Z_OK && rc != Z_BUF_ERROR) status = rc == Z_MEM_ERROR ? BYTES_NO_MEMORY : BYTES_BAD_DATA;
  }
  inflateEnd(&zs);
  if (status != BYTES_OK) {
    // free may receive null here, when the very first allocation failed.
    alloc.free(alloc.opaque, buf);
    return status;
  }
  // A valid stream with no content keeps no block; the caller sees null and length zero.
  if (used == 0) {
    alloc.free(alloc.opaque, buf);
    return BYTES_OK;
  }
  // Gives back the unused tail. A failed shrink leaves buf valid, so the larger block is returned
  // instead.
  uint8_t *fit = static_cast<uint8_t *>(alloc.realloc(alloc.opaque, buf, used));
  *out = fit ? fit : buf;
  *out_len = used;
  return BYTES_OK;
}

// ---- Reader over memory ----------------------------------------------------

namespace {

// A read cursor over borrowed bytes. Both mem_read and mem_seek keep pos at or below len.
struct memory_stream {
  const uint8_t *data;
  size_t len;
  size_t pos;
};

voidpf ZCALLBACK mem_open(voidpf opaque, const void *, int mode) {
  // The bytes are read-only, so a request to open them for writing is refused.
  if (mode & ZLIB_FILEFUNC_MODE_WRITE) return nullptr;
  memory_stream *s = static_cast<memory_stream *>(opaque);
  s->pos = 0;
  return s;
}

uLong ZCALLBACK mem_read(voidpf, voidpf stream, void *buf, uLong size) {
  memory_stream *s = static_cast<memory_stream *>(stream);
  // Short reads at the end return what is left, and zero once nothing remains.
  size_t n = s->pos < s->len ? std::min<size_t>(size, s->len - s->pos) : 0;
  if (n) memcpy(buf, s->data + s->pos, n);
  s->pos += n;
  return static_cast<uLong>(n);
}

uLong ZCALLBACK mem_write(voidpf, voidpf, const void *, uLong) { return 0; }

ZPOS64_T ZCALLBACK mem_tell(voidpf, voidpf stream) { return static_cast<memory_stream *>(stream)->pos; }

long ZCALLBACK mem_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  memory_stream *s = static_cast<memory_stream *>(stream);
  uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = s->pos;
  else if (origin == ZLIB_FILEFUNC_SEEK_END) base = s->len;
  else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
  // Testing offset alone first keeps the sum from wrapping, since base is at most len. With 100
  // bytes and pos 60, moving on by 50 gives 110 and is refused. Offsets are unsigned, so from the
  // end only 0 is accepted.
  if (offset > s->len || base + offset > s->len) return -1;
  s->pos = static_cast<size_t>(base + offset);
  return 0;
}

// Nothing is released, because the bytes belong to whoever opened the reader.
int ZCALLBACK mem_close(voidpf, voidpf) { return 0; }
int ZCALLBACK mem_error(voidpf, voidpf) { return 0; }

// pos lets minizip jump straight to the entry without walking the directory again.
struct indexed_entry {
  std::string folded_name;
  unz64_file_pos pos;
};

// Folds only A to Z, independent of locale, so "README.TXT" and "readme.txt" match while bytes of
// other alphabets must agree exactly. Stored names and lookup keys must both pass through here.
std::string fold_ascii(const char *s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool by_name(const indexed_entry &a, const indexed_entry &b) { return a.folded_name < b.folded_name; }

}  // namespace

struct zip_memory_reader {
  // io refers to this member by address, so the reader lives on the heap and must not be copied or
  // moved.
  memory_stream stream;
  zlib_filefunc64_def io;
  unzFile zip;
  // Sorted by folded name; among equal names the first stored one comes first.
  std::vector<indexed_entry> index;
};

namespace {

bool build_index(zip_memory_reader *r) {
  int rc = unzGoToFirstFile(r->zip);
  // One byte more than the longest name, so minizip has room to terminate it.
  char name[ZIP_NAME_MAX + 1];
  while (rc == UNZ_OK) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(r->zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    indexed_entry e;
    if (unzGetFilePos64(r->zip, &e.pos) != UNZ_OK) return false;
    e.folded_name = fold_ascii(name);
    r->index.push_back(std::move(e));
    rc = unzGoToNextFile(r->zip);
  }
  // Any other code means the directory broke off, and the archive is refused as a whole.
  if (rc != UNZ_END_OF_LIST_OF_FILE) return false;
  // The sort has to be stable: lower_bound returns the first of equal names, which must be the one
  // stored first.
  std::stable_sort(r->index.begin(), r->index.end(), by_name);
  return true;
}

// Makes the named entry current; false when there is none.
bool select_entry(zip_memory_reader *r, const char *name) {
  indexed_entry key{fold_ascii(name), {}};
  auto it = std::lower_bound(r->index.begin(), r->index.end(), key, by_name);
  if (it == r->index.end() || it->folded_name != key.folded_name) return false;
  // Changes the reader's current entry, on which the info and read calls that follow depend.
  return unzGoToFilePos64(r->zip, &it->pos) == UNZ_OK;
}

// Checks the sizes an entry claims before memory is allocated for them. A deflated entry of 100
// bytes may claim at most 100 * 1032 + 1024 = 104224; a stored one must claim exactly its own
// size.
bool plausible_size(const unz_file_info64 &info, size_t archive_len) {
  if (info.compressed_size > archive_len) return false;
  if (info.compression_method == 0) return info.uncompressed_size == info.compressed_size;
  if (info.compression_method == Z_DEFLATED)
    return info.uncompressed_size <= info.compressed_size * DEFLATE_MAX_RATIO + DEFLATE_RATIO_SLACK;
  // Methods other than stored and deflated are turned away.
  return false;
}

}  // namespace

zip_memory_reader *zip_reader_open(const uint8_t *data, size_t len, const char **error) {
  zip_memory_reader *r = new zip_memory_reader{};
  r->stream = {data, len, 0};
  r->io = {mem_open, mem_read, mem_write, mem_tell, mem_seek, mem_close, mem_error, &r->stream};
  // mem_open ignores the name; the bytes come from the opaque pointer placed last in io.
  r->zip = unzOpen2_64("memory", &r->io);
  if (!r->zip) {
    *error = "not a zip archive (no central directory found)";
    delete r;
    return nullptr;
  }
  if (!build_index(r)) {
    *error = "invalid header or archive is corrupted";
    zip_reader_close(r);
    return nullptr;
  }
  return r;
}

void zip_reader_close(zip_memory_reader *r) {
  if (!r) return;
  if (r->zip) unzClose(r->zip);
  delete r;
}

// Compares address and length only, not the content.
bool zip_reader_over(const zip_memory_reader *r, const uint8_t *data, size_t len) {
  return r->stream.data == data && r->stream.len == len;
}

bool zip_reader_has(zip_memory_reader *r, const char *name) {
  // Searches the index alone, so the current entry stays where it was.
  indexed_entry key{fold_ascii(name), {}};
  auto it = std::lower_bound(r->index.begin(), r->index.end(), key, by_name);
  return it != r->index.end() && it->folded_name == key.folded_name;
}

bool zip_reader_modtime(zip_memory_reader *r, const char *name, time_t *when) {
  unz_file_info64 info;
  if (!select_entry(r, name) ||
      unzGetCurrentFileInfo64(r->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  struct tm t{};
  t.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
  t.tm_min = static_cast<int>(info.tmu_date.tm_min);
  t.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
  t.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
  t.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
  // minizip gives the full year while struct tm counts from 1900, so 2024 becomes 124. Months
  // count from 0 in both.
  t.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
  // Zip times are local and carry no daylight-saving flag, so mktime is left to work it out.
  t.tm_isdst = -1;
  *when = mktime(&t);
  return true;
}

byte_status zip_reader_extract(zip_memory_reader *r, const char *name, size_t cap,
                               const byte_allocator &alloc, uint8_t **out, size_t *out_len) {
  *out = nullptr;
  *out_len = 0;
  unz_file_info64 info;
  if (!select_entry(r, name) ||
      unzGetCurrentFileInfo64(r->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return BYTES_BAD_DATA;
  // The claimed size is judged before the cap and before any allocation, since it comes from the
  // archive itself.
  if (!plausible_size(info, r->stream.len)) return BYTES_BAD_DATA;
  if (info.uncompressed_size > cap) return BYTES_TOO_LARGE;
  size_t size = static_cast<size_t>(info.uncompressed_size);
  if (unzOpenCurrentFile(r->zip) != UNZ_OK) return BYTES_BAD_DATA;
  // An empty entry still asks for one byte, so that null can only mean a shortage of memory.
  uint8_t *buf = static_cast<uint8_t *>(alloc.realloc(alloc.opaque, nullptr, size ? size : 1));
  if (!buf) {
    unzCloseCurrentFile(r->zip);
    return BYTES_NO_MEMORY;
  }
  size_t got = 0;
  while (got < size) {
    unsigned step = static_cast<unsigned>(std::min(size - got, EXTRACT_CHUNK));
    int n = unzReadCurrentFile(r->zip, buf + got, step);
    // Zero is an early end and a negative value an error; both leave got short of size, which
    // fails the check below.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  uint8_t extra;
  // One more read must report the end, or the entry is longer than it claimed. It has to come
  // before the close.
  bool longer = got == size && unzReadCurrentFile(r->zip, &extra, 1) != 0;
  // Closing checks the CRC once everything was read.
  bool crc_ok = unzCloseCurrentFile(r->zip) == UNZ_OK;
  if (got != size || longer || !crc_ok) {
    alloc.free(alloc.opaque, buf);
    return BYTES_BAD_DATA;
  }
  // Empty entries follow the same convention as inflate_zlib: null, length zero and BYTES_OK.
  if (size == 0) {
    alloc.free(alloc.opaque, buf);
    buf = nullptr;
  }
  *out = buf;
  *out_len = size;
  return BYTES_OK;
}

// ---- Writer to a file ------------------------------------------------------

struct zip_file_writer {
  // Held for a whole entry, so entries added from several threads cannot interleave and finishing
  // waits for the one in progress.
  pthread_mutex_t lock;
  zipFile zip;
};

zip_file_writer *zip_writer_open(const char *path) {
  zip_file_writer *w = new zip_file_writer{};
  pthread_mutex_init(&w->lock, nullptr);
  // A file that cannot be opened leaves zip null, which zip_writer_add later reports as false.
  w->zip = zipOpen64(path, APPEND_STATUS_CREATE);
  return w;
}

namespace {

zip_fileinfo stamp_now() {
  zip_fileinfo zi{};
  time_t now = time(nullptr);
  struct tm t{};
  // Local time, which matches how zip_reader_modtime reads the stamp back.
  localtime_r(&now, &t);
  zi.tmz_date.tm_sec = static_cast<uInt>(t.tm_sec);
  zi.tmz_date.tm_min = static_cast<uInt>(t.tm_min);
  zi.tmz_date.tm_hour = static_cast<uInt>(t.tm_hour);
  zi.tmz_date.tm_mday = static_cast<uInt>(t.tm_mday);
  zi.tmz_date.tm_mon = static_cast<uInt>(t.tm_mon);
  // The reverse of the reader's shift: 124 is stored as 2024.
  zi.tmz_date.tm_year = static_cast<uInt>(t.tm_year + 1900);
  return zi;
}

bool write_entry(zipFile zip, const char *name, const uint8_t *data, size_t len) {
  zip_fileinfo zi = stamp_now();
  // Sizes of 4294967295 bytes and more do not fit the classic 32-bit fields, so the entry must be
  // opened in zip64 form from the start.
  int zip64 = len >= 0xFFFFFFFFu ? 1 : 0;
  if (zipOpenNewFileInZip64(zip, name, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION, zip64) != ZIP_OK)
    return false;
  bool ok = true;
  for (size_t done = 0; ok && done < len;) {
    unsigned step = static_cast<unsigned>(std::min(len - done, EXTRACT_CHUNK));
    ok = zipWriteInFileInZip(zip, data + done, step) == ZIP_OK;
    done += step;
  }
  // The close comes first in the expression so that the entry is ended even after a failed write.
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

}  // namespace

bool zip_entry_name_valid(const char *name, size_t len) {
  // Refuses empty names, absolute paths and names with a NUL, which would be cut short as C
  // strings.
  if (len == 0 || name[0] == '/' || memchr(name, 0, len)) return false;
  // Walks the parts between slashes and refuses one that is exactly "..". For "a/../b" the parts
  // are 0 to 1 and 2 to 4, and the second fails; "a..b" passes because the dots are not a whole
  // part.
  for (size_t start = 0; start <= len;) {
    const char *slash = static_cast<const char *>(memchr(name + start, '/', len - start));
    size_t end = slash ? static_cast<size_t>(slash - name) : len;
    if (end - start == 2 && name[start] == '.' && name[start + 1] == '.') return false;
    start = end + 1;
  }
  return true;
}

bool zip_writer_add(zip_file_writer *w, const char *name, const uint8_t *data, size_t len) {
  // A longer name would not fit the format's 16-bit length field.
  if (strlen(name) > ZIP_NAME_MAX) return false;
  pthread_mutex_lock(&w->lock);
  bool ok = w->zip && write_entry(w->zip, name, data, len);
  pthread_mutex_unlock(&w->lock);
  return ok;
}

void zip_writer_finish(zip_file_writer *w) {
  pthread_mutex_lock(&w->lock);
  // zipClose writes the central directory, without which the file is not a readable archive.
  if (w->zip) zipClose(w->zip, nullptr);
  // Null marks the writer as finished: later adds return false and a repeated finish does nothing.
  w->zip = nullptr;
  pthread_mutex_unlock(&w->lock);
}

void zip_writer_free(zip_file_writer *w) {
  if (!w) return;
  // Finishing takes the lock, so it has to precede the destroy; by then no other thread may still
  // use w.
  zip_writer_finish(w);
  pthread_mutex_destroy(&w->lock);
  delete w;
}
