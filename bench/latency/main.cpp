// First data over a slow link, in round trips: from the user's action to the first
// data drawn, through a delaying proxy (DelayingProxy) in front of the bundled estate
// host, at several round-trip times. Each case runs twice in the same run: with a
// connection opened ahead while the sign-in screen was up (HttpClient::connectAhead),
// and as before it, with none. The sign-in screen has been up for three round trips
// when the action comes.
//   docs:  "Use Demo Reader" to the catalogue drawn (one request; no attestation)
//   vault: the probe's eight health lines (eight requests, one after another)
// Budget: the requests plus 20 % of a round trip (docs 1.2, vault 8.2).
//
//   bench_latency [runs=3]
// Plain http only (see the note in bench/README.md).

#include "EstateHost.h"
#include "app/VaultProbe.h"
#include "platform/HttpClient.h"
#include "portals/docs/DocsRootView.h"
#include "portals/docs/DocsStore.h"
#include "security/attest/AttestClient.h"
#include "support/DelayingProxy.h"
#include "support/FakeAppAttestService.h"
#include "support/WaitForTask.h"
#include "ui/Style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// The estate host and the proxy on a thread of their own, so that the window's work
// never holds back the link.
struct Link
{
    QThread thread;
    QObject *home = nullptr;
    EstateHost *host = nullptr;
    DelayingProxy *proxy = nullptr;

    Link(int roundTripMs)
    {
        thread.start();
        home = new QObject;
        home->moveToThread(&thread);
        QMetaObject::invokeMethod(
            home,
            [this, roundTripMs] {
                EstateHost::Options options;
                options.log = false;
                host = new EstateHost(options, home);
                const quint16 port = host->listen(0);
                proxy = new DelayingProxy(port, roundTripMs, home);
                proxy->start();
            },
            Qt::BlockingQueuedConnection);
    }
    ~Link()
    {
        QMetaObject::invokeMethod(
            home, [this] { delete home; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(proxy->port()); }
};

// Milliseconds from the action to the catalogue drawn.
double docsFirstData(const QString &baseUrl, bool connectAhead, int roundTripMs)
{
    HttpClient client;
    FakeAppAttestService attestation;
    attestation.supported = false;
    AttestClient attest({baseUrl, QStringLiteral("bench-latency-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                            QStringLiteral("qel-appattest-key-id"), QStringLiteral("qel-appattest-ticket"),
                            QStringLiteral("qel-native"), QStringLiteral("X-Docs-Attestation")},
        &attestation, &client);
    DocsStore store(HostConfig({{HostConfig::Role::Documentation, baseUrl}}), &client, &attest);
    DocsRootView root(store);
    root.resize(520, 740);
    root.show();
    QTest::qWaitForWindowExposed(&root);
    if (connectAhead)
        client.connectAhead(QUrl(baseUrl));
    QTest::qWait(3 * roundTripMs);

    QSignalSpy drawn(&store, &DocsStore::docsChanged);
    QElapsedTimer clock;
    clock.start();
    store.setSignedIn(true);
    // The built-in catalogue is published only when the host's cannot be had.
    if (!drawn.wait(30000) || store.docs() == DocsStore::builtInCatalogue())
        return -1;
    root.repaint();
    return clock.nsecsElapsed() / 1e6;
}

double vaultFirstData(const QString &baseUrl, bool connectAhead, int roundTripMs)
{
    HttpClient client;
    if (connectAhead)
        client.connectAhead(QUrl(baseUrl));
    QTest::qWait(3 * roundTripMs);
    const VaultProbe probe(HostConfig({{HostConfig::Role::Vault, baseUrl}}), client);
    QElapsedTimer clock;
    clock.start();
    const std::optional<QList<VaultProbe::Line>> lines = TestTasks::waitFor(probe.run(), 30000);
    if (!lines || lines->size() != VaultProbe::services().size())
        return -1;
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    Style::applyApplicationStyle();
    const int runs = app.arguments().size() > 1 ? app.arguments().at(1).toInt() : 3;

    struct Case
    {
        const char *name;
        double (*measure)(const QString &, bool, int);
        double budget;
    };
    const Case cases[] = {
        {"docs catalogue, no attestation", docsFirstData, 1.2},
        {"vault, eight probe lines", vaultFirstData, 8.2},
    };

    std::printf("%-32s %6s %14s %14s %8s  %s\n", "first data after the action", "RTT ms", "before (RTT)", "ahead (RTT)",
        "budget", "ahead within budget");
    bool met = true;
    for (const int roundTripMs : {20, 100, 200}) {
        Link link(roundTripMs);
        for (const Case &c : cases) {
            QList<double> before;
            QList<double> ahead;
            // One warm-up pair: the first showing of each screen is not the link's cost.
            for (int run = 0; run <= runs; ++run) {
                const double b = c.measure(link.baseUrl(), false, roundTripMs);
                const double a = c.measure(link.baseUrl(), true, roundTripMs);
                if (run > 0) {
                    before.append(b / roundTripMs);
                    ahead.append(a / roundTripMs);
                }
            }
            const double aheadRounds = median(ahead);
            const bool within = aheadRounds > 0 && aheadRounds <= c.budget;
            met = met && within;
            std::printf("%-32s %6d %14.2f %14.2f %8.1f  %s\n", c.name, roundTripMs, median(before), aheadRounds,
                c.budget, within ? "met" : "MISSED");
            std::fflush(stdout);
        }
    }
    return met ? 0 : 2;
}
