#include "pane_model/ListingPool.h"

#include <QThread>

#include <algorithm>

#include <malloc.h>

namespace ListingPool {

QThreadPool *pool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
        return p;
    }();
    return pool;
}

void releaseFreeMemory()
{
    malloc_trim(0);
}

} // namespace ListingPool
