/*
 * Names and describes objects by their run-time type, so a subclass that overrides nothing still
 * prints usefully.
 */
#include "base/WbObject.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/WbString.h"

WbObject::~WbObject() = default;

WbString WbObject::className() const {
  int status = 0;
  // __cxa_demangle allocates with malloc, hence free; if it fails, the mangled name is used.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status), &std::free);
  return WbString(status == 0 && demangled ? demangled.get() : typeid(*this).name());
}

WbString WbObject::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return WbString::stringWithFormat("<%@: %s>", className(), address);
}
