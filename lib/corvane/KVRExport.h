/*
 * Keeps marked symbols exported even when the build hides others.
 */
#pragma once
#define KVR_EXPORT __attribute__((visibility("default")))
