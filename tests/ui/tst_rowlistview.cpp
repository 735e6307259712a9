/*
 * Exercises RowListView over a RecordListModel<Item> keyed by id. init builds a shown view and a
 * model before each test, with the model parented to the view, so deleting the view in cleanup
 * frees both. Items alternate between three lines and two, which rowHeight_followsLineCount
 * compares. The activation tests spy on rowActivated to show that only a navigable view activates
 * rows on click or Return. The reload test checks that setRecords with the same keys keeps the
 * scroll position, current row and selection while the texts change.
 */
#include "ui/RowListModel.h"
#include "ui/RowListView.h"
#include "ui/Style.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

struct Item
{
    QString id;
    QString title;
    bool withNote = false;

    bool operator==(const Item &) const = default;
};

RowLines linesOf(const Item &item)
{
    RowLines lines{{item.title, Style::TextStyle::Headline}, {item.id, Style::TextStyle::Caption}};
    if (item.withNote)
        lines.append({QStringLiteral("A note"), Style::TextStyle::Subheadline});
    return lines;
}

QList<Item> items(int count, const QString &prefix = QStringLiteral("Item"))
{
    QList<Item> list;
    for (int i = 0; i < count; ++i)
        list.append({QString::number(i), prefix + QLatin1Char(' ') + QString::number(i), i % 2 == 0});
    return list;
}

} // namespace

class TestRowListView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void rowHeight_followsLineCount();
    void navigable_clickAndReturnActivate();
    void plain_clickActivatesNothing();
    void reloadWithSameKeys_keepsPlaceAndSelection();

private:
    RecordListModel<Item> *m_model = nullptr;
    RowListView *m_view = nullptr;
};

void TestRowListView::init()
{
    m_view = new RowListView;
    m_model = new RecordListModel<Item>(linesOf, [](const Item &item) { return item.id; }, m_view);
    m_view->setRowModel(m_model);
    m_view->resize(400, 300);
    m_view->show();
    // Waiting for exposure means visualRect gives laid-out geometry in every test.
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
}

void TestRowListView::cleanup()
{
    delete m_view;
    // Cleared so no later step uses the deleted view.
    m_view = nullptr;
}

void TestRowListView::rowHeight_followsLineCount()
{
    m_model->setRecords(items(2));
    const int three = m_view->visualRect(m_model->index(0)).height();
    const int two = m_view->visualRect(m_model->index(1)).height();
    QVERIFY(two > 0);
    // Row 0 has three lines and row 1 has two, so row 0 must be taller.
    QVERIFY(three > two);
}

void TestRowListView::navigable_clickAndReturnActivate()
{
    m_view->setNavigable(true);
    m_model->setRecords(items(5));
    QSignalSpy activated(m_view, &RowListView::rowActivated);

    // Clicking the middle of row 2 must emit rowActivated once, with the row number as its first
    // argument.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, m_view->visualRect(m_model->index(2)).center());
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.takeFirst().at(0).toInt(), 2);

    m_view->setFocus();
    // Return activates the current row, so the current index is moved to 3 before the key press.
    m_view->setCurrentIndex(m_model->index(3));
    QTest::keyClick(m_view, Qt::Key_Return);
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.takeFirst().at(0).toInt(), 3);
}

void TestRowListView::plain_clickActivatesNothing()
{
    m_model->setRecords(items(5));
    QSignalSpy activated(m_view, &RowListView::rowActivated);
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, m_view->visualRect(m_model->index(1)).center());
    m_view->setFocus();
    QTest::keyClick(m_view, Qt::Key_Return);
    // Without setNavigable, neither the click nor Return emits anything.
    QCOMPARE(activated.count(), 0);
}

void TestRowListView::reloadWithSameKeys_keepsPlaceAndSelection()
{
    // 500 rows make the view scroll, so an unchanged scroll value means something.
    m_model->setRecords(items(500));
    QScrollBar *bar = m_view->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    m_view->setCurrentIndex(m_model->index(250));
    m_view->scrollTo(m_model->index(250), QAbstractItemView::PositionAtCenter);
    const int position = bar->value();
    QVERIFY(position > 0);

    // A reload: the same entries with newer texts.
    m_model->setRecords(items(500, QStringLiteral("Entry")));
    m_view->doItemsLayout(); // the relayout a reload schedules, now
    // The value is unchanged: same keys mean no reset, so the view neither jumps to the top nor
    // loses row 250.
    QCOMPARE(bar->value(), position);
    QCOMPARE(m_view->currentIndex().row(), 250);
    QVERIFY(m_view->selectionModel()->isRowSelected(250, QModelIndex()));
    // The first line of row 10 carries the new Entry prefix, which proves the texts did change.
    QCOMPARE(m_model->index(10).data().toString().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Entry 10"));
}

QTEST_MAIN(TestRowListView)
#include "tst_rowlistview.moc"
