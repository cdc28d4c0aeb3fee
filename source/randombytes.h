// Random bytes from the system's random source, for the crypto and util
// modules.
#pragma once
#include <cstddef>
#include <cstdint>

// Fills buf with count bytes from /dev/urandom in one read: 0 when all came,
// -1 when the device cannot be opened or fewer bytes came.
int randombytes(void *buf, size_t count);

// 64 random bits as a number in [0, 1): the top 53 bits, so no value rounds
// up to 1.
double random_unit(uint64_t bits);
