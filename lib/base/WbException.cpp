#include "base/WbException.h"

#include "base/WbCallStack.h"

const WbString WbDestinationInvalidException("WbDestinationInvalidException");
const WbString WbFileHandleOperationException("WbFileHandleOperationException");
const WbString WbInternalInconsistencyException("WbInternalInconsistencyException");
const WbString WbInvalidArgumentException("WbInvalidArgumentException");
const WbString WbInvalidArchiveOperationException("WbInvalidArchiveOperationException");

WbException::WbException(WbString name, WbString reason,
                         std::shared_ptr<const WbDictionary> userInfo)
    : name_(std::move(name)),
      reason_(std::move(reason)),
      userInfo_(std::move(userInfo)),
      callStackSymbols_(wb::captureCallStack()) {}

WbException::~WbException() = default;
WbException::WbException(const WbException&) = default;
WbException& WbException::operator=(const WbException&) = default;

WbString WbException::description() const { return reason_; }
WbString WbException::className() const { return WbString("WbException"); }

WbAssertionHandler::~WbAssertionHandler() = default;

WbAssertionHandler& WbAssertionHandler::currentHandler() {
  static WbAssertionHandler handler;
  return handler;
}

void WbAssertionHandler::handleFailure(const WbString& functionName, const WbString& fileName,
                                       long lineNumber, const WbString& description) {
  auto info = std::make_shared<WbDictionary>();
  info->setObjectForKey(std::make_shared<WbString>(functionName), "function");
  info->setObjectForKey(std::make_shared<WbString>(fileName), "file");
  info->setObjectForKey(WbNumber::numberWithInteger(lineNumber), "line");
  throw WbException(WbInternalInconsistencyException, description, std::move(info));
}
