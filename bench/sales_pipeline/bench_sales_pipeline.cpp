// How long a large pipeline takes: from the host's answer to published deals,
// and from there to a drawn list. Run by hand under the offscreen platform:
//   QT_QPA_PLATFORM=offscreen build/bin/bench_sales_pipeline [deals] [runs]
#include "platform/HostConfig.h"
#include "platform/HttpClient.h"
#include "portals/sales/SalesPipelineView.h"
#include "portals/sales/SalesStore.h"
#include "security/attest/SalesAttest.h"
#include "support/FakeAppAttestService.h"
#include "support/TestHost.h"
#include "ui/Style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QListView>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

QJsonArray deals(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        list.append(QJsonObject {{"id", QStringLiteral("d%1").arg(i)},
            {"name", QStringLiteral("Deal number %1 with a longer name").arg(i)}, {"stage", "Negotiation"},
            {"customer_name", QStringLiteral("Customer %1").arg(i % 97)}, {"est_value", 1000.5 + i},
            {"currency", "EUR"}, {"idle_days", i % 30}});
    }
    return list;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    Style::applyApplicationStyle();
    const int count = argc > 1 ? atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? atoi(argv[2]) : 7;

    TestHost host;
    host.start();
    host.answer("GET", QStringLiteral("/api/deals"), TestAnswer::json(QJsonObject {{"items", deals(count)}}));
    FakeAppAttestService service;
    service.supported = false;
    HttpClient http;
    AttestClient::Config config = SalesAttest::configFor(host.baseUrl());
    config.service = QStringLiteral("com.qelhalden.bench.sales.appattest");
    AttestClient attest(config, &service, &http);

    QList<double> toPublished;
    QList<double> toDrawn;
    for (int run = 0; run < runs; ++run) {
        SalesStore store(
            HostConfig({{HostConfig::Role::Sales, host.baseUrl()}}), &http, &attest, SecureStore(config.service));
        (void)QTest::qWaitFor([&] { return !store.isRestoring(); }, 10000);
        SalesPipelineView view(&store);
        view.resize(520, 700);

        // The host answers at once; the clock starts when it has the request.
        QElapsedTimer clock;
        qint64 answered = -1;
        bool published = false;
        QObject::connect(&host, &TestHost::requestReceived, &view, [&] { clock.start(); });
        // Connected after the view's own redraw: "published" includes the list model's reset.
        QObject::connect(&store, &SalesStore::dealsChanged, &view, [&] {
            published = true;
            answered = clock.nsecsElapsed();
        });
        view.show(); // fetches as it comes on screen
        if (!QTest::qWaitFor([&] { return published && view.model()->rowCount() == count; }, 30000)) {
            std::fprintf(stderr, "The deals never arrived.\n");
            return 1;
        }
        // The list lays its rows out on the next turn of the event loop, then paints.
        QCoreApplication::processEvents();
        view.listView()->viewport()->repaint();
        const qint64 drawn = clock.nsecsElapsed();
        toPublished.append(answered / 1e6);
        toDrawn.append((drawn - answered) / 1e6);
    }
    // The decoding alone, without the loopback transfer.
    const QByteArray body = TestAnswer::json(QJsonObject {{"items", deals(count)}}).body;
    QList<double> decoding;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const auto decoded = decodeSalesDeals(body);
        decoding.append(clock.nsecsElapsed() / 1e6);
        if (!decoded || decoded->size() != count)
            return 1;
    }
    std::printf("%d deals (%lld bytes): decoding alone median %.1f ms\n", count, qint64(body.size()), median(decoding));
    std::printf("%d deals, %d runs: host has the request -> deals published in the list model median %.1f ms; then "
                "laid out and drawn median "
                "%.1f ms\n",
        count, runs, median(toPublished), median(toDrawn));
    std::fflush(stdout);
    return 0;
}
