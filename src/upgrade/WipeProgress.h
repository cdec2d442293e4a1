#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/WbString.h"
#include "datadir/WipeTally.h"

// When a wipe holds off the service manager's start timeout: only while it
// makes progress, so that a slow wipe is never ended by the timeout but a
// stuck one still is. Each extension gives the wipe kExtension more to show
// progress again, and the next is due kExtendEvery later, if anything was
// cleared since the last one.
class TimeoutExtensions {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kExtension{60};
  static constexpr std::chrono::seconds kExtendEvery{10};

  // Whether to extend now, with this much cleared so far.
  [[nodiscard]] bool due(Clock::time_point now, std::size_t cleared);

 private:
  std::optional<Clock::time_point> lastAt_;
  std::size_t clearedAtLast_ = 0;
};

// Shows a wipe's progress to whoever watches the run: on standard error
// when it is a terminal and warnings are logged, one line redrawn in place,
// at most four times a second; to the service manager that started the run (NOTIFY_SOCKET), as
// its status text once a second, with the start timeout extended while the
// wipe makes progress. Nothing shows in the first second, so a quick wipe
// says nothing, and without a watcher no thread is even started.
//
// The report runs on a thread of its own that only reads the tally, so the
// removal's threads never wait for it and the run's thread never stops to
// report.
class WipeProgress {
 public:
  WipeProgress(const WipeTally& tally, const WbString& storeRoot);
  // Stops the report, blanks the terminal line, and leaves the service
  // manager a last status with the final counts.
  ~WipeProgress();
  WipeProgress(const WipeProgress&) = delete;
  WipeProgress& operator=(const WipeProgress&) = delete;

 private:
  void report();
  void redrawAndTell(bool tellsServiceManager);
  void tell(bool final);

  using Clock = std::chrono::steady_clock;

  const WipeTally& tally_;
  const std::string storeRoot_;
  const Clock::time_point start_ = Clock::now();
  const bool toTerminal_;
  const bool toServiceManager_;
  TimeoutExtensions extensions_;
  bool told_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};
