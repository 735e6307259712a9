/*
 * Opens the first screen of each product label at two device pixels per point, with body text at
 * the desktop size and at one and a half times that size, and checks that no visible label or
 * button text is wider than its widget. main sets the scale factor before the QApplication exists,
 * and initTestCase checks that it took effect and points every host role at an unreachable
 * address. Each row swaps the body font in before building a RootView and restores it afterwards.
 * cutTexts collects a message for each text that does not fit, and the row passes only when that
 * list is empty.
 */
#include "app/QelNativeApp.h"
#include "app/RootView.h"
#include "ui/Style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "support/TestHost.h"
#include "support/WidgetProbe.h"

// Each variant's first screen at 2 device pixels per point, with the desktop's text at its
// size and half as large again: every label and button has room for its text.
class TestTextRoom final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyTextHasRoom_data();
    void everyTextHasRoom();
    void defaultWindow_fullSizeAtScaleTwo();
};

namespace {

// Where a text is wider than the room it is given: "text (needs N, has M)".
QStringList cutTexts(QWidget *root)
{
    QStringList cut;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        const QString text = WidgetProbe::shownText(label);
        // Hidden labels, empty texts and rich-text labels are not measured.
        if (!label->isVisibleTo(root) || text.isEmpty() || label->textFormat() == Qt::RichText)
            continue;
        const QFontMetrics metrics(label->font());
        // The usable width is the contents rect less margin and indent on both sides. For example,
        // a 200 px contents rect with margin 4 and indent 0 leaves 192 px.
        const int room = label->contentsRect().width() - 2 * label->margin() - 2 * label->indent();
        int needs = 0;
        if (label->wordWrap()) {
            // Wrapped: each word fits a line, and the label is as tall as its lines.
            for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                needs = std::max(needs, metrics.horizontalAdvance(word));
            // A wrapped label that is shorter than its text needs at this width gets its own
            // height message, in addition to the width check below.
            if (label->height() < label->heightForWidth(label->width()))
                cut << QStringLiteral("%1 (needs %2 px of height, has %3)")
                           .arg(text.left(40))
                           .arg(label->heightForWidth(label->width()))
                           .arg(label->height());
        } else {
            // Unwrapped text is measured line by line, so the widest explicit line decides.
            for (const QString &line : text.split(QLatin1Char('\n')))
                needs = std::max(needs, metrics.horizontalAdvance(line));
        }
        if (needs > room)
            cut << QStringLiteral("%1 (needs %2, has %3)").arg(text.left(40)).arg(needs).arg(room);
    }
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        const QString text = WidgetProbe::shownText(button);
        if (!button->isVisibleTo(root) || text.isEmpty())
            continue;
        // An icon adds its width plus 4 px of spacing, and a button with no icon needs only its
        // text width.
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        const int needs = QFontMetrics(button->font()).horizontalAdvance(text) + icon;
        if (needs > button->width())
            cut << QStringLiteral("%1 (needs %2, has %3)").arg(text).arg(needs).arg(button->width());
    }
    return cut;
}

} // namespace

void TestTextRoom::initTestCase()
{
    // Stops at once if the QT_SCALE_FACTOR set in main did not reach the application, since every
    // row assumes two device pixels per point.
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    QStandardPaths::setTestModeEnabled(true);
    Style::applyApplicationStyle();
    const QString nowhere = TestHost::unreachableBaseUrl();
    // Every host role points at an address nothing answers, so no screen can load content from a
    // live service.
    for (const char *role : {"SALES", "DOCS", "TOOLS", "ACADEMY", "ADMIN", "WALLET", "VAULT"})
        qputenv(QByteArray("QEL_HOST_") + role, nowhere.toUtf8());
}

void TestTextRoom::everyTextHasRoom_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<qreal>("textScale");
    // Nine labels at two text scales make eighteen rows.
    for (qreal scale : {1.0, 1.5}) {
        for (const char *label : {"QEL", "QEL Vault", "Brisko", "QEL Sales", "QEL Docs", "QEL MCP", "QEL Academy",
                 "QEL Internal", "QEL Wallet"})
            QTest::addRow("%s, text x%.1f", label, scale) << QString::fromLatin1(label) << scale;
    }
}

void TestTextRoom::everyTextHasRoom()
{
    QFETCH(QString, label);
    QFETCH(qreal, textScale);
    const QFont desktop = Style::bodyFont();
    QFont larger = desktop;
    larger.setPointSizeF(desktop.pointSizeF() * textScale);
    // The larger body font is set before the view is built, so its widgets lay out with it.
    Style::setBodyFont(larger);

    {
        // The view lives in an inner scope so it is destroyed before the desktop font is restored
        // for the next row.
        RootView root(label);
        root.resize(520, 740);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        const QStringList cut = cutTexts(&root);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }
    Style::setBodyFont(desktop);
}

void TestTextRoom::defaultWindow_fullSizeAtScaleTwo()
{
    // A first start, nothing saved: the window opens at 520 x 740 points, 1040 x 1480 pixels.
    QSettings().clear();
    QelNativeApp app;
    QWidget *window = app.openWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->size(), QSize(520, 740));
    // The grabbed image is in device pixels, so at scale 2 it is twice the window size in each
    // direction.
    QCOMPARE(window->grab().toImage().size(), QSize(1040, 1480));
    const QStringList cut = cutTexts(window);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    window->close();
}

int main(int argc, char *argv[])
{
    // Before the application exists: every point is two device pixels.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestTextRoom test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_textroom.moc"
