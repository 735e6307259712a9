/*
 * Checks that MarkdownView renders Markdown into a read-only QTextDocument and never goes beyond
 * showing text. Raw HTML stays literal, only https links reach the URL opener the test injects,
 * and image references are never loaded from disk or from the network. Clicks are aimed with
 * linkPosition, which finds an anchor's fragment in the document and maps its middle to view
 * coordinates. Image loading is caught two ways: a local TestHost records any request, and a
 * screenshot is scanned for the red of a saved local file. The last test checks that
 * heightForWidth grows with the text and with a narrower width.
 */
#include "support/TestHost.h"
#include "ui/MarkdownView.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

// Markdown a host sends, drawn as a document and never acted on beyond opening https links.
class TestMarkdownView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Switches QStandardPaths to its test locations for the whole run, so the tests stay out of
    // the user's real folders.
    void initTestCase();
    void headingIsAHeading();
    void htmlStaysText();
    void clickedLink_opensOnlyHttps_data();
    void clickedLink_opensOnlyHttps();
    void images_areNeverFetched();
    void growsWithItsText();
};

namespace {

// Where in the view the link with this target is drawn, or a null point.
QPoint linkPosition(MarkdownView *view, const QString &href)
{
    // Walks every fragment of every block; the first anchor whose href matches exactly is
    // returned.
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor() && fragment.charFormat().anchorHref() == href) {
                QTextCursor cursor(view->document());
                // The middle of the fragment, so the click lands inside the link text; a fragment
                // at 5 with length 12 gives position 11.
                cursor.setPosition(fragment.position() + fragment.length() / 2);
                return view->cursorRect(cursor).center();
            }
        }
    }
    // A null QPoint lets callers assert whether a link was found.
    return {};
}

} // namespace

void TestMarkdownView::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestMarkdownView::headingIsAHeading()
{
    MarkdownView view;
    view.setMarkdownText(QStringLiteral("# Estate Session SOP\n\nOfficial procedure from docs.example.org."));
    const QTextBlock first = view.document()->firstBlock();
    QCOMPARE(first.text(), QStringLiteral("Estate Session SOP"));
    QCOMPARE(first.blockFormat().headingLevel(), 1);
    // The heading marker is consumed rather than shown.
    QVERIFY(!view.document()->toPlainText().contains(QStringLiteral("# ")));
    QCOMPARE(first.next().text(), QStringLiteral("Official procedure from docs.example.org."));
    QVERIFY(view.isReadOnly());
}

void TestMarkdownView::htmlStaysText()
{
    MarkdownView view;
    view.setMarkdownText(
        QStringLiteral("# <b>Bold</b> title\n\n<script>alert(1)</script>\n\n<a href=\"https://x.example\">x</a>"));
    const QString shown = view.document()->toPlainText();
    // The document's plain text holds the tags verbatim; qPrintable prints it if the check fails.
    QVERIFY2(shown.contains(QStringLiteral("<b>Bold</b> title")), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("<script>alert(1)</script>")));
    QVERIFY(shown.contains(QStringLiteral("<a href=\"https://x.example\">x</a>")));
    // No tag became a link.
    QCOMPARE(linkPosition(&view, QStringLiteral("https://x.example")), QPoint());
}

// Each row is a link target and whether clicking it should reach the opener; only the https row
// should.
void TestMarkdownView::clickedLink_opensOnlyHttps_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("opened");

    // clang-format off
    QTest::newRow("https")           << "https://docs.example.org/runbook" << true;
    QTest::newRow("plain http")      << "http://docs.example.org/runbook"  << false;
    QTest::newRow("javascript")      << "javascript:alert(1)"              << false;
    QTest::newRow("local file")      << "file:///etc/passwd"               << false;
    QTest::newRow("otpauth")         << "otpauth://totp/x?secret=AAAA"     << false;
    QTest::newRow("relative")        << "PROCESS.md"                       << false;
    QTest::newRow("mail")            << "mailto:ops@example.org"           << false;
    // clang-format on
}

void TestMarkdownView::clickedLink_opensOnlyHttps()
{
    QFETCH(QString, href);
    QFETCH(bool, opened);

    MarkdownView view;
    QList<QUrl> asked;
    // The opener records URLs instead of launching anything, so the test sees exactly what the
    // view would open.
    view.setUrlOpener([&asked](const QUrl &url) { asked.append(url); });
    view.setMarkdownText(QStringLiteral("Read [the runbook](%1) first.").arg(href));
    // Sized by heightForWidth so the whole text, link included, is on screen before the click.
    view.resize(400, view.heightForWidth(400));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QPoint where = linkPosition(&view, href);
    // The link must exist as an anchor in every row, so a false "opened" comes from the view
    // refusing it, not from a missing link.
    QVERIFY(!where.isNull());
    const QString before = view.document()->toPlainText();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, where);

    // Compared with QUrl(href), so an opened link must reach the opener unchanged.
    QCOMPARE(asked, opened ? QList<QUrl> {QUrl(href)} : QList<QUrl> {});
    // Nothing is followed inside the view either.
    QCOMPARE(view.document()->toPlainText(), before);
    // An empty source shows the view did not navigate to the link itself.
    QVERIFY(view.source().isEmpty());
}

void TestMarkdownView::images_areNeverFetched()
{
    TestHost host;
    // start must succeed before baseUrl can be used.
    QVERIFY(host.start());
    QTemporaryDir folder;
    const QString red = folder.filePath(QStringLiteral("red.png"));
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    // A solid red picture: if it were ever drawn, red pixels would show in the grab.
    QVERIFY(image.save(red));

    QSignalSpy asked(&host, &TestHost::requestReceived);
    MarkdownView view;
    // Three forms of image: a URL on the test host, a file URL, and the bare path of the same
    // file.
    view.setMarkdownText(QStringLiteral("Before\n\n![pixel](%1/pixel.png)\n\n![local](%2)\n\n![bare](%3)\n\nAfter")
                             .arg(host.baseUrl(), QUrl::fromLocalFile(red).toString(), red));
    view.resize(400, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Drawn without the picture from this machine's files...
    const QImage shown = view.grab().toImage();
    // Every pixel is checked, since a loaded image could land anywhere in the layout.
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            QVERIFY2(shown.pixelColor(x, y) != QColor(Qt::red), "a local image was loaded");
    }
    // ...and without asking the host for its picture.
    QVERIFY(!asked.wait(300));
    QCOMPARE(host.requests().size(), 0);
}

void TestMarkdownView::growsWithItsText()
{
    MarkdownView view;
    view.setMarkdownText(QStringLiteral("One line."));
    const int one = view.heightForWidth(300);
    // Twenty paragraphs of 40 x's each, separated by blank lines.
    view.setMarkdownText(QString(40, u'x').append(QStringLiteral("\n\n")).repeated(20));
    const int many = view.heightForWidth(300);
    // Must come out more than five times the height of one line; the message shows both heights on
    // failure.
    QVERIFY2(many > 5 * one, qPrintable(QStringLiteral("%1 vs %2").arg(many).arg(one)));
    // Narrower means taller.
    QVERIFY(view.heightForWidth(150) > many);
}

QTEST_MAIN(TestMarkdownView)
#include "tst_markdownview.moc"
