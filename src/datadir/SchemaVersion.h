#pragma once

#include <cstdint>

// A schema version, as "data.version" holds it and every step of the
// migration reads it: signed, so that the values below 0 a file may hold
// keep their sign.
using SchemaVersion = std::int32_t;
