#include "host/YSMainInternal.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>

#include "base/WbAutoreleasePool.h"
#include "base/WbDisplayText.h"
#include "base/WbException.h"
#include "base/WbPreferences.h"
#include "base/WbProcessInfo.h"
#include "host/YSCommandLine.h"
#include "host/YSHostSeams.h"
#include "host/YSProcessSetup.h"
#include "host/YSWin32.h"
#include "logging/YSLog.h"

namespace {
struct ArgumentsDeleter {
  void operator()(char16_t** block) const { YSFreeArguments(block); }
};

// The last word when even the report could not be made (no memory left for
// it): a fixed text straight to standard error, which needs nothing.
void reportWithoutMemory(std::string_view text) noexcept { YSWriteToStandardError(text); }

// Only inside a handler: reports the exception being handled.
void reportCurrentNativeException(const char* layer) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& exception) {
      // A library's message may carry a path or a name from the store.
      const std::string what = wb::displayEscapedUTF8(exception.what());
      YSL_LogFormat("%s caught a native exception: %s", layer, what.c_str());
    } catch (...) {
      YSL_LogFormat("%s caught an unknown native exception", layer);
    }
  } catch (...) {
    reportWithoutMemory("YSLog: ");
    reportWithoutMemory(layer);
    reportWithoutMemory(" caught a native exception and had no memory left to report it\n");
  }
}

int runFrame(YSWideMain wideMain) {
  YSPrepareProcess();
  // The tool's preferences are its own under whatever name the launcher was
  // installed.
  WbProcessInfo::processInfo().setProcessName(WbString(kStoreliftApplicationName));
  char16_t* const commandLine = YSCurrentHostSeams().getCommandLine();
  if (commandLine == nullptr) {
    const unsigned long error = GetLastError();
    YSL_LogNS("YSMain could not get the command line due to Win32 error %lu", error);
    return YSHostFailureCode;
  }
  int argc = 0;
  // The strings made from the arguments refer to this block without copying
  // it, so it is released only after the object pool has been drained.
  const std::unique_ptr<char16_t*[], ArgumentsDeleter> argv(
      YSCommandLineToArguments(commandLine, &argc));
  if (!argv) {
    const unsigned long error = GetLastError();
    YSL_LogNS("YSMain could not split the command line due to Win32 error %lu", error);
    return YSHostFailureCode;
  }
  if (YSSetHeapTerminationOnCorruption() != 0) return YSHostFailureCode;
  return mainNative(wideMain, argc, argv.get());
}

// The last resort of the process: the C++ runtime ends it this way when an
// exception cannot be thrown for want of memory, or leaves a function that
// must not throw (a destructor, a thread). A fixed text, through a write
// that needs no memory, and the host's failure code, never an abort with a
// core dump: the run's guarded steps did not get to report it themselves.
[[noreturn]] void endWithoutReport() noexcept {
  const std::type_info* type = abi::__cxa_current_exception_type();
  reportWithoutMemory(type != nullptr && *type == typeid(std::bad_alloc)
                          ? "YSLog: the run ran out of memory where it could not be reported\n"
                          : "YSLog: the run ended on a failure that could not be reported\n");
  std::_Exit(YSHostFailureCode & 0xFF);
}

// The last resort holds while the host runs; its caller's own comes back.
class ScopedTerminateHandler {
 public:
  explicit ScopedTerminateHandler(std::terminate_handler handler)
      : previous_(std::set_terminate(handler)) {}
  ScopedTerminateHandler(const ScopedTerminateHandler&) = delete;
  ScopedTerminateHandler& operator=(const ScopedTerminateHandler&) = delete;
  ~ScopedTerminateHandler() { std::set_terminate(previous_); }

 private:
  std::terminate_handler previous_;
};

}  // namespace

// The steps before mainNative can throw too (out of memory while reading the
// command line or the preferences); nothing may leave the library's export.
int YSMain(YSWideMain wideMain) noexcept {
  const ScopedTerminateHandler lastResort(endWithoutReport);
  // The C++ runtime keeps its exception state in thread-local storage, which
  // the loader of a library opened at run time allocates on first use: left
  // to the first throw, an exhausted heap would end the process in the
  // loader, before any handler could report it. The call is pure, so only
  // a volatile store of its answer keeps the compiler from leaving it out.
  const volatile int inFlight = std::uncaught_exceptions();
  (void)inFlight;
  try {
    return runFrame(wideMain);
  } catch (...) {
    reportCurrentNativeException("YSMain");
  }
  return YSHostFailureCode;
}

unsigned long YSSetHeapTerminationOnCorruption() {
  bool validBoolean = false;
  const bool value = KfPreferencesGetAppBooleanValue(
      "EnableTerminationOnHeapCorruption", kKfPreferencesCurrentApplication, &validBoolean);
  // Only an explicit false turns the protection off.
  if (validBoolean && !value) return 0;
  YSHostSeams& seams = YSCurrentHostSeams();
  const HANDLE heap = seams.getProcessHeap();
  if (heap == nullptr) return GetLastError();
  if (!seams.heapSetInformation(heap, HeapEnableTerminationOnCorruption, nullptr, 0)) {
    return GetLastError();
  }
  return 0;
}

int mainNative(YSWideMain wideMain, int argc, char16_t** argv) noexcept {
  int result = YSHostFailureCode;
  try {
    result = hostMain(wideMain, argc, argv);
  } catch (...) {
    reportCurrentNativeException("mainNative");
  }
  return result;
}

int hostMain(YSWideMain wideMain, int argc, char16_t** argv) {
  int result = YSHostFailureCode;
  if (const unsigned long code = YSLoadCorvaneLibrary(); code != 0) {
    YSL_LogNS("unable to load Corvane DLL due to Win32 error %lu", code);
    return result;
  }

  std::unique_ptr<WbAutoreleasePool> pool;
  try {
    pool = YSCurrentHostSeams().makeAutoreleasePool();
  } catch (const WbException& exception) {
    YSReportException(exception);
  }
  if (!pool) return result;

  // A platform object that is not an exception is passed on to the outer
  // layer, but only after the pool is drained. A native exception unwinds
  // through the pool's owner, which releases the pooled objects too.
  std::exception_ptr saved;
  try {
    try {
      result = wideMain(argc, argv);
    } catch (const WbException& exception) {
      YSReportException(exception);
    }
  } catch (const WbObject&) {
    saved = std::current_exception();
  }
  pool->drain();
  if (saved) std::rethrow_exception(saved);
  return result;
}

unsigned long YSLoadCorvaneLibrary() {
  // The handle is not kept: the framework stays loaded for the whole process.
  if (LoadLibraryA(YSCurrentHostSeams().corvaneModuleName) == nullptr) return GetLastError();
  return 0;
}

void YSReportException(const WbException& exception) {
  YSL_LogNS(
      "hostMain caught an exception:\n"
      "name       : %@\n"
      "reason     : %@\n"
      "user info  : %@\n"
      "call stack : %@\n",
      exception.name(), exception.reason(), exception.userInfo(), exception.callStackSymbols());
}
