#pragma once
// A few idle objects of one kind, kept for reuse by any thread: script
// engines cost far more to start than to use. Taking and giving back are
// locked; the objects themselves are used by one thread at a time, the one
// that took them. What is left idle goes with the pool at exit.
//
// A pool, not a per-thread slot: with mingw-w64 the destructors of
// thread-local objects run when the thread's storage may already be gone.

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace qp::script {

// T: a movable holder that a default construction leaves empty.
template <typename T>
class IdlePool {
 public:
  explicit IdlePool(std::size_t capacity) : capacity_(capacity) {}

  // An idle object, or an empty T when there is none.
  T Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.empty())
      return T();
    T object = std::move(idle_.back());
    idle_.pop_back();
    return object;
  }

  // Keeps `object` for the next Take, unless the pool is full.
  void Give(T object) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() < capacity_)
      idle_.push_back(std::move(object));
  }

 private:
  std::mutex mutex_;
  std::vector<T> idle_;
  const std::size_t capacity_;
};

}  // namespace qp::script
