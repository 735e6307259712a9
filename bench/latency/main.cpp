// First data over a slow link, in round trips: from the user's action to the first
// data drawn, through a delaying proxy (DelayingProxy) in front of the bundled estate
// host, at several round-trip times, over plain http and over TLS (the host's certificate
// from a throwaway authority that only this program trusts). Each case runs twice in the
// same run: with a connection opened ahead while the sign-in screen was up
// (HttpClient::connectAhead), and as before it, with none. The sign-in screen has been up
// for three round trips when the action comes.
//   docs:    "Use Demo Reader" to the catalogue drawn (one request; no attestation)
//   docs, attested: the same with an enrolled key (challenge, assertion, list: three requests),
//            once with the scripted device (the link's cost alone) and once with a TPM
//            (swtpm; its signing counts too)
//   console: "Use Demo Operator" to the tools drawn (one request; no attestation)
//   sales:   the password sign-in to the dashboard drawn (one POST)
//   vault:   the probe's eight health lines (eight requests, one after another)
//   floor:   QtNetwork alone, no application code: one, three and eight GETs of a vault
//            health endpoint, one after another, over a connection already open. What the
//            toolkit, the proxy and the host cost on this machine; a row cannot beat its floor.
// Budget: the requests plus 20 % of a round trip (1.2, 3.2 attested, 8.2 for the vault).
// "start ms" is the time from the action to the first byte of the first request at the
// proxy: the client's own work before the link is used, which no round trip explains.
// "client ms" is all of the client's own time on the way (Breakdown), "host ms" the estate
// host's, "proxy late" how late the proxy's timers passed bytes on; these three columns are
// for the runs with a connection opened ahead. "device ms" is the attestation device's
// signing within the first data.
//
//   bench_latency [runs=3] [--rtt ms]... [--link http|https] [case ...]
// Without --rtt, --link or case words every case runs at every round trip over both links;
// a case word picks the cases whose name holds it ("vault", "docs").

#include "EstateHost.h"
#include "app/VaultProbe.h"
#include "platform/HttpClient.h"
#include "portals/console/McpRootView.h"
#include "portals/console/McpStore.h"
#include "portals/docs/DocsRootView.h"
#include "portals/docs/DocsStore.h"
#include "portals/sales/SalesRootView.h"
#include "portals/sales/SalesStore.h"
#include "security/attest/AttestClient.h"
#include "security/attest/PlatformAttestService.h"
#include "security/tpm/TpmAppAttestService.h"
#include "support/DelayingProxy.h"
#include "support/FakeAppAttestService.h"
#include "support/LoadAverage.h"
#include "support/Swtpm.h"
#include "support/TestCertificates.h"
#include "support/WaitForTask.h"
#include "ui/Style.h"

#include <QApplication>
#include <QEventLoop>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <QSslConfiguration>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Where the time from the action to the first data went, in milliseconds: the client's
// own turns (before its first request, between an answer delivered and its next bytes, and
// from the last answer to the data drawn), the host's (request passed on to answer), and
// how late the proxy's timers passed bytes on. The rest is the link's round trips.
struct Breakdown
{
    double startMs = -1;
    double clientMs = 0;
    double hostMs = 0;
    double proxyLateMs = 0;
};

// The estate host and the proxy on a thread of their own, so that the window's work
// never holds back the link.
struct Link
{
    enum class Event { ClientBytes, PassedToClient, PassedToHost, HostBytes };

    QThread thread;
    QObject *home = nullptr;
    EstateHost *host = nullptr;
    DelayingProxy *proxy = nullptr;
    bool tls = false;
    // Events at the proxy from the action on (written on the link's thread).
    std::atomic<bool> recording {false};
    QMutex mutex;
    QList<std::pair<Event, qint64>> events;
    qint64 actionNs = 0;
    qint64 proxyLateNs = 0;

    Link(int roundTripMs, const TestCertificateAuthority::Issued *certificate)
        : tls(certificate)
    {
        thread.start();
        home = new QObject;
        home->moveToThread(&thread);
        QMetaObject::invokeMethod(
            home,
            [this, roundTripMs, certificate] {
                EstateHost::Options options;
                options.log = qEnvironmentVariableIsSet("QEL_BENCH_HOST_LOG");
                host = new EstateHost(options, home);
                const quint16 port
                    = certificate ? host->listenTls(0, certificate->certificate, certificate->key) : host->listen(0);
                proxy = new DelayingProxy(port, roundTripMs, home);
                proxy->start();
                QObject::connect(
                    proxy, &DelayingProxy::clientBytesArrived, proxy, [this] { record(Event::ClientBytes); },
                    Qt::DirectConnection);
                QObject::connect(
                    proxy, &DelayingProxy::targetBytesArrived, proxy, [this] { record(Event::HostBytes); },
                    Qt::DirectConnection);
                QObject::connect(
                    proxy, &DelayingProxy::bytesPassedOn, proxy,
                    [this](bool toClient, qint64 lateNs) {
                        record(toClient ? Event::PassedToClient : Event::PassedToHost, lateNs);
                    },
                    Qt::DirectConnection);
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
    QString baseUrl() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(proxy->port());
    }
    void record(Event event, qint64 lateNs = 0)
    {
        if (!recording)
            return;
        const qint64 now = nowNs();
        QMutexLocker locker(&mutex);
        events.append({event, now});
        proxyLateNs += lateNs;
    }
    // The user acts now.
    void act()
    {
        QMutexLocker locker(&mutex);
        events.clear();
        proxyLateNs = 0;
        actionNs = nowNs();
        recording = true;
    }
    // The first data was drawn at `endNs` (or never, 0): where the time went.
    Breakdown done(qint64 endNs)
    {
        recording = false;
        QMutexLocker locker(&mutex);
        Breakdown breakdown;
        breakdown.proxyLateMs = proxyLateNs / 1e6;
        // Whose turn it is: the client's from the action until its bytes reach the proxy,
        // and again from the last bytes passed to it until it sends more.
        bool clientsTurn = true;
        qint64 clientSince = actionNs;
        qint64 hostSince = -1;
        for (const auto &[event, at] : std::as_const(events)) {
            switch (event) {
            case Event::ClientBytes:
                if (clientsTurn) {
                    if (breakdown.startMs < 0)
                        breakdown.startMs = (at - actionNs) / 1e6;
                    breakdown.clientMs += (at - clientSince) / 1e6;
                    clientsTurn = false;
                }
                break;
            case Event::PassedToClient:
                clientsTurn = true;
                clientSince = at;
                break;
            case Event::PassedToHost: hostSince = at; break;
            case Event::HostBytes:
                if (hostSince >= 0)
                    breakdown.hostMs += (at - hostSince) / 1e6;
                hostSince = -1;
                break;
            }
        }
        if (endNs && clientsTurn)
            breakdown.clientMs += (endNs - clientSince) / 1e6;
        return breakdown;
    }
};

// Runs `task` to its end in an event loop, for at most `timeoutMs`, as the application
// waits: woken by each event the moment it is posted. TestTasks::waitFor (QTest::qWaitFor)
// sleeps up to 10 ms between turns, which a reply's events wait out.
template <typename T> std::optional<T> finishInEventLoop(QCoro::Task<T> task, int timeoutMs)
{
    QEventLoop loop;
    auto out = std::make_shared<std::optional<T>>();
    QCoro::connect(std::move(task), &loop, [out, &loop](T value) {
        out->emplace(std::move(value));
        loop.quit();
    });
    if (!out->has_value()) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return *out;
}

struct Measured
{
    double firstDataMs = -1;
    Breakdown breakdown;
    double deviceMs = 0; // the attestation device's time within it
};

AttestClient::Config attestConfig(const QString &baseUrl, const char *header)
{
    return {baseUrl, QStringLiteral("bench-latency-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
        QStringLiteral("qel-appattest-key-id"), QStringLiteral("qel-appattest-ticket"), QStringLiteral("qel-native"),
        QLatin1String(header)};
}

// Shows `root`, opens the connection and reads the attestation items ahead when asked (as
// RootView does after the first frame), and waits three round trips as a user reads the
// sign-in screen.
void showSignIn(QWidget &root, HttpClient &client, const AttestClient &attest, const QString &baseUrl,
    bool connectAhead, int roundTripMs)
{
    root.resize(520, 740);
    root.show();
    QTest::qWaitForWindowExposed(&root);
    if (connectAhead) {
        client.connectAhead(QUrl(baseUrl));
        attest.readAhead();
    }
    QTest::qWait(3 * roundTripMs);
}

// From `act` to `changed` with the host's data (`fromHost`), the screen redrawn.
template <typename Sender, typename Signal>
Measured timeFirstData(Link &link, QWidget &root, const Sender *sender, Signal changed,
    const std::function<void()> &act, const std::function<bool()> &fromHost)
{
    QSignalSpy drawn(sender, changed);
    link.act();
    act();
    Measured measured;
    qint64 endNs = 0;
    if (drawn.wait(30000) && fromHost()) {
        root.repaint();
        endNs = nowNs();
        measured.firstDataMs = (endNs - link.actionNs) / 1e6;
    }
    measured.breakdown = link.done(endNs);
    return measured;
}

Measured docsFirstData(Link &link, bool connectAhead, int roundTripMs)
{
    const QString baseUrl = link.baseUrl();
    HttpClient client;
    FakeAppAttestService attestation;
    attestation.supported = false;
    AttestClient attest(attestConfig(baseUrl, "X-Docs-Attestation"), &attestation, &client);
    DocsStore store(HostConfig({{HostConfig::Role::Documentation, baseUrl}}), &client, &attest);
    DocsRootView root(store);
    showSignIn(root, client, attest, baseUrl, connectAhead, roundTripMs);

    // The built-in catalogue is published only when the host's cannot be had.
    return timeFirstData(
        link, root, &store, &DocsStore::docsChanged, [&] { store.setSignedIn(true); },
        [&] { return store.docs() != DocsStore::builtInCatalogue(); });
}

// A device whose assertions are timed: the device's own share of the first data.
class TimedDevice final : public AppAttestService
{
public:
    explicit TimedDevice(AppAttestService &device)
        : m_device(device)
    { }
    double assertingMs = 0;

    QString platformName() const override { return m_device.platformName(); }
    bool isSupported() const override { return m_device.isSupported(); }
    QCoro::Task<bool> isSupportedAsync() override { return m_device.isSupportedAsync(); }
    QCoro::Task<std::optional<QString>> generateKey() override { return m_device.generateKey(); }
    QCoro::Task<std::optional<QByteArray>> attestKey(QString keyId, QByteArray clientDataHash) override
    {
        return m_device.attestKey(std::move(keyId), std::move(clientDataHash));
    }
    QCoro::Task<std::optional<QByteArray>> generateAssertion(QString keyId, QByteArray clientDataHash) override
    {
        const qint64 start = nowNs();
        std::optional<QByteArray> assertion = co_await m_device.generateAssertion(keyId, clientDataHash);
        assertingMs += (nowNs() - start) / 1e6;
        co_return assertion;
    }
    QCoro::Task<> prepareAssertion(QString keyId) override { return m_device.prepareAssertion(std::move(keyId)); }
    QCoro::Task<> discardKey(QString keyId) override { return m_device.discardKey(std::move(keyId)); }
    QCoro::Task<> discardLeftoverKeys() override { return m_device.discardLeftoverKeys(); }

private:
    AppAttestService &m_device;
};

// With attestation: a key enrolled on an earlier run, so the catalogue costs the challenge,
// the assertion and the list (three requests).
Measured docsAttestedFirstData(Link &link, bool connectAhead, int roundTripMs, AppAttestService &untimedDevice)
{
    TimedDevice device(untimedDevice);
    const QString baseUrl = link.baseUrl();
    const AttestClient::Config config = attestConfig(baseUrl, "X-Docs-Attestation");
    {
        HttpClient earlier;
        AttestClient enrolling(config, &device, &earlier);
        if (!TestTasks::waitFor(enrolling.refresh(), 60000).value_or(false))
            return {};
    }
    HttpClient client;
    AttestClient attest(config, &device, &client);
    DocsStore store(HostConfig({{HostConfig::Role::Documentation, baseUrl}}), &client, &attest);
    DocsRootView root(store);
    showSignIn(root, client, attest, baseUrl, connectAhead, roundTripMs);

    device.assertingMs = 0;
    Measured measured = timeFirstData(
        link, root, &store, &DocsStore::docsChanged, [&] { store.setSignedIn(true); },
        [&] { return store.docs() != DocsStore::builtInCatalogue(); });
    measured.deviceMs = device.assertingMs;
    if (const std::optional<QString> keyId = attest.keyIdItem().read(); keyId && !keyId->isEmpty())
        TestTasks::waitFor(device.discardKey(*keyId), 30000);
    attest.keyIdItem().write(QString());
    attest.ticketItem().write(QString());
    return measured;
}

// The scripted device: the link's cost, not a device's.
Measured docsScriptedAttestedFirstData(Link &link, bool connectAhead, int roundTripMs)
{
    FakeAppAttestService device;
    return docsAttestedFirstData(link, connectAhead, roundTripMs, device);
}

// A software TPM, started once for the run; its keys in a key store of this run's own.
struct TpmDevice
{
    Swtpm swtpm;
    std::unique_ptr<TpmAppAttestService> service;
    QString reason; // why there is none, or empty

    TpmDevice()
    {
        reason = Swtpm::unavailableReason();
        if (reason.isEmpty() && !swtpm.start())
            reason = QStringLiteral("swtpm did not start");
        if (!reason.isEmpty())
            return;
        TpmAppAttestService::Options options;
        options.tcti = swtpm.tcti();
        service = std::make_unique<TpmAppAttestService>(
            tpmKeyStore(QStringLiteral("bench-latency-tpm-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
            options);
    }
};
TpmDevice *tpmDevice = nullptr;

Measured docsTpmAttestedFirstData(Link &link, bool connectAhead, int roundTripMs)
{
    if (!tpmDevice || !tpmDevice->service)
        return {};
    return docsAttestedFirstData(link, connectAhead, roundTripMs, *tpmDevice->service);
}

Measured consoleFirstData(Link &link, bool connectAhead, int roundTripMs)
{
    const QString baseUrl = link.baseUrl();
    HttpClient client;
    FakeAppAttestService attestation;
    attestation.supported = false;
    AttestClient attest(attestConfig(baseUrl, "X-MCP-Attestation"), &attestation, &client);
    McpStore store(HostConfig({{HostConfig::Role::Tools, baseUrl}}), &client, &attest);
    McpRootView root(store, nullptr);
    showSignIn(root, client, attest, baseUrl, connectAhead, roundTripMs);

    return timeFirstData(
        link, root, &store, &McpStore::toolsChanged, [&] { store.setSignedIn(true); },
        [&] { return !store.showsBuiltInTools(); });
}

Measured salesFirstData(Link &link, bool connectAhead, int roundTripMs)
{
    const QString baseUrl = link.baseUrl();
    HttpClient client;
    FakeAppAttestService attestation;
    attestation.supported = false;
    const QString service = QStringLiteral("bench-latency-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    AttestClient attest(attestConfig(baseUrl, "X-Sales-Attestation"), &attestation, &client);
    SalesStore store(HostConfig({{HostConfig::Role::Sales, baseUrl}}), &client, &attest, SecureStore(service));
    // The attestation refresh as the root comes on screen is not the sign-in's: left out.
    SalesRootView root(&store, []() -> QCoro::Task<bool> { co_return true; });
    showSignIn(root, client, attest, baseUrl, connectAhead, roundTripMs);

    // The dashboard comes as the host accepts; the cookie goes to the keyring after that.
    std::optional<QCoro::Task<bool>> signIn;
    const Measured measured = timeFirstData(
        link, root, &store, &SalesStore::isSignedInChanged,
        [&] { signIn = store.loginWithPassword(QStringLiteral("ae.demo@qel-halden.com"), QStringLiteral("lumo")); },
        [&] { return store.isSignedIn(); });
    if (signIn)
        TestTasks::waitFor(std::move(*signIn), 30000);
    TestTasks::waitFor(store.signOut(), 30000);
    return measured;
}

Measured vaultFirstData(Link &link, bool connectAhead, int roundTripMs)
{
    const QString baseUrl = link.baseUrl();
    HttpClient client;
    if (connectAhead)
        client.connectAhead(QUrl(baseUrl));
    QTest::qWait(3 * roundTripMs);
    const VaultProbe probe(HostConfig({{HostConfig::Role::Vault, baseUrl}}), client);
    link.act();
    const std::optional<QList<VaultProbe::Line>> lines = finishInEventLoop(probe.run(), 30000);
    Measured measured;
    qint64 endNs = 0;
    if (lines && lines->size() == VaultProbe::services().size()) {
        endNs = nowNs();
        measured.firstDataMs = (endNs - link.actionNs) / 1e6;
    }
    measured.breakdown = link.done(endNs);
    return measured;
}

// `requests` GETs, one after another, straight through QNetworkAccessManager over a
// connection a first GET opened, as HttpClient asks for them (HTTP/1.1).
Measured toolkitFloor(Link &link, int requests)
{
    QNetworkAccessManager manager;
    const QUrl url(link.baseUrl() + QStringLiteral("/console/health"));
    const auto get = [&manager, &url] {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        QNetworkReply *reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        const bool answered = reply->isFinished() && reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        return answered;
    };
    if (!get())
        return {};
    link.act();
    bool answered = true;
    for (int i = 0; i < requests && answered; ++i)
        answered = get();
    Measured measured;
    const qint64 endNs = answered ? nowNs() : 0;
    if (answered)
        measured.firstDataMs = (endNs - link.actionNs) / 1e6;
    measured.breakdown = link.done(endNs);
    return measured;
}

// A floor has nothing to open ahead: both runs measure the same.
template <int Requests> Measured floorFirstData(Link &link, bool, int)
{
    return toolkitFloor(link, Requests);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    Style::applyApplicationStyle();
    int runs = 3;
    QList<int> roundTrips;
    QList<bool> links;
    QStringList caseWords;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--rtt") && i + 1 < arguments.size())
            roundTrips.append(arguments.at(++i).toInt());
        else if (argument == QLatin1String("--link") && i + 1 < arguments.size())
            links.append(arguments.at(++i) == QLatin1String("https"));
        else if (i == 0 && argument.toInt() > 0)
            runs = argument.toInt();
        else
            caseWords.append(argument);
    }
    if (roundTrips.isEmpty())
        roundTrips = {20, 100, 200};
    if (links.isEmpty())
        links = {false, true};

    // The benchmark's own trust: a throwaway authority, and the host's certificate from it.
    const TestCertificateAuthority authority(QStringLiteral("QEL latency benchmark CA"));
    const TestCertificateAuthority::Issued certificate = authority.issue(QStringLiteral("127.0.0.1"));
    // It alone: the system's roots added to it would be parsed into every new TLS
    // context, where the application's default trust loads a root only when a chain asks.
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    trust.setCaCertificates({authority.certificate()});
    QSslConfiguration::setDefaultConfiguration(trust);

    TpmDevice tpm;
    tpmDevice = &tpm;
    if (!tpm.reason.isEmpty())
        std::printf("no TPM rows: %s\n", qPrintable(tpm.reason));

    struct Case
    {
        const char *name;
        Measured (*measure)(Link &, bool, int);
        double budget;
        bool isFloor = false;
    };
    const Case cases[] = {
        {"docs catalogue, no attestation", docsFirstData, 1.2},
        {"docs catalogue, attested", docsScriptedAttestedFirstData, 3.2},
        {"docs catalogue, attested, TPM", docsTpmAttestedFirstData, 3.2},
        {"console tools, no attestation", consoleFirstData, 1.2},
        {"sales dashboard, password", salesFirstData, 1.2},
        {"vault, eight probe lines", vaultFirstData, 8.2},
        {"floor: QtNetwork, 1 GET", floorFirstData<1>, 1.2, true},
        {"floor: QtNetwork, 3 GETs", floorFirstData<3>, 3.2, true},
        {"floor: QtNetwork, 8 GETs", floorFirstData<8>, 8.2, true},
    };

    std::printf("1-minute load average at the start: %.2f\n", loadAverage());
    std::printf("%-32s %5s %6s %13s %12s %9s %9s %7s %10s %10s %8s  %s\n", "first data after the action", "link",
        "RTT ms", "before (RTT)", "ahead (RTT)", "start ms", "client ms", "host ms", "proxy late", "device ms",
        "budget", "ahead within budget");
    bool met = true;
    for (const bool tls : std::as_const(links)) {
        for (const int roundTripMs : std::as_const(roundTrips)) {
            Link link(roundTripMs, tls ? &certificate : nullptr);
            for (const Case &c : cases) {
                const QString name = QLatin1String(c.name);
                if (!caseWords.isEmpty()
                    && std::none_of(caseWords.cbegin(), caseWords.cend(),
                        [&name](const QString &word) { return name.contains(word); }))
                    continue;
                QList<double> before;
                QList<double> ahead;
                QList<double> start;
                QList<double> client;
                QList<double> host;
                QList<double> proxyLate;
                QList<double> device;
                // One warm-up pair: the first showing of each screen is not the link's cost.
                for (int run = 0; run <= runs; ++run) {
                    const Measured b = c.measure(link, false, roundTripMs);
                    const Measured a = c.measure(link, true, roundTripMs);
                    if (run > 0) {
                        before.append(b.firstDataMs / roundTripMs);
                        ahead.append(a.firstDataMs / roundTripMs);
                        start.append(a.breakdown.startMs);
                        client.append(a.breakdown.clientMs);
                        host.append(a.breakdown.hostMs);
                        proxyLate.append(a.breakdown.proxyLateMs);
                        device.append(a.deviceMs);
                    }
                }
                const double aheadRounds = median(ahead);
                const bool within = aheadRounds > 0 && aheadRounds <= c.budget;
                if (!c.isFloor)
                    met = met && within;
                std::printf("%-32s %5s %6d %13.2f %12.2f %9.1f %9.1f %7.1f %10.1f %10.1f %8.1f  %s\n", c.name,
                    tls ? "https" : "http", roundTripMs, median(before), aheadRounds, median(start), median(client),
                    median(host), median(proxyLate), median(device), c.budget,
                    within ? (c.isFloor ? "floor within" : "met") : (c.isFloor ? "floor beyond" : "MISSED"));
                std::fflush(stdout);
            }
        }
    }
    std::printf("1-minute load average at the end: %.2f\n", loadAverage());
    return met ? 0 : 2;
}
