// libsecret before Qt (the raw API plays "another client" of the keyring).
#include <libsecret/secret.h>

#include "platform/DeferredLibrary.h"
#include "platform/LastingThreadPool.h"
#include "security/keyring/KeyringModule.h"
#include "security/keyring/SecureItem.h"
#include "security/keyring/SecureStore.h"
#include "support/PrivateSessionBus.h"
#include "support/SecretServiceName.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <thread>

namespace {

const SecretSchema *schema()
{
    // The lambda runs once, on the first call, and C++ makes that first initialization of a
    // function-local static thread-safe. The pointer returned stays valid for the whole process.
    static const SecretSchema s = [] {
        SecretSchema value {};
        value.name = SecureStore::schemaName;
        value.flags = SECRET_SCHEMA_NONE;
        // Only "service" and "account" are declared. Items must be matched by these two attributes
        // under the store's schema name, so that the raw helpers here see the same items the store
        // writes.
        value.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        value.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // A null attribute name ends the list that libsecret scans, so only the two entries above
        // count.
        value.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return value;
    }();
    return &s;
}

// Builds the attribute table that libsecret matches items by, and the caller must unref it. The
// temporary UTF-8 byte arrays live until the end of the full expression, which covers the call, so
// their pointers stay valid while the table is built.
GHashTable *attributes(const QString &service, const QString &account)
{
    return secret_attributes_build(
        schema(), "service", service.toUtf8().constData(), "account", account.toUtf8().constData(), nullptr);
}

// Stores raw bytes the way any other Secret Service client could.
bool storeRawBytes(const QString &service, const QString &account, const QByteArray &bytes)
{
    // The helper owns `attrs` and `value` and releases both before returning, whatever the
    // outcome.
    GHashTable *attrs = attributes(service, account);
    // The bytes go in unchanged, with an explicit length. Invalid UTF-8 or an empty array is
    // stored exactly as given, which is what the invalid-input tests depend on.
    SecretValue *value = secret_value_new(bytes.constData(), bytes.size(), "application/octet-stream");
    GError *error = nullptr;
    // Writes into the collection behind the default alias. The boolean result is the only outcome
    // the caller sees.
    const bool stored = secret_password_storev_binary_sync(
        schema(), attrs, SECRET_COLLECTION_DEFAULT, "raw test item", value, nullptr, &error);
    // The error's details are dropped; callers check the returned boolean instead.
    if (error)
        g_error_free(error);
    secret_value_unref(value);
    g_hash_table_unref(attrs);
    return stored;
}

// Lets a test tell "no item" from "an item it cannot read": `count` includes locked items,
// `locked` counts only those, and `values` holds the secrets of the rest. A `count` of -1 means
// the Secret Service could not be reached at all.
struct RawItems
{
    int count = 0;
    int locked = 0;
    QList<QByteArray> values; // of the unlocked items
};

// Searches with SEARCH_ALL so every matching item is counted, not just the first. LOAD_SECRETS
// fetches secrets only for items that are already unlocked. Without the UNLOCK flag no prompt is
// raised, so a locked keyring shows up as `locked` instead of blocking.
RawItems rawItems(const QString &service, const QString &account)
{
    RawItems found;
    GError *error = nullptr;
    SecretService *secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!secretService) {
        g_clear_error(&error);
        // -1 keeps "no service" apart from "zero items". `childCount` prints it as-is.
        found.count = -1;
        return found;
    }
    GHashTable *attrs = attributes(service, account);
    GList *items = secret_service_search_sync(secretService, schema(), attrs,
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    // A failed search leaves `items` null, so the loop below does not run and `count` stays 0.
    g_clear_error(&error);
    for (GList *node = items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        ++found.count;
        // A locked item has no loaded secret. It is counted here and skipped.
        if (secret_item_get_locked(item)) {
            ++found.locked;
            continue;
        }
        // Returns null when no secret was loaded. Otherwise it returns a reference that must be
        // dropped after copying.
        if (SecretValue *value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar *data = secret_value_get(value, &length);
            // The explicit length keeps embedded bytes and avoids reading up to a terminator.
            // QByteArray copies the data before the value is unreffed.
            found.values.append(QByteArray(data, qsizetype(length)));
            secret_value_unref(value);
        }
    }
    // Each list node holds a reference to its item, and free_full drops them together with the
    // list.
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attrs);
    g_object_unref(secretService);
    return found;
}

// Deletes every item with this service and account. Errors are discarded, so clearing an account
// that was never written passes quietly during cleanup.
void clearRaw(const QString &service, const QString &account)
{
    GHashTable *attrs = attributes(service, account);
    GError *error = nullptr;
    secret_password_clearv_sync(schema(), attrs, nullptr, &error);
    g_clear_error(&error);
    g_hash_table_unref(attrs);
}

// A finished read of an item: engaged, with the item's text or nothing inside.
using Read = std::optional<std::optional<QString>>;

// "-" stands for no value, so an empty string would print as nothing after the colon and stay
// distinguishable. Child output such as "before:-" relies on this.
QString shown(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("-");
}

// ---- Child processes: the store under a session without a usable keyring ----

// Prints what the store reads before and after writing `value`.
int childProbe(const QStringList &args)
{
    // `args.value(i)` yields an empty QString when an argument is missing. The child still runs,
    // and the parent's line comparison catches the mistake.
    const SecureStore store(args.value(0));
    const QString account = args.value(1);
    std::printf("before:%s\n", shown(store.read(account)).toUtf8().constData());
    // The write's success is not printed. The parent infers it from the "after:" line and from
    // later raw counts.
    store.write(account, args.value(2));
    std::printf("after:%s\n", shown(store.read(account)).toUtf8().constData());
    return 0;
}

// What a cached item reads, and whether it took that for the keyring's answer.
int childItemProbe(const QStringList &args)
{
    // The item is built from a temporary store that ends with this statement. The item itself must
    // keep whatever it needs from it.
    const SecureItem item(SecureStore(args.value(0)), args.value(1));
    const std::optional<QString> value = item.read();
    // `remembered` prints 1 only if the item kept an answer from the read. The locked-keyring test
    // expects 0, so silence is not cached as "no item".
    std::printf("read:%s remembered:%d\n", shown(value).toUtf8().constData(), int(item.remembered().has_value()));
    return 0;
}

// Connects to the bus named by DBUS_SESSION_BUS_ADDRESS and waits until the Secret Service name
// has an owner. It returns false when there is no bus or the name never appears, so child modes do
// not race a service still starting.
bool waitForSecretServiceOnBus()
{
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    const bool owned = waitForSecretServiceName(bus);
    g_object_unref(bus);
    return owned;
}

// Stores `value` through the store, then locks the default collection.
int childStoreAndLock(const QStringList &args)
{
    // Each failure step has its own exit code (2, 3, 4), which the parent sees as "exit:N" and can
    // tell apart.
    if (!waitForSecretServiceOnBus())
        return 2;
    const SecureStore store(args.value(0));
    store.write(args.value(1), args.value(2));
    // Confirms the store's write landed before locking. Otherwise a later "items:1 locked:1" could
    // not be credited to this item.
    if (store.read(args.value(1)) != args.value(2))
        return 3;
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    // The ternary leaves `collection` null when no service was obtained, so both failures fall
    // into the single check below.
    SecretCollection *collection = service
        ? secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error)
        : nullptr;
    if (!collection)
        return 4;
    GList *objects = g_list_append(nullptr, collection);
    GList *locked = nullptr;
    // Locks the one collection and returns how many objects were locked. It prints the length of
    // the `locked` list only when that count is 1, and 0 otherwise, so the parent's "locked:1"
    // means the lock really took.
    const int count = secret_service_lock_sync(service, objects, nullptr, &locked, &error);
    g_clear_error(&error);
    std::printf("locked:%d\n", count == 1 ? int(g_list_length(locked)) : 0);
    g_list_free_full(locked, g_object_unref);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    return 0;
}

// Sends a call that the hung service only logs, to mark a point in its log.
void markOnService(const char *mark)
{
    // The mark gives the hung service's log a recognisable line. The parent splits the log at
    // these lines to see which calls happened between two points.
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return;
    // NO_AUTO_START keeps D-Bus from activating a service for the mark. With no callback the reply
    // is never awaited, which matters because the hung service never answers.
    g_dbus_connection_call(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "ReadAlias", g_variant_new("(s)", mark), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
        nullptr);
    // Flushing sends the message before returning. The mark therefore reaches the bus ahead of
    // anything the child does next.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

// Against a hung service: one read runs into the deadline; reads and writes in the
// pause that follows must not reach the service; after the pause it is asked again.
int childPauseProbe(const QStringList &args)
{
    // The pause length comes from the third argument in milliseconds; the parent passes 4000. It
    // must be set before the first read so that the deadline starts a pause of that length.
    SecureStore::setUnavailablePause(std::chrono::milliseconds(args.value(2).toInt()));
    const SecureStore store(args.value(0));
    const QString account = args.value(1);
    // This read hits the hung service and runs into the store's deadline. The parent expects
    // "first:- paused:1".
    const std::optional<QString> first = store.read(account);
    std::printf("first:%s paused:%d\n", shown(first).toUtf8().constData(), int(SecureStore::isPausedAfterDeadline()));
    markOnService("pause-begins");
    // The write and the read between the two marks must be answered during the pause without any
    // D-Bus call. The parent checks that the marks are adjacent in the service log.
    store.write(account, QStringLiteral("ticket"));
    const std::optional<QString> during = store.read(account);
    std::printf("during:%s\n", shown(during).toUtf8().constData());
    markOnService("pause-checked");
    // Polls every 10 ms until the pause ends. The next read should reach the service again, and
    // the parent looks for a call logged after "pause-checked".
    while (SecureStore::isPausedAfterDeadline())
        g_usleep(10 * 1000); // a child process waiting out the pause it was given
    std::printf("after:%s\n", shown(store.read(account)).toUtf8().constData());
    return 0;
}

// Against a hung service: a read still waiting when the exit begins ends then, not at its
// deadline (which would pause the store); reads after that do not reach the service.
int childExitProbe(const QStringList &args)
{
    const SecureStore store(args.value(0));
    const QString account = args.value(1);
    // A non-empty sentinel, so the output shows "unset" if the reader never assigned a result.
    std::optional<QString> value = QStringLiteral("unset");
    // The reader blocks on the hung service while the main thread waits for the parent's go-ahead
    // on stdin.
    std::thread reader([&] { value = store.read(account); });
    // The parent answers once the service has logged the read's first call.
    char line[16];
    // End of input without a line means the parent went away. The child exits with 2 instead of
    // setting the exit flag.
    if (!std::fgets(line, sizeof line, stdin))
        return 2;
    // Exiting is flagged while the reader is still waiting, and then the reader is joined.
    // "paused:0" shows the read ended because of the exit and not by its deadline.
    SecureStore::setExiting(true);
    reader.join();
    std::printf("read:%s paused:%d\n", shown(value).toUtf8().constData(), int(SecureStore::isPausedAfterDeadline()));
    // These marks bracket the later read. The parent requires them to be adjacent, proving that
    // read sent nothing to the service.
    markOnService("exit-begins");
    std::printf("later:%s\n", shown(store.read(account)).toUtf8().constData());
    markOnService("exit-checked");
    return 0;
}

// While exiting, what is written still reaches the store.
int childExitWrite(const QStringList &args)
{
    // Waits for the keyring's name first, so a write made on a still-starting bus is not lost.
    if (!waitForSecretServiceOnBus())
        return 2;
    // Exiting is set before the store exists. The write must still reach the keyring, while the
    // read here is expected to print "-", and a second, non-exiting process then reads "kept".
    SecureStore::setExiting(true);
    const SecureStore store(args.value(0));
    store.write(args.value(1), args.value(2));
    std::printf("read:%s\n", shown(store.read(args.value(1))).toUtf8().constData());
    return 0;
}

int childCount(const QStringList &args)
{
    // Raw counts as another client sees them. A count of -1 is printed unchanged when no service
    // is reachable.
    const RawItems items = rawItems(args.value(0), args.value(1));
    std::printf("items:%d locked:%d\n", items.count, items.locked);
    return 0;
}

// What an unguarded client does: a plain lookup, which unlocks and so asks for a prompt.
int childPlainLookup(const QStringList &args)
{
    // It waits on the prompt past any cancellation; the test ends it, or this does.
    std::thread([] {
        // A watchdog: after 30 seconds `_Exit(1)` ends the process even while the lookup below
        // still waits on a prompt. `_Exit` runs no destructors or atexit handlers, so teardown
        // cannot block.
        g_usleep(30 * G_USEC_PER_SEC);
        std::_Exit(1);
    }).detach();
    GHashTable *attrs = attributes(args.value(0), args.value(1));
    GError *error = nullptr;
    // No cancellable is passed, and the lookup may unlock the locked item, which is the prompt
    // request the parent waits to detect.
    gchar *password = secret_password_lookupv_sync(schema(), attrs, nullptr, &error);
    g_clear_error(&error);
    secret_password_free(password);
    // Exits at once, bypassing the still-running detached watchdog thread and any library
    // teardown.
    std::_Exit(0);
}

} // namespace

// QTest runs each private slot as a test in declaration order and calls init and cleanup around
// every test and every data row. The tests after the in-process ones start child runs of this same
// binary under a separate bus environment.
class TestSecureStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // `init` gives each test a fresh service name, and `cleanup` removes that name's items for
    // both accounts.
    void init();
    void cleanup();

    void neverWritten_readsNothing();
    void write_readsBackAndStoresUtf8Bytes_data();
    void write_readsBackAndStoresUtf8Bytes();
    void writeTwice_leavesOneItemWithSecondValue();
    void writeEmpty_deletesItem();
    void writeEmpty_ofMissingItem_doesNothing();
    void invalidUtf8FromAnotherClient_readsNothing_data();
    void invalidUtf8FromAnotherClient_readsNothing();
    void emptyValueFromAnotherClient_readsNothing();
    void serviceNames_areIsolated();
    void asyncCalls_resumeOnCallingThread();
    void syncCalls_workOnPoolThread();
    void keyringCalls_leaveNothingOnTheCallersContext();
    void item_answersFromItsCopyOnceRead_data();
    void item_answersFromItsCopyOnceRead();
    void item_writeSetsCopyAndKeyring();
    void item_writeDuringReadAhead_isNeverUndone();

    // From here on, each test controls the session environment: no bus, a bus without a Secret
    // Service, a hung service, or a real but locked keyring.
    void noSessionBus_readsNothingAndWritesNothing();
    void busWithoutSecretService_readsNothing();
    void hungSecretService_givesUpWithinDeadline();
    void hungSecretService_pausesCallsAfterDeadline();
    void lockedKeyring_readsNothingWithoutPrompting();
    void exiting_endsReadWaitingOnHungService();
    void exiting_stillWrites();

private:
    // Runs this test binary in one of its child modes under `environment`.
    QStringList runChild(const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs = 30000);

    // Set anew in `init`, so the item attributes of different tests and of repeated runs never
    // match.
    QString m_service;
    // The two accounts `cleanup` clears. Tests only use these, except `serviceNames_areIsolated`,
    // which clears its second service itself.
    QStringList m_accounts {QStringLiteral("qel-appattest-key-id"), QStringLiteral("qel-appattest-ticket")};
};

// A random UUID per test avoids clashes with parallel runs and with leftovers of crashed runs in
// the shared keyring.
void TestSecureStore::init()
{
    // Each test its own service name: the keyring is shared by every test running at once.
    m_service = QStringLiteral("org.qel.test.%1.appattest").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Runs even after a failed check, and clearing an absent item is silent, so it holds for tests
// that never wrote.
void TestSecureStore::cleanup()
{
    for (const QString &account : std::as_const(m_accounts))
        clearRaw(m_service, account);
}

// Also checks the raw count: a read of a missing item must not create one.
void TestSecureStore::neverWritten_readsNothing()
{
    const SecureStore store(m_service);
    QCOMPARE(store.read(m_accounts[0]), std::nullopt);
    QCOMPARE(rawItems(m_service, m_accounts[0]).count, 0);
}

void TestSecureStore::write_readsBackAndStoresUtf8Bytes_data()
{
    // Each row's text must survive writing, reading back and the raw UTF-8 round trip unchanged.
    QTest::addColumn<QString>("value");

    // clang-format off
    QTest::newRow("ASCII ticket")        << QStringLiteral("tkt_8f2a91");
    QTest::newRow("accented letters")    << QStringLiteral("Hålden-Ticket-ÆØÅ-é");
    QTest::newRow("emoji, astral plane") << QStringLiteral("ticket 🔐✓ 𝕢");
    QTest::newRow("CJK")                 << QStringLiteral("認証チケット");
    // A leading U+FEFF is part of the value and must be neither stripped on write nor dropped on
    // read.
    QTest::newRow("leading BOM is text") << QStringLiteral("\uFEFFticket");
    // CR and LF bytes are stored verbatim, so "a\nb\r\n" comes back with both line endings as
    // written.
    QTest::newRow("line breaks kept")    << QStringLiteral("a\nb\r\n");
    // clang-format on
}

// Checks the store's own read and the raw bytes another client would see.
void TestSecureStore::write_readsBackAndStoresUtf8Bytes()
{
    QFETCH(QString, value);
    const SecureStore store(m_service);
    store.write(m_accounts[1], value);

    QCOMPARE(store.read(m_accounts[1]), value);
    // What another client sees: exactly the UTF-8 bytes, no terminator, no prefix.
    const RawItems items = rawItems(m_service, m_accounts[1]);
    QCOMPARE(items.count, 1);
    // QString::toUtf8 adds no BOM, and QByteArray's size excludes its terminator. Equal lists
    // therefore mean no extra bytes were stored.
    QCOMPARE(items.values, QList<QByteArray> {value.toUtf8()});
}

// A second write must replace the item's secret, not add a second item with the same attributes.
void TestSecureStore::writeTwice_leavesOneItemWithSecondValue()
{
    const SecureStore store(m_service);
    store.write(m_accounts[1], QStringLiteral("first"));
    store.write(m_accounts[1], QStringLiteral("second"));

    QCOMPARE(store.read(m_accounts[1]), QStringLiteral("second"));
    const RawItems items = rawItems(m_service, m_accounts[1]);
    QCOMPARE(items.count, 1);
    QCOMPARE(items.values, QList<QByteArray> {"second"});
}

// An empty string means delete. The raw count drops from 1 to 0 for that account only.
void TestSecureStore::writeEmpty_deletesItem()
{
    const SecureStore store(m_service);
    store.write(m_accounts[0], QStringLiteral("key-1"));
    store.write(m_accounts[1], QStringLiteral("ticket-1"));
    QCOMPARE(rawItems(m_service, m_accounts[1]).count, 1);

    store.write(m_accounts[1], QString());

    QCOMPARE(store.read(m_accounts[1]), std::nullopt);
    QCOMPARE(rawItems(m_service, m_accounts[1]).count, 0);
    // Only that account: the other item stays.
    QCOMPARE(store.read(m_accounts[0]), QStringLiteral("key-1"));
}

// Deleting an item that does not exist must neither fail visibly nor create an empty item.
void TestSecureStore::writeEmpty_ofMissingItem_doesNothing()
{
    const SecureStore store(m_service);
    store.write(m_accounts[0], QStringLiteral("key-1"));

    store.write(m_accounts[1], QString());

    QCOMPARE(store.read(m_accounts[1]), std::nullopt);
    QCOMPARE(rawItems(m_service, m_accounts[1]).count, 0);
    QCOMPARE(store.read(m_accounts[0]), QStringLiteral("key-1"));
}

// Each row is a byte sequence that is not valid UTF-8. The store must treat it as no value instead
// of decoding it loosely.
void TestSecureStore::invalidUtf8FromAnotherClient_readsNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // clang-format off
    QTest::newRow("lone continuation byte") << QByteArray("tick\x80t");
    QTest::newRow("truncated sequence")     << QByteArray("ticket\xC3");
    QTest::newRow("overlong slash")         << QByteArray("\xC0\xAF");
    QTest::newRow("encoded surrogate")      << QByteArray("\xED\xA0\x80");
    QTest::newRow("byte 0xFF")              << QByteArray("\xFF\xFE");
    QTest::newRow("Latin-1 text")           << QByteArray("H\xE5lden");
    // clang-format on
}

// Verifies the raw round trip first, so a failure points at the store's decoding and not at
// storage. Both the sync and async reads must give nothing.
void TestSecureStore::invalidUtf8FromAnotherClient_readsNothing()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(storeRawBytes(m_service, m_accounts[1], bytes));
    QCOMPARE(rawItems(m_service, m_accounts[1]).values, QList<QByteArray> {bytes});

    const SecureStore store(m_service);
    QCOMPARE(store.read(m_accounts[1]), std::nullopt);
    const auto asyncRead = TestTasks::waitFor(store.readAsync(m_accounts[1]));
    // The outer optional shows the task finished, and the inner nullopt shows it found no text.
    QVERIFY(asyncRead.has_value());
    QCOMPARE(*asyncRead, std::nullopt);
}

// An empty secret stored by another client reads as nothing, the same result as a write of the
// empty string, which deletes.
void TestSecureStore::emptyValueFromAnotherClient_readsNothing()
{
    QVERIFY(storeRawBytes(m_service, m_accounts[1], QByteArray()));
    QCOMPARE(SecureStore(m_service).read(m_accounts[1]), std::nullopt);
}

// Items are keyed by the "service" attribute. Writes and deletes under one name must leave the
// other name's item alone.
void TestSecureStore::serviceNames_areIsolated()
{
    // Two bundle identifiers: neither sees the other's items, and deleting one keeps the other.
    const QString otherService = m_service + QStringLiteral(".other");
    const SecureStore first(m_service);
    const SecureStore second(otherService);

    first.write(m_accounts[1], QStringLiteral("first-ticket"));
    QCOMPARE(second.read(m_accounts[1]), std::nullopt);

    second.write(m_accounts[1], QStringLiteral("second-ticket"));
    QCOMPARE(first.read(m_accounts[1]), QStringLiteral("first-ticket"));
    QCOMPARE(second.read(m_accounts[1]), QStringLiteral("second-ticket"));

    second.write(m_accounts[1], QString());
    QCOMPARE(first.read(m_accounts[1]), QStringLiteral("first-ticket"));
    // `cleanup` only knows `m_service`, so the second name's item, already deleted above, is
    // cleared here as well, in case a check failed first.
    clearRaw(otherService, m_accounts[1]);
}

// After each co_await the coroutine must continue on the thread that started it, even though the
// keyring work may run elsewhere.
void TestSecureStore::asyncCalls_resumeOnCallingThread()
{
    auto store = std::make_unique<SecureStore>(m_service);
    QThread *const caller = QThread::currentThread();
    QThread *resumedOn = nullptr;
    QThread *readResumedOn = nullptr;

    // The lambda captures by reference. That is safe here only because `waitFor` keeps this
    // function on the stack until the coroutine ends.
    auto writeThenRead = [&]() -> QCoro::Task<std::optional<QString>> {
        co_await store->writeAsync(m_accounts[1], QStringLiteral("async ✓"));
        resumedOn = QThread::currentThread();
        // The store may go away while a call runs: the call holds what it needs.
        const SecureStore copy(store->service());
        // The original store is destroyed between the calls. A store rebuilt from `service()`
        // alone must reach the same item.
        store.reset();
        const std::optional<QString> value = co_await copy.readAsync(m_accounts[1]);
        readResumedOn = QThread::currentThread();
        co_return value;
    };
    // `waitFor` drives the task to completion and returns an empty optional if it did not finish.
    const auto value = TestTasks::waitFor(writeThenRead());
    QVERIFY(value.has_value());
    QCOMPARE(*value, QStringLiteral("async ✓"));
    QCOMPARE(resumedOn, caller);
    QCOMPARE(readResumedOn, caller);
}

// The blocking calls must also work from a thread of Qt's global pool. The lambda holds `store` by
// reference, which stays valid because the test waits for the future.
void TestSecureStore::syncCalls_workOnPoolThread()
{
    const SecureStore store(m_service);
    store.write(m_accounts[1], QStringLiteral("from main"));

    QFuture<std::optional<QString>> future = QtConcurrent::run(QThreadPool::globalInstance(), [&store, this] {
        store.write(m_accounts[0], QStringLiteral("from pool"));
        return store.read(m_accounts[1]);
    });
    // QTRY polls, processing events between checks, for up to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 10000);
    QCOMPARE(future.result(), QStringLiteral("from main"));
    QCOMPARE(store.read(m_accounts[0]), QStringLiteral("from pool"));
}

// Reruns this binary with a child mode, which `main` dispatches before QTest starts. Stderr passes
// through to the test log. Stdout lines come back without empty lines, followed by "exit:N". On
// timeout the child is killed and a single "did not finish" line makes the comparison fail
// readably.
QStringList TestSecureStore::runChild(
    const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    // Stdout is the only channel compared, so a child's stray diagnostics on stderr cannot break a
    // match.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished();
        return {QStringLiteral("did not finish")};
    }
    QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.append(QStringLiteral("exit:%1").arg(child.exitCode()));
    return lines;
}

// The keyring calls are made directly through the lazily loaded function table, on a thread whose
// pushed default context is never iterated. Any source a call attaches would show up as pending.
// One write and three reads must leave none, so nothing builds up over repeated calls.
void TestSecureStore::keyringCalls_leaveNothingOnTheCallersContext()
{
    // A worker thread's own main context, which nothing iterates while it waits for work
    // (as on the store's pool, whose threads get one from Qt's event dispatcher): a call that
    // queues sources there leaves them, and their memory, for as long as the thread lives.
    const KeyringModule::Functions *keyring = DeferredLibrary::functions<KeyringModule::Functions>();
    // Null means the keyring library could not be loaded, and the test cannot go on.
    QVERIFY(keyring);
    std::optional<QString> value;
    bool pendingAfterWrite = true;
    bool pendingAfterReads = true;
    std::thread worker([&] {
        GMainContext *context = g_main_context_new();
        // Pushing makes this context the thread default, which is where GLib code on this thread
        // attaches its sources.
        g_main_context_push_thread_default(context);
        keyring->writeItem(SecureStore::schemaName, m_service, m_accounts[1], QStringLiteral("ticket"),
            SecureStore::callDeadline, nullptr);
        pendingAfterWrite = g_main_context_pending(context);
        for (int read = 0; read < 3; ++read)
            value = keyring->readItem(
                SecureStore::schemaName, m_service, m_accounts[1], SecureStore::callDeadline, nullptr);
        pendingAfterReads = g_main_context_pending(context);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    });
    worker.join();
    QCOMPARE(value, QStringLiteral("ticket"));
    QVERIFY(!pendingAfterWrite);
    QVERIFY(!pendingAfterReads);
}

// An empty `stored` is written as the empty string, which deletes, so that row starts with no
// item.
void TestSecureStore::item_answersFromItsCopyOnceRead_data()
{
    QTest::addColumn<QString>("stored"); // empty: no item
    QTest::newRow("an item") << QStringLiteral("ticket-1");
    QTest::newRow("no item") << QString();
}

void TestSecureStore::item_answersFromItsCopyOnceRead()
{
    QFETCH(QString, stored);
    // Maps the row to the answer the item should give: "ticket-1", or nothing for the empty row.
    const std::optional<QString> expected = stored.isEmpty() ? std::nullopt : std::optional(stored);
    const SecureStore store(m_service);
    store.write(m_accounts[1], stored);
    const SecureItem item(store, m_accounts[1]);
    // No answer is remembered before the first read, and a read of "no item" is remembered too.
    QVERIFY(!item.remembered());
    QCOMPARE(item.read(), expected);
    QVERIFY(item.remembered());
    QCOMPARE(*item.remembered(), expected);

    // Another client changes the keyring: this process answers from its copy, without asking;
    // a new item (as after a restart) reads the keyring again.
    store.write(m_accounts[1], QStringLiteral("changed elsewhere"));
    QCOMPARE(item.read(), expected);
    // `Read(expected)` wraps the answer in the outer "finished" layer, matching what `waitFor`
    // returns.
    QCOMPARE(TestTasks::waitFor(item.readAsync()), Read(expected));
    // A new item has no copy yet, so it reads the keyring and sees the change.
    QCOMPARE(SecureItem(store, m_accounts[1]).read(), QStringLiteral("changed elsewhere"));
}

// A write through the item updates both the keyring and the item's copy, and copies of the item
// share that one copy.
void TestSecureStore::item_writeSetsCopyAndKeyring()
{
    const SecureStore store(m_service);
    const SecureItem item(store, m_accounts[1]);
    item.write(QStringLiteral("w1"));
    QCOMPARE(store.read(m_accounts[1]), QStringLiteral("w1"));
    QCOMPARE(item.read(), QStringLiteral("w1"));

    // Copies of the item share its copy.
    const SecureItem sharing = item;
    // A write of the empty string through the copy deletes the keyring item and clears the answer
    // the original item gives.
    QVERIFY(TestTasks::waitFor(sharing.writeAsync(QString())));
    QCOMPARE(store.read(m_accounts[1]), std::nullopt);
    QCOMPARE(item.read(), std::nullopt);

    // The copy is set when the write is made, before the queue runs it.
    QSemaphore held;
    QFuture<void> queued;
    {
        // The guard releases the semaphore when the block ends. A failing QCOMPARE returns early,
        // and without the guard the queued job would block the write queue for good.
        const auto release = qScopeGuard([&held] { held.release(); });
        // Puts a job on the item write queue that blocks until released. The write below then
        // waits behind it.
        runInTurn(SecureItem::writeQueue(), [&held] { held.acquire(); });
        queued = item.writeInBackground(QStringLiteral("w2"));
        // The item already answers "w2" while the keyring still holds nothing, because the write
        // has not run yet.
        QCOMPARE(item.read(), QStringLiteral("w2"));
        QCOMPARE(store.read(m_accounts[1]), std::nullopt);
    }
    // Leaving the block released the semaphore, so the queued write now runs and lands in the
    // keyring.
    queued.waitForFinished();
    QCOMPARE(store.read(m_accounts[1]), QStringLiteral("w2"));
}

// `readAhead` starts a background read of "old". The delete that follows must win, so neither the
// async read, the later sync read nor the keyring gives "old" back.
void TestSecureStore::item_writeDuringReadAhead_isNeverUndone()
{
    // A read under way when the item is deleted must not bring back what it read: a ticket
    // cleared (signed out, say) is never answered again.
    const SecureStore store(m_service);
    store.write(m_accounts[1], QStringLiteral("old"));
    const SecureItem item(store, m_accounts[1]);
    QFuture<void> reading = item.readAhead();
    item.write(QString());
    QCOMPARE(TestTasks::waitFor(item.readAsync()), Read(std::optional<QString>()));
    // Waiting for the read ahead to finish shows that its late result did not overwrite the
    // deletion.
    reading.waitForFinished();
    QCOMPARE(item.read(), std::nullopt);
    QCOMPARE(store.read(m_accounts[1]), std::nullopt);

    // Reads made while a read is under way wait for it and agree with it.
    store.write(m_accounts[1], QStringLiteral("new"));
    const SecureItem fresh(store, m_accounts[1]);
    // Here nothing interrupts the read ahead. The async and sync reads must agree with it, and by
    // then it has finished.
    QFuture<void> ahead = fresh.readAhead();
    QCOMPARE(TestTasks::waitFor(fresh.readAsync()), Read(QStringLiteral("new")));
    QCOMPARE(fresh.read(), QStringLiteral("new"));
    QVERIFY(ahead.isFinished());
}

void TestSecureStore::noSessionBus_readsNothingAndWritesNothing()
{
    // The bus address names a socket path inside an empty temporary folder, so connecting fails.
    // The store must read nothing, write nothing and still exit 0.
    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus-here")));
    const QStringList expected {QStringLiteral("before:-"), QStringLiteral("after:-"), QStringLiteral("exit:0")};
    QCOMPARE(runChild({QStringLiteral("--probe"), m_service, m_accounts[1], QStringLiteral("ticket")}, environment),
        expected);
}

void TestSecureStore::busWithoutSecretService_readsNothing()
{
    // A private bus with no Secret Service on it. Reads give nothing, and no unlock prompt may be
    // requested.
    PrivateSessionBus bus;
    QVERIFY(bus.start());
    const QStringList expected {QStringLiteral("before:-"), QStringLiteral("after:-"), QStringLiteral("exit:0")};
    QCOMPARE(
        runChild({QStringLiteral("--probe"), m_service, m_accounts[1], QStringLiteral("ticket")}, bus.environment()),
        expected);
    QVERIFY(!bus.promptRequested());
}

void TestSecureStore::hungSecretService_givesUpWithinDeadline()
{
    PrivateSessionBus bus;
    QVERIFY(bus.start());
    QProcess service;
    QByteArray said;
    // The service answers no calls and logs those it receives into `said`.
    QVERIFY(bus.startHungSecretService(service, said));

    // Three calls, each cut off by its deadline; the limit only guards against a hang.
    const QStringList expected {QStringLiteral("before:-"), QStringLiteral("after:-"), QStringLiteral("exit:0")};
    QCOMPARE(runChild({QStringLiteral("--probe"), m_service, m_accounts[1], QStringLiteral("ticket")},
                 bus.environment(), 60000),
        expected);

    service.kill();
    service.waitForFinished();
}

void TestSecureStore::hungSecretService_pausesCallsAfterDeadline()
{
    PrivateSessionBus bus;
    QVERIFY(bus.start());
    QProcess service;
    QByteArray log;
    QVERIFY(bus.startHungSecretService(service, log));

    // The pause is 4000 ms. The first read sets it off, the calls during it return at once, and
    // the read after it goes to the service.
    const QStringList expected {QStringLiteral("first:- paused:1"), QStringLiteral("during:-"),
        QStringLiteral("after:-"), QStringLiteral("exit:0")};
    QCOMPARE(runChild({QStringLiteral("--pause-probe"), m_service, m_accounts[1], QStringLiteral("4000")},
                 bus.environment(), 60000),
        expected);
    // The read after the pause has reached the service once it is logged after the last mark.
    QTRY_VERIFY_WITH_TIMEOUT(
        (log += service.readAllStandardOutput()).mid(log.indexOf("pause-checked")).count("call ") >= 1, 10000);

    // One log entry per line. Both marks must be present, with "pause-checked" after
    // "pause-begins".
    const QList<QByteArray> calls = log.split('\n');
    const qsizetype begins = calls.indexOf("call ReadAlias pause-begins");
    const qsizetype checked = calls.indexOf("call ReadAlias pause-checked");
    QVERIFY2(begins > 0 && checked > begins, log.constData());
    QVERIFY2(calls.mid(1, begins - 1).join().contains("call "), "the first read never asked the service");
    // Adjacent marks mean nothing from the write or read during the pause reached the service.
    QVERIFY2(checked == begins + 1, "a call during the pause reached the service");
    QVERIFY2(calls.mid(checked + 1).join().contains("call "), "the service was not asked again after the pause");

    service.kill();
    service.waitForFinished();
}

void TestSecureStore::lockedKeyring_readsNothingWithoutPrompting()
{
    PrivateSessionBus bus;
    QVERIFY(bus.start());
    // A real keyring with a password. Locking it below makes any plain unlock attempt raise a
    // prompt the bus can detect.
    QVERIFY(bus.startKeyring("keyring password"));
    const QStringList locked = runChild(
        {QStringLiteral("--store-and-lock"), m_service, m_accounts[1], QStringLiteral("kept")}, bus.environment());
    // "locked:1" shows the default collection was locked right after the store wrote "kept" into
    // it.
    QCOMPARE(locked.join(QLatin1Char('|')), QStringLiteral("locked:1|exit:0"));

    // Against the locked item, reads give nothing, and the write of "replaced" must not go through
    // an unlock prompt.
    const QStringList expected {QStringLiteral("before:-"), QStringLiteral("after:-"), QStringLiteral("exit:0")};
    QCOMPARE(
        runChild({QStringLiteral("--probe"), m_service, m_accounts[1], QStringLiteral("replaced")}, bus.environment()),
        expected);
    // Nor does a cached item take the locked keyring's silence for "no item".
    QCOMPARE(runChild({QStringLiteral("--item-probe"), m_service, m_accounts[1]}, bus.environment()),
        (QStringList {QStringLiteral("read:- remembered:0"), QStringLiteral("exit:0")}));
    QVERIFY2(!bus.promptRequested(), "the store asked for an unlock prompt");
    // The locked item was neither deleted nor joined by a second one.
    QCOMPARE(runChild({QStringLiteral("--count"), m_service, m_accounts[1]}, bus.environment()),
        (QStringList {QStringLiteral("items:1 locked:1"), QStringLiteral("exit:0")}));

    // The prompt detector works: a plain libsecret lookup on the locked keyring asks for one.
    QProcess plain;
    plain.setProcessEnvironment(bus.environment());
    // Started with QProcess directly, since `runChild` would block until the lookup ends. The
    // lookup waits on the prompt and is killed once the prompt is detected.
    plain.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--plain-lookup"), m_service, m_accounts[1]});
    QTRY_VERIFY_WITH_TIMEOUT(bus.promptRequested(), 10000);
    plain.kill();
    plain.waitForFinished();
}

void TestSecureStore::exiting_endsReadWaitingOnHungService()
{
    PrivateSessionBus bus;
    QVERIFY(bus.start());
    QProcess service;
    QByteArray log;
    QVERIFY(bus.startHungSecretService(service, log));

    QProcess child;
    child.setProcessEnvironment(bus.environment());
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--exit-probe"), m_service, m_accounts[1]});
    // Waits for the start only. The child then blocks reading stdin until the parent writes below.
    QVERIFY(child.waitForStarted(10000));
    // The read is waiting on the service once the service has logged a call after "ready".
    QTRY_VERIFY_WITH_TIMEOUT(
        (log += service.readAllStandardOutput()).mid(log.indexOf("ready")).contains("call "), 10000);
    // Answers the child's blocking read of stdin. Closing the channel afterwards means a missing
    // line would reach the child as end of input.
    child.write("exit\n");
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(30000));
    // No "exit:" line here, since the output is read directly instead of through `runChild`.
    const QStringList lines
        = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Ended by the exit: a read ended by its deadline would have paused the store.
    QCOMPARE(lines, (QStringList {QStringLiteral("read:- paused:0"), QStringLiteral("later:-")}));
    QCOMPARE(child.exitCode(), 0);

    // Both marks are sent after the reader ended. Adjacent marks mean the later read sent nothing
    // to the service.
    QTRY_VERIFY_WITH_TIMEOUT((log += service.readAllStandardOutput()).contains("exit-checked"), 10000);
    const QList<QByteArray> calls = log.split('\n');
    const qsizetype begins = calls.indexOf("call ReadAlias exit-begins");
    const qsizetype checked = calls.indexOf("call ReadAlias exit-checked");
    QVERIFY2(begins > 0 && checked == begins + 1, "a read after the exit began reached the service");

    service.kill();
    service.waitForFinished();
}

void TestSecureStore::exiting_stillWrites()
{
    PrivateSessionBus bus;
    QVERIFY(bus.start());
    QVERIFY(bus.startKeyring("keyring password"));
    // The exiting process prints "read:-", since its reads do not reach the keyring, yet its write
    // of "kept" is stored.
    QCOMPARE(
        runChild({QStringLiteral("--exit-write"), m_service, m_accounts[1], QStringLiteral("kept")}, bus.environment()),
        (QStringList {QStringLiteral("read:-"), QStringLiteral("exit:0")}));
    // Read back by a process that is not exiting.
    QCOMPARE(runChild({QStringLiteral("--probe"), m_service, m_accounts[1], QStringLiteral("kept")}, bus.environment()),
        (QStringList {QStringLiteral("before:kept"), QStringLiteral("after:kept"), QStringLiteral("exit:0")}));
}

// Child modes are dispatched before QCoreApplication and QTest, so a child runs only its mode and
// returns its own exit code. Any other first argument falls through to the tests, and QTest
// receives the full argv to parse its own options.
int main(int argc, char *argv[])
{
    // Mode and arguments use the local 8-bit encoding, which QProcess on the parent side produces
    // from the QString arguments.
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (mode == QLatin1String("--probe"))
        return childProbe(args);
    if (mode == QLatin1String("--item-probe"))
        return childItemProbe(args);
    if (mode == QLatin1String("--store-and-lock"))
        return childStoreAndLock(args);
    if (mode == QLatin1String("--pause-probe"))
        return childPauseProbe(args);
    if (mode == QLatin1String("--exit-probe"))
        return childExitProbe(args);
    if (mode == QLatin1String("--exit-write"))
        return childExitWrite(args);
    if (mode == QLatin1String("--count"))
        return childCount(args);
    if (mode == QLatin1String("--plain-lookup"))
        return childPlainLookup(args);
    // Runs the service that logs calls without answering them. The hung-service tests start this
    // mode as their Secret Service.
    if (mode == QLatin1String("--hung-secret-service"))
        return PrivateSessionBus::runHungSecretService();

    QCoreApplication app(argc, argv);
    TestSecureStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_securestore.moc"
