#pragma once

#include <memory>

#include "base/WbExport.h"

class WbString;

// Root of the platform's object model. Objects are shared through
// std::shared_ptr (the platform's reference counting); values such as
// WbString are also cheap to copy.
class WB_EXPORT WbObject {
 public:
  WbObject() = default;
  WbObject(const WbObject&) = default;
  WbObject& operator=(const WbObject&) = default;
  WbObject(WbObject&&) = default;
  WbObject& operator=(WbObject&&) = default;
  virtual ~WbObject();

  // Text used by the "%@" format directive.
  virtual WbString description() const;
  virtual WbString className() const;
};

using WbRef = std::shared_ptr<const WbObject>;
