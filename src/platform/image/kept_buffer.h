#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

// Something kept between screenshots that an idle helper gives back (a
// kept buffer, a shared segment's pages), registered for as long as it
// lives. `giveBack` runs on whichever thread notices the idleness: it must
// leave alone what a capture is using at that moment.
class IdleGiveBack {
 public:
  explicit IdleGiveBack(std::function<void()> giveBack);
  ~IdleGiveBack();
  IdleGiveBack(const IdleGiveBack&) = delete;
  IdleGiveBack& operator=(const IdleGiveBack&) = delete;

 private:
  friend void giveBackKeptBuffers();
  std::function<void()> giveBack_;
};

// Memory a screenshot needs every time (a canvas of the whole display, say),
// kept from one to the next: fresh pages cost more to touch than the work
// done in them (thousands of page faults for one full-HD canvas), so they
// are mapped once, on huge pages where the kernel allows it, and reused.
// Kept pages are given back when the helper is idle (giveBackKeptBuffers),
// never while a capture uses them: `use` holds the buffer for as long as
// its `Use` lives.
class KeptBuffer {
 public:
  KeptBuffer();
  ~KeptBuffer();
  KeptBuffer(const KeptBuffer&) = delete;
  KeptBuffer& operator=(const KeptBuffer&) = delete;

  class Use {
   public:
    // At least `bytes` of memory, 64-byte aligned, contents undefined;
    // null when none could be mapped.
    uint8_t* data() const { return data_; }

   private:
    friend class KeptBuffer;
    Use(std::unique_lock<std::mutex> lock, uint8_t* data) : lock_(std::move(lock)), data_(data) {}
    std::unique_lock<std::mutex> lock_;
    uint8_t* data_;
  };
  Use use(size_t bytes);

  // Touches every page of `bytes` now, so that the first capture finds
  // them in place.
  void prepare(size_t bytes);

  // Gives the pages back unless the buffer is in use; the mapping stays.
  void giveBack();

 private:
  bool reserve(size_t bytes);  // with mutex_ held

  std::mutex mutex_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t touched_ = 0;  // bytes whose pages are (probably) resident
  // Last, so that it is gone before anything it reaches.
  IdleGiveBack idle_{[this] { giveBack(); }};
};

// Gives back the pages of every kept buffer not in use right now. Called
// when the helper has been idle for a while.
void giveBackKeptBuffers();
