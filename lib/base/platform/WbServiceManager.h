#pragma once

#include <string>

#include "base/WbExport.h"

// The state a process tells the service manager that started it, through
// libsystemd's sd_notify: STATUS= for `systemctl status`, and
// EXTEND_TIMEOUT_USEC= to hold off the start timeout while work progresses.
namespace wb {

// Whether a service manager listens (NOTIFY_SOCKET is set). Cheap, and
// loads nothing: a caller asks this before it builds any message.
WB_EXPORT bool serviceManagerListens() noexcept;
// Sends the newline-separated assignments. libsystemd is loaded on the first
// call that finds a listener; answers whether the manager was reached.
WB_EXPORT bool notifyServiceManager(const std::string& assignments) noexcept;

}  // namespace wb
