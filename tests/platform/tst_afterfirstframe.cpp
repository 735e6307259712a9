#include "platform/AfterFirstFrame.h"

#include <QPainter>
#include <QTest>
#include <QThread>
#include <QWidget>

namespace {

class CountingWidget final : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

} // namespace

class TestAfterFirstFrame final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // In this order: the first paint of the process happens in the first test.
    void windowShownLate_waitsForItsFirstPaint();
    void afterThePaint_runsOnTheNextTurn();
};

// A slow cold start: the window is built and shown well after the work was asked for,
// with the event loop held up meanwhile, as main() does.
void TestAfterFirstFrame::windowShownLate_waitsForItsFirstPaint()
{
    const CountingWidget *shown = nullptr;
    int paintsWhenRun = -1;
    QObject context;
    AfterFirstFrame::run(&context, [&] { paintsWhenRun = shown ? shown->paints : 0; });
    bool destroyedContextRan = false;
    {
        QObject gone;
        AfterFirstFrame::run(&gone, [&] { destroyedContextRan = true; });
    }
    QCoreApplication::processEvents();
    QCOMPARE(paintsWhenRun, -1);

    QThread::msleep(AfterFirstFrame::longestWait.count() + 150);
    CountingWidget window;
    shown = &window;
    window.resize(200, 100);
    // Up, but its first frame not drawn yet (as while an X server has not exposed it).
    window.setUpdatesEnabled(false);
    window.show();
    QTest::qWait(100);
    QCOMPARE(window.paints, 0);
    QCOMPARE(paintsWhenRun, -1);
    window.setUpdatesEnabled(true);
    QTRY_VERIFY(paintsWhenRun != -1);
    QVERIFY(paintsWhenRun >= 1); // not before the first paint
    QTest::qWait(int(AfterFirstFrame::longestWait.count()) + 50);
    QVERIFY(!destroyedContextRan);
}

void TestAfterFirstFrame::afterThePaint_runsOnTheNextTurn()
{
    bool ran = false;
    QObject context;
    AfterFirstFrame::run(&context, [&] { ran = true; });
    QVERIFY(!ran);
    QCoreApplication::processEvents();
    QVERIFY(ran);
}

QTEST_MAIN(TestAfterFirstFrame)
#include "tst_afterfirstframe.moc"
