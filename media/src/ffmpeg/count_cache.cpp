/*
 * Owns the one cache that callers share.
 */
#include "count_cache.h"

namespace media {

CountCache& Counts() {
  // Built once, on first call, even if threads race.
  static CountCache cache;
  return cache;
}

}  // namespace media
