#pragma once

#include "platform/Timeouts.h"
#include "security/keyring/KeyringModule.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

// Text items on the freedesktop Secret Service, addressed by (service, account),
// kept on this machine only. Writing the empty text deletes. Every failure is
// silent: a missing, locked or hung service reads as no item, within a bounded time,
// and never raises an unlock prompt.
class SecureStore final
{
public:
    explicit SecureStore(QString service);

    const QString &service() const { return m_service; }

    // The Secret Service schema of our items; their attributes are "service" and "account".
    static constexpr const char *schemaName = "com.qelhalden.desktop.SecureItem";

    // Each operation gives up after this long; a hung service then reads as no item.
    static constexpr std::chrono::milliseconds callDeadline = Timeouts::keyringCall;

    // Once a call has run into its deadline, the service counts as unavailable for
    // this long: every call answers at once (no item, nothing written) without
    // asking it, so one hung service costs one deadline, not one per call. The
    // first call after the pause asks the service again. Process-wide: there is one
    // Secret Service per session.
    static constexpr std::chrono::milliseconds defaultUnavailablePause = Timeouts::keyringUnavailablePause;
    static void setUnavailablePause(std::chrono::milliseconds pause);
    // Whether calls are answering at once because of a recent deadline.
    static bool isPausedAfterDeadline();

    // While the application exits nobody waits for a read any more: reads then end at
    // once with no item, those in progress included, so a hung service cannot hold up
    // the exit. Writes still run, so what was written reaches the store. Process-wide.
    static void setExiting(bool exiting);

    // Blocking, bounded by a short deadline; for worker threads and tests.
    std::optional<QString> read(const QString &account) const;
    void write(const QString &account, const QString &value) const;

    // Every item of our schema under `service` with `account` (an empty one matches any), with
    // its text when `withValues`. Nothing when the store cannot answer for all of them (absent,
    // hung, or a matching item locked), so a caller never mistakes "unknown" for "none". Blocking.
    using Item = KeyringModule::Item;
    static std::optional<QList<Item>> find(const QString &service, const QString &account, bool withValues);

    // The same, run off the calling thread so the window never waits on the store.
    // They resume on the calling thread and may outlive this object.
    QCoro::Task<std::optional<QString>> readAsync(const QString &account) const;
    QCoro::Task<> writeAsync(const QString &account, const QString &value) const;

private:
    QString m_service;
};
