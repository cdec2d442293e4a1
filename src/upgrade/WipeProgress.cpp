#include "upgrade/WipeProgress.h"

#include <new>
#include <string>
#include <system_error>

#include "base/WbDisplayText.h"
#include "base/WbStatusLine.h"
#include "base/platform/WbServiceManager.h"
#include "base/platform/WbStandardError.h"
#include "logging/StoreliftLog.h"
#include "upgrade/RemovedCounts.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kQuietStart = 1s;
constexpr auto kRedrawEvery = 250ms;
// Status lines to the service manager, in redraws.
constexpr int kRedrawsPerStatus = 4;

// A line longer than the terminal would wrap, and the next redraw would
// then leave its first part behind.
std::string fittedToTerminal(std::string text) {
  const std::size_t told = wb::standardErrorColumns();
  const std::size_t columns = told > 0 ? told : 80;
  if (text.size() >= columns) text.resize(wb::utf8CutAtOrBefore(text, columns - 1));
  return text;
}

}  // namespace

bool TimeoutExtensions::due(Clock::time_point now, std::size_t cleared) {
  if (lastAt_ && (now - *lastAt_ < kExtendEvery || cleared == clearedAtLast_)) return false;
  if (!lastAt_ && cleared == 0) return false;
  lastAt_ = now;
  clearedAtLast_ = cleared;
  return true;
}

WipeProgress::WipeProgress(const WipeTally& tally, const WbString& storeRoot)
    : tally_(tally),
      // A path may hold anything; neither a terminal nor the service
      // manager's one-assignment-a-line message may take part of it for
      // their own.
      storeRoot_(wb::displayEscaped(storeRoot).utf8Lossy()),
      // The line says no more than the summary that follows it, so it shows
      // where that warning would: never under --quiet or a log level of 4.
      toTerminal_(wb::standardErrorIsATerminal() && _KVRLogLevel <= kLogWarning),
      toServiceManager_(wb::serviceManagerListens()) {
  if (!toTerminal_ && !toServiceManager_) return;
  try {
    thread_ = std::thread([this] { report(); });
  } catch (const std::system_error&) {
    // No thread to spare: the wipe goes on without a report.
  }
}

WipeProgress::~WipeProgress() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (toTerminal_) wb::clearStatusLine();
  try {
    if (told_ && toServiceManager_) tell(true);
  } catch (const std::bad_alloc&) {
    // The last status is only a courtesy.
  }
}

void WipeProgress::report() {
  std::unique_lock lock(mutex_);
  if (wake_.wait_for(lock, kQuietStart, [this] { return stopping_; })) return;
  for (int redraw = 0; !stopping_; ++redraw) {
    lock.unlock();
    try {
      redrawAndTell(redraw % kRedrawsPerStatus == 0);
    } catch (const std::bad_alloc&) {
      // A report that cannot be made is skipped; the wipe goes on.
    }
    lock.lock();
    wake_.wait_for(lock, kRedrawEvery, [this] { return stopping_; });
  }
}

void WipeProgress::redrawAndTell(bool tellsServiceManager) {
  if (toTerminal_) {
    const std::chrono::duration<double> elapsed = Clock::now() - start_;
    const std::size_t files = tally_.files();
    const auto rate = static_cast<std::size_t>(static_cast<double>(files) / elapsed.count());
    wb::showStatusLine(fittedToTerminal("storelift: wiping " + storeRoot_ + ": " +
                                        removedCountsText(tally_.entries(), files) + " removed, " +
                                        withThousandsSeparators(rate) + " files/s"));
  }
  if (toServiceManager_ && tellsServiceManager) tell(false);
}

// Runs on the report's thread, and once more after it ended.
void WipeProgress::tell(bool final) {
  const std::size_t entries = tally_.entries();
  const std::size_t files = tally_.files();
  std::string message = (final ? "STATUS=Wiped " : "STATUS=Wiping ") + storeRoot_ + ": " +
                        removedCountsText(entries, files) + " removed";
  if (!final && extensions_.due(Clock::now(), entries + files)) {
    message += "\nEXTEND_TIMEOUT_USEC=" +
               std::to_string(std::chrono::microseconds(TimeoutExtensions::kExtension).count());
  }
  told_ = wb::notifyServiceManager(message) || told_;
}
