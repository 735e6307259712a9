#pragma once

#include <QObject>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>

// Runs the event loop until `task` finishes or `timeoutMs` passes; true when it
// finished. Unlike QCoro::waitFor it gives up instead of hanging.
inline bool waitForTask(QCoro::Task<> &&task, int timeoutMs = 10000)
{
    auto done = std::make_shared<bool>(false);
    QObject context;
    QCoro::connect(std::move(task), &context, [done] { *done = true; });
    return QTest::qWaitFor([done] { return *done; }, timeoutMs);
}
