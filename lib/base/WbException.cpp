/*
 * Defines the platform exception, its standard names and the handler that turns a failed assertion
 * into a throw. The call stack is captured while the exception is constructed, so it shows where
 * the object was made, which need not be where it is thrown.
 */
#include "base/WbException.h"

#include "base/platform/WbCallStack.h"

// With constinit the names are ready before any dynamic initialisation runs, so static
// constructors elsewhere can already raise with them.
constinit const WbString WbDestinationInvalidException{
    WbString::Literal{u"WbDestinationInvalidException"}};
constinit const WbString WbFileHandleOperationException{
    WbString::Literal{u"WbFileHandleOperationException"}};
constinit const WbString WbInternalInconsistencyException{
    WbString::Literal{u"WbInternalInconsistencyException"}};
constinit const WbString WbInvalidArgumentException{
    WbString::Literal{u"WbInvalidArgumentException"}};
constinit const WbString WbInvalidArchiveOperationException{
    WbString::Literal{u"WbInvalidArchiveOperationException"}};

WbException::WbException(WbString name, WbString reason,
                         std::shared_ptr<const WbDictionary> userInfo)
    : name_(std::move(name)),
      reason_(std::move(reason)),
      userInfo_(std::move(userInfo)),
      callStackSymbols_(wb::captureCallStack()) {}

WbException::~WbException() = default;
// A copy takes over the pointer to the stack captured for the original instead of capturing a new
// one.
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
  // The line is stored as a number object, while function and file are strings.
  info->setObjectForKey(WbNumber::numberWithInteger(lineNumber), "line");
  throw WbException(WbInternalInconsistencyException, description, std::move(info));
}
