#include "platform/image/kept_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr size_t kPage = 4096;
// Transparent huge pages are 2 MiB on the machines we run on; a mapping
// aligned to that and a multiple of it can be backed by them entirely.
constexpr size_t kHugePage = 2 << 20;

size_t roundUp(size_t bytes, size_t to) { return (bytes + to - 1) / to * to; }

// Everything kept, so that an idle helper can give it all back.
struct Registry {
  std::mutex mutex;
  std::vector<IdleGiveBack*> kept;
};
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

IdleGiveBack::IdleGiveBack(std::function<void()> giveBack) : giveBack_(std::move(giveBack)) {
  std::lock_guard lock(registry().mutex);
  registry().kept.push_back(this);
}

IdleGiveBack::~IdleGiveBack() {
  std::lock_guard lock(registry().mutex);
  std::erase(registry().kept, this);
}

KeptBuffer::KeptBuffer() = default;

KeptBuffer::~KeptBuffer() {
  if (data_) ::munmap(data_, size_);
}

bool KeptBuffer::reserve(size_t bytes) {
  if (data_ && size_ >= bytes) return true;
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = touched_ = 0;
  const size_t size = roundUp(std::max<size_t>(bytes, 1), kHugePage);
  // Over-allocated by one huge page so that the part used can start on a
  // huge-page boundary; the rest is unmapped again.
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return false;
  auto* start = static_cast<uint8_t*>(raw);
  auto* aligned =
      reinterpret_cast<uint8_t*>(roundUp(reinterpret_cast<uintptr_t>(start), kHugePage));
  if (aligned > start) ::munmap(start, static_cast<size_t>(aligned - start));
  const size_t tail = static_cast<size_t>(start + size + kHugePage - (aligned + size));
  if (tail > 0) ::munmap(aligned + size, tail);
  // Best effort: a kernel without transparent huge pages (or with them
  // switched off) keeps small pages, which work the same.
  ::madvise(aligned, size, MADV_HUGEPAGE);
  data_ = aligned;
  size_ = size;
  return true;
}

KeptBuffer::Use KeptBuffer::use(size_t bytes) {
  std::unique_lock lock(mutex_);
  uint8_t* data = reserve(bytes) ? data_ : nullptr;
  if (data) touched_ = std::max(touched_, bytes);
  return Use(std::move(lock), data);
}

void KeptBuffer::prepare(size_t bytes) {
  std::lock_guard lock(mutex_);
  if (!reserve(bytes) || touched_ >= bytes) return;
  // One write per page maps it (a read would map the shared zero page).
  for (size_t at = touched_ / kPage * kPage; at < bytes; at += kPage) data_[at] = 0;
  touched_ = bytes;
}

void KeptBuffer::giveBack() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock || !data_ || touched_ == 0) return;
  ::madvise(data_, size_, MADV_DONTNEED);
  touched_ = 0;
}

void giveBackKeptBuffers() {
  std::lock_guard lock(registry().mutex);
  for (IdleGiveBack* k : registry().kept) k->giveBack_();
}
