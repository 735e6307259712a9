/*
 * Checks how a RowListModel turns a row's RowLines into role texts under each Reading, and how
 * RowListView with its delegate lays out rows that wrap. FixedRows serves a fixed list of
 * RowLines, so reading can compare the display, accessible text, tool tip and accessible
 * description roles against each row of reading_data. wrappedRows_followTheListsWidth shows a list
 * that fits its rows and then narrows it after the first layout. It then waits until each row
 * starts where the previous one ended, each row is as tall as the delegate's size hint, and the
 * list ends with its last row.
 */
#include "ui/RowDelegate.h"
#include "ui/RowListModel.h"
#include "ui/RowListView.h"
#include "ui/Style.h"

#include <QTest>

namespace {

// A fixed list of rows, read one of the ways a list reads.
class FixedRows final : public RowListModel
{
public:
    // Passes no parent and hands the reading mode to the base class, which builds every role text
    // from rowLines.
    FixedRows(QList<RowLines> rows, Reading reading)
        : RowListModel(nullptr, reading)
        , m_rows(std::move(rows))
    { }

    // A flat list: any valid parent has no children, and the top level counts every stored row.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    // row must lie in 0..rowCount()-1.
    RowLines rowLines(int row) const override { return m_rows.at(row); }

private:
    QList<RowLines> m_rows;
};

// Builds a line of a single run in the given style and sets how it breaks; the style defaults to
// Caption.
RowLine wrapped(const QString &text, RowLine::Wrap wrap, Style::TextStyle style = Style::TextStyle::Caption)
{
    RowLine line {{text, style}};
    line.wrap = wrap;
    return line;
}

// A tool's row as the console builds it: a name without spaces over a description.
RowLines toolRow(const QString &name, const QString &description)
{
    // Anywhere lets a name without spaces break inside itself, while the description breaks only
    // between words.
    return {wrapped(name, RowLine::Wrap::Anywhere, Style::TextStyle::Subheadline),
        wrapped(description, RowLine::Wrap::Words)};
}

} // namespace

class TestRowDelegate final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reading_data();
    void reading();
    void wrappedRows_followTheListsWidth_data();
    void wrappedRows_followTheListsWidth();
};

void TestRowDelegate::reading_data()
{
    QTest::addColumn<int>("reading");
    QTest::addColumn<RowLines>("lines");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("spoken");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("description");

    // Data columns hold ints, so each Reading is stored as its number and cast back in reading.
    const auto phrase = int(RowListModel::Reading::Phrase);
    const auto lines = int(RowListModel::Reading::Lines);
    const auto named = int(RowListModel::Reading::NameAndDescription);
    // The third line is empty and must vanish from every joined text.
    const RowLines entry {{QStringLiteral("Estate Glossary"), Style::TextStyle::Headline},
        {QStringLiteral("Reference"), Style::TextStyle::Caption}, {QString(), Style::TextStyle::Subheadline}};
    // The second line holds two runs; the Lines reading puts each run on its own line, the
    // trailing run after the leading one.
    const RowLines deal {{QStringLiteral("Nordkraft grid audit"), Style::TextStyle::Headline},
        {{QStringLiteral("EUR 46000"), Style::TextStyle::Caption}, {QStringLiteral("Idle: 0d")}}};

    // Phrase: display and tool tip join the lines with newlines, spoken text joins them with ", ",
    // and there is no description.
    QTest::newRow("catalogue entry, empty line left out")
        << phrase << entry << QStringLiteral("Estate Glossary\nReference")
        << QStringLiteral("Estate Glossary, Reference") << QStringLiteral("Estate Glossary\nReference") << QString();
    QTest::newRow("deal, trailing run after its line's leading run")
        << lines << deal << QStringLiteral("Nordkraft grid audit\nEUR 46000\nIdle: 0d")
        << QStringLiteral("Nordkraft grid audit\nEUR 46000\nIdle: 0d")
        << QStringLiteral("Nordkraft grid audit\nEUR 46000\nIdle: 0d") << QString();
    // NameAndDescription: the first line alone is display and spoken text, and the second becomes
    // the tool tip and the accessible description.
    QTest::newRow("tool: the name is the text, the rest describes it")
        << named << toolRow(QStringLiteral("vault-health"), QStringLiteral("Probe the eight vault services"))
        << QStringLiteral("vault-health") << QStringLiteral("vault-health")
        << QStringLiteral("Probe the eight vault services") << QStringLiteral("Probe the eight vault services");
    // An empty description leaves both the tool tip and the description empty.
    QTest::newRow("tool without a description")
        << named << toolRow(QStringLiteral("vault-health"), QString()) << QStringLiteral("vault-health")
        << QStringLiteral("vault-health") << QString() << QString();
}

void TestRowDelegate::reading()
{
    QFETCH(int, reading);
    QFETCH(RowLines, lines);
    FixedRows model({lines}, RowListModel::Reading(reading));
    const QModelIndex row = model.index(0);
    // QTEST compares against the named column of the current data row.
    QTEST(row.data(Qt::DisplayRole).toString(), "display");
    QTEST(row.data(Qt::AccessibleTextRole).toString(), "spoken");
    QTEST(row.data(Qt::ToolTipRole).toString(), "toolTip");
    QTEST(row.data(Qt::AccessibleDescriptionRole).toString(), "description");
}

void TestRowDelegate::wrappedRows_followTheListsWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << 480;
    QTest::newRow("narrow") << 180;
    QTest::newRow("narrower than the icon and a word") << 40;
}

void TestRowDelegate::wrappedRows_followTheListsWidth()
{
    QFETCH(int, width);
    const QString longName = QStringLiteral("metrics-refresh-every-checkout-in-the-estate");
    FixedRows model({toolRow(QStringLiteral("estate-verify"), QStringLiteral("Audit estate drift")),
                        toolRow(longName, QStringLiteral("Recount measured rows in METRICS.json across checkouts")),
                        toolRow(QStringLiteral("vault-health"), QString())},
        RowListModel::Reading::NameAndDescription);
    QWidget page;
    RowListView list(&page);
    // Fitting makes the list's height follow its rows, which the last check of laidOut relies on.
    list.setFitsRows(true);
    RowLook look;
    // No side inset, an 18-pixel icon and a 10-pixel gap leave the text most of the width; at
    // width 40 the icon and gap alone take 28 of it.
    look.horizontalInset = 0;
    look.iconSize = 18;
    look.iconGap = 10;
    look.divider = RowLook::Divider::Faint;
    list.setLook(look);
    list.setRowModel(&model);
    page.resize(480, 600);
    // Fixed at 480 first, so wideHeight is measured before any narrowing.
    list.setFixedWidth(480);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Retried through the event loop until fitting has given the list a height.
    QTRY_VERIFY(list.height() > 0);
    // Row 1 holds the long name and the long description, the row whose height depends most on
    // width.
    const int wideHeight = list.visualRect(model.index(1)).height();

    // The width changes after the rows were laid out, as when the window narrows.
    list.setFixedWidth(width);
    // Rebuilds the option the delegate would get for each row and checks that the rows stack with
    // no gap or overlap: a row whose bottom is 47 must be followed by one starting at 48.
    const auto laidOut = [&] {
        int top = 0;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QRect rect = list.visualRect(model.index(row));
            QStyleOptionViewItem option;
            option.initFrom(&list);
            option.widget = &list;
            if (rect.top() != top || rect.height() != list.itemDelegate()->sizeHint(option, model.index(row)).height())
                return false;
            top = rect.bottom() + 1;
        }
        // As tall as its rows, no taller.
        return list.height() == top;
    };
    // Retried until the view's deferred relayout has run at the new width.
    QTRY_VERIFY(laidOut());
    const int height = list.visualRect(model.index(1)).height();
    // At 480 the width never changed, so row 1 must keep exactly its first height.
    if (width < 480)
        QVERIFY2(height > wideHeight, "the long name and description take more lines when narrow");
    else
        QCOMPARE(height, wideHeight);
    // A row without a description keeps a line's room for it.
    const int oneLine = QFontMetrics(Style::font(Style::TextStyle::Caption)).height();
    // Row 2 has an empty description, yet it must be at least two Caption line heights plus both
    // vertical insets tall.
    QVERIFY(list.visualRect(model.index(2)).height() >= 2 * look.verticalInset + 2 * oneLine);
}

QTEST_MAIN(TestRowDelegate)
#include "tst_rowdelegate.moc"
