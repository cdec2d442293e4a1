#pragma once

// The system log library: each message is one datagram to the local syslog
// socket (/dev/log, or the socket named by $JRN_SOCKET), formatted as
// "<PRI>Mmm dd hh:mm:ss TAG[pid]: text". The tag is the client's ident, else
// its facility name. A message is never waited on: when the socket cannot be
// reached or its queue is full, or standard error is a terminal, the text is
// also written to standard error as "TAG: text".

#include <cstdint>

#define JRN_API __attribute__((visibility("default")))

extern "C" {
typedef struct jrn_client_s* jrn_client_t;
typedef struct jrn_msg_s* jrn_msg_t;

enum : std::uint32_t { JRN_TYPE_MSG = 0 };

// Levels on the syslog scale: 0 emergency to 7 debug.
enum : int {
  JRN_LEVEL_EMERG = 0,
  JRN_LEVEL_ALERT = 1,
  JRN_LEVEL_CRIT = 2,
  JRN_LEVEL_ERR = 3,
  JRN_LEVEL_WARNING = 4,
  JRN_LEVEL_NOTICE = 5,
  JRN_LEVEL_INFO = 6,
  JRN_LEVEL_DEBUG = 7,
};

// Nothing when the client cannot be made (out of memory). A socket that
// cannot be reached is not a failure: its messages go to standard error.
JRN_API jrn_client_t jrn_open(const char* ident, const char* facility, std::uint32_t options);
JRN_API jrn_msg_t jrn_new(std::uint32_t type);
// 0 when the message reached the socket, -1 otherwise (also when the
// socket's queue was full). A missing record is
// allowed; without a client the text goes to standard error alone.
JRN_API int jrn_log(jrn_client_t client, jrn_msg_t message, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
JRN_API void jrn_free(jrn_msg_t message);
JRN_API void jrn_close(jrn_client_t client);
}
