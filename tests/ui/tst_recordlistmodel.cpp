/*
 * Checks RecordListModel<Person>, which turns each record into RowLines through linesOf and, when
 * given keyOf, keys rows by the record's id. roles sends one record through the display,
 * accessible, key and lines roles, once with a third line and once without. The setRecords cases
 * watch modelReset and layoutChanged through QSignalSpy. Same keys in the same order update in
 * place with one layout change, and identical records emit nothing. A changed key set resets, and
 * so does a model built without a key function, which reports the row number as the key. rowOfKey
 * checks exact lookup.
 */
#include "ui/RowListModel.h"

#include <QSignalSpy>
#include <QTest>

namespace {

struct Person
{
    QString id;
    QString name;
    QString note; // empty: no third line

    bool operator==(const Person &) const = default;
};

RowLines linesOf(const Person &person)
{
    // The id line carries its own colour, which roles reads back from index 1 of LinesRole.
    RowLines lines{{person.name, Style::TextStyle::Headline}, {person.id, Style::TextStyle::Caption, Style::blue()}};
    if (!person.note.isEmpty())
        lines.append({person.note, Style::TextStyle::Subheadline});
    return lines;
}

QString keyOf(const Person &person)
{
    return person.id;
}

} // namespace

class TestRecordListModel final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roles_data();
    void roles();
    void setRecords_sameKeys_updatesWithoutReset();
    void setRecords_identical_changesNothing();
    void setRecords_otherKeys_resets();
    void setRecords_withoutKeys_resets();
    void rowOfKey();
};

void TestRecordListModel::roles_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("spoken");

    // clang-format off
    QTest::newRow("three lines") << "On call" << "Ada\nid-1\nOn call" << "Ada, id-1, On call";
    // An empty note makes linesOf drop the third line, so both joined texts stop after the id.
    QTest::newRow("two lines")   << ""        << "Ada\nid-1"          << "Ada, id-1";
    // clang-format on
}

void TestRecordListModel::roles()
{
    QFETCH(QString, note);
    QFETCH(QString, display);
    QFETCH(QString, spoken);

    RecordListModel<Person> model(linesOf, keyOf);
    model.setRecords({{"id-1", "Ada", note}});
    const QModelIndex index = model.index(0);
    // DisplayRole joins the lines with newlines, while AccessibleTextRole joins them with ", ", as
    // the two data rows spell out.
    QCOMPARE(index.data(Qt::DisplayRole).toString(), display);
    QCOMPARE(index.data(Qt::AccessibleTextRole).toString(), spoken);
    QCOMPARE(index.data(RowListModel::KeyRole).toString(), QStringLiteral("id-1"));
    const RowLines lines = index.data(RowListModel::LinesRole).value<RowLines>();
    // The line count follows the note alone: 3 with a note, 2 without.
    QCOMPARE(lines.size(), note.isEmpty() ? 2 : 3);
    QCOMPARE(lines.at(1).color, Style::blue());
    // Row 1 lies past the single record, so asking it for data gives an invalid QVariant.
    QVERIFY(!model.index(1).data(Qt::DisplayRole).isValid());
}

void TestRecordListModel::setRecords_sameKeys_updatesWithoutReset()
{
    RecordListModel<Person> model(linesOf, keyOf);
    model.setRecords({{"a", "Ada", ""}, {"b", "Bob", ""}});
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);

    // Keys a and b keep their order while a's texts change and gain a third line, so the model
    // must refresh through exactly one layoutChanged and no reset.
    model.setRecords({{"a", "Ada Lovelace", "note"}, {"b", "Bob", ""}});
    QCOMPARE(resets.count(), 0);
    QCOMPARE(layouts.count(), 1);
    QCOMPARE(model.index(0).data().toString(), QStringLiteral("Ada Lovelace\na\nnote"));
}

void TestRecordListModel::setRecords_identical_changesNothing()
{
    RecordListModel<Person> model(linesOf, keyOf);
    model.setRecords({{"a", "Ada", ""}});
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    model.setRecords({{"a", "Ada", ""}});
    // Summing both counts asserts that neither signal fired for unchanged records.
    QCOMPARE(resets.count() + layouts.count(), 0);
}

void TestRecordListModel::setRecords_otherKeys_resets()
{
    RecordListModel<Person> model(linesOf, keyOf);
    model.setRecords({{"a", "Ada", ""}, {"b", "Bob", ""}});
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Dropping key a changes the key set, which forces a full reset, and the remaining record
    // moves to row 0.
    model.setRecords({{"b", "Bob", ""}});
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.record(0).id, QStringLiteral("b"));
}

void TestRecordListModel::setRecords_withoutKeys_resets()
{
    // Built without a key function there is nothing to match rows by, so even a same-length reload
    // resets, and KeyRole falls back to the row number as text.
    RecordListModel<Person> model(linesOf);
    model.setRecords({{"a", "Ada", ""}});
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setRecords({{"a", "Ada L.", ""}});
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.index(0).data(RowListModel::KeyRole).toString(), QStringLiteral("0"));
}

void TestRecordListModel::rowOfKey()
{
    RecordListModel<Person> model(linesOf, keyOf);
    model.setRecords({{"a", "Ada", ""}, {"b", "Bob", ""}});
    QCOMPARE(model.rowOfKey(QStringLiteral("b")), 1);
    // Lookup is exact: an upper-case B finds nothing and gives -1.
    QCOMPARE(model.rowOfKey(QStringLiteral("B")), -1);
}

QTEST_GUILESS_MAIN(TestRecordListModel)
#include "tst_recordlistmodel.moc"
