// Sets a shared setting for one scope and puts the old value back when the
// scope ends, also when an assertion has left the test early.
#pragma once

#include <atomic>
#include <utility>

template <typename T>
class ScopedSetting {
 public:
  template <typename V>
  ScopedSetting(T &setting, V &&value) : setting_(setting), saved_(setting) {
    setting_ = std::forward<V>(value);
  }
  ~ScopedSetting() { setting_ = std::move(saved_); }
  ScopedSetting(const ScopedSetting &) = delete;
  ScopedSetting &operator=(const ScopedSetting &) = delete;

 private:
  T &setting_;
  T saved_;
};

// The Settings menu's flags are atomic.
template <typename T>
class ScopedSetting<std::atomic<T>> {
 public:
  ScopedSetting(std::atomic<T> &setting, T value) : setting_(setting), saved_(setting.load()) {
    setting_ = value;
  }
  ~ScopedSetting() { setting_ = saved_; }
  ScopedSetting(const ScopedSetting &) = delete;
  ScopedSetting &operator=(const ScopedSetting &) = delete;

 private:
  std::atomic<T> &setting_;
  T saved_;
};

template <typename T, typename V>
ScopedSetting(T &, V &&) -> ScopedSetting<T>;
