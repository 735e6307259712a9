#include "platform/AfterFirstFrame.h"

#include <QPainter>
#include <QTest>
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
    void waitsForTheFirstPaint();
    void afterThePaint_runsOnTheNextTurn();
};

void TestAfterFirstFrame::waitsForTheFirstPaint()
{
    CountingWidget window;
    window.resize(200, 100);
    int paintsWhenRun = -1;
    QObject context;
    AfterFirstFrame::run(&context, [&] { paintsWhenRun = window.paints; });
    bool destroyedContextRan = false;
    {
        QObject gone;
        AfterFirstFrame::run(&gone, [&] { destroyedContextRan = true; });
    }
    QCoreApplication::processEvents();
    QCOMPARE(paintsWhenRun, -1);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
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
