/*
 * Opens and closes the random device on each call, so no descriptor is shared, and scales 64-bit
 * integers to doubles.
 */
#include "randombytes.h"
#include <fcntl.h>
#include <unistd.h>

int randombytes(void *buf, size_t count) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t got = read(fd, buf, count);
  close(fd);
  return got >= 0 && static_cast<size_t>(got) == count ? 0 : -1;
}

double random_unit(uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1p-53; }
