#include "SecureStore.h"

#include "platform/BoundedFuture.h"
#include "platform/DeferredLibrary.h"
#include "platform/LastingThreadPool.h"
#include "security/keyring/KeyringModule.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

namespace {

// The circuit breaker: steady-clock time (ns) until which the service counts as unavailable.
std::atomic<qint64> unavailableUntil {0};
std::atomic<qint64> unavailablePauseNs {
    std::chrono::duration_cast<std::chrono::nanoseconds>(SecureStore::defaultUnavailablePause).count()};

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool serviceUnavailable()
{
    return steadyNowNs() < unavailableUntil.load(std::memory_order_relaxed);
}

void markServiceUnavailable()
{
    unavailableUntil.store(
        steadyNowNs() + unavailablePauseNs.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

std::atomic<bool> exiting {false};

// libsecret, with GIO, is loaded on the first call, on the store's pool. A read looks at
// the exit after the load, and setExiting() for a loaded module after setting the exit:
// one of them sees the other, so an exit that began while the module was loading still
// ends the read.
const KeyringModule::Functions *keyringForRead()
{
    const KeyringModule::Functions *keyring = DeferredLibrary::functions<KeyringModule::Functions>();
    return exiting.load() ? nullptr : keyring;
}

// A call whose deadline did not stop it (libsecret waits on some prompts past cancellation)
// is left behind after this long; the caller gets no item.
constexpr auto abandonAfter = SecureStore::callDeadline + std::chrono::seconds(1);

// A busy global pool must not hold up the store.
QThreadPool &storePool()
{
    static QThreadPool *const pool = newLastingThreadPool(4);
    return *pool;
}

// Runs `work` on the store's pool and waits for it, but no longer than abandonAfter.
template <typename Result> std::optional<Result> runBounded(std::function<Result()> work)
{
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> result = promise->get_future();
    storePool().start([promise, work = std::move(work)] { promise->set_value(work()); });
    if (result.wait_for(abandonAfter) != std::future_status::ready) {
        markServiceUnavailable();
        return std::nullopt;
    }
    return result.get();
}

std::optional<QString> readItem(const QString &service, const QString &account)
{
    // Queued behind a call that ran into its deadline, or nobody waits for the answer: answer at once.
    if (serviceUnavailable() || exiting.load())
        return std::nullopt;
    const KeyringModule::Functions *keyring = keyringForRead();
    if (!keyring)
        return std::nullopt;
    return keyring->readItem(
        SecureStore::schemaName, service, account, SecureStore::callDeadline, markServiceUnavailable);
}

void writeItem(const QString &service, const QString &account, const QString &value)
{
    const KeyringModule::Functions *keyring
        = serviceUnavailable() ? nullptr : DeferredLibrary::functions<KeyringModule::Functions>();
    if (!keyring)
        return;
    keyring->writeItem(
        SecureStore::schemaName, service, account, value, SecureStore::callDeadline, markServiceUnavailable);
}

std::optional<QList<SecureStore::Item>> findItems(const QString &service, const QString &account, bool withValues)
{
    if (serviceUnavailable() || exiting.load())
        return std::nullopt;
    const KeyringModule::Functions *keyring = keyringForRead();
    if (!keyring)
        return std::nullopt;
    return keyring->findItems(
        SecureStore::schemaName, service, account, withValues, SecureStore::callDeadline, markServiceUnavailable);
}

} // namespace

SecureStore::SecureStore(QString service)
    : m_service(std::move(service))
{ }

void SecureStore::setUnavailablePause(std::chrono::milliseconds pause)
{
    unavailablePauseNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(pause).count());
    // A shorter pause also shortens one already running.
    const qint64 latest = steadyNowNs() + unavailablePauseNs.load();
    qint64 current = unavailableUntil.load();
    while (current > latest && !unavailableUntil.compare_exchange_weak(current, latest)) { }
}

bool SecureStore::isPausedAfterDeadline()
{
    return serviceUnavailable();
}

void SecureStore::setExiting(bool value)
{
    exiting.store(value);
    if (const KeyringModule::Functions *keyring = DeferredLibrary::functionsIfLoaded<KeyringModule::Functions>())
        keyring->setReadsEnded(value);
}

std::optional<QString> SecureStore::read(const QString &account) const
{
    if (serviceUnavailable())
        return std::nullopt;
    const std::optional<std::optional<QString>> value
        = runBounded<std::optional<QString>>([service = m_service, account] { return readItem(service, account); });
    return value.value_or(std::nullopt);
}

void SecureStore::write(const QString &account, const QString &value) const
{
    if (serviceUnavailable())
        return;
    runBounded<bool>([service = m_service, account, value] {
        writeItem(service, account, value);
        return true;
    });
}

std::optional<QList<SecureStore::Item>> SecureStore::find(
    const QString &service, const QString &account, bool withValues)
{
    if (serviceUnavailable())
        return std::nullopt;
    using Found = std::optional<QList<Item>>;
    const std::optional<Found> found
        = runBounded<Found>([service, account, withValues] { return findItems(service, account, withValues); });
    return found.value_or(std::nullopt);
}

QCoro::Task<std::optional<QString>> SecureStore::readAsync(const QString &account) const
{
    if (serviceUnavailable())
        co_return std::nullopt;
    // Copied before the first suspension: neither this store nor `account` need outlive the call.
    QFuture<std::optional<QString>> future = QtConcurrent::run(
        &storePool(), [service = m_service, account = QString(account)] { return readItem(service, account); });
    const std::optional<std::optional<QString>> value
        = co_await BoundedFuture<std::optional<QString>>(std::move(future), abandonAfter, markServiceUnavailable);
    co_return value.value_or(std::nullopt);
}

QCoro::Task<> SecureStore::writeAsync(const QString &account, const QString &value) const
{
    if (serviceUnavailable())
        co_return;
    QFuture<bool> future
        = QtConcurrent::run(&storePool(), [service = m_service, account = QString(account), value = QString(value)] {
              writeItem(service, account, value);
              return true;
          });
    co_await BoundedFuture<bool>(std::move(future), abandonAfter, markServiceUnavailable);
}
