#include "pane_model/ListingPool.h"

#include <QThread>

#include <algorithm>

#include <malloc.h>

namespace ListingPool {

namespace {

int threadLimit()
{
    return std::max(2, QThread::idealThreadCount() / 2);
}

} // namespace

WorkerPool *workers()
{
    static WorkerPool *const pool = new WorkerPool(threadLimit());
    return pool;
}

namespace {

thread_local int waitsHeld = 0;

} // namespace

FileSystemWait::FileSystemWait() : m_workers(WorkerPool::current() == workers() ? workers() : nullptr)
{
    if (m_workers)
        m_workers->releaseThread();
    ++waitsHeld;
}

FileSystemWait::~FileSystemWait()
{
    --waitsHeld;
    if (m_workers)
        m_workers->reserveThread();
}

bool FileSystemWait::heldHere()
{
    return waitsHeld > 0;
}

void releaseFreeMemory()
{
    // Under AddressSanitizer the heap is the sanitizer's: the C library's trim
    // would walk arenas it never set up and crash the worker.
#ifndef QUILLON_SANITIZE
    malloc_trim(0);
#endif
}

} // namespace ListingPool
