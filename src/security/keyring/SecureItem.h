#pragma once

#include "security/keyring/SecureStore.h"

#include <QFuture>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QThreadPool;

// One item of the secure store with this process's copy of its text: once the item has
// been read with a definite answer, or written, later reads answer from the copy without
// asking the keyring. The keyring stays the store across restarts; every write goes to it.
// Copies of a SecureItem share one copy of the text; any thread may use them, and a call
// in progress may outlive the object it was made on.
//
// A read that could not tell (the keyring locked, hung or absent) answers "no item" as
// SecureStore does, but leaves the copy unknown, so a later read asks again.
class SecureItem final
{
public:
    SecureItem(SecureStore store, QString account);

    const SecureStore &store() const { return m_store; }
    const QString &account() const { return m_account; }

    // The copy: nothing while this process has neither written the item nor read it with a
    // definite answer; otherwise the text, or nothing inside when there is no item.
    std::optional<std::optional<QString>> remembered() const;

    // Starts reading the item into the copy off the calling thread, unless the copy is known
    // or a read is already under way. Later reads wait for that one instead of asking again.
    // The future finishes when that read is over (at once when the copy was known).
    QFuture<void> readAhead() const;

    // Blocking, bounded as SecureStore's calls are; for worker threads and tests.
    std::optional<QString> read() const;
    // Writes reach the keyring in the order they were made: this process's keyring writes all
    // go through one queue, writeQueue().
    // The copy is set at once (the empty text: no item), then the keyring is written.
    // Never from a job on writeQueue(): it would wait for itself.
    void write(const QString &value) const;

    // The same, off the calling thread; they resume on it.
    QCoro::Task<std::optional<QString>> readAsync() const;
    QCoro::Task<> writeAsync(const QString &value) const;
    // The copy is set at once; the keyring write is queued, and nothing waits for it.
    QFuture<void> writeInBackground(const QString &value) const;

    // The one queue of this process's keyring writes. Other keyring and settings changes that
    // must land in order with an item's writes run on it through runInTurn().
    static QThreadPool &writeQueue();

private:
    struct Shared;
    // Sets the copy and marks reads in progress as older than this write; the shared mutex held.
    void rememberLocked(const QString &value) const;
    QFuture<std::optional<QString>> startReading() const;

    SecureStore m_store;
    QString m_account;
    std::shared_ptr<Shared> m_shared;
};
