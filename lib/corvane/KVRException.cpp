/*
 * Keeps the virtual members out of line, anchoring the vtable here.
 */
#include "corvane/KVRException.h"

KVRException::~KVRException() = default;

WbString KVRException::className() const { return "KVRException"; }
