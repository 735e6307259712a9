// How long the secure store makes its callers wait when the Secret Service is
// missing, hung, locked or working, and how long the event loop stalls meanwhile.
// Run by hand: build/bin/bench_securestore
#include <libsecret/secret.h>

#include "security/keyring/SecureStore.h"
#include "support/PrivateSessionBus.h"
#include "support/SecretServiceName.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <cstdio>

namespace {

double msSince(const QElapsedTimer &clock)
{
    // Converts nanoseconds to milliseconds with fractions kept, so 2,500,000 ns reads as 2.5 ms.
    return double(clock.nsecsElapsed()) / 1e6;
}

bool waitForSecretService()
{
    // Opens a session bus connection of its own just to wait for the Secret Service name, and
    // releases it before measuring starts; no bus gives false.
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    const bool owned = waitForSecretServiceName(bus);
    g_object_unref(bus);
    return owned;
}

// In a child: cold read, warm read, then an async read while a 1 ms timer measures event-loop stalls.
int measure(bool lockFirst)
{
    // A fresh random service name for every child, so no item left by an earlier run is found by
    // this one.
    const QString service = QStringLiteral("org.qel.bench.%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const SecureStore store(service);
    // Cold: the first call of the process connects to the bus and the service.
    QElapsedTimer clock;
    clock.start();
    store.read(QStringLiteral("ticket"));
    const double first = msSince(clock);

    // The item is written before the warm read, so "item found" shows whether this write came back
    // through the store.
    store.write(QStringLiteral("ticket"), QStringLiteral("t"));
    if (lockFirst) {
        // Locks the default collection through libsecret directly, so the warm read meets a locked
        // collection rather than an open one.
        SecretService *secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
        SecretCollection *collection = secret_collection_for_alias_sync(
            secretService, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
        GList *objects = g_list_append(nullptr, collection);
        secret_service_lock_sync(secretService, objects, nullptr, nullptr, nullptr);
        // Only the list cells are freed here; the service and collection references are not
        // released by this call.
        g_list_free(objects);
    }
    clock.restart();
    const bool firstFound = store.read(QStringLiteral("ticket")).has_value();
    const double second = msSince(clock);

    // The largest gap between two ticks of the 1 ms timer: a gap of 40 ms means the event loop ran
    // nothing else for about 39 ms.
    double longestStall = 0;
    double resumedAfter = 0;
    QElapsedTimer tick;
    QTimer ticker;
    ticker.setInterval(1);
    // Each tick records the time since the previous tick and then restarts the clock, so every gap
    // is measured on its own.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = qMax(longestStall, msSince(tick));
        tick.restart();
    });
    // The tick clock and the ticker start just before readAsync, so the stalls counted are those
    // during the asynchronous read.
    auto run = [&]() -> QCoro::Task<> {
        QElapsedTimer asyncClock;
        asyncClock.start();
        tick.start();
        ticker.start();
        co_await store.readAsync(QStringLiteral("ticket"));
        resumedAfter = msSince(asyncClock);
        ticker.stop();
        QCoreApplication::quit();
    };
    // Starting the coroutine from a zero-delay timer puts it inside the running event loop, where
    // the ticker's timeouts can be delivered.
    QTimer::singleShot(0, [&] { run(); });
    QCoreApplication::exec();
    std::printf("%9.1f %9.1f %12.1f %14.1f   %s\n", first, second, resumedAfter, longestStall,
        firstFound ? "item found" : "no item");
    return 0;
}

void runScenario(const char *name, const QProcessEnvironment &environment, const QStringList &extra = {})
{
    // The name is flushed before the child starts, so the child's forwarded output finishes the
    // same line.
    std::printf("%-34s ", name);
    std::fflush(stdout);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The same executable runs in --measure mode, with the scenario's extra flags after it.
    child.start(QCoreApplication::applicationFilePath(), QStringList {QStringLiteral("--measure")} + extra);
    child.waitForFinished(120000);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--measure")) {
        if (args.contains(QStringLiteral("--wait-for-service")) && !waitForSecretService())
            return 2;
        return measure(args.contains(QStringLiteral("--lock-first")));
    }
    // In this mode the process serves as the Secret Service that takes the bus name and never
    // answers.
    if (args.value(1) == QLatin1String("--hung-secret-service"))
        return PrivateSessionBus::runHungSecretService();

    std::printf("deadline per call: %lld ms\n\n", qlonglong(SecureStore::callDeadline.count()));
    std::printf("%-34s %9s %9s %12s %14s\n", "session", "cold ms", "warm ms", "async ms", "loop stall ms");

    QTemporaryDir folder;
    QProcessEnvironment noBus = QProcessEnvironment::systemEnvironment();
    // The bus address points at a socket path in an empty temporary folder, where nothing listens.
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("none")));
    runScenario("bus address, nothing listening", noBus);

    QProcessEnvironment noAddress = QProcessEnvironment::systemEnvironment();
    // The child gets no bus address, no display, and a runtime folder with no bus socket in it.
    noAddress.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    noAddress.remove(QStringLiteral("DISPLAY"));
    noAddress.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    runScenario("no session bus at all", noAddress);

    {
        // Each scenario has its own block, so its private bus is torn down before the next one
        // starts.
        PrivateSessionBus bus;
        bus.start();
        runScenario("bus without Secret Service", bus.environment());
    }
    {
        PrivateSessionBus bus;
        bus.start();
        QProcess hung;
        QByteArray hungLog;
        bus.startHungSecretService(hung, hungLog);
        runScenario("Secret Service that never answers", bus.environment());
        // The hung service is killed and reaped while its bus still exists.
        hung.kill();
        hung.waitForFinished();
    }
    {
        PrivateSessionBus bus;
        bus.start();
        bus.startKeyring("bench");
        // The keyring scenarios wait until the name is owned, so the cold read does not include
        // the keyring's own start-up.
        runScenario("gnome-keyring, unlocked", bus.environment(), {QStringLiteral("--wait-for-service")});
    }
    {
        PrivateSessionBus bus;
        bus.start();
        bus.startKeyring("bench");
        runScenario("gnome-keyring, locked", bus.environment(),
            {QStringLiteral("--wait-for-service"), QStringLiteral("--lock-first")});
    }
    return 0;
}
