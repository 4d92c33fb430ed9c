#include "window/heap_policy.h"

#include <malloc.h>

void ReturnLargeBlocksAtOnce() {
#ifdef __GLIBC__
  // glibc raises this threshold by itself, up to 32 MiB, once such blocks
  // have been freed, and then serves them from heaps that keep their pages:
  // after a flood of pushed megabytes the process would stay hundreds of
  // megabytes larger than what it holds. A fixed threshold keeps it as is.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}
