#pragma once

#include <memory>

#include "base/WbCollections.h"
#include "base/WbObject.h"
#include "base/WbString.h"

// The platform exception: thrown by value, caught by type. It is not a
// std::exception, so the host can tell platform failures from native ones.
class WB_EXPORT WbException : public WbObject {
 public:
  WbException(WbString name, WbString reason,
              std::shared_ptr<const WbDictionary> userInfo = nullptr);
  ~WbException() override;
  WbException(const WbException&);
  WbException& operator=(const WbException&);

  template <typename... Args>
  [[noreturn]] static void raise(const WbString& name, const WbString& format,
                                 const Args&... args) {
    throw WbException(name, WbString::stringWithFormat(format, args...));
  }

  const WbString& name() const { return name_; }
  const WbString& reason() const { return reason_; }
  const std::shared_ptr<const WbDictionary>& userInfo() const { return userInfo_; }
  // The stack at the point the exception was made, one frame per entry.
  const std::shared_ptr<const WbArray>& callStackSymbols() const { return callStackSymbols_; }

  // The reason.
  WbString description() const override;
  WbString className() const override;

 private:
  WbString name_;
  WbString reason_;
  std::shared_ptr<const WbDictionary> userInfo_;
  std::shared_ptr<const WbArray> callStackSymbols_;
};

WB_EXPORT extern const WbString WbDestinationInvalidException;
// A file or stream could not be read or written.
WB_EXPORT extern const WbString WbFileHandleOperationException;
WB_EXPORT extern const WbString WbInternalInconsistencyException;
WB_EXPORT extern const WbString WbInvalidArgumentException;
WB_EXPORT extern const WbString WbInvalidArchiveOperationException;

// Raises WbInternalInconsistencyException for a failed assertion; the
// function, file and line go into the user info.
class WB_EXPORT WbAssertionHandler : public WbObject {
 public:
  ~WbAssertionHandler() override;
  static WbAssertionHandler& currentHandler();

  template <typename... Args>
  [[noreturn]] void handleFailureInFunction(const WbString& functionName, const WbString& fileName,
                                            long lineNumber, const WbString& format,
                                            const Args&... args) {
    handleFailure(functionName, fileName, lineNumber, WbString::stringWithFormat(format, args...));
  }
  [[noreturn]] void handleFailure(const WbString& functionName, const WbString& fileName,
                                  long lineNumber, const WbString& description);
};
