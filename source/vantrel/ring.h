// A first-in first-out queue in a ring of slots that doubles when full:
// pushing at the back and taking from the front cost the same whatever the
// length, where a vector's erase from the front moves every entry. For
// plain values only (pointers, script values): slots are copied as bytes.
#pragma once
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

template <typename T>
struct ring {
  static_assert(std::is_trivially_copyable_v<T>, "ring slots are copied as bytes");

  T *slots = nullptr;
  // A power of two, or 0 before the first push.
  size_t capacity = 0;
  size_t head = 0;
  size_t count = 0;

  ring() = default;
  ring(const ring &) = delete;
  ring &operator=(const ring &) = delete;
  ~ring() { free(slots); }

  bool empty() const { return count == 0; }
  size_t size() const { return count; }
  T &operator[](size_t i) { return slots[(head + i) & (capacity - 1)]; }
  const T &operator[](size_t i) const { return slots[(head + i) & (capacity - 1)]; }
  T &front() { return slots[head]; }

  // Makes room for at least n entries without growing again.
  void reserve(size_t n) {
    if (n <= capacity) return;
    size_t grown = capacity ? capacity : 4;
    while (grown < n) grown *= 2;
    T *fresh = static_cast<T *>(malloc(grown * sizeof(T)));
    if (!fresh) throw std::bad_alloc();
    for (size_t i = 0; i < count; i++) fresh[i] = (*this)[i];
    free(slots);
    slots = fresh;
    capacity = grown;
    head = 0;
  }

  void push_back(T v) {
    if (count == capacity) reserve(capacity ? capacity * 2 : 4);
    slots[(head + count) & (capacity - 1)] = v;
    count++;
  }

  T pop_front() {
    T v = slots[head];
    head = (head + 1) & (capacity - 1);
    count--;
    return v;
  }

  void clear() {
    head = 0;
    count = 0;
  }

  // Removes every entry equal to v, keeping the order of the others; how
  // many were removed.
  size_t remove(const T &v) {
    size_t kept = 0;
    for (size_t i = 0; i < count; i++) {
      T e = (*this)[i];
      if (!(e == v)) (*this)[kept++] = e;
    }
    size_t removed = count - kept;
    count = kept;
    return removed;
  }

  bool contains(const T &v) const {
    for (size_t i = 0; i < count; i++)
      if ((*this)[i] == v) return true;
    return false;
  }

  // The entries front to back.
  operator std::vector<T>() const {
    std::vector<T> out;
    out.reserve(count);
    for (size_t i = 0; i < count; i++) out.push_back((*this)[i]);
    return out;
  }
};
