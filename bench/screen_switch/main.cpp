// Screen switches within one frame: from the action that switches until the
// window's next frame is painted (pending layouts done, the window repainted
// synchronously), for the switches a user makes most:
//   docs: sign-in to catalogue, catalogue to a document, back;
//   sales: sign-in to dashboard, dashboard to the pipeline, back.
// The floor, measured in alternating pairs in the same run, is a QStackedWidget
// of the same size flipping between two plain pages with a label and a button.
//
//   bench_screen_switch [rounds=30]
// Runs under the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "platform/HttpClient.h"
#include "portals/docs/DocsBrowserView.h"
#include "portals/docs/DocsRootView.h"
#include "portals/docs/DocsStore.h"
#include "portals/sales/SalesDashboardView.h"
#include "portals/sales/SalesRootView.h"
#include "portals/sales/SalesStore.h"
#include "security/attest/AttestClient.h"
#include "security/attest/SalesAttest.h"
#include "support/FakeAppAttestService.h"
#include "support/TestHost.h"
#include "ui/NavigationStack.h"
#include "ui/PortalRootView.h"
#include "ui/Style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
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
    DocsStore docs(HostConfig({{HostConfig::Role::Documentation, host.baseUrl()}}), &HttpClient::shared(), &docsAttest);
    DocsRootView docsRoot(docs);
    docsRoot.resize(520, 740);
    docsRoot.show();

    AttestClient::Config salesConfig = SalesAttest::configFor(host.baseUrl());
    salesConfig.service = service + QStringLiteral(".sales");
    AttestClient salesAttest(salesConfig, &attestation, &HttpClient::shared());
    SalesStore sales(HostConfig({{HostConfig::Role::Sales, host.baseUrl()}}), &HttpClient::shared(), &salesAttest,
        SecureStore(salesConfig.service));
    SalesRootView salesRoot(&sales, []() -> QCoro::Task<bool> { co_return false; });
    salesRoot.resize(520, 740);
    salesRoot.show();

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
    };

    for (int round = 0; round < rounds + 1; ++round) {
        for (Switch &s : switches) {
            QTest::qWait(5); // let the previous switch's follow-up work run, as between a user's clicks
            const double floorMs = timed(floor, [&] { floor.setCurrentIndex(1 - floor.currentIndex()); });
            QTest::qWait(5);
            const double ms = timed(*s.window, s.action);
            if (round == 0)
                continue; // warm-up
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
    return met ? 0 : 2;
}
