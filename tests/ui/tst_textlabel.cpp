/*
 * Checks that TextLabel, which keeps heights it has already answered, still gives the same
 * heightForWidth as a plain QLabel. Each data row is a change applied to both labels after every
 * width has been asked once. The layout test puts both labels in one window, then changes the
 * window's font and size.
 */
#include "ui/TextLabel.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

// A remembered height is only as good as its invalidation: after each kind of change
// the label must answer what a plain QLabel given the same change answers.
class TestTextLabel final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void heightFollowsEveryChange_data();
    void heightFollowsEveryChange();
    void insideALayout_wrapsAsQLabel();
};

using Change = std::function<void(QLabel &)>;
// The data table carries each change as a std::function, so the type must be registered before
// addColumn and QFETCH can hold it.
Q_DECLARE_METATYPE(Change)

namespace {

const QString longText = QStringLiteral(
    "The estate host answered with a long explanation that wraps over several lines at narrow widths.");

// Both labels start from the same long, wrapping plain text, so any later height difference can
// only come from how each reacts to the change.
void configure(QLabel &label)
{
    label.setText(longText);
    label.setWordWrap(true);
    label.setTextFormat(Qt::PlainText);
}

} // namespace

void TestTextLabel::heightFollowsEveryChange_data()
{
    QTest::addColumn<Change>("change");

    // The unchanged row checks that asking the same widths a second time gives back the first
    // answers.
    QTest::newRow("nothing") << Change([](QLabel &) {});
    QTest::newRow("shorter text") << Change([](QLabel &l) { l.setText(QStringLiteral("Short")); });
    QTest::newRow("text with line breaks") << Change([](QLabel &l) { l.setText(QStringLiteral("one\ntwo\nthree")); });
    QTest::newRow("larger font") << Change([](QLabel &l) {
        QFont font = l.font();
        font.setPixelSize(30);
        l.setFont(font);
    });
    QTest::newRow("margin") << Change([](QLabel &l) { l.setMargin(25); });
    QTest::newRow("indent") << Change([](QLabel &l) { l.setIndent(60); });
    QTest::newRow("contents margins") << Change([](QLabel &l) { l.setContentsMargins(40, 10, 40, 10); });
    QTest::newRow("wrapping off") << Change([](QLabel &l) { l.setWordWrap(false); });
    QTest::newRow("style sheet font") << Change([](QLabel &l) { l.setStyleSheet(QStringLiteral("font-size: 28px;")); });
    QTest::newRow("style sheet padding") << Change(
        [](QLabel &l) { l.setStyleSheet(QStringLiteral("padding: 20px 30px;")); });
}

void TestTextLabel::heightFollowsEveryChange()
{
    QFETCH(Change, change);
    QLabel plain;
    TextLabel remembering;
    configure(plain);
    configure(remembering);
    // 120 and 60 appear twice, so the first loop already reads back widths the label answered
    // earlier in the same pass.
    const QList<int> widths {60, 120, 200, 320, 500, 120, 60};
    // Asked before, so that every width is remembered.
    for (int width : widths)
        QCOMPARE(remembering.heightForWidth(width), plain.heightForWidth(width));

    change(plain);
    change(remembering);
    for (int width : widths)
        QCOMPARE(remembering.heightForWidth(width), plain.heightForWidth(width));
}

// A font set on the window reaches the label only through a change event.
void TestTextLabel::insideALayout_wrapsAsQLabel()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *plain = new QLabel;
    auto *remembering = new TextLabel;
    configure(*plain);
    configure(*remembering);
    layout->addWidget(plain);
    layout->addWidget(remembering);
    window.resize(180, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(remembering->height(), plain->height());

    QFont font = window.font();
    font.setPixelSize(24);
    window.setFont(font);
    window.resize(240, 700);
    // Retried because the new height appears only after the event loop has processed the font
    // change and the resize.
    QTRY_COMPARE(remembering->height(), plain->height());
    QCOMPARE(remembering->heightForWidth(240), plain->heightForWidth(240));
}

QTEST_MAIN(TestTextLabel)
#include "tst_textlabel.moc"
