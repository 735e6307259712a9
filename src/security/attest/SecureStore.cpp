// libsecret before Qt: GLib names must not meet Qt's macros (the project also sets QT_NO_KEYWORDS).
#include <libsecret/secret.h>

#include "SecureStore.h"

#include "platform/BoundedFuture.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Our own item schema: exactly the attributes "service" and "account".
const SecretSchema *itemSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s {};
        s.name = SecureStore::schemaName;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree
{
    void operator()(GError *error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashTableUnref
{
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct ItemListFree
{
    void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

struct SecretValueUnref
{
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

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

// Cancels its GCancellable when the limit passes first. libsecret's sync calls run
// a private main context of their own, so the timer lives on its own thread.
class Deadline final
{
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : m_cancellable(g_cancellable_new())
        , m_timer([this, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_finished.wait_for(lock, limit, [this] { return m_done; })) {
                markServiceUnavailable();
                g_cancellable_cancel(m_cancellable.get());
            }
        })
    { }

    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_finished.notify_one();
        m_timer.join();
    }

    Q_DISABLE_COPY_MOVE(Deadline)

    GCancellable *cancellable() const { return m_cancellable.get(); }

private:
    GObjectPtr<GCancellable> m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    std::thread m_timer; // last: starts once the members above exist
};

AttributesPtr attributesFor(const QString &service, const QString &account)
{
    const QByteArray serviceBytes = service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    return AttributesPtr(secret_attributes_build(
        itemSchema(), "service", serviceBytes.constData(), "account", accountBytes.constData(), nullptr));
}

// The Secret Service connection, or none when there is no bus or no service.
GObjectPtr<SecretService> connectService(GCancellable *cancellable)
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
    GErrorPtr guard(error);
    return GObjectPtr<SecretService>(service);
}

struct DefaultCollection
{
    bool answered = false; // false: the service failed or the deadline passed
    GObjectPtr<SecretCollection> collection; // none when no default collection exists
};

// Reads the collection's Locked property; this never unlocks and never prompts.
DefaultCollection defaultCollection(SecretService *service, GCancellable *cancellable)
{
    GError *error = nullptr;
    SecretCollection *collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error);
    GErrorPtr guard(error);
    DefaultCollection result;
    result.answered = error == nullptr;
    result.collection.reset(collection);
    return result;
}

// Every matching item in any collection, locked ones included but never unlocked.
ItemListPtr findItems(SecretService *service, GHashTable *attributes, bool loadSecrets, GCancellable *cancellable)
{
    int flags = SECRET_SEARCH_ALL;
    if (loadSecrets)
        flags |= SECRET_SEARCH_LOAD_SECRETS;
    GError *error = nullptr;
    GList *items
        = secret_service_search_sync(service, itemSchema(), attributes, SecretSearchFlags(flags), cancellable, &error);
    GErrorPtr guard(error);
    if (error) {
        g_list_free_full(items, g_object_unref);
        return {};
    }
    return ItemListPtr(items);
}

// Strict: a byte sequence that is not UTF-8 is no text at all. A leading BOM is kept as text.
std::optional<QString> decodeUtf8(const char *data, gsize length)
{
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(data, qsizetype(length)));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Writes are delete-then-add; two writes in this process must not interleave, or a pair
// could end up with two items. Timed, so one stuck write cannot hold up the others.
std::timed_mutex &writeMutex()
{
    static std::timed_mutex mutex;
    return mutex;
}

// A call whose deadline did not stop it (libsecret waits on some prompts past cancellation)
// is left behind after this long; the caller gets no item.
constexpr auto abandonAfter = SecureStore::callDeadline + std::chrono::seconds(1);

QThreadPool &storePool()
{
    // Its own pool: a busy global pool must not hold up the store, and a stuck call must not
    // hold up anything else. Never destroyed, so a stuck call cannot hold up the exit either.
    static QThreadPool *pool = [] {
        auto *instance = new QThreadPool;
        instance->setMaxThreadCount(4);
        return instance;
    }();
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

std::optional<QString> readItem(const QString &serviceName, const QString &account)
{
    // Queued behind a call that ran into its deadline: answer at once.
    if (serviceUnavailable())
        return std::nullopt;
    const Deadline deadline(SecureStore::callDeadline);
    GCancellable *cancellable = deadline.cancellable();

    const GObjectPtr<SecretService> service = connectService(cancellable);
    if (!service)
        return std::nullopt;
    const DefaultCollection collection = defaultCollection(service.get(), cancellable);
    if (!collection.answered)
        return std::nullopt;
    // A locked keyring reads as empty: unlocking would raise a prompt.
    if (collection.collection && secret_collection_get_locked(collection.collection.get()))
        return std::nullopt;

    const AttributesPtr attributes = attributesFor(serviceName, account);
    const ItemListPtr items = findItems(service.get(), attributes.get(), true, cancellable);
    for (GList *node = items.get(); node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        if (secret_item_get_locked(item))
            continue;
        const SecretValuePtr value(secret_item_get_secret(item));
        if (!value)
            continue;
        gsize length = 0;
        const gchar *data = secret_value_get(value.get(), &length);
        std::optional<QString> text = decodeUtf8(data, length);
        // An empty value means the same as no item.
        if (text && text->isEmpty())
            return std::nullopt;
        return text;
    }
    return std::nullopt;
}

void writeItem(const QString &serviceName, const QString &account, const QString &value)
{
    if (serviceUnavailable())
        return;
    std::unique_lock lock(writeMutex(), std::defer_lock);
    if (!lock.try_lock_for(SecureStore::callDeadline))
        return;
    const Deadline deadline(SecureStore::callDeadline);
    GCancellable *cancellable = deadline.cancellable();

    const GObjectPtr<SecretService> service = connectService(cancellable);
    if (!service)
        return;
    const DefaultCollection collection = defaultCollection(service.get(), cancellable);
    if (!collection.answered)
        return;

    const AttributesPtr attributes = attributesFor(serviceName, account);
    const ItemListPtr existing = findItems(service.get(), attributes.get(), false, cancellable);
    for (GList *node = existing.get(); node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        // Deleting a locked item would ask for the keyring password.
        if (secret_item_get_locked(item))
            continue;
        GError *error = nullptr;
        secret_item_delete_sync(item, cancellable, &error);
        GErrorPtr guard(error);
    }

    if (value.isEmpty())
        return;
    // Only into an existing, unlocked default collection: creating or unlocking one would prompt.
    if (!collection.collection || secret_collection_get_locked(collection.collection.get()))
        return;

    const QByteArray bytes = value.toUtf8();
    const SecretValuePtr secret(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
    const QByteArray label = QStringLiteral("QEL %1 (%2)").arg(account, serviceName).toUtf8();
    GError *error = nullptr;
    SecretItem *created = secret_item_create_sync(collection.collection.get(), itemSchema(), attributes.get(),
        label.constData(), secret.get(), SECRET_ITEM_CREATE_NONE, cancellable, &error);
    GErrorPtr guard(error);
    if (created)
        g_object_unref(created);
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
