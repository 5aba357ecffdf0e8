#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace jobs {

// A queue without capacity: Put returns only once a worker has taken the item, so the producer
// never runs ahead of the pool. A worker already waiting takes it at once, as an unbuffered
// channel hands a value to a waiting receiver: the producer goes on without waiting for that
// worker to be scheduled. Once closed it gives no more items.
template <typename T>
class HandOverQueue {
 public:
  // Offers the item and waits until a worker takes it; false (item dropped) when the queue is closed.
  bool Put(T item) {
    std::unique_lock lock(mutex_);
    spaceFree_.wait(lock, [&] { return closed_ || !slot_.has_value(); });
    if (closed_) {
      return false;
    }
    slot_.emplace(std::move(item));
    itemReady_.notify_one();
    // The slot was empty, so every waiting worker is free: one of them owns the item now.
    if (waitingWorkers_ > 0) {
      return true;
    }
    const std::uint64_t ticket = ++offered_;
    taken_.wait(lock, [&] { return closed_ || takenCount_ >= ticket; });
    if (takenCount_ >= ticket) {
      return true;
    }
    slot_.reset();
    return false;
  }

  // Waits for the next item; absent once the queue is closed and no item is left in it.
  std::optional<T> Take() {
    std::unique_lock lock(mutex_);
    ++waitingWorkers_;
    itemReady_.wait(lock, [&] { return closed_ || slot_.has_value(); });
    --waitingWorkers_;
    if (!slot_.has_value()) {
      return std::nullopt;
    }
    std::optional<T> item(std::move(slot_));
    slot_.reset();
    takenCount_ = offered_;
    taken_.notify_all();
    spaceFree_.notify_one();
    return item;
  }

  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    itemReady_.notify_all();
    taken_.notify_all();
    spaceFree_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable itemReady_;
  std::condition_variable taken_;
  std::condition_variable spaceFree_;
  std::optional<T> slot_;
  std::uint64_t offered_ = 0;  // items whose producer waits for a worker
  std::uint64_t takenCount_ = 0;
  int waitingWorkers_ = 0;
  bool closed_ = false;
};

// A count of running workers that the producer can wait on until it is zero.
class WorkerCount {
 public:
  void Add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void Done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) {
      zero_.notify_all();
    }
  }
  void WaitZero() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  int count_ = 0;
};

}  // namespace jobs
