// A day at the desk, compressed: each portal driven through the cycle its users repeat,
// hundreds of times, against the bundled estate host (a process of its own), while this
// process's resident memory, heap in use, descriptors and threads are sampled. Reports
// the growth per 100 cycles after a warm-up, from a least-squares line through the
// samples of the second half, and of the last quarter alone (levelled off: the two agree
// and stay small).
//   docs:    the catalogue, a document, Back
//   sales:   Pipeline, Back, Legal Approvals, Back, Finance Workspace, Back
//   console: an execution on a tools host that answers after --delay ms (default 500)
//   wallet:  sign out, sign in (the main page loads on each showing)
//
//   bench_soak [--cycles N] [--delay ms] [docs|sales|console|wallet ...]
// Target: under 100 kB per 100 cycles, no descriptor or thread growth.

#include "portals/console/McpConsoleView.h"
#include "portals/console/McpRootView.h"
#include "portals/console/McpStore.h"
#include "portals/docs/DocsBrowserView.h"
#include "portals/docs/DocsRootView.h"
#include "portals/docs/DocsStore.h"
#include "portals/sales/SalesDashboardView.h"
#include "portals/sales/SalesRootView.h"
#include "portals/sales/SalesStore.h"
#include "portals/wallet/WalletRootView.h"
#include "portals/wallet/WalletStore.h"
#include "support/LoadAverage.h"
#include "support/TestHost.h"
#include "ui/NavigationStack.h"
#include "ui/PortalRootView.h"
#include "ui/Style.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

struct Sample
{
    int cycle = 0;
    double rssKb = 0;
    double heapKb = 0;
    int fds = 0;
    int threads = 0;
};

Sample sample(int cycle)
{
    Sample s;
    s.cycle = cycle;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                s.rssKb = line.mid(6).trimmed().split(' ').first().toDouble();
            else if (line.startsWith("Threads:"))
                s.threads = line.mid(8).trimmed().toInt();
        }
    }
    s.heapKb = double(mallinfo2().uordblks) / 1024.0;
    s.fds = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    return s;
}

// kB per 100 cycles: the slope of a least-squares line through the samples.
double growthPer100(const QList<Sample> &samples, double Sample::*field)
{
    const qsizetype n = samples.size();
    if (n < 2)
        return 0;
    double meanX = 0, meanY = 0;
    for (const Sample &s : samples) {
        meanX += s.cycle;
        meanY += s.*field;
    }
    meanX /= n;
    meanY /= n;
    double sxy = 0, sxx = 0;
    for (const Sample &s : samples) {
        sxy += (s.cycle - meanX) * (s.*field - meanY);
        sxx += (s.cycle - meanX) * (s.cycle - meanX);
    }
    return sxx > 0 ? 100.0 * sxy / sxx : 0;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 30000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// Lets follow-up work (deferred deletes, repaints, idle callbacks) run, as between a user's clicks.
void settle()
{
    QTest::qWait(2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Portal
{
    QString name;
    int cycles = 0;
    std::function<bool()> setUp; // opens the portal's main screen
    std::function<bool()> cycle; // one cycle; false when it got stuck
    std::function<void()> tearDown;
};

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The estate host, on a port picked here; its request log goes nowhere.
    const quint16 port = freePort();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    for (const char *role : {"SALES", "DOCS", "ACADEMY", "ADMIN", "WALLET", "VAULT", "TOOLS"})
        qputenv((QByteArray("QEL_HOST_") + role).constData(), base.toUtf8());

    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    Style::applyApplicationStyle();

    int cyclesOverride = 0;
    int delayMs = 500;
    QStringList chosen;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--cycles") && i + 1 < arguments.size())
            cyclesOverride = arguments.at(++i).toInt();
        else if (arguments.at(i) == QLatin1String("--delay") && i + 1 < arguments.size())
            delayMs = arguments.at(++i).toInt();
        else
            chosen.append(arguments.at(i));
    }

    QProcess estate;
    estate.setProgram(QStringLiteral(QEL_ESTATE_HOST));
    estate.setArguments({QString::number(port)});
    estate.setStandardErrorFile(QProcess::nullDevice());
    // Its log, one line per answer written, read as it comes and dropped: answers per path.
    QHash<QByteArray, int> answered;
    QObject::connect(&estate, &QProcess::readyReadStandardOutput, [&estate, &answered] {
        while (estate.canReadLine()) {
            const QList<QByteArray> words = estate.readLine().split(' ');
            if (words.size() > 1)
                ++answered[words.at(1)];
        }
    });
    estate.start();
    if (!estate.waitForStarted() || !waitUntil([port] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(100);
        })) {
        std::fprintf(stderr, "the estate host did not start\n");
        return 1;
    }

    // The console's tools host answers its executions late; everything else as the estate does.
    TestHost tools;
    if (!tools.start())
        return 1;
    tools.answer("GET", QStringLiteral("/api/mcp/tools"),
        TestAnswer::json(QJsonObject {{QStringLiteral("tools"),
            QJsonArray {QJsonObject {{QStringLiteral("name"), QStringLiteral("echo")},
                {QStringLiteral("description"), QStringLiteral("Echoes")}}}}}));
    TestAnswer slowExecute = TestAnswer::json(QJsonObject {{QStringLiteral("output"), QStringLiteral("done")}});
    slowExecute.delayMs = delayMs;
    tools.answer("POST", QStringLiteral("/api/mcp/execute"), slowExecute);

    std::unique_ptr<DocsRootView> docsRoot;
    std::unique_ptr<SalesRootView> salesRoot;
    std::unique_ptr<McpStore> consoleStore;
    std::unique_ptr<McpRootView> consoleRoot;
    std::unique_ptr<WalletRootView> walletRoot;

    QList<Portal> portals;
    portals.append(Portal {QStringLiteral("docs"), 1800,
        [&] {
            docsRoot = std::make_unique<DocsRootView>();
            docsRoot->resize(520, 740);
            docsRoot->show();
            DocsStore::shared().setSignedIn(true);
            return waitUntil([] { return !DocsStore::shared().docs().isEmpty(); });
        },
        [&] {
            NavigationStack *stack = docsRoot->stack();
            auto *browser = qobject_cast<DocsBrowserView *>(stack->currentPage());
            if (!browser)
                return false;
            DocsStore &store = DocsStore::shared();
            const int loads = answered.value("/api/docs/list");
            browser->openDocument(0);
            const bool opened = waitUntil([&store] { return !store.docBody().isEmpty(); });
            settle();
            stack->pop();
            // Back on the catalogue, which loads again; its answer is on its way once logged.
            const bool reloaded = waitUntil([&] { return answered.value("/api/docs/list") > loads; });
            QTest::qWait(5);
            settle();
            return opened && reloaded;
        },
        [&] { docsRoot.reset(); }});
    portals.append(Portal {QStringLiteral("sales"), 300,
        [&] {
            salesRoot = std::make_unique<SalesRootView>();
            salesRoot->resize(520, 740);
            salesRoot->show();
            SalesStore &store = SalesStore::shared();
            bool signedIn = false;
            bool done = false;
            auto login = [&]() -> QCoro::Task<> {
                signedIn = co_await store.loginWithPassword(
                    QStringLiteral("ae.demo@qel-halden.com"), QStringLiteral("lumo"));
                done = true;
            };
            auto task = login();
            return waitUntil([&] { return done; }) && signedIn && waitUntil([&] {
                return qobject_cast<SalesDashboardView *>(salesRoot->portal()->stack()->currentPage());
            });
        },
        [&] {
            NavigationStack *stack = salesRoot->portal()->stack();
            SalesStore &store = SalesStore::shared();
            for (int tile = 0; tile < 3; ++tile) {
                auto *dashboard = qobject_cast<SalesDashboardView *>(stack->currentPage());
                if (!dashboard || dashboard->tileButtons().size() <= tile)
                    return false;
                dashboard->tileButtons().at(tile)->click();
                settle();
                if (!waitUntil([&store] { return !store.isLoading(); }))
                    return false;
                settle();
                stack->pop();
                settle();
            }
            return true;
        },
        [&] { salesRoot.reset(); }});
    portals.append(Portal {QStringLiteral("console"), 200,
        [&] {
            consoleStore = std::make_unique<McpStore>(
                HostConfig({{HostConfig::Role::Tools, tools.baseUrl()}}), nullptr, nullptr);
            consoleRoot = std::make_unique<McpRootView>(*consoleStore, nullptr);
            consoleRoot->resize(520, 740);
            consoleRoot->show();
            consoleStore->setSignedIn(true);
            return waitUntil([&] { return consoleRoot->findChild<McpConsoleView *>() != nullptr; });
        },
        [&] {
            auto *view = consoleRoot->findChild<McpConsoleView *>();
            if (!view)
                return false;
            view->editor()->setPlainText(QStringLiteral("echo soak"));
            settle();
            if (!view->executeButton()->isEnabled())
                return false;
            view->executeButton()->click();
            const bool started = waitUntil([&] { return consoleStore->isExecuting(); }, 5000);
            const bool ended = waitUntil([&] { return !consoleStore->isExecuting(); });
            tools.clearRequests();
            settle();
            return started && ended;
        },
        [&] {
            consoleRoot.reset();
            consoleStore.reset();
        }});
    portals.append(Portal {QStringLiteral("wallet"), 300,
        [&] {
            walletRoot = std::make_unique<WalletRootView>(WalletStore::shared(), nullptr);
            walletRoot->resize(520, 740);
            walletRoot->show();
            WalletStore::shared().signInWithPreset();
            return waitUntil([] { return WalletStore::shared().isSignedIn(); });
        },
        [&] {
            WalletStore &store = WalletStore::shared();
            bool loaded = false;
            const QMetaObject::Connection counting
                = QObject::connect(&store, &WalletStore::dataLoaded, [&loaded] { loaded = true; });
            store.signOut();
            settle();
            store.signInWithPreset();
            const bool ok = waitUntil([&loaded] { return loaded; });
            QObject::disconnect(counting);
            settle();
            return ok;
        },
        [&] { walletRoot.reset(); }});

    std::printf("load average %.2f\n", loadAverage());
    std::printf("%-8s %7s %9s %12s %12s %12s %12s %6s %8s  %s\n", "portal", "cycles", "RSS MB", "RSS kB/100",
        "last quarter", "heap kB/100", "last quarter", "fds +", "threads +", "target < 100 kB/100");
    bool met = true;
    for (Portal &portal : portals) {
        if (!chosen.isEmpty() && !chosen.contains(portal.name))
            continue;
        const int cycles = cyclesOverride > 0 ? cyclesOverride : portal.cycles;
        if (!portal.setUp()) {
            std::printf("%-8s could not open its main screen\n", qPrintable(portal.name));
            met = false;
            continue;
        }
        // Sampled twenty times after a warm-up of half the cycles.
        const int warmUp = cycles / 2;
        const int every = qMax(1, (cycles - warmUp) / 20);
        QList<Sample> samples;
        bool stuck = false;
        for (int cycle = 1; cycle <= cycles; ++cycle) {
            if (!portal.cycle()) {
                std::printf("%-8s stuck in cycle %d\n", qPrintable(portal.name), cycle);
                stuck = true;
                break;
            }
            if (cycle >= warmUp && (cycle - warmUp) % every == 0)
                samples.append(sample(cycle));
        }
        portal.tearDown();
        settle();
        if (stuck || samples.size() < 4) {
            met = false;
            continue;
        }
        const QList<Sample> lastQuarter = samples.mid(samples.size() / 2);
        const double rss = growthPer100(samples, &Sample::rssKb);
        const double rssLate = growthPer100(lastQuarter, &Sample::rssKb);
        const double heap = growthPer100(samples, &Sample::heapKb);
        const double heapLate = growthPer100(lastQuarter, &Sample::heapKb);
        // Pool threads (each with its wake-up descriptor) come and go: growth is a higher
        // peak in the second half of the samples than in the first.
        const auto peak = [](const QList<Sample> &part, int Sample::*field) {
            int most = 0;
            for (const Sample &s : part)
                most = qMax(most, s.*field);
            return most;
        };
        const QList<Sample> firstHalf = samples.first(samples.size() / 2);
        const int fds = peak(lastQuarter, &Sample::fds) - peak(firstHalf, &Sample::fds);
        const int threads = peak(lastQuarter, &Sample::threads) - peak(firstHalf, &Sample::threads);
        const bool portalMet = rss < 100 && rssLate < 100 && fds <= 0 && threads <= 0;
        met = met && portalMet;
        std::printf("%-8s %7d %9.1f %12.1f %12.1f %12.1f %12.1f %6d %8d  %s\n", qPrintable(portal.name), cycles,
            samples.last().rssKb / 1024.0, rss, rssLate, heap, heapLate, fds, threads, portalMet ? "met" : "MISSED");
        std::fflush(stdout);
    }
    estate.terminate();
    estate.waitForFinished(3000);
    // For heap profilers: leave without freeing, so what the cycles left behind shows as leaked.
    if (qEnvironmentVariableIsSet("QEL_SOAK_EXIT_AT_ONCE")) {
        std::fflush(stdout);
        std::_Exit(met ? 0 : 2);
    }
    return met ? 0 : 2;
}
