// libsecret before Qt: GLib names must not meet Qt's macros (the project also sets QT_NO_KEYWORDS).
#include <libsecret/secret.h>

#include "KeyringModule.h"

#include <QByteArray>
#include <QStringDecoder>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Our own item schema: exactly the attributes "service" and "account".
SecretSchema itemSchema(const char *name)
{
    SecretSchema schema {};
    schema.name = name;
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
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

// Cancels its GCancellable when the limit passes first. libsecret's sync calls run
// a private main context of their own, so the timer lives on its own thread.
class Deadline final
{
public:
    Deadline(std::chrono::milliseconds limit, void (*onDeadline)())
        : m_cancellable(g_cancellable_new())
        , m_timer([this, limit, onDeadline] {
            std::unique_lock lock(m_mutex);
            if (!m_finished.wait_for(lock, limit, [this] { return m_done; })) {
                if (onDeadline)
                    onDeadline();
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

// libsecret's objects subscribe to D-Bus signals on the calling thread's default main
// context, and releasing them queues an idle source there that ends the subscription. The
// store's pool threads have a context of their own (Qt's event dispatcher) that nothing
// iterates while they wait for work, so those sources piled up, one set per call. Each call
// runs on a private context instead and drains it before returning. Declare it before every
// libsecret object of the call, so that it is drained after they are all released.
class CallContext final
{
public:
    CallContext()
        : m_context(g_main_context_new())
    {
        g_main_context_push_thread_default(m_context);
    }

    ~CallContext()
    {
        while (g_main_context_iteration(m_context, FALSE)) { }
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    Q_DISABLE_COPY_MOVE(CallContext)

private:
    GMainContext *m_context;
};

// The reads in progress, so that they can all be ended at once.
class ReadsInProgress final
{
public:
    static ReadsInProgress &instance()
    {
        static ReadsInProgress reads;
        return reads;
    }

    void setEnded(bool ended)
    {
        std::lock_guard lock(m_mutex);
        m_ended = ended;
        if (ended) {
            for (GCancellable *cancellable : m_reads)
                g_cancellable_cancel(cancellable);
        }
    }

    // Holds one read's cancellable while the read runs; cancelled at once when reads have ended.
    class Entry final
    {
    public:
        explicit Entry(GCancellable *cancellable)
            : m_cancellable(cancellable)
        {
            ReadsInProgress &reads = instance();
            std::lock_guard lock(reads.m_mutex);
            reads.m_reads.insert(cancellable);
            if (reads.m_ended)
                g_cancellable_cancel(cancellable);
        }

        ~Entry()
        {
            ReadsInProgress &reads = instance();
            std::lock_guard lock(reads.m_mutex);
            reads.m_reads.erase(m_cancellable);
        }

        Q_DISABLE_COPY_MOVE(Entry)

    private:
        GCancellable *m_cancellable;
    };

private:
    std::mutex m_mutex;
    std::set<GCancellable *> m_reads;
    bool m_ended = false;
};

void setReadsEnded(bool ended)
{
    ReadsInProgress::instance().setEnded(ended);
}

AttributesPtr attributesFor(const SecretSchema &schema, const QString &service, const QString &account)
{
    const QByteArray serviceBytes = service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    return AttributesPtr(secret_attributes_build(
        &schema, "service", serviceBytes.constData(), "account", accountBytes.constData(), nullptr));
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
ItemListPtr findItems(SecretService *service, const SecretSchema &schema, GHashTable *attributes, bool loadSecrets,
    GCancellable *cancellable)
{
    int flags = SECRET_SEARCH_ALL;
    if (loadSecrets)
        flags |= SECRET_SEARCH_LOAD_SECRETS;
    GError *error = nullptr;
    GList *items
        = secret_service_search_sync(service, &schema, attributes, SecretSearchFlags(flags), cancellable, &error);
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

std::optional<QString> readItem(const char *schemaName, const QString &serviceName, const QString &account,
    std::chrono::milliseconds limit, void (*onDeadline)())
{
    const CallContext context;
    const Deadline deadline(limit, onDeadline);
    GCancellable *cancellable = deadline.cancellable();
    const ReadsInProgress::Entry inProgress(cancellable);
    const SecretSchema schema = itemSchema(schemaName);

    const GObjectPtr<SecretService> service = connectService(cancellable);
    if (!service)
        return std::nullopt;
    const DefaultCollection collection = defaultCollection(service.get(), cancellable);
    if (!collection.answered)
        return std::nullopt;
    // A locked keyring reads as empty: unlocking would raise a prompt.
    if (collection.collection && secret_collection_get_locked(collection.collection.get()))
        return std::nullopt;

    const AttributesPtr attributes = attributesFor(schema, serviceName, account);
    const ItemListPtr items = findItems(service.get(), schema, attributes.get(), true, cancellable);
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

void writeItem(const char *schemaName, const QString &serviceName, const QString &account, const QString &value,
    std::chrono::milliseconds limit, void (*onDeadline)())
{
    std::unique_lock lock(writeMutex(), std::defer_lock);
    if (!lock.try_lock_for(limit))
        return;
    const CallContext context;
    const Deadline deadline(limit, onDeadline);
    GCancellable *cancellable = deadline.cancellable();
    const SecretSchema schema = itemSchema(schemaName);

    const GObjectPtr<SecretService> service = connectService(cancellable);
    if (!service)
        return;
    const DefaultCollection collection = defaultCollection(service.get(), cancellable);
    if (!collection.answered)
        return;

    const AttributesPtr attributes = attributesFor(schema, serviceName, account);
    const ItemListPtr existing = findItems(service.get(), schema, attributes.get(), false, cancellable);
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
    SecretItem *created = secret_item_create_sync(collection.collection.get(), &schema, attributes.get(),
        label.constData(), secret.get(), SECRET_ITEM_CREATE_NONE, cancellable, &error);
    GErrorPtr guard(error);
    if (created)
        g_object_unref(created);
}

std::optional<QList<KeyringModule::Item>> searchItems(const char *schemaName, const QString &serviceName,
    const QString &account, bool withValues, std::chrono::milliseconds limit, void (*onDeadline)())
{
    const CallContext context;
    const Deadline deadline(limit, onDeadline);
    GCancellable *cancellable = deadline.cancellable();
    const ReadsInProgress::Entry inProgress(cancellable);
    const SecretSchema schema = itemSchema(schemaName);

    const GObjectPtr<SecretService> service = connectService(cancellable);
    if (!service)
        return std::nullopt;
    const AttributesPtr attributes(secret_attributes_build(&schema, nullptr));
    if (!serviceName.isEmpty())
        g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(serviceName.toUtf8().constData()));
    if (!account.isEmpty())
        g_hash_table_insert(attributes.get(), g_strdup("account"), g_strdup(account.toUtf8().constData()));
    int flags = SECRET_SEARCH_ALL;
    if (withValues)
        flags |= SECRET_SEARCH_LOAD_SECRETS;
    GError *error = nullptr;
    const ItemListPtr items(secret_service_search_sync(
        service.get(), &schema, attributes.get(), SecretSearchFlags(flags), cancellable, &error));
    const GErrorPtr guard(error);
    if (error)
        return std::nullopt;

    QList<KeyringModule::Item> found;
    for (GList *node = items.get(); node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        if (secret_item_get_locked(item))
            return std::nullopt;
        KeyringModule::Item entry;
        const AttributesPtr itemAttributes(secret_item_get_attributes(item));
        const auto attribute = [&](const char *name) {
            return QString::fromUtf8(static_cast<const char *>(g_hash_table_lookup(itemAttributes.get(), name)));
        };
        entry.service = attribute("service");
        entry.account = attribute("account");
        entry.createdSecs = qint64(secret_item_get_created(item));
        if (withValues) {
            const SecretValuePtr value(secret_item_get_secret(item));
            if (!value)
                return std::nullopt;
            gsize length = 0;
            const gchar *data = secret_value_get(value.get(), &length);
            std::optional<QString> text = decodeUtf8(data, length);
            if (!text)
                return std::nullopt;
            entry.value = std::move(*text);
        }
        found.append(std::move(entry));
    }
    return found;
}

} // namespace

extern "C" Q_DECL_EXPORT const KeyringModule::Functions *qel_keyring_functions()
{
    static const KeyringModule::Functions functions {readItem, writeItem, setReadsEnded, searchItems};
    return &functions;
}
