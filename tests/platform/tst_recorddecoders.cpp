// Every decoder of host answers, fed the same edge cases: what each accepts and
// refuses, field by field. The expected outcomes are literals.
#include "platform/HttpClient.h"
#include "portals/academy/IosAcademyCourse.h"
#include "portals/admin/IosInternalApproval.h"
#include "portals/admin/IosInternalUser.h"
#include "portals/console/McpStore.h"
#include "portals/console/McpToolItem.h"
#include "portals/docs/DocsStore.h"
#include "portals/sales/SalesRecords.h"
#include "portals/sales/SalesStore.h"
#include "portals/wallet/IosWalletAsset.h"
#include "portals/wallet/IosWalletTx.h"
#include "security/attest/AttestClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Printed wherever a decoder returns no value, so a refused list reads differently from an empty
// one, which prints as [].
const QString refused = QStringLiteral("refused");

// Absent text prints a tilde, while present empty text prints nothing, as in the approval row
// whose empty deal_name leaves two adjacent bars.
QString shown(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("~");
}

// Numeric optionals print through QString::number, so 12.5 stays 12.5, a whole 1000 prints without
// exponent, and 64-bit integers print in full.
template <typename T> QString shown(const std::optional<T> &value)
{
    return value ? QString::number(*value) : QStringLiteral("~");
}

// Fields are joined with bars in the order the expected literals use: id, name, stage, customer,
// owner, value, currency, idle days.
QString shown(const SalesDealItem &item)
{
    return QStringList {item.id, item.name, item.stage, shown(item.customerName), shown(item.ownerName),
        shown(item.estValue), shown(item.currency), shown(item.idleDays)}
        .join(QLatin1Char('|'));
}

// Prints id and status, which are required, then the four optional fields, each shown as a tilde
// when absent.
QString shown(const SalesApprovalItem &item)
{
    return QStringList {item.id, item.status, shown(item.dealNameValue), shown(item.customerName),
        shown(item.requestedByName), shown(item.createdAt)}
        .join(QLatin1Char('|'));
}

// Only the id is printed directly; the other four fields are optional, which is why a queue item
// with just id and days prints three tildes.
QString shown(const SalesInvoiceItem &item)
{
    return QStringList {
        item.id, shown(item.dealName), shown(item.customerName), shown(item.status), shown(item.daysOverdue)}
        .join(QLatin1Char('|'));
}

// The summary is the only optional field, and a null summary prints as a tilde.
QString shown(const DocItem &item)
{
    return QStringList {item.id, item.title, item.category, shown(item.summary)}.join(QLatin1Char('|'));
}

QString shown(const McpToolItem &item)
{
    return QStringList {item.name, item.description, shown(item.category)}.join(QLatin1Char('|'));
}

QString shown(const IosAcademyCourse &item)
{
    // Duration and lesson count are plain numbers and not optionals, so a decoded course never
    // shows a tilde.
    return QStringList {
        item.id, item.title, item.track, QString::number(item.durationMin), QString::number(item.lessonsCount)}
        .join(QLatin1Char('|'));
}

QString shown(const IosInternalUser &item)
{
    // Domains are joined by commas inside the bar-joined record, so an empty list leaves a
    // trailing empty field.
    return QStringList {item.id, item.name, item.email, item.role, item.domains.join(QLatin1Char(','))}.join(
        QLatin1Char('|'));
}

QString shown(const IosInternalApproval &item)
{
    return QStringList {item.id, item.email, item.domain, item.role, item.requestedAt}.join(QLatin1Char('|'));
}

// The amount is printed through QString::number, so 0.25 appears as 0.25.
QString shown(const IosWalletTx &item)
{
    return QStringList {
        item.id, item.type, item.asset, QString::number(item.amount), item.target, item.timestamp, item.status}
        .join(QLatin1Char('|'));
}

// Balance and USD value are numbers, so 1e5 prints as 100000 and a balance of 2 prints as 2.
QString shown(const IosWalletAsset &item)
{
    return QStringList {
        item.symbol, item.name, QString::number(item.balance), QString::number(item.usdValue), item.network}
        .join(QLatin1Char('|'));
}

// A missing list prints the refusal marker, and a present list prints bracketed with its elements
// separated by semicolons.
template <typename T> QString shown(const std::optional<QList<T>> &items)
{
    if (!items)
        return refused;
    QStringList parts;
    for (const T &item : *items)
        parts.append(shown(item));
    return QLatin1Char('[') + parts.join(QLatin1Char(';')) + QLatin1Char(']');
}

// For decoders of a single record: the record's fields, or the refusal marker when fromJson
// returned nothing.
template <typename T> QString shownRecord(const std::optional<T> &item)
{
    return item ? shown(*item) : refused;
}

// Input that is not valid JSON, or not a JSON object, becomes an empty QJsonObject here, so record
// decoders always receive an object.
QJsonObject objectOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Wraps the body as a successful 200 answer, so that only the body varies for answerObject.
HttpResult answer(const QByteArray &body)
{
    HttpResult result;
    result.hasHttpStatus = true;
    result.status = 200;
    result.body = body;
    return result;
}

// Maps a decoder name to its function and flattens the outcome to one string. An unknown name
// gives text that matches no expected literal, so a misspelt decoder in a row fails.
QString outcome(const QString &decoder, const QByteArray &input)
{
    if (decoder == QLatin1String("deals"))
        return shown(decodeSalesDeals(input));
    if (decoder == QLatin1String("approvals"))
        return shown(decodeSalesApprovals(input));
    if (decoder == QLatin1String("finance")) {
        const std::optional<SalesFinanceData> data = SalesFinanceData::fromBody(input);
        if (!data)
            return refused;
        // The three lists are shown separately and joined by spaces, so one list can be refused
        // while the others print; a refusal of the whole answer prints one marker instead.
        return QStringList {shown(data->queue), shown(data->invoices), shown(data->overdue)}.join(QLatin1Char(' '));
    }
    if (decoder == QLatin1String("sales error"))
        return SalesStore::hostErrorText(input);
    if (decoder == QLatin1String("docs"))
        return shown(DocsStore::decodeCatalogue(input));
    if (decoder == QLatin1String("tools"))
        return shown(decodeMcpToolList(input));
    // Returns plain text, never a refusal, so every tool-result row expects text.
    if (decoder == QLatin1String("tool result"))
        return mcpResultText(input);
    if (decoder == QLatin1String("course"))
        return shownRecord(IosAcademyCourse::fromJson(objectOf(input)));
    if (decoder == QLatin1String("user"))
        return shownRecord(IosInternalUser::fromJson(objectOf(input)));
    if (decoder == QLatin1String("approval"))
        return shownRecord(IosInternalApproval::fromJson(objectOf(input)));
    if (decoder == QLatin1String("transaction"))
        return shownRecord(IosWalletTx::fromJson(objectOf(input)));
    if (decoder == QLatin1String("asset"))
        return shownRecord(IosWalletAsset::fromJson(objectOf(input)));
    if (decoder == QLatin1String("attest")) {
        const std::optional<QJsonObject> object = AttestClient::answerObject(answer(input));
        if (!object)
            return refused;
        // Challenge and ticket are separately optional, so one can print while the other shows a
        // tilde.
        return shown(AttestClient::challengeIn(*object)) + QLatin1Char('|') + shown(AttestClient::ticketIn(*object));
    }
    return QStringLiteral("unknown decoder");
}

} // namespace

class TestRecordDecoders final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decoder_data();
    void decoder();
};

void TestRecordDecoders::decoder_data()
{
    QTest::addColumn<QString>("decoder");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");

    const QString deals = QStringLiteral("deals");
    // clang-format off
    QTest::newRow("deal: required only") << deals << QByteArray(R"([{"id":"d1","name":"N","stage":"S"}])") << "[d1|N|S|~|~|~|~|~]";
    QTest::newRow("deal: every field") << deals << QByteArray(R"({"items":[{"id":"d1","name":"N","stage":"S","customer_name":"C","owner_name":"O","est_value":12.5,"currency":"EUR","idle_days":7}]})") << "[d1|N|S|C|O|12.5|EUR|7]";
    QTest::newRow("deal: optionals null") << deals << QByteArray(R"([{"id":"d1","name":"N","stage":"S","customer_name":null,"est_value":null,"idle_days":null}])") << "[d1|N|S|~|~|~|~|~]";
    QTest::newRow("deal: required missing") << deals << QByteArray(R"([{"id":"d1","name":"N"}])") << refused;
    QTest::newRow("deal: required null") << deals << QByteArray(R"([{"id":"d1","name":null,"stage":"S"}])") << refused;
    QTest::newRow("deal: required number") << deals << QByteArray(R"([{"id":1,"name":"N","stage":"S"}])") << refused;
    // An optional field that is present with the wrong type refuses the whole list, rather than
    // being read as absent.
    QTest::newRow("deal: optional of wrong kind") << deals << QByteArray(R"([{"id":"d1","name":"N","stage":"S","owner_name":3}])") << refused;
    QTest::newRow("deal: value as text") << deals << QByteArray(R"([{"id":"d1","name":"N","stage":"S","est_value":"12"}])") << refused;
    // Whole numbers written as 7.0 or 1e3 count as integer days, while 7.5 is refused.
    QTest::newRow("deal: whole days as 7.0") << deals << QByteArray(R"([{"id":"d1","name":"N","stage":"S","idle_days":7.0}])") << "[d1|N|S|~|~|~|~|7]";
    QTest::newRow("deal: days in exponent form") << deals << QByteArray(R"([{"id":"d1","name":"N","stage":"S","idle_days":1e3}])") << "[d1|N|S|~|~|~|~|1000]";
    QTest::newRow("deal: fractional days") << deals << QByteArray(R"([{"id":"d1","name":"N","stage":"S","idle_days":7.5}])") << refused;
    QTest::newRow("deal: days beyond 64 bits") << deals << QByteArray(R"([{"id":"d1","name":"N","stage":"S","idle_days":1e19}])") << refused;
    // These rows fix the signed 64-bit range: both ends are accepted, and one past the top is
    // refused like 1e19.
    QTest::newRow("deal: days at -2^63") << deals << QByteArray(R"([{"id":"d1","name":"N","stage":"S","idle_days":-9223372036854775808}])") << "[d1|N|S|~|~|~|~|-9223372036854775808]";
    QTest::newRow("deal: largest 64-bit days") << deals << QByteArray(R"([{"id":"d1","name":"N","stage":"S","idle_days":9223372036854775807}])") << "[d1|N|S|~|~|~|~|9223372036854775807]";
    QTest::newRow("deal: days at 2^63") << deals << QByteArray(R"([{"id":"d1","name":"N","stage":"S","idle_days":9223372036854775808}])") << refused;
    // Negative zero is accepted as a whole number and prints as 0.
    QTest::newRow("deal: negative zero days") << deals << QByteArray(R"([{"id":"d1","name":"N","stage":"S","idle_days":-0.0}])") << "[d1|N|S|~|~|~|~|0]";
    QTest::newRow("deal: unknown keys ignored") << deals << QByteArray(R"([{"id":"d1","name":"N","stage":"S","x":[1]}])") << "[d1|N|S|~|~|~|~|~]";
    // An absent or null items field reads as an empty list, but an items object is refused.
    QTest::newRow("deals: items absent") << deals << QByteArray(R"({})") << "[]";
    QTest::newRow("deals: items null") << deals << QByteArray(R"({"items":null})") << "[]";
    QTest::newRow("deals: items an object") << deals << QByteArray(R"({"items":{}})") << refused;
    // One bad element refuses the whole list; the good element before it is not kept.
    QTest::newRow("deals: one bad element") << deals << QByteArray(R"([{"id":"d1","name":"N","stage":"S"},3])") << refused;
    QTest::newRow("deals: a bare string") << deals << QByteArray(R"("x")") << refused;
    QTest::newRow("deals: not JSON") << deals << QByteArray("[{") << refused;
    // An empty body is refused, unlike an empty object, which decodes to no deals.
    QTest::newRow("deals: empty body") << deals << QByteArray() << refused;

    const QString approvals = QStringLiteral("approvals");
    QTest::newRow("approval: required only") << approvals << QByteArray(R"({"items":[{"id":"a","status":"pending"}]})") << "[a|pending|~|~|~|~]";
    // The empty deal_name is kept as present empty text, so nothing prints between its bars.
    QTest::newRow("approval: every field") << approvals << QByteArray(R"([{"id":"a","status":"s","deal_name":"","customer_name":"C","requested_by_name":"R","created_at":"T"}])") << "[a|s||C|R|T]";
    QTest::newRow("approval: status missing") << approvals << QByteArray(R"([{"id":"a"}])") << refused;
    QTest::newRow("approval: created_at a number") << approvals << QByteArray(R"([{"id":"a","status":"s","created_at":5}])") << refused;

    const QString finance = QStringLiteral("finance");
    // An empty object decodes, but each absent list is refused on its own, unlike deals, where
    // absent items means an empty list.
    QTest::newRow("finance: empty object") << finance << QByteArray(R"({})") << "refused refused refused";
    // The null invoices list prints as refused in the middle position, while the other two lists
    // decode.
    QTest::newRow("finance: lists") << finance << QByteArray(R"({"queue":[{"id":"i","days_overdue":3}],"invoices":null,"overdue":[{"id":"j","deal_name":"D","customer_name":"C","status":"late"}]})") << "[i|~|~|~|3] refused [j|D|C|late|~]";
    // A bad element in any list refuses the whole finance answer, which then prints one marker.
    QTest::newRow("finance: invoice id missing") << finance << QByteArray(R"({"queue":[{"status":"x"}]})") << refused;
    QTest::newRow("finance: fractional days") << finance << QByteArray(R"({"overdue":[{"id":"j","days_overdue":2.5}]})") << refused;
    QTest::newRow("finance: queue an object") << finance << QByteArray(R"({"queue":{}})") << refused;
    // The finance answer must be an object, so a top-level array is refused outright.
    QTest::newRow("finance: a list") << finance << QByteArray(R"([])") << refused;

    const QString salesError = QStringLiteral("sales error");
    QTest::newRow("sales error: text") << salesError << QByteArray(R"({"error":"Wrong password"})") << "Wrong password";
    // Anything but a string error, and any body that is not an object, gives empty text.
    QTest::newRow("sales error: a number") << salesError << QByteArray(R"({"error":3})") << "";
    QTest::newRow("sales error: a list") << salesError << QByteArray(R"(["error"])") << "";
    QTest::newRow("sales error: not JSON") << salesError << QByteArray("error") << "";

    const QString docs = QStringLiteral("docs");
    QTest::newRow("docs: with and without summary") << docs << QByteArray(R"({"docs":[{"id":"a","title":"T","category":"C","summary":"S"},{"id":"b","title":"U","category":"D","summary":null}]})") << "[a|T|C|S;b|U|D|~]";
    QTest::newRow("docs: empty list") << docs << QByteArray(R"({"docs":[]})") << "[]";
    // A docs list that is absent or null is refused, which is stricter than deals.
    QTest::newRow("docs: list absent") << docs << QByteArray(R"({})") << refused;
    QTest::newRow("docs: list null") << docs << QByteArray(R"({"docs":null})") << refused;
    QTest::newRow("docs: category missing") << docs << QByteArray(R"({"docs":[{"id":"a","title":"T"}]})") << refused;
    QTest::newRow("docs: summary a number") << docs << QByteArray(R"({"docs":[{"id":"a","title":"T","category":"C","summary":1}]})") << refused;
    QTest::newRow("docs: element not an object") << docs << QByteArray(R"({"docs":["a"]})") << refused;
    QTest::newRow("docs: a bare list") << docs << QByteArray(R"([])") << refused;

    const QString tools = QStringLiteral("tools");
    QTest::newRow("tools: with and without category") << tools << QByteArray(R"({"tools":[{"name":"n","description":"d","category":"c"},{"name":"m","description":"e","category":null}]})") << "[n|d|c;m|e|~]";
    QTest::newRow("tools: list absent") << tools << QByteArray(R"({})") << refused;
    QTest::newRow("tools: list a string") << tools << QByteArray(R"({"tools":"x"})") << refused;
    QTest::newRow("tools: description missing") << tools << QByteArray(R"({"tools":[{"name":"n"}]})") << refused;
    QTest::newRow("tools: category a number") << tools << QByteArray(R"({"tools":[{"name":"n","description":"d","category":1}]})") << refused;

    const QString toolResult = QStringLiteral("tool result");
    // Output text is preferred over result; non-text output falls back to result, and when neither
    // is usable, a fixed completion text is returned.
    QTest::newRow("tool result: output") << toolResult << QByteArray(R"({"output":"o","result":"r"})") << "o";
    QTest::newRow("tool result: output not text") << toolResult << QByteArray(R"({"output":1,"result":"r"})") << "r";
    QTest::newRow("tool result: neither") << toolResult << QByteArray(R"({"result":null})") << "Completed.";
    // A body that is not an object comes back verbatim as its text.
    QTest::newRow("tool result: a JSON list is text") << toolResult << QByteArray(R"(["x"])") << R"(["x"])";
    QTest::newRow("tool result: plain text") << toolResult << QByteArray("done") << "done";

    const QString course = QStringLiteral("course");
    // A lesson count written as 6.0 is accepted as the whole number 6.
    QTest::newRow("course: whole") << course << QByteArray(R"({"id":"c","title":"T","track":"K","durationMin":45,"lessonsCount":6.0})") << "c|T|K|45|6";
    QTest::newRow("course: fractional minutes") << course << QByteArray(R"({"id":"c","title":"T","track":"K","durationMin":4.5,"lessonsCount":6})") << refused;
    QTest::newRow("course: minutes beyond 64 bits") << course << QByteArray(R"({"id":"c","title":"T","track":"K","durationMin":1e19,"lessonsCount":6})") << refused;
    QTest::newRow("course: minutes at -2^63") << course << QByteArray(R"({"id":"c","title":"T","track":"K","durationMin":-9223372036854775808,"lessonsCount":6})") << "c|T|K|-9223372036854775808|6";
    QTest::newRow("course: largest 64-bit minutes") << course << QByteArray(R"({"id":"c","title":"T","track":"K","durationMin":9223372036854775807,"lessonsCount":6})") << "c|T|K|9223372036854775807|6";
    QTest::newRow("course: minutes at 2^63") << course << QByteArray(R"({"id":"c","title":"T","track":"K","durationMin":9223372036854775808,"lessonsCount":6})") << refused;
    // Both 1e3 and negative zero are accepted as whole numbers, printing 1000 and 0.
    QTest::newRow("course: minutes in exponent form") << course << QByteArray(R"({"id":"c","title":"T","track":"K","durationMin":1e3,"lessonsCount":-0.0})") << "c|T|K|1000|0";
    QTest::newRow("course: count as text") << course << QByteArray(R"({"id":"c","title":"T","track":"K","durationMin":4,"lessonsCount":"6"})") << refused;
    // The count is required, so null is refused, unlike the deal's optional idle days, where null
    // means absent.
    QTest::newRow("course: count null") << course << QByteArray(R"({"id":"c","title":"T","track":"K","durationMin":4,"lessonsCount":null})") << refused;

    const QString user = QStringLiteral("user");
    QTest::newRow("user: whole") << user << QByteArray(R"({"id":"u","name":"N","email":"e","role":"r","domains":["a","b"]})") << "u|N|e|r|a,b";
    QTest::newRow("user: no domains") << user << QByteArray(R"({"id":"u","name":"N","email":"e","role":"r","domains":[]})") << "u|N|e|r|";
    QTest::newRow("user: domain not text") << user << QByteArray(R"({"id":"u","name":"N","email":"e","role":"r","domains":["a",1]})") << refused;
    // An empty domains list is accepted, but a missing one is refused.
    QTest::newRow("user: domains missing") << user << QByteArray(R"({"id":"u","name":"N","email":"e","role":"r"})") << refused;

    const QString approval = QStringLiteral("approval");
    QTest::newRow("approval request: whole") << approval << QByteArray(R"({"id":"p","email":"e","domain":"d","role":"r","requestedAt":"t"})") << "p|e|d|r|t";
    QTest::newRow("approval request: role missing") << approval << QByteArray(R"({"id":"p","email":"e","domain":"d","requestedAt":"t"})") << refused;

    const QString transaction = QStringLiteral("transaction");
    QTest::newRow("transaction: whole") << transaction << QByteArray(R"({"id":"t","type":"SEND","asset":"BTC","amount":0.25,"target":"x","timestamp":"s","status":"ok"})") << "t|SEND|BTC|0.25|x|s|ok";
    // The amount must be a JSON number; the text "1" is refused.
    QTest::newRow("transaction: amount as text") << transaction << QByteArray(R"({"id":"t","type":"SEND","asset":"BTC","amount":"1","target":"x","timestamp":"s","status":"ok"})") << refused;

    const QString asset = QStringLiteral("asset");
    QTest::newRow("asset: whole") << asset << QByteArray(R"({"symbol":"BTC","name":"Bitcoin","balance":2,"usdValue":1e5,"network":"n"})") << "BTC|Bitcoin|2|100000|n";
    // A null balance is refused, because the balance is a required number.
    QTest::newRow("asset: balance null") << asset << QByteArray(R"({"symbol":"BTC","name":"Bitcoin","balance":null,"usdValue":1,"network":"n"})") << refused;

    const QString attest = QStringLiteral("attest");
    QTest::newRow("attest: challenge") << attest << QByteArray(R"({"challenge":"c"})") << "c|~";
    // An empty ticket and a ticket of the wrong type both read as absent, and the answer itself is
    // still accepted.
    QTest::newRow("attest: empty ticket") << attest << QByteArray(R"({"ticket":""})") << "~|~";
    QTest::newRow("attest: ticket a number") << attest << QByteArray(R"({"ticket":5})") << "~|~";
    // A body that is not a JSON object is refused by answerObject before challenge or ticket are
    // read.
    QTest::newRow("attest: a list") << attest << QByteArray(R"(["ticket"])") << refused;
    QTest::newRow("attest: not JSON") << attest << QByteArray("ticket") << refused;
    // clang-format on
}

void TestRecordDecoders::decoder()
{
    QFETCH(QString, decoder);
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    // The decoder's result arrives as one flattened string, so a single comparison covers every
    // field, including which are absent and which decoders refuse.
    QCOMPARE(outcome(decoder, input), expected);
}

QTEST_GUILESS_MAIN(TestRecordDecoders)
#include "tst_recorddecoders.moc"
