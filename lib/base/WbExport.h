#pragma once

// Platform types cross library boundaries (exceptions are caught by type), so
// their type information must live in exactly one shared library and stay
// visible even to libraries built with hidden visibility.
#define WB_EXPORT __attribute__((visibility("default")))
