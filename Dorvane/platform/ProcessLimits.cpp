/*
 * Lifts the soft limit on open descriptors to the hard limit and keeps the earlier soft value for
 * originalOpenFileLimit.
 */
#include "platform/ProcessLimits.h"

#include <sys/resource.h>

namespace ProcessLimits {

namespace {
long originalSoftLimit = -1;
}

long raiseOpenFileLimit()
{
    struct rlimit limit {
    };
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            // Recorded only once setrlimit succeeds, so -1 still means the limit was not raised.
            originalSoftLimit = long(limit.rlim_cur);
            limit = raised;
        }
    }
    // An unlimited soft limit is reported as -1, the same as a failed getrlimit.
    return limit.rlim_cur == RLIM_INFINITY ? -1 : long(limit.rlim_cur);
}

long originalOpenFileLimit()
{
    return originalSoftLimit;
}

} // namespace ProcessLimits
