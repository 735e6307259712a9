/*
 * Tests how sales records are decoded from JSON and the row texts made from them. Each test reads
 * raw JSON bytes from its _data table. parse turns them into an object or array value, or an
 * undefined one, and hands that to SalesDealItem, SalesApprovalItem or SalesInvoiceItem::fromJson,
 * where an empty optional means the record was rejected. Decoded deals then feed
 * SalesRows::amountText, checked under several default locales, and SalesRows::idleText.
 */
#include "portals/sales/SalesRecords.h"
#include "portals/sales/SalesRows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TestSalesRecords final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deal_data();
    void deal();
    void approvalDealName_data();
    void approvalDealName();
    void invoice_data();
    void invoice();
    void amountText_data();
    void amountText();
    void idleText_data();
    void idleText();
};

namespace {

// Returns an undefined value for invalid JSON and passes arrays through unchanged, so fromJson can
// be handed something that is not an object.
QJsonValue parse(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return {};
}

} // namespace

void TestSalesRecords::deal_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");

    // clang-format off
    QTest::newRow("required keys only")        << QByteArray(R"({"id": "d1", "name": "N", "stage": "S"})") << true;
    // Every optional key present with the right type still decodes.
    QTest::newRow("every key")                 << QByteArray(R"({"id": "d1", "name": "N", "stage": "S", "customer_name": "C", "owner_name": "O", "est_value": 1.5, "currency": "EUR", "idle_days": 3})") << true;
    QTest::newRow("unknown keys ignored")      << QByteArray(R"({"id": "d1", "name": "N", "stage": "S", "probability": 0.4})") << true;
    // null on an optional key counts as absent, unlike null on the required stage below.
    QTest::newRow("optional keys null")        << QByteArray(R"({"id": "d1", "name": "N", "stage": "S", "customer_name": null, "est_value": null, "idle_days": null})") << true;
    // A whole JSON number is accepted for est_value; deal() checks that it arrives as 1234.0.
    QTest::newRow("whole est_value")           << QByteArray(R"({"id": "d1", "name": "N", "stage": "S", "est_value": 1234})") << true;
    // 7.0 is integral and decodes as idleDays 7, while 1.5 below is refused: idle_days must be a
    // whole number, not just any number.
    QTest::newRow("idle_days written 7.0")     << QByteArray(R"({"id": "d1", "name": "N", "stage": "S", "idle_days": 7.0})") << true;
    QTest::newRow("missing id")                << QByteArray(R"({"name": "N", "stage": "S"})") << false;
    QTest::newRow("missing name")              << QByteArray(R"({"id": "d1", "stage": "S"})") << false;
    QTest::newRow("missing stage")             << QByteArray(R"({"id": "d1", "name": "N"})") << false;
    QTest::newRow("null stage")                << QByteArray(R"({"id": "d1", "name": "N", "stage": null})") << false;
    // Types are strict: a number is not taken as a string id, and text is not taken as a number.
    QTest::newRow("numeric id")                << QByteArray(R"({"id": 1, "name": "N", "stage": "S"})") << false;
    QTest::newRow("customer_name a number")    << QByteArray(R"({"id": "d1", "name": "N", "stage": "S", "customer_name": 5})") << false;
    QTest::newRow("est_value as text")         << QByteArray(R"({"id": "d1", "name": "N", "stage": "S", "est_value": "100"})") << false;
    QTest::newRow("idle_days fractional")      << QByteArray(R"({"id": "d1", "name": "N", "stage": "S", "idle_days": 1.5})") << false;
    // 1e20 is integral but larger than qint64's maximum of about 9.22e18, so the record is
    // refused.
    QTest::newRow("idle_days beyond 64 bits")  << QByteArray(R"({"id": "d1", "name": "N", "stage": "S", "idle_days": 1e20})") << false;
    // A boolean is not read as 0 or 1.
    QTest::newRow("idle_days a boolean")       << QByteArray(R"({"id": "d1", "name": "N", "stage": "S", "idle_days": true})") << false;
    // A top-level array is refused, so fromJson has to check for an object itself.
    QTest::newRow("not an object")             << QByteArray(R"(["d1"])") << false;
    // clang-format on
}

void TestSalesRecords::deal()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    const std::optional<SalesDealItem> item = SalesDealItem::fromJson(parse(json));
    QCOMPARE(item.has_value(), decodes);
    if (!item)
        return;
    QCOMPARE(item->id, QStringLiteral("d1"));
    // Values are checked for only two rows, picked by data tag. The -1 in value_or makes a missing
    // value fail the comparison.
    if (QTest::currentDataTag() == QByteArray("whole est_value"))
        QCOMPARE(item->estValue.value_or(-1), 1234.0);
    if (QTest::currentDataTag() == QByteArray("idle_days written 7.0"))
        QCOMPARE(item->idleDays.value_or(-1), qint64(7));
}

void TestSalesRecords::approvalDealName_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("dealName");

    QTest::newRow("named") << QByteArray(R"({"id": "a", "status": "s", "deal_name": "Renewal"})") << "Renewal";
    // Absent, null and empty deal_name all give the placeholder (No deal).
    QTest::newRow("absent") << QByteArray(R"({"id": "a", "status": "s"})") << "(No deal)";
    QTest::newRow("null") << QByteArray(R"({"id": "a", "status": "s", "deal_name": null})") << "(No deal)";
    QTest::newRow("empty") << QByteArray(R"({"id": "a", "status": "s", "deal_name": ""})") << "(No deal)";
    // Only an empty string counts as no name; a blank is kept as it is.
    QTest::newRow("a blank is a name") << QByteArray(R"({"id": "a", "status": "s", "deal_name": " "})") << " ";
}

void TestSalesRecords::approvalDealName()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, dealName);
    const std::optional<SalesApprovalItem> item = SalesApprovalItem::fromJson(parse(json));
    QVERIFY(item.has_value());
    QCOMPARE(item->dealName(), dealName);
}

void TestSalesRecords::invoice_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");

    // clang-format off
    QTest::newRow("id only")               << QByteArray(R"({"id": "i1"})") << true;
    // For an invoice an empty deal_name still decodes; only id is required, as the id-only row
    // shows.
    QTest::newRow("every key")             << QByteArray(R"({"id": "i1", "deal_name": "", "customer_name": "C", "status": "late", "days_overdue": 40})") << true;
    QTest::newRow("missing id")            << QByteArray(R"({"deal_name": "D"})") << false;
    // status must be a string and days_overdue a number; the wrong type rejects the whole record.
    QTest::newRow("status a number")       << QByteArray(R"({"id": "i1", "status": 2})") << false;
    QTest::newRow("days_overdue as text")  << QByteArray(R"({"id": "i1", "days_overdue": "40"})") << false;
    // clang-format on
}

void TestSalesRecords::invoice()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QCOMPARE(SalesInvoiceItem::fromJson(parse(json)).has_value(), decodes);
}

void TestSalesRecords::amountText_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("locale");

    // clang-format off
    QTest::newRow("no currency, no value")  << QByteArray(R"({"id": "d", "name": "N", "stage": "S"})") << "USD 0" << "C";
    // Rounds to the nearest whole number: 1234.6 gives 1235 and 1234.4 gives 1234.
    QTest::newRow("rounded up")             << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "est_value": 1234.6})") << "USD 1235" << "C";
    QTest::newRow("rounded down")           << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "est_value": 1234.4})") << "USD 1234" << "C";
    // 1250000 is written without group separators.
    QTest::newRow("no thousands separator") << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "est_value": 1250000, "currency": "EUR"})") << "EUR 1250000" << "C";
    QTest::newRow("negative")               << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "est_value": -3.7, "currency": "GBP"})") << "GBP -4" << "C";
    // An empty currency is kept, not replaced by USD, which leaves the space and the value.
    QTest::newRow("empty currency kept")    << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "est_value": 5, "currency": ""})") << " 5" << "C";
    // printf sends a value halfway between two whole numbers to the even one, in any locale.
    QTest::newRow("0.5 to even")            << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "est_value": 0.5})") << "USD 0" << "C";
    QTest::newRow("1.5 to even")            << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "est_value": 1.5})") << "USD 2" << "C";
    QTest::newRow("2.5 to even")            << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "est_value": 2.5})") << "USD 2" << "C";
    // -0.5 rounds to the even zero and keeps its sign, giving -0.
    QTest::newRow("-0.5 to even")           << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "est_value": -0.5})") << "USD -0" << "C";
    // The locale rows switch the default locale and expect the same text as under C: halves still
    // go to even, with no decimal comma and no grouping.
    QTest::newRow("2.5 in German")          << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "est_value": 2.5})") << "USD 2" << "de_DE";
    QTest::newRow("no grouping in German")  << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "est_value": 1250000.5})") << "USD 1250000" << "de_DE";
    QTest::newRow("1.5 in Turkish")         << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "est_value": 1.5})") << "USD 2" << "tr_TR";
    QTest::newRow("-0.5 in Norwegian")      << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "est_value": -0.5})") << "USD -0" << "nb_NO";
    // 3.5 rounds to the even 4, written with Latin digits.
    QTest::newRow("Latin digits in Arabic") << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "est_value": 3.5})") << "USD 4" << "ar_EG";
    // clang-format on
}

void TestSalesRecords::amountText()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    QFETCH(QString, locale);
    // Saves the current default locale so the next row starts unchanged.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const std::optional<SalesDealItem> deal = SalesDealItem::fromJson(parse(json));
    QVERIFY(deal.has_value());
    const QString shown = SalesRows::amountText(*deal);
    // Restored before QCOMPARE, because a failing comparison returns from the function and would
    // otherwise leave the locale switched.
    QLocale::setDefault(before);
    QCOMPARE(shown, text);
}

void TestSalesRecords::idleText_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");

    QTest::newRow("seven days") << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "idle_days": 7})")
                                << "Idle: 7d";
    // An absent idle_days shows as 0 days.
    QTest::newRow("absent") << QByteArray(R"({"id": "d", "name": "N", "stage": "S"})") << "Idle: 0d";
    // A large day count is written with no group separators.
    QTest::newRow("no grouping") << QByteArray(R"({"id": "d", "name": "N", "stage": "S", "idle_days": 1234567})")
                                 << "Idle: 1234567d";
    // 9223372036854775807 is qint64's maximum; it must decode and print in full, with no loss
    // through a double.
    QTest::newRow("largest") << QByteArray(
        R"({"id": "d", "name": "N", "stage": "S", "idle_days": 9223372036854775807})")
                             << "Idle: 9223372036854775807d";
}

void TestSalesRecords::idleText()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    const std::optional<SalesDealItem> deal = SalesDealItem::fromJson(parse(json));
    QVERIFY(deal.has_value());
    QCOMPARE(SalesRows::idleText(*deal), text);
}

QTEST_MAIN(TestSalesRecords)
#include "tst_sales_records.moc"
