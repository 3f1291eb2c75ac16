#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

// The threads that run the request chain. Handlers may block (on the database, bcrypt, a mail
// server that does not answer), so a fixed number of threads can all be taken by slow requests
// while quick ones wait behind them. The pool keeps a core of threads and adds one whenever a
// task arrives and no thread is free, up to a limit; an added thread that has had nothing to do
// for the linger time ends. Under ordinary load it stays at its core size.
namespace http {

class WorkerPool {
 public:
  WorkerPool(std::size_t core, std::size_t limit, std::chrono::milliseconds linger);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs the task on a pool thread. After Stop, tasks are dropped without running.
  void Post(std::move_only_function<void()> task);
  // Drops the tasks still waiting, lets the running ones finish and waits for every thread to
  // end.
  void Stop();

  // Threads now, the most there have been at once, and the tasks not yet started.
  std::size_t Threads() const;
  std::size_t Peak() const;
  std::size_t Waiting() const;

 private:
  void Spawn();  // with mutex_ held
  void Work(bool core);

  const std::size_t core_;
  const std::size_t limit_;
  const std::chrono::milliseconds linger_;
  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable ended_;
  std::deque<std::move_only_function<void()>> tasks_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t peak_ = 0;
  bool stopping_ = false;
};

}  // namespace http
