// Thread priority over the POSIX real-time scheduling policy.
#include "ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

namespace threadpriority {

void PreferThisThread()
{
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

} // namespace threadpriority
