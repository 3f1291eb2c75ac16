#include "http/worker_pool.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace http {

WorkerPool::WorkerPool(std::size_t core, std::size_t limit, std::chrono::milliseconds linger)
    : core_(std::max<std::size_t>(core, 1)),
      limit_(std::max(limit, std::max<std::size_t>(core, 1))),
      linger_(linger) {
  std::lock_guard lock(mutex_);
  while (threads_ < core_) Spawn();
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Post(std::move_only_function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  tasks_.push_back(std::move(task));
  // Every free thread is already due to take one of the waiting tasks: add a thread for this one.
  if (tasks_.size() > idle_ && threads_ < limit_) Spawn();
  work_.notify_one();
}

void WorkerPool::Stop() {
  std::deque<std::move_only_function<void()>> dropped;
  std::unique_lock lock(mutex_);
  stopping_ = true;
  dropped.swap(tasks_);
  work_.notify_all();
  ended_.wait(lock, [this] { return threads_ == 0; });
  lock.unlock();
  dropped.clear();  // outside the lock: a task's destruction may post again, which is refused
}

std::size_t WorkerPool::Threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

std::size_t WorkerPool::Peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

std::size_t WorkerPool::Waiting() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void WorkerPool::Spawn() {
  const bool core = threads_ < core_;
  ++threads_;
  ++idle_;  // due to take a task as soon as it runs
  peak_ = std::max(peak_, threads_);
  // Detached: a thread ends by itself (past the linger time, or at Stop), and Stop waits for the
  // count to reach zero; after its last decrement a thread touches nothing of the pool.
  std::thread([this, core] { Work(core); }).detach();
}

void WorkerPool::Work(bool core) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto ready = [this] { return stopping_ || !tasks_.empty(); };
    bool woken = true;
    if (core) {
      work_.wait(lock, ready);
    } else {
      woken = work_.wait_for(lock, linger_, ready);
    }
    --idle_;
    if (stopping_ || !woken) break;
    std::move_only_function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    ++idle_;
  }
  --threads_;
  if (threads_ == 0) ended_.notify_all();
}

}  // namespace http
