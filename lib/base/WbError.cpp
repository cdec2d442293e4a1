/*
 * Holds the details of a failed call and renders them as text; POSIX errors get their message from
 * the operation, the path and strerror.
 */
#include "base/WbError.h"

#include <cstring>

WbError::WbError(WbString domain, long code, WbString localizedDescription, WbString filePath)
    : domain_(std::move(domain)),
      code_(code),
      localizedDescription_(std::move(localizedDescription)),
      filePath_(std::move(filePath)) {}

WbError::~WbError() = default;

std::shared_ptr<WbError> WbError::posixError(int errorNumber, const WbString& operation,
                                             const WbString& path) {
  // For "mkdir", "/a" and ENOENT the message reads "mkdir /a: No such file or directory"; the path
  // is also stored by itself as the file path.
  return std::make_shared<WbError>(
      WbString("WbPOSIXErrorDomain"), errorNumber,
      WbString::stringWithFormat("%@ %@: %s", operation, path, std::strerror(errorNumber)), path);
}

WbString WbError::description() const {
  return WbString::stringWithFormat("Error Domain=%@ Code=%ld \"%@\"", domain_, code_,
                                    localizedDescription_);
}
WbString WbError::className() const { return WbString("WbError"); }
