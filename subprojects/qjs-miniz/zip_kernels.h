// zlib streams and zip archives without script values: inflating with a
// size cap, an indexed zip reader over bytes in memory and a zip writer that
// streams to a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

// Where output buffers come from (the caller's heap, with its limit).
struct byte_allocator {
  void *(*realloc)(void *opaque, void *ptr, size_t size);
  void (*free)(void *opaque, void *ptr);
  void *opaque;
};

enum byte_status { BYTES_OK, BYTES_BAD_DATA, BYTES_TOO_LARGE, BYTES_NO_MEMORY };

// Inflates a zlib stream (header, deflate data, Adler-32). On BYTES_OK *out
// holds *out_len bytes from the allocator (null when empty).
byte_status inflate_zlib(const uint8_t *in, size_t len, size_t cap, const byte_allocator &alloc,
                         uint8_t **out, size_t *out_len);

struct zip_memory_reader;

// Indexes the archive in data (not copied; it must outlive the reader).
// Null when the bytes are not a readable archive; *error then says why.
zip_memory_reader *zip_reader_open(const uint8_t *data, size_t len, const char **error);
void zip_reader_close(zip_memory_reader *r);
// True when the reader still reads over these bytes.
bool zip_reader_over(const zip_memory_reader *r, const uint8_t *data, size_t len);
// Entries are named by their full stored path, ASCII letters matched without case.
bool zip_reader_has(zip_memory_reader *r, const char *name);
// The entry's stored modification time; false when there is no such entry.
bool zip_reader_modtime(zip_memory_reader *r, const char *name, time_t *when);
// Extracts a whole entry (at most cap bytes), checking its size and CRC.
byte_status zip_reader_extract(zip_memory_reader *r, const char *name, size_t cap,
                               const byte_allocator &alloc, uint8_t **out, size_t *out_len);

struct zip_file_writer;

// Starts a new archive file at a host path (an existing file is replaced).
// Always gives a writer; one whose file could not be made refuses entries.
zip_file_writer *zip_writer_open(const char *path);
// Whether an entry name is one an archive may hold: not empty, no NUL, no
// leading "/" and no ".." component, so no extractor puts it outside its
// target folder.
bool zip_entry_name_valid(const char *name, size_t len);
// Adds a deflated entry; false when the writer is finished or the write fails.
bool zip_writer_add(zip_file_writer *w, const char *name, const uint8_t *data, size_t len);
// Writes the central directory and closes the file; later calls do nothing.
void zip_writer_finish(zip_file_writer *w);
void zip_writer_free(zip_file_writer *w);
