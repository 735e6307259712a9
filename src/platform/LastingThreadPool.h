#pragma once

#include <QThreadPool>

// A thread pool of its own that is never destroyed: work stuck on a hung service holds up
// neither other work nor the exit. Keep it in a function-local static.
inline QThreadPool *newLastingThreadPool(int maxThreads)
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(maxThreads);
    return pool;
}
