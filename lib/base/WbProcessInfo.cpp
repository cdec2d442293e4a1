/*
 * Keeps one process-wide object, built on first use, whose stored name setProcessName replaces for
 * later processName calls.
 */
#include "base/WbProcessInfo.h"

WbProcessInfo::WbProcessInfo() = default;
WbProcessInfo::~WbProcessInfo() = default;

WbProcessInfo& WbProcessInfo::processInfo() {
  static WbProcessInfo info;
  return info;
}

void WbProcessInfo::setProcessName(const WbString& name) { processName_ = name; }

WbString WbProcessInfo::className() const { return WbString("WbProcessInfo"); }
