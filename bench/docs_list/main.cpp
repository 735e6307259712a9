// How the documentation browser copes with a host catalogue of 100,000 entries:
//   1. answer to drawn list: from the moment the loopback host writes its answer
//      until the browser's list shows the catalogue and has been painted;
//   2. keystroke to redrawn list: from a key press in the search field until the
//      list shows the matches and has been painted (the filter runs off the
//      window's thread for large catalogues, so this waits for it);
//   3. the longest stall of the window's thread while the answer lands and while
//      typing: the longest an event posted to it from another thread (as input and
//      expose events arrive) waited before it was handled, and the thread's CPU time
//      between two such events. For comparison, the longest gap between two beats
//      of a 1 ms timer, which also counts timer interrupts delivered late (these
//      virtual machines sometimes deliver a 1 ms wake-up 10-20 ms late while the
//      thread sits idle) and timers waiting behind other events by Qt's design.
// Each drawn sample ends with the list's pending layout pass (the first batch of
// rows, as the view does on its next turn) and its viewport repainted, so it ends
// when the first frame with the new rows is done. For scale the same run measures
// a plain QListView over a QStringListModel of the titles (uniform rows) being
// given the titles and drawn: the toolkit's floor for a list that long.
//
//   bench_docs_list [entries=100000] [loads=15] [keystroke rounds=4]
// Runs under the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "platform/HttpClient.h"
#include "portals/docs/DocsBrowserView.h"
#include "portals/docs/DocsRootView.h"
#include "portals/docs/DocsStore.h"
#include "security/attest/AttestClient.h"
#include "support/FakeAppAttestService.h"
#include "support/LoadAverage.h"
#include "support/TestHost.h"
#include "ui/NavigationStack.h"
#include "ui/RowListView.h"
#include "ui/Style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <algorithm>
#include <cstdio>

namespace {

qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// How long the window's thread leaves an event waiting. A thread of its own posts a
// stamped event to the window's thread every millisecond, one at a time, and the
// window's thread notes how long each waited: what a key press or an expose would
// have waited. A thread idle in its event loop is woken by the post itself, so late
// timer interrupts of the machine do not count; work and waiting for a CPU do. Also
// notes the window thread's CPU time between two handled events.
class EventWaitProbe
{
public:
    explicit EventWaitProbe(QObject *onWindowThread)
        : m_receiver(onWindowThread)
        , m_pinger([this] { ping(); })
    { }

    ~EventWaitProbe()
    {
        m_stop = true;
        m_pinger.join();
        // Events still queued refer to this probe; drop them with it.
        QCoreApplication::removePostedEvents(m_receiver, QEvent::MetaCall);
    }

    // Call on the window's thread. Events posted before this do not count.
    void reset()
    {
        m_resetAt = monotonicNs();
        m_longestWaitNs = 0;
        m_longestCpuNs = 0;
        m_lastCpuNs = threadCpuNs();
    }

    double longestWaitMs() const { return m_longestWaitNs / 1e6; }
    double longestCpuMs() const { return m_longestCpuNs / 1e6; }

private:
    void ping()
    {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (m_outstanding.exchange(true))
                continue;
            const qint64 postedAt = monotonicNs();
            QMetaObject::invokeMethod(
                m_receiver, [this, postedAt] { handled(postedAt); }, Qt::QueuedConnection);
        }
    }

    void handled(qint64 postedAt)
    {
        const qint64 cpu = threadCpuNs();
        if (postedAt >= m_resetAt) {
            m_longestWaitNs = qMax<qint64>(m_longestWaitNs, monotonicNs() - postedAt);
            m_longestCpuNs = qMax<qint64>(m_longestCpuNs, cpu - m_lastCpuNs);
        }
        m_lastCpuNs = cpu;
        m_outstanding = false;
    }

    QObject *m_receiver;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_outstanding = false;
    // Written and read on the window's thread only.
    qint64 m_resetAt = 0;
    qint64 m_longestWaitNs = 0;
    qint64 m_longestCpuNs = 0;
    qint64 m_lastCpuNs = 0;
    std::thread m_pinger;
};

// Runs the event loop until `done` holds or `timeoutMs` passes. Unlike QTest::qWaitFor,
// which sleeps up to 10 ms between turns, it never keeps the window's thread from an
// event, so the probes see the window's own stalls and nothing of the waiting.
bool runEventsUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || waited.hasExpired(timeoutMs))
            loop.quit();
    });
    check.start(1);
    loop.exec();
    return done();
}

void runEventsFor(int ms)
{
    QElapsedTimer waited;
    waited.start();
    runEventsUntil([&] { return waited.hasExpired(ms); }, ms + 1000);
}

QByteArray catalogue(int entries, const QString &generation)
{
    static const QStringList subjects {"Estate Hosts", "Session Rules", "Ship Loop", "Audit Trail", "Ghost Runbook",
        "Token Rules", "Mesh Addresses", "Argo Tunnels", "Vault Rotation", "Backups"};
    static const QStringList categories {"SOP", "Infrastructure", "Process", "Standards", "Security"};
    QJsonArray docs;
    for (int i = 0; i < entries; ++i) {
        QJsonObject entry {
            {"id", QStringLiteral("DOC-%1-%2.md").arg(i, 5, 10, QLatin1Char('0')).arg(generation)},
            {"title", QStringLiteral("%1 %2").arg(subjects.at(i % subjects.size())).arg(i)},
            {"category", categories.at(i % categories.size())},
        };
        // Every fifth entry comes without a summary.
        if (i % 5 != 0)
            entry.insert("summary",
                QStringLiteral("Procedure %1 for the %2, revision %3.")
                    .arg(i)
                    .arg(subjects.at((i * 7) % subjects.size()).toLower())
                    .arg(i % 13));
        docs.append(entry);
    }
    return QJsonDocument(QJsonObject {{"docs", docs}}).toJson(QJsonDocument::Compact);
}

struct Summary
{
    double median = 0;
    double p90 = 0;
    double max = 0;
};

Summary summarise(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    if (samples.isEmpty())
        return {};
    auto at = [&](double q) { return samples.at(qMin<qsizetype>(samples.size() - 1, qsizetype(q * samples.size()))); };
    return {at(0.5), at(0.9), samples.last()};
}

void report(const char *what, const QList<double> &samples)
{
    const Summary s = summarise(samples);
    std::printf("%-44s n=%-4lld median %7.2f ms   p90 %7.2f ms   max %7.2f ms\n", what, qlonglong(samples.size()),
        s.median, s.p90, s.max);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    Style::applyApplicationStyle();
    const QStringList args = app.arguments();
    const int entries = args.size() > 1 ? args.at(1).toInt() : 100000;
    const int loads = args.size() > 2 ? args.at(2).toInt() : 15;
    const int rounds = args.size() > 3 ? args.at(3).toInt() : 4;

    // The host answers from its own thread, as a remote host would, so its
    // writing does not queue behind the window's work.
    QThread hostThread;
    hostThread.start();
    auto *hostObject = new TestHost;
    TestHost &host = *hostObject;
    host.moveToThread(&hostThread);
    bool started = false;
    QMetaObject::invokeMethod(
        &host, [&] { started = host.start(); }, Qt::BlockingQueuedConnection);
    if (!started)
        return 1;
    auto answerWith = [&host](const QByteArray &body) {
        QMetaObject::invokeMethod(
            &host,
            [&host, body] {
                host.answer("GET", QLatin1String(DocsStore::catalogueEndpoint),
                    TestAnswer {200, {{"Content-Type", "application/json"}}, body});
            },
            Qt::BlockingQueuedConnection);
    };
    const QByteArray bodies[2] = {catalogue(entries, "a"), catalogue(entries, "b")};
    std::printf("catalogue: %d entries, %.1f KiB of JSON\n", entries, bodies[0].size() / 1024.0);

    FakeAppAttestService attestation;
    attestation.supported = false;
    AttestClient attest(
        {host.baseUrl(), QStringLiteral("bench-docs-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
            QStringLiteral("qel-appattest-key-id"), QStringLiteral("qel-appattest-ticket"),
            QStringLiteral("qel-native"), QStringLiteral("X-Docs-Attestation")},
        &attestation, &HttpClient::shared());
    DocsStore store(HostConfig({{HostConfig::Role::Documentation, host.baseUrl()}}), &HttpClient::shared(), &attest);
    store.setCurrentEmail(QStringLiteral("bench@example.org"));
    store.setSignedIn(true);

    QElapsedTimer clock;
    clock.start();

    // The stall probes, reset together. The event probe is what a user would feel;
    // the timer heartbeat (the longest gap between beats of a 1 ms timer, less the
    // beat) is kept for comparison with earlier runs.
    EventWaitProbe eventWait(&app);
    qint64 lastBeat = -1;
    qint64 longestGap = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastBeat >= 0)
            longestGap = qMax(longestGap, now - lastBeat);
        lastBeat = now;
    });
    auto resetStall = [&] {
        eventWait.reset();
        lastBeat = clock.nsecsElapsed();
        longestGap = 0;
    };
    auto stallMs = [&] { return eventWait.longestWaitMs(); };
    auto cpuStallMs = [&] { return eventWait.longestCpuMs(); };
    auto timerGapMs = [&] { return qMax<qint64>(0, longestGap - 1000000) / 1e6; };
    heartbeat.start();
    std::atomic<qint64> answeredAt = -1;
    qint64 publishedAt = -1;
    qint64 drawnAt = -1;
    // Before the browser exists, so this runs before the browser's own reaction.
    QObject::connect(&store, &DocsStore::docsChanged, &store, [&] { publishedAt = clock.nsecsElapsed(); });

    DocsRootView root(store);
    root.setWindowTitle(QStringLiteral("QEL Docs"));
    root.resize(520, 740);
    auto *browser = qobject_cast<DocsBrowserView *>(root.stack()->currentPage());
    if (!browser)
        return 1;
    RowListView *list = browser->list();
    QWidget *viewport = list->viewport();
    auto draw = [list, viewport] {
        list->doItemsLayout(); // what the view would do on its next turn of the event loop
        viewport->repaint();
    };

    // 1. Answer to drawn list. Alternate two catalogues so every load publishes.
    QObject::connect(
        &host, &TestHost::requestReceived, &host,
        [&](const RecordedRequest &request) {
            // The host writes its answer right after this signal, on its thread.
            if (request.path == QLatin1String(DocsStore::catalogueEndpoint))
                answeredAt = clock.nsecsElapsed();
        },
        Qt::DirectConnection);
    // The browser says when its list holds the matches; draw the frame that shows them.
    int resultsShown = 0;
    bool drawOnResults = false;
    QObject::connect(browser, &DocsBrowserView::resultsShown, browser, [&] {
        ++resultsShown;
        if (!drawOnResults || drawnAt >= 0 || browser->model()->rowCount() != entries)
            return;
        draw();
        drawnAt = clock.nsecsElapsed();
    });

    QList<double> answerToDrawn;
    QList<double> transferAndDecode;
    QList<double> refilterLayoutAndPaint;
    QList<double> loadStalls;
    QList<double> loadCpuStalls;
    QList<double> loadTimerGaps;
    QList<double> floorDrawn;
    // The floor: a plain list view of the titles, uniform rows.
    QStringList titles[2];
    for (int k = 0; k < 2; ++k) {
        const std::optional<QList<DocItem>> decoded = DocsStore::decodeCatalogue(bodies[k]);
        for (const DocItem &doc : *decoded)
            titles[k].append(doc.title);
    }
    QListView plainList;
    QStringListModel plainModel;
    plainList.setUniformItemSizes(true);
    plainList.setModel(&plainModel);
    plainList.resize(520, 640);
    plainList.show();
    int next = 0;
    auto loadOnce = [&] {
        answerWith(bodies[next++ % 2]);
        drawnAt = -1;
        drawOnResults = true;
        resetStall();
        // The browser reloads when it comes on screen; later loads are started as it would.
        if (!root.isVisible())
            root.show();
        else
            store.load();
        const bool done = runEventsUntil([&] { return drawnAt >= 0; }, 60000);
        // The rest of the rows are laid out batch by batch on the following turns.
        runEventsFor(300);
        drawOnResults = false;
        return done;
    };
    for (int i = 0; i < loads + 1; ++i) {
        // Alternating with the floor.
        QTest::qWait(50);
        const qint64 floorStart = clock.nsecsElapsed();
        plainModel.setStringList(titles[i % 2]);
        plainList.doItemsLayout();
        plainList.viewport()->repaint();
        const double floorMs = (clock.nsecsElapsed() - floorStart) / 1e6;
        if (!loadOnce()) {
            std::fprintf(stderr, "load %d did not finish\n", i);
            return 1;
        }
        if (i == 0)
            continue; // warm-up: fonts, first layout of the window
        floorDrawn.append(floorMs);
        answerToDrawn.append((drawnAt - answeredAt) / 1e6);
        transferAndDecode.append((publishedAt - answeredAt) / 1e6);
        refilterLayoutAndPaint.append((drawnAt - publishedAt) / 1e6);
        loadStalls.append(stallMs());
        loadCpuStalls.append(cpuStallMs());
        loadTimerGaps.append(timerGapMs());
    }
    plainList.hide();
    if (browser->model()->rowCount() != entries) {
        std::fprintf(stderr, "list shows %d rows, expected %d\n", browser->model()->rowCount(), entries);
        return 1;
    }

    // 2. Keystroke to redrawn list: type queries letter by letter, then erase them.
    QLineEdit *field = browser->searchField();
    field->setFocus();
    const QStringList queries {"estate", "argo 1", "e", "revision 12", "ghost runbook 99"};
    QList<double> keystroke;
    QList<double> keystrokeLarge; // keystrokes whose result still has more than half the catalogue
    QList<double> typingStalls;
    QList<double> typingCpuStalls;
    QList<double> typingTimerGaps;
    for (int round = 0; round < rounds; ++round) {
        for (const QString &query : queries) {
            auto measure = [&](auto press) {
                runEventsFor(20); // a typist's pace, and room for the probes
                resetStall();
                const int shownBefore = resultsShown;
                const qint64 start = clock.nsecsElapsed();
                press();
                if (!runEventsUntil([&] { return resultsShown > shownBefore; }, 30000))
                    std::fprintf(stderr, "a keystroke's matches never arrived\n");
                draw();
                const double ms = (clock.nsecsElapsed() - start) / 1e6;
                typingStalls.append(stallMs());
                typingCpuStalls.append(cpuStallMs());
                typingTimerGaps.append(timerGapMs());
                keystroke.append(ms);
                if (browser->model()->rowCount() > entries / 2)
                    keystrokeLarge.append(ms);
            };
            for (const QChar c : query)
                measure([&] { QTest::keyClick(field, c.toLatin1()); });
            while (!field->text().isEmpty())
                measure([&] { QTest::keyClick(field, Qt::Key_Backspace); });
            QCoreApplication::processEvents();
        }
    }

    // The decoding alone, for scale.
    QList<double> decodeOnly;
    for (int i = 0; i < loads; ++i) {
        const qint64 start = clock.nsecsElapsed();
        const auto decoded = DocsStore::decodeCatalogue(bodies[i % 2]);
        decodeOnly.append((clock.nsecsElapsed() - start) / 1e6);
        if (!decoded || decoded->size() != entries)
            return 1;
    }

    std::printf("1-minute load average at the end: %.2f\n", loadAverage());
    report("answer to drawn list", answerToDrawn);
    report("  of which transfer, decode, index, publish", transferAndDecode);
    report("  of which filter, first layout batch, paint", refilterLayoutAndPaint);
    report("  floor: plain list view given the titles", floorDrawn);
    report("  (decoding the answer alone, one thread)", decodeOnly);
    report("longest window stall while the answer lands", loadStalls);
    report("  the window thread's CPU time in it", loadCpuStalls);
    report("  (longest 1 ms timer gap, for comparison)", loadTimerGaps);
    report("keystroke to redrawn list", keystroke);
    report("  keystrokes leaving > half the rows", keystrokeLarge);
    report("longest window stall per keystroke", typingStalls);
    report("  the window thread's CPU time in it", typingCpuStalls);
    report("  (longest 1 ms timer gap, for comparison)", typingTimerGaps);
    const Summary answer = summarise(answerToDrawn), floor = summarise(floorDrawn), stall = summarise(loadStalls),
                  keys = summarise(keystroke);
    std::printf("answer to drawn p50 %.1fx the floor; stall while landing max %.1f ms (target <= 16); "
                "keystroke p90 %.1f ms (target < 16)\n",
        answer.median / qMax(0.001, floor.median), stall.max, keys.p90);

    // The host and its sockets belong to its thread: end them there.
    QMetaObject::invokeMethod(
        &host, [hostObject] { delete hostObject; }, Qt::BlockingQueuedConnection);
    hostThread.quit();
    hostThread.wait();
    return 0;
}
