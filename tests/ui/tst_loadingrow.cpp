/*
 * Exercises LoadingRow, a row laid out above a list that shows a spinner and a "Loading…" label
 * while a tracked coroutine task runs and the list's model is empty. Each test builds a fresh
 * screen in init, hands the row a task that waits on a Gate, and opens the gate to end the load.
 * The row emits loadingChanged when a load starts and ends, hides as soon as rows arrive and shows
 * again if they go. With overlapping loads it stays loading until the last tracked one ends, and
 * it must not be touched once deleted. A last test checks that ActivitySpinner caches its frame
 * icons per step and colour.
 */
#include "ui/ActivitySpinner.h"
#include "ui/LoadingRow.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

// A load a test finishes by hand.
class Gate final : public QObject
{
    Q_OBJECT
public:
    // Emitting opened resumes any loadUntil task awaiting this gate, so the test decides exactly
    // when a tracked load finishes.
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

namespace {

// Suspends at its only await until the gate emits opened, then returns; a gate never opened leaves
// the task pending.
QCoro::Task<> loadUntil(Gate *gate)
{
    co_await qCoro(gate, &Gate::opened);
}

} // namespace

class TestLoadingRow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void shownWhileLoadingAnEmptyList();
    void rowsArriving_hideIt();
    void emptyAnswer_leavesTheListEmpty();
    void overlappingLoads_lastOneEnds();
    void rowGoneBeforeTheLoadEnds();
    void spinnerIcons_oneTurnPerColour();

private:
    // The model, list and row are children of this widget, so resetting it in cleanup deletes them
    // all.
    std::unique_ptr<QWidget> m_screen;
    QStringListModel *m_model = nullptr;
    QListView *m_list = nullptr;
    // A QPointer so rowGoneBeforeTheLoadEnds can see the row become null when it is deleted.
    QPointer<LoadingRow> m_row;
};

void TestLoadingRow::init()
{
    m_screen = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_screen.get());
    m_model = new QStringListModel(m_screen.get());
    m_list = new QListView(m_screen.get());
    m_list->setModel(m_model);
    m_row = new LoadingRow(m_list, m_screen.get());
    layout->addWidget(m_row);
    layout->addWidget(m_list);
    m_screen->resize(400, 300);
    m_screen->show();
    // Waiting for exposure makes isVisible reflect the real window, which the visibility checks
    // rely on.
    QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
}

void TestLoadingRow::cleanup()
{
    m_screen.reset();
}

void TestLoadingRow::shownWhileLoadingAnEmptyList()
{
    // Nothing is tracked yet, so the row starts hidden even though the list is empty.
    QVERIFY(!m_row->isVisible());
    Gate gate;
    QSignalSpy loading(m_row.data(), &LoadingRow::loadingChanged);
    m_row->track(loadUntil(&gate));
    QVERIFY(m_row->isLoading());
    QVERIFY(m_row->isVisible());
    QCOMPARE(m_row->label()->text(), QStringLiteral("Loading…"));
    QCOMPARE(m_row->accessibleName(), QStringLiteral("Loading…"));
    auto *spinner = m_row->findChild<ActivitySpinner *>();
    QVERIFY(spinner && spinner->isVisible());
    // track emits loadingChanged(true) before it returns.
    QCOMPARE(loading.size(), 1);
    QCOMPARE(loading.first().first().toBool(), true);

    // Rows are set before the gate opens, so the list is not empty when the load ends.
    m_model->setStringList({QStringLiteral("Estate Session SOP")});
    gate.open();
    // QTRY polls while spinning the event loop, since the task's end may be delivered later.
    QTRY_VERIFY_WITH_TIMEOUT(!m_row->isLoading(), 5000);
    QVERIFY(!m_row->isVisible());
    QCOMPARE(loading.size(), 2);
    QCOMPARE(loading.last().first().toBool(), false);
}

void TestLoadingRow::rowsArriving_hideIt()
{
    Gate gate;
    m_row->track(loadUntil(&gate));
    QVERIFY(m_row->isVisible());
    // Rows in while the load still runs (a store publishes before its task ends).
    m_model->insertRows(0, 1);
    m_model->setData(m_model->index(0), QStringLiteral("Registered tool"));
    // Rows arriving do not end the load; only the row's visibility follows the row count.
    QVERIFY(m_row->isLoading());
    QVERIFY(!m_row->isVisible());
    // A list emptied while loading shows the row again.
    m_model->removeRows(0, 1);
    QVERIFY(m_row->isVisible());
    gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(!m_row->isLoading(), 5000);
    QVERIFY(!m_row->isVisible());
}

void TestLoadingRow::emptyAnswer_leavesTheListEmpty()
{
    Gate gate;
    m_row->track(loadUntil(&gate));
    QVERIFY(m_row->isVisible());
    gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(!m_row->isLoading(), 5000);
    QVERIFY(!m_row->isVisible());
    QCOMPARE(m_model->rowCount(), 0);
}

void TestLoadingRow::overlappingLoads_lastOneEnds()
{
    Gate first;
    Gate second;
    m_row->track(loadUntil(&first));
    m_row->track(loadUntil(&second));
    // The spy is made after both track calls, so their start signals are not counted.
    QSignalSpy loading(m_row.data(), &LoadingRow::loadingChanged);
    first.open();
    // wait returns false after 200 ms with no signal, showing that the first load's end left
    // isLoading unchanged.
    QVERIFY(!loading.wait(200)); // the first load's end changes nothing
    QVERIFY(m_row->isLoading());
    QVERIFY(m_row->isVisible());
    second.open();
    QTRY_VERIFY_WITH_TIMEOUT(!m_row->isLoading(), 5000);
    QVERIFY(!m_row->isVisible());
}

void TestLoadingRow::rowGoneBeforeTheLoadEnds()
{
    Gate gate;
    m_row->track(loadUntil(&gate));
    // Deleted while its task still awaits the gate; the QPointer turns null.
    delete m_row.data();
    QVERIFY(!m_row);
    gate.open(); // must not touch the deleted row
    // Lets any queued continuation of the finished task run before checking that the screen
    // survived.
    QCoreApplication::processEvents();
    QVERIFY(m_list->isVisible());
}

void TestLoadingRow::spinnerIcons_oneTurnPerColour()
{
    // A disabled button greys each new icon into Qt's pixmap cache; turning twice must reuse one turn.
    QPushButton button;
    button.setEnabled(false);
    button.setIconSize(QSize(16, 16));
    QSet<qint64> shown;
    QList<QImage> frames;
    // Two full turns: with N frames per turn, 2N icons are requested and step % N makes the second
    // N repeat the first.
    for (int step = 0; step < 2 * ActivitySpinner::steps; ++step) {
        const QIcon icon = ActivitySpinner::frameIcon(step % ActivitySpinner::steps, 16, Qt::white);
        button.setIcon(icon);
        // grab paints the disabled button, which makes Qt build the greyed pixmap for the current
        // icon.
        button.grab();
        // cacheKey identifies the icon's shared data, so equal keys mean the same icon came back.
        shown.insert(icon.cacheKey());
        if (step < ActivitySpinner::steps)
            frames.append(icon.pixmap(QSize(16, 16)).toImage());
    }
    // N distinct keys over 2N requests means the second turn reused the first turn's icons.
    QCOMPARE(shown.size(), ActivitySpinner::steps);
    // Still a turn: every frame differs from the one before it.
    for (int step = 1; step < frames.size(); ++step)
        QVERIFY(frames.at(step) != frames.at(step - 1));

    // Another colour (a scheme change) draws its own turn.
    const QIcon dark = ActivitySpinner::frameIcon(0, 16, Qt::black);
    QVERIFY(!shown.contains(dark.cacheKey()));
    // The same step and colour give the same cached icon again.
    QCOMPARE(ActivitySpinner::frameIcon(0, 16, Qt::black).cacheKey(), dark.cacheKey());
}

QTEST_MAIN(TestLoadingRow)
#include "tst_loadingrow.moc"
