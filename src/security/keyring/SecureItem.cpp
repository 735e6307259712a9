#include "SecureItem.h"

#include "platform/LastingThreadPool.h"

#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

struct SecureItem::Shared
{
    QMutex mutex;
    std::optional<std::optional<QString>> copy;
    // Bumped by every write: a read that began before it must not set the copy.
    quint64 writes = 0;
    QFuture<std::optional<QString>> reading;
};

namespace {

// A read waits for the keyring (bounded) and must not hold up the global pool.
QThreadPool &readPool()
{
    static QThreadPool *const pool = newLastingThreadPool(2);
    return *pool;
}

struct Answer
{
    std::optional<QString> value;
    bool definite = false;
};

// A search that finds the item, or finds none, answers for it; one that could not look at
// every match (locked, hung, unreadable) does not, and the plain read gives what it can.
Answer readItem(const SecureStore &store, const QString &account)
{
    const std::optional<QList<SecureStore::Item>> items = SecureStore::find(store.service(), account, true);
    if (!items)
        return {store.read(account), false};
    for (const SecureStore::Item &item : *items) {
        // The empty text means no item.
        if (item.account == account && item.service == store.service())
            return {item.value.isEmpty() ? std::nullopt : std::optional(item.value), true};
    }
    return {std::nullopt, true};
}

} // namespace

QThreadPool &SecureItem::writeQueue()
{
    // One thread: writes land in the order they were queued.
    static QThreadPool *const queue = newLastingThreadPool(1);
    return *queue;
}

SecureItem::SecureItem(SecureStore store, QString account)
    : m_store(std::move(store))
    , m_account(std::move(account))
    , m_shared(std::make_shared<Shared>())
{ }

std::optional<std::optional<QString>> SecureItem::remembered() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->copy;
}

void SecureItem::rememberLocked(const QString &value) const
{
    m_shared->copy = value.isEmpty() ? std::nullopt : std::optional(value);
    ++m_shared->writes;
}

QFuture<std::optional<QString>> SecureItem::startReading() const
{
    QMutexLocker lock(&m_shared->mutex);
    if (m_shared->reading.isValid() && !m_shared->reading.isFinished())
        return m_shared->reading;
    const quint64 writesBefore = m_shared->writes;
    m_shared->reading
        = QtConcurrent::run(&readPool(), [store = m_store, account = m_account, shared = m_shared, writesBefore] {
              const Answer answer = readItem(store, account);
              QMutexLocker lock(&shared->mutex);
              if (answer.definite && shared->writes == writesBefore && !shared->copy)
                  shared->copy = answer.value;
              // A write made meanwhile is newer than what was read.
              return shared->writes == writesBefore ? answer.value : shared->copy.value_or(std::nullopt);
          });
    return m_shared->reading;
}

QFuture<void> SecureItem::readAhead() const
{
    if (remembered())
        return QtFuture::makeReadyFuture();
    return QFuture<void>(startReading());
}

std::optional<QString> SecureItem::read() const
{
    if (const std::optional<std::optional<QString>> copy = remembered())
        return *copy;
    const std::optional<QString> value = startReading().result();
    return remembered().value_or(value);
}

void SecureItem::write(const QString &value) const
{
    writeInBackground(value).waitForFinished();
}

QCoro::Task<std::optional<QString>> SecureItem::readAsync() const
{
    if (const std::optional<std::optional<QString>> copy = remembered())
        co_return *copy;
    // Only copies from here on: this object may be gone when the read ends.
    const SecureItem item = *this;
    const std::optional<QString> value = co_await item.startReading();
    co_return item.remembered().value_or(value);
}

QCoro::Task<> SecureItem::writeAsync(const QString &value) const
{
    co_await writeInBackground(value);
}

QFuture<void> SecureItem::writeInBackground(const QString &value) const
{
    // The copy and the queue in the same order, whichever threads write.
    QMutexLocker lock(&m_shared->mutex);
    rememberLocked(value);
    // Bounded as every call of the store is: a hung keyring holds the queue up no longer.
    return runInTurn(writeQueue(), [store = m_store, account = m_account, value] { store.write(account, value); });
}
