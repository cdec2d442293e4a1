#pragma once

#include "base/WbObject.h"
#include "base/WbString.h"

// Error object handed back through error out-parameters.
class WB_EXPORT WbError : public WbObject {
 public:
  WbError(WbString domain, long code, WbString localizedDescription, WbString filePath = {});
  ~WbError() override;
  // A POSIX error: the domain "WbPOSIXErrorDomain", errno as the code, the
  // path as its file path.
  static std::shared_ptr<WbError> posixError(int errorNumber, const WbString& operation,
                                             const WbString& path);

  const WbString& domain() const { return domain_; }
  long code() const { return code_; }
  const WbString& localizedDescription() const { return localizedDescription_; }
  // The item the error is about; empty when it names none. It need not be
  // the path the failed call was given: a removal that stopped at a mount
  // point names the mount point.
  const WbString& filePath() const { return filePath_; }
  WbString description() const override;
  WbString className() const override;

 private:
  WbString domain_;
  long code_;
  WbString localizedDescription_;
  WbString filePath_;
};
