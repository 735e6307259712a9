// Screen switches within one frame: from the action that switches until the
// window's next frame is painted (pending layouts done, the window repainted
// synchronously), for the switches a user makes most:
//   docs: sign-in to catalogue, catalogue to a document, back;
//   sales: sign-in to dashboard, dashboard to the pipeline, back;
//   academy, admin, wallet: the demo button to the main screen, and signing out.
// The floor, measured in alternating pairs in the same run, is a QStackedWidget
// of the same size flipping between two plain pages with a label and a button.
// The first round is each screen's first showing in the process (cold), reported on
// its own against two frames (33 ms), with the time from the docs sign-in to its
// catalogue request reaching the host (through a pass-through proxy on a thread of
// its own, which notes when the bytes arrive), against one frame. As in the application,
// the connection is opened and the attestation items are read once the roots are up.
// The academy, admin and wallet main screens load once shown, after the attestation
// refresh; here it ends a turn later, as the product's does (its device probe runs on a
// worker), so their data lands after the frame measured, as it does for a user.
//
//   bench_screen_switch [rounds=30]
// Runs under the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "platform/HttpClient.h"
#include "portals/academy/AcademyRootView.h"
#include "portals/academy/AcademyStore.h"
#include "portals/admin/InternalRootView.h"
#include "portals/admin/InternalStore.h"
#include "portals/docs/DocsBrowserView.h"
#include "portals/docs/DocsRootView.h"
#include "portals/docs/DocsStore.h"
#include "portals/sales/SalesDashboardView.h"
#include "portals/sales/SalesRootView.h"
#include "portals/sales/SalesStore.h"
#include "portals/wallet/WalletRootView.h"
#include "portals/wallet/WalletStore.h"
#include "security/attest/AttestClient.h"
#include "security/attest/SalesAttest.h"
#include "support/DelayingProxy.h"
#include "support/FakeAppAttestService.h"
#include "support/TestHost.h"
#include "ui/NavigationStack.h"
#include "ui/PortalRootView.h"
#include "ui/PortalSignInView.h"
#include "ui/Style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

double quantile(QList<double> values, double q)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(qMin<qsizetype>(values.size() - 1, qsizetype(q * values.size())));
}

// The switch and the frame that shows it.
double timed(QWidget &window, const std::function<void()> &action)
{
    QElapsedTimer clock;
    clock.start();
    action();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::Polish);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.repaint();
    return clock.nsecsElapsed() / 1e6;
}

QWidget *plainPage(const QString &text)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(text, page));
    layout->addWidget(new QPushButton(text, page));
    layout->addStretch();
    return page;
}

// The user's action on a sign-in screen: its demo button.
void clickDemo(PortalRootView *portal)
{
    if (auto *signIn = qobject_cast<PortalSignInView *>(portal->stack()->currentPage()))
        signIn->demoButton()->click();
}

QCoro::Task<bool> refreshEndingATurnLater()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    Style::applyApplicationStyle();
    const int rounds = app.arguments().size() > 1 ? app.arguments().at(1).toInt() : 30;

    TestHost host;
    if (!host.start())
        return 1;
    FakeAppAttestService attestation;
    attestation.supported = false;
    const QString service = QStringLiteral("bench-switch-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    AttestClient docsAttest(
        {host.baseUrl(), service, QStringLiteral("qel-appattest-key-id"), QStringLiteral("qel-appattest-ticket"),
            QStringLiteral("qel-native"), QStringLiteral("X-Docs-Attestation")},
        &attestation, &HttpClient::shared());
    // The catalogue request's arrival, timed on the proxy's own thread.
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> requestArrivedNs {-1};
    QThread proxyThread;
    proxyThread.start();
    auto *proxy = new DelayingProxy(host.port(), 0);
    proxy->moveToThread(&proxyThread);
    QObject::connect(
        proxy, &DelayingProxy::clientBytesArrived, proxy,
        [&] {
            qint64 none = -1;
            requestArrivedNs.compare_exchange_strong(none, clock.nsecsElapsed());
        },
        Qt::DirectConnection);
    QMetaObject::invokeMethod(
        proxy, [proxy] { proxy->start(); }, Qt::BlockingQueuedConnection);
    const QString docsBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(proxy->port());
    DocsStore docs(HostConfig({{HostConfig::Role::Documentation, docsBaseUrl}}), &HttpClient::shared(), &docsAttest);
    DocsRootView docsRoot(docs);
    docsRoot.resize(520, 740);
    docsRoot.show();
    // What RootView does once the first frame is up.
    HttpClient::shared().connectAhead(QUrl(docsBaseUrl));
    docsAttest.readAhead();

    AttestClient::Config salesConfig = SalesAttest::configFor(host.baseUrl());
    salesConfig.service = service + QStringLiteral(".sales");
    AttestClient salesAttest(salesConfig, &attestation, &HttpClient::shared());
    SalesStore sales(HostConfig({{HostConfig::Role::Sales, host.baseUrl()}}), &HttpClient::shared(), &salesAttest,
        SecureStore(salesConfig.service));
    SalesRootView salesRoot(&sales, []() -> QCoro::Task<bool> { co_return false; });
    salesRoot.resize(520, 740);
    salesRoot.show();
    HttpClient::shared().connectAhead(QUrl(host.baseUrl()));
    salesAttest.readAhead();

    AcademyStore academy(refreshEndingATurnLater);
    AcademyRootView academyRoot(academy, nullptr);
    InternalStore admin(refreshEndingATurnLater);
    InternalRootView adminRoot(admin, nullptr);
    WalletStore wallet(refreshEndingATurnLater);
    WalletRootView walletRoot(wallet, nullptr);
    for (QWidget *root : {static_cast<QWidget *>(&academyRoot), static_cast<QWidget *>(&adminRoot),
             static_cast<QWidget *>(&walletRoot)}) {
        root->resize(520, 740);
        root->show();
    }

    QStackedWidget floor;
    floor.addWidget(plainPage(QStringLiteral("One")));
    floor.addWidget(plainPage(QStringLiteral("Two")));
    floor.resize(520, 740);
    floor.show();
    QTest::qWait(200);

    struct Switch
    {
        const char *name;
        QWidget *window;
        std::function<void()> action;
        QList<double> samples;
        QList<double> floorSamples;
        double cold = 0;
    };
    NavigationStack *docsStack = docsRoot.stack();
    NavigationStack *salesStack = salesRoot.portal()->stack();
    QList<Switch> switches {
        {"docs: sign-in to catalogue", &docsRoot, [&] { docs.setSignedIn(true); }, {}, {}},
        {"docs: catalogue to a document", &docsRoot,
            [&] {
                if (auto *browser = qobject_cast<DocsBrowserView *>(docsStack->currentPage()))
                    browser->openDocument(0);
            },
            {}, {}},
        {"docs: back to the catalogue", &docsRoot, [&] { docsStack->pop(); }, {}, {}},
        {"docs: sign-out to sign-in", &docsRoot, [&] { docs.setSignedIn(false); }, {}, {}},
        {"sales: sign-in to dashboard", &salesRoot,
            [&] { sales.setSession(QStringLiteral("sid=bench"), QStringLiteral("bench@qel-halden.com")); }, {}, {}},
        {"sales: dashboard to pipeline", &salesRoot,
            [&] {
                if (auto *dashboard = qobject_cast<SalesDashboardView *>(salesStack->currentPage()))
                    dashboard->tileButtons().first()->click();
            },
            {}, {}},
        {"sales: back to dashboard", &salesRoot, [&] { salesStack->pop(); }, {}, {}},
        {"sales: sign-out to sign-in", &salesRoot, [&] { sales.signOut(); }, {}, {}},
        {"academy: sign-in to portal", &academyRoot, [&] { clickDemo(academyRoot.portal()); }, {}, {}},
        {"academy: sign-out to sign-in", &academyRoot, [&] { academy.signOut(); }, {}, {}},
        {"admin: sign-in to admin panel", &adminRoot, [&] { clickDemo(adminRoot.portal()); }, {}, {}},
        {"admin: sign-out to sign-in", &adminRoot, [&] { admin.signOut(); }, {}, {}},
        {"wallet: sign-in to dashboard", &walletRoot, [&] { clickDemo(walletRoot.portal()); }, {}, {}},
        {"wallet: sign-out to sign-in", &walletRoot, [&] { wallet.signOut(); }, {}, {}},
    };

    QList<double> requestOutMs;
    for (int round = 0; round < rounds + 1; ++round) {
        for (Switch &s : switches) {
            QTest::qWait(5); // let the previous switch's follow-up work run, as between a user's clicks
            const double floorMs = timed(floor, [&] { floor.setCurrentIndex(1 - floor.currentIndex()); });
            QTest::qWait(5);
            const bool signsInToDocs = &s == &switches.constFirst();
            requestArrivedNs = -1;
            const qint64 actionNs = clock.nsecsElapsed();
            const double ms = timed(*s.window, s.action);
            if (signsInToDocs) {
                QTest::qWaitFor([&] { return requestArrivedNs >= 0; }, 5000);
                requestOutMs.append((requestArrivedNs - actionNs) / 1e6);
            }
            if (round == 0) {
                s.cold = ms;
                continue;
            }
            s.floorSamples.append(floorMs);
            s.samples.append(ms);
        }
    }

    std::printf("%-34s %9s %9s %9s %9s %8s  %s\n", "switch, to its first frame", "p50 ms", "p90 ms", "floor p50",
        "floor p90", "ratio", "target < 16 ms");
    bool met = true;
    for (const Switch &s : switches) {
        const double p90 = quantile(s.samples, 0.9);
        met = met && p90 < 16;
        std::printf("%-34s %9.2f %9.2f %9.2f %9.2f %7.1fx  %s\n", s.name, quantile(s.samples, 0.5), p90,
            quantile(s.floorSamples, 0.5), quantile(s.floorSamples, 0.9),
            quantile(s.samples, 0.5) / qMax(0.001, quantile(s.floorSamples, 0.5)), p90 < 16 ? "met" : "MISSED");
    }

    std::printf("\n%-34s %9s  %s\n", "first showing (cold)", "ms", "target < 33 ms");
    for (const Switch &s : switches) {
        met = met && s.cold < 33;
        std::printf("%-34s %9.2f  %s\n", s.name, s.cold, s.cold < 33 ? "met" : "MISSED");
    }
    const double coldRequest = requestOutMs.value(0, -1);
    const double warmRequest = quantile(requestOutMs.mid(1), 0.5);
    met = met && coldRequest >= 0 && coldRequest < 16;
    std::printf("\n%-34s %9s %9s  %s\n", "docs sign-in to catalogue request", "cold ms", "warm p50", "target < 16 ms");
    std::printf("%-34s %9.2f %9.2f  %s\n", "at the host", coldRequest, warmRequest,
        coldRequest >= 0 && coldRequest < 16 ? "met" : "MISSED");

    QMetaObject::invokeMethod(
        proxy, [proxy] { delete proxy; }, Qt::BlockingQueuedConnection);
    proxyThread.quit();
    proxyThread.wait();
    return met ? 0 : 2;
}
