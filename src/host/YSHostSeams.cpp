/*
 * Holds the one process-wide set of seams, built on first use.
 */
#include "host/YSHostSeams.h"

YSHostSeams& YSCurrentHostSeams() {
  static YSHostSeams seams;
  return seams;
}
