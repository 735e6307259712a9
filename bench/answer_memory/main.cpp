// What an answer may cost in memory: a loopback host streams 100 MB to one endpoint
// of each kind while the client reads it the way the application does, and the
// process's peak resident memory is set against that of an empty window that quits
// after its first paint, measured in the same run, in alternating pairs.
//
//   bench_answer_memory [pairs=3] [megabytes=100]
// Each measurement is a process of its own (this program, run with --idle or
// --endpoint NAME), so each peak is that one run's. Exits 1 when an endpoint's
// median peak lies more than 30 MB over the idle window's.

#include "app/VaultProbe.h"
#include "platform/AnswerLimits.h"
#include "platform/HttpClient.h"
#include "portals/console/McpStore.h"
#include "portals/docs/DocsStore.h"
#include "portals/sales/SalesStore.h"
#include "security/attest/AttestClient.h"
#include "support/FakeAppAttestService.h"
#include "support/TestHost.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>

namespace {

// Measures how much peak resident memory each endpoint's client code adds while a loopback host
// streams an oversized answer to it. main runs this same program again as child processes, one
// idle run and then one endpoint run per pair. Each child prints a "peak N" line on stdout, and
// measure parses it. Per endpoint, the median endpoint peak less the median idle peak is compared
// with allowedOverIdleMB. A child returns 2 when its window or host cannot start or the endpoint
// name is unknown, and 3 when the answer was not read as designed; measure turns any nonzero exit
// into -1.
constexpr double allowedOverIdleMB = 30;

struct Endpoint
{
    const char *name;
    const char *label;
    // Only printed in the table, in KiB; no measured peak is checked against it.
    qint64 limit;
};

// Rows print in this order. Each name must match a branch in runEndpoint, or the child returns 2
// and the row prints "failed".
const Endpoint endpoints[] = {
    {"docs", "docs catalogue", AnswerLimits::docsCatalogue},
    {"tools", "tool list", AnswerLimits::list},
    {"execute", "execute result", AnswerLimits::executeResult},
    {"deals", "sales deals", AnswerLimits::list},
    {"attestation", "attestation challenge", AnswerLimits::attestation},
    {"vault", "vault health (8 services)", AnswerLimits::vaultHealth},
};

// Peak resident set of this process, in MB.
double peakResidentMB()
{
    // /proc/self/status exists only on Linux; elsewhere -1 comes back, so the printed peak parses
    // as -1 and the row fails.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // VmHWM is given in kB, e.g. "VmHWM:   204800 kB" gives 204800 / 1024 = 200 MB.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// The same window in both kinds of run: titled, shown, painted once.
bool showWindow(QWidget &window)
{
    window.setWindowTitle(QStringLiteral("QEL"));
    window.resize(520, 740);
    window.show();
    // Gives up after 10 s without exposure; both callers then exit with 2.
    return QTest::qWaitForWindowExposed(&window, 10000);
}

int runIdle()
{
    QWidget window;
    if (!showWindow(window))
        return 2;
    std::printf("peak %.2f\n", peakResidentMB());
    return 0;
}

// Spins the event loop until the task's continuation sets done, or 120 s pass; a timeout returns
// false.
bool waitFor(QCoro::Task<> task)
{
    auto done = std::make_shared<bool>(false);
    QObject context;
    QCoro::connect(std::move(task), &context, [done] { *done = true; });
    return QTest::qWaitFor([done] { return *done; }, 120000);
}

int runEndpoint(const QString &name, qint64 bytes)
{
    // Showing the same window as runIdle lets peak minus idle stand for the endpoint's own share.
    QWidget window;
    if (!showWindow(window))
        return 2;

    // The host streams from a thread of its own, as a remote host would; it holds
    // at most a few pieces of 64 KiB at a time.
    QThread hostThread;
    // The host lives on hostThread. Each call into it goes through BlockingQueuedConnection, so it
    // runs on that thread while this one waits.
    hostThread.start();
    auto *host = new TestHost;
    host->moveToThread(&hostThread);
    bool started = false;
    QMetaObject::invokeMethod(
        host, [&] { started = host->start(); }, Qt::BlockingQueuedConnection);
    if (!started)
        return 2;
    // One answer value is reused for every path registered below.
    TestAnswer endless;
    endless.headers = {{"Content-Type", "application/json"}};
    endless.streamBytes = bytes;
    auto answer = [&](const QByteArray &method, const QString &path) {
        QMetaObject::invokeMethod(
            host, [=] { host->answer(method, path, endless); }, Qt::BlockingQueuedConnection);
    };
    const QString base = host->baseUrl();

    HttpClient http;
    FakeAppAttestService device;
    // The fake device reports support only in the attestation run.
    device.supported = name == QLatin1String("attestation");
    const QString service = QStringLiteral("bench-answer-memory-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    AttestClient attest({base, service, QStringLiteral("qel-appattest-key-id"), QStringLiteral("qel-appattest-ticket"),
                            QStringLiteral("qel-native"), QStringLiteral("X-Bench-Attestation")},
        &device, &http);

    // Each branch registers the streamed answer for its method and path before starting the client
    // call. It then judges what the store shows once the answer is too large: the built-in
    // catalogue or tools, the too-large message, no deals, a false refresh, or one line per probed
    // service.
    bool readAsDesigned = false;
    bool finished = false;
    if (name == QLatin1String("docs")) {
        answer("GET", QLatin1String(DocsStore::catalogueEndpoint));
        DocsStore store(HostConfig({{HostConfig::Role::Documentation, base}}), &http, &attest);
        store.setSignedIn(true);
        finished = waitFor(store.load());
        readAsDesigned = store.docs() == DocsStore::builtInCatalogue();
    } else if (name == QLatin1String("tools")) {
        answer("GET", QStringLiteral("/api/mcp/tools"));
        McpStore store(HostConfig({{HostConfig::Role::Tools, base}}), &http, &attest);
        finished = waitFor(store.loadTools());
        readAsDesigned = store.tools() == McpToolItem::builtIn();
    } else if (name == QLatin1String("execute")) {
        answer("POST", QStringLiteral("/api/mcp/execute"));
        McpStore store(HostConfig({{HostConfig::Role::Tools, base}}), &http, &attest);
        store.setPrompt(QStringLiteral("stream everything"));
        finished = waitFor(store.executePrompt());
        readAsDesigned = store.errorMessage() == QLatin1String("The answer was too large to show.");
    } else if (name == QLatin1String("deals")) {
        answer("GET", QStringLiteral("/api/deals"));
        SalesStore store(HostConfig({{HostConfig::Role::Sales, base}}), &http, &attest, SecureStore(service));
        (void)QTest::qWaitFor([&store] { return !store.isRestoring(); }, 10000);
        finished = waitFor(store.fetchDeals());
        readAsDesigned = store.deals().isEmpty();
    } else if (name == QLatin1String("attestation")) {
        answer("POST", QStringLiteral("/api/attest/challenge"));
        auto refreshed = std::make_shared<std::optional<bool>>();
        // The shared optional lets the wait tell "no result yet" apart from a result of false.
        QCoro::connect(attest.refresh(), &window, [refreshed](bool stored) { *refreshed = stored; });
        finished = QTest::qWaitFor([refreshed] { return refreshed->has_value(); }, 120000);
        // finished is checked first, so the optional is dereferenced only once it holds a value.
        readAsDesigned = finished && !**refreshed;
    } else if (name == QLatin1String("vault")) {
        // Registers one answer per probed service, at "/<service>/health".
        for (const QString &probed : VaultProbe::services())
            answer("GET", u'/' + probed + QStringLiteral("/health"));
        VaultProbe probe(HostConfig({{HostConfig::Role::Vault, base}}), http);
        auto lines = std::make_shared<std::optional<QList<VaultProbe::Line>>>();
        QCoro::connect(probe.run(), &window, [lines](QList<VaultProbe::Line> got) { *lines = got; });
        finished = QTest::qWaitFor([lines] { return lines->has_value(); }, 120000);
        readAsDesigned = finished && (*lines)->size() == VaultProbe::services().size();
    } else {
        return 2;
    }

    const double peak = peakResidentMB();
    // The host is deleted on its own thread, and that thread stops only afterwards.
    QMetaObject::invokeMethod(
        host, [host] { delete host; }, Qt::BlockingQueuedConnection);
    hostThread.quit();
    hostThread.wait();
    // Either failure makes measure return -1 for this run, which fails the whole row.
    if (!finished || !readAsDesigned) {
        std::fprintf(
            stderr, "%s: %s\n", qPrintable(name), finished ? "answer not handled as cut off" : "did not finish");
        return 3;
    }
    std::printf("peak %.2f\n", peak);
    return 0;
}

// Runs this program once more with `args`; the peak it reports, or -1.
double measure(const QStringList &args)
{
    QProcess child;
    // The child's stderr goes straight to this terminal; only stdout is kept for parsing.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    // A child that runs past 300 s, or exits nonzero, counts as a failed measurement.
    if (!child.waitForFinished(300000) || child.exitCode() != 0)
        return -1;
    const QByteArray out = child.readAllStandardOutput();
    // The last "peak " in the output wins; the +5 skips that prefix, e.g. "peak 212.40" gives
    // 212.4.
    const qsizetype at = out.lastIndexOf("peak ");
    return at < 0 ? -1 : out.mid(at + 5).trimmed().toDouble();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    // Takes the upper middle for even counts, e.g. {1,2,3,4} gives index 2, the value 3.
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    // Defaults to the offscreen platform, but keeps any platform set in the environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList args = app.arguments();
    // Child modes are chosen here, before the arguments are read as pairs and megabytes.
    if (args.value(1) == QLatin1String("--idle"))
        return runIdle();
    if (args.value(1) == QLatin1String("--endpoint"))
        return runEndpoint(args.value(2), args.value(3).toLongLong());

    // Arguments that are not numbers give 0 from toInt, which is clamped to 1, e.g. "bench abc"
    // runs 1 pair.
    const int pairs = qMax(1, args.size() > 1 ? args.at(1).toInt() : 3);
    const qint64 megabytes = qMax(1, args.size() > 2 ? args.at(2).toInt() : 100);
    // Decimal megabytes, e.g. 100 gives "100000000" bytes.
    const QString bytes = QString::number(megabytes * 1000 * 1000);
    std::printf("peak resident memory while a host streams %lld MB to each endpoint, against an empty window\n"
                "(offscreen; median of %d alternating pairs, each run a process of its own)\n\n",
        qlonglong(megabytes), pairs);
    std::printf("%-27s %9s %9s %9s %10s %7s\n", "endpoint", "limit", "peak MB", "idle MB", "over idle", "ratio");

    bool withinBudget = true;
    for (const Endpoint &endpoint : endpoints) {
        QList<double> peaks;
        QList<double> idles;
        for (int i = 0; i < pairs; ++i) {
            // Idle and endpoint runs alternate within each pair, so drift over the run affects
            // both lists alike.
            idles.append(measure({QStringLiteral("--idle")}));
            peaks.append(measure({QStringLiteral("--endpoint"), QLatin1String(endpoint.name), bytes}));
        }
        // A single failed run in either list fails the row and the budget; no median is taken for
        // it.
        if (peaks.contains(-1) || idles.contains(-1)) {
            std::printf("%-27s failed\n", endpoint.label);
            withinBudget = false;
            continue;
        }
        const double peak = median(peaks);
        const double idle = median(idles);
        const double over = peak - idle;
        // Once any row goes over, withinBudget stays false for the rest of the run.
        withinBudget = withinBudget && over <= allowedOverIdleMB;
        // The ratio is peak over idle, e.g. 180 / 150 = 1.20.
        std::printf("%-27s %5lld KiB %9.1f %9.1f %+8.1f MB %7.2f\n", endpoint.label,
            qlonglong(endpoint.limit / AnswerLimits::KiB), peak, idle, over, peak / idle);
    }
    std::printf("\n%s (allowed: %.0f MB over the empty window)\n", withinBudget ? "within budget" : "OVER BUDGET",
        allowedOverIdleMB);
    return withinBudget ? 0 : 1;
}
