/*
 * An exception with a name and a formatted message; raise builds the message from its arguments
 * and throws, so control never returns.
 */
#pragma once

#include "base/WbException.h"
#include "corvane/KVRExport.h"

class KVR_EXPORT KVRException : public WbException {
 public:
  using WbException::WbException;
  ~KVRException() override;
  template <typename... Args>
  [[noreturn]] static void raise(const WbString& name, const WbString& format,
                                 const Args&... args) {
    throw KVRException(name, WbString::stringWithFormat(format, args...));
  }
  WbString className() const override;
};
