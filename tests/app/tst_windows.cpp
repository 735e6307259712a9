/*
 * Checks how windows are placed and closed. WindowPlacement::clamped is tested as a pure function
 * on tabulated screen layouts, and save/load is tested per product name. Windows opened through
 * QelNativeApp are then checked for default size, reopening, coming back on screen, cascading and
 * keyboard closing. Each test starts from an emptied "windows" settings group and a fresh app.
 * Cleanup deletes the windows still alive, then the app, then the settings again.
 */
#include "app/QelNativeApp.h"
#include "app/WindowPlacement.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

// Windows come back where they were, per product, on the screens that exist now;
// Ctrl+W closes one, Ctrl+Q all.
class TestWindows final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void clamped_data();
    void clamped();
    void settingsGroup_isOneGroupPerProduct();
    void firstStart_isTheDefaultSize();
    void closedWindow_reopensWhereItWas();
    void savedOffScreen_comesBackOnScreen();
    void furtherWindow_stepsOffTheLastOne();
    void ctrlW_closesTheWindow_ctrlQ_closesAll();

private:
    QWidget *open();

    std::unique_ptr<QelNativeApp> m_app;
    QList<QPointer<QWidget>> m_windows;
};

void TestWindows::initTestCase()
{
    // Together with the organization and application names below, this keeps the settings this
    // program writes apart from a real installation's.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("qel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_windows"));
    // The test decides when it is over, not the last window.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void TestWindows::init()
{
    // Cleared before the app exists, so placement left by an earlier test or run cannot change
    // what the first window opens at.
    QSettings().remove(QStringLiteral("windows"));
    m_app = std::make_unique<QelNativeApp>();
}

void TestWindows::cleanup()
{
    // A QPointer turns null once its window is deleted, for example by delete-on-close, and
    // deleting null does nothing, so only windows still alive are deleted here.
    for (const auto &window : std::as_const(m_windows))
        delete window.data();
    m_windows.clear();
    // The windows go before the app that opened them.
    m_app.reset();
    // Closing windows saves placement, so the group is emptied again and nothing is left behind
    // after the last test.
    QSettings().remove(QStringLiteral("windows"));
}

// Recording the window lets cleanup reach it. Waiting for exposure lets geometry checks see what
// the window system applied; a timeout only warns and leaves the test's own checks to fail.
QWidget *TestWindows::open()
{
    QWidget *window = m_app->openWindow();
    m_windows.append(window);
    if (!QTest::qWaitForWindowExposed(window))
        qWarning("window not exposed");
    return window;
}

void TestWindows::clamped_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("expected");

    // Two screens side by side: the left one covers x 0 to 1919, the right one starts at x 1920
    // and is 1024 high.
    const QRect left(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1280, 1024);
    // clang-format off
    QTest::newRow("on screen: unchanged")         << QRect(100, 80, 520, 740)   << QList<QRect>{left}        << QRect(100, 80, 520, 740);
    // The right edge 1800 + 520 = 2320 passes 1920, so x becomes 1920 - 520 = 1400 and y stays.
    QTest::newRow("over the right edge: moved")   << QRect(1800, 80, 520, 740)  << QList<QRect>{left}        << QRect(1400, 80, 520, 740);
    // The top at -300 lies above the screen, so y becomes 0 and the size stays.
    QTest::newRow("above the top: moved down")    << QRect(100, -300, 520, 740) << QList<QRect>{left}        << QRect(100, 0, 520, 740);
    // A height of 1400 exceeds 1080, so the height is cut to 1080 and the top moves to 0.
    QTest::newRow("taller than the screen")       << QRect(100, 80, 520, 1400)  << QList<QRect>{left}        << QRect(100, 0, 520, 1080);
    // x 2100 lies on no present screen, so the rect is pulled onto the only one and ends flush
    // with its right edge, at 1400.
    QTest::newRow("screen unplugged: first one")  << QRect(2100, 80, 520, 740)  << QList<QRect>{left}        << QRect(1400, 80, 520, 740);
    // 2100 to 2620 lies within the right screen's 1920 to 3199, so nothing moves.
    QTest::newRow("second screen kept")           << QRect(2100, 80, 520, 740)  << QList<QRect>{left, right} << QRect(2100, 80, 520, 740);
    // 1800 to 2320 overlaps the left screen by 120 pixels and the right one by 400, so it goes
    // onto the right screen, starting at 1920.
    QTest::newRow("straddling: the larger part")  << QRect(1800, 80, 520, 740)  << QList<QRect>{left, right} << QRect(1920, 80, 520, 740);
    // With no screens there is nowhere to place, so the result is a null rect.
    QTest::newRow("no screen at all")             << QRect(100, 80, 520, 740)   << QList<QRect>{}            << QRect();
    // A null saved rect stays null rather than being placed.
    QTest::newRow("nothing saved")                << QRect()                    << QList<QRect>{left}        << QRect();
    // clang-format on
}

void TestWindows::clamped()
{
    QFETCH(QRect, saved);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, expected);
    QCOMPARE(WindowPlacement::clamped(saved, screens), expected);
}

void TestWindows::settingsGroup_isOneGroupPerProduct()
{
    // The product name is percent-encoded under "windows/", so the space becomes %20.
    QCOMPARE(WindowPlacement::settingsGroup(QStringLiteral("QEL Vault")), QStringLiteral("windows/QEL%20Vault"));
    // A "/" in a display name makes no group of its own.
    QCOMPARE(WindowPlacement::settingsGroup(QStringLiteral("a/b")), QStringLiteral("windows/a%2Fb"));

    // Two products saved, one maximized: each load must return its own geometry and flag.
    WindowPlacement::save(QStringLiteral("QEL Docs"), QRect(10, 20, 600, 500), false);
    WindowPlacement::save(QStringLiteral("QEL Sales"), QRect(30, 40, 700, 550), true);
    QCOMPARE(WindowPlacement::load(QStringLiteral("QEL Docs")).geometry, QRect(10, 20, 600, 500));
    QCOMPARE(WindowPlacement::load(QStringLiteral("QEL Docs")).maximized, false);
    QCOMPARE(WindowPlacement::load(QStringLiteral("QEL Sales")).geometry, QRect(30, 40, 700, 550));
    QCOMPARE(WindowPlacement::load(QStringLiteral("QEL Sales")).maximized, true);
    // A name that is only a prefix of saved names finds nothing and loads a null geometry.
    QVERIFY(WindowPlacement::load(QStringLiteral("QEL")).geometry.isNull());
}

void TestWindows::firstStart_isTheDefaultSize()
{
    QWidget *window = open();
    // init emptied the settings, so this is the size used when nothing is saved.
    QCOMPARE(window->size(), QSize(520, 740));
}

void TestWindows::closedWindow_reopensWhereItWas()
{
    // Offsets from the corner of the available area keep the rect on screen, so clamping leaves it
    // as it is.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect where(screen.left() + 40, screen.top() + 30, 480, 420);
    QPointer<QWidget> window = open();
    window->setGeometry(where);
    // The window system applies setGeometry asynchronously, hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), where, 5000);
    QVERIFY(window->close());
    QTRY_VERIFY_WITH_TIMEOUT(!window, 5000); // deleted on close

    QWidget *again = open();
    // No wait here: the saved placement must already be in effect once the window is exposed.
    QCOMPARE(again->geometry(), where);
}

void TestWindows::savedOffScreen_comesBackOnScreen()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Saved far beyond the primary screen's bottom-right corner, under the name the app's windows
    // read.
    WindowPlacement::save(QStringLiteral("QEL"), QRect(screen.right() + 2000, screen.bottom() + 900, 480, 420), false);
    QWidget *window = open();
    // The whole rect must lie on the screen; on failure the message prints the geometry actually
    // given.
    QVERIFY2(screen.contains(window->geometry()),
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(window->x())
                       .arg(window->y())
                       .arg(window->width())
                       .arg(window->height())));
    // Only the position is corrected; the saved size survives.
    QCOMPARE(window->size(), QSize(480, 420));
}

void TestWindows::furtherWindow_stepsOffTheLastOne()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect where(screen.left() + 20, screen.top() + 10, 400, 300);
    QWidget *first = open();
    first->setGeometry(where);
    QTRY_COMPARE_WITH_TIMEOUT(first->geometry(), where, 5000);
    QWidget *second = open();
    // Both axes shift by cascadeOffset from the open first window.
    QCOMPARE(second->geometry(), where.translated(QelNativeApp::cascadeOffset, QelNativeApp::cascadeOffset));
}

void TestWindows::ctrlW_closesTheWindow_ctrlQ_closesAll()
{
    QPointer<QWidget> first = open();
    QPointer<QWidget> second = open();
    // The window must be active before the key goes in, so the shortcut acts on it.
    QApplication::setActiveWindow(second);
    QVERIFY(QTest::qWaitForWindowActive(second));
    QTest::keySequence(second, QKeySequence(Qt::CTRL | Qt::Key_W));
    QTRY_VERIFY_WITH_TIMEOUT(!second, 5000);
    // Ctrl+W acts only on the active window; the other stays open and visible.
    QVERIFY(first && first->isVisible());

    QPointer<QWidget> third = open();
    QApplication::setActiveWindow(third);
    QVERIFY(QTest::qWaitForWindowActive(third));
    QTest::keySequence(third, QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Ctrl+Q closes both remaining windows. Quit-on-last-window is off, so the test keeps running
    // afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(!first && !third, 5000);
    // The last window closed is where the next start opens.
    QVERIFY(!WindowPlacement::load(QStringLiteral("QEL")).geometry.isNull());
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
