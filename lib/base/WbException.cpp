#include "base/WbException.h"

#include <execinfo.h>

#include <cstdlib>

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

namespace {

std::shared_ptr<const WbArray> captureCallStack() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  auto stack = std::make_shared<WbArray>();
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  // Frame 0 is this function and frame 1 the exception's constructor.
  for (int i = 2; i < count; ++i) {
    stack->addObject(std::make_shared<WbString>(symbols ? symbols.get()[i] : "?"));
  }
  return stack;
}

}  // namespace

WbException::WbException(WbString name, WbString reason,
                         std::shared_ptr<const WbDictionary> userInfo)
    : name_(std::move(name)),
      reason_(std::move(reason)),
      userInfo_(std::move(userInfo)),
      callStackSymbols_(captureCallStack()) {}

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
