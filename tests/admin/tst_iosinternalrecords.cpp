/*
 * Table-driven checks of the two record decoders, IosInternalApproval::fromJson and
 * IosInternalUser::fromJson. The rows expect an empty optional whenever a required key is missing,
 * null or of the wrong JSON type, and a decoded record when extra keys are present. Each _data
 * slot lists JSON texts with whether they should decode, and the matching slot parses the text,
 * decodes it and compares the decoded fields on success.
 */
#include "portals/admin/IosInternalApproval.h"
#include "portals/admin/IosInternalUser.h"

#include <QJsonDocument>
#include <QTest>

// Decoding of the administration records: every key required, other keys ignored.
class TestIosInternalRecords final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void approvalFromJson_data();
    void approvalFromJson();
    void userFromJson_data();
    void userFromJson();
};

void TestIosInternalRecords::approvalFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");

    // clang-format off
    QTest::newRow("every key")          << QByteArray(R"({"id":"app-9","email":"a@b.example","domain":"sales.example","role":"Deal Closer","requestedAt":"10 mins ago"})") << true;
    QTest::newRow("other keys ignored") << QByteArray(R"({"id":"app-9","email":"a@b.example","domain":"sales.example","role":"Deal Closer","requestedAt":"10 mins ago","priority":3,"note":null})") << true;
    // Empty strings still decode; only an absent key or a wrong type fails.
    QTest::newRow("empty texts")        << QByteArray(R"({"id":"","email":"","domain":"","role":"","requestedAt":""})") << true;
    QTest::newRow("missing id")         << QByteArray(R"({"email":"a@b.example","domain":"sales.example","role":"Deal Closer","requestedAt":"10 mins ago"})") << false;
    QTest::newRow("missing requestedAt")<< QByteArray(R"({"id":"app-9","email":"a@b.example","domain":"sales.example","role":"Deal Closer"})") << false;
    // A null value counts as the wrong type, not as an empty text.
    QTest::newRow("null email")         << QByteArray(R"({"id":"app-9","email":null,"domain":"sales.example","role":"Deal Closer","requestedAt":"10 mins ago"})") << false;
    QTest::newRow("id is a number")     << QByteArray(R"({"id":9,"email":"a@b.example","domain":"sales.example","role":"Deal Closer","requestedAt":"10 mins ago"})") << false;
    QTest::newRow("role is an array")   << QByteArray(R"({"id":"app-9","email":"a@b.example","domain":"sales.example","role":["Deal Closer"],"requestedAt":"10 mins ago"})") << false;
    QTest::newRow("time is a number")   << QByteArray(R"({"id":"app-9","email":"a@b.example","domain":"sales.example","role":"Deal Closer","requestedAt":1700000000})") << false;
    QTest::newRow("empty object")       << QByteArray("{}") << false;
    // clang-format on
}

void TestIosInternalRecords::approvalFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);

    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // Guards the table itself: a row whose JSON failed to parse would yield an empty object and
    // fail to decode for the wrong reason. Only the literal {} row may be empty.
    QVERIFY(!object.isEmpty() || json == "{}");
    const std::optional<IosInternalApproval> approval = IosInternalApproval::fromJson(object);
    QCOMPARE(approval.has_value(), decodes);
    if (!decodes)
        return;
    // Fields are compared against the parsed object, so one check serves every row that decodes.
    QCOMPARE(approval->id, object.value(QLatin1String("id")).toString());
    QCOMPARE(approval->email, object.value(QLatin1String("email")).toString());
    QCOMPARE(approval->domain, object.value(QLatin1String("domain")).toString());
    QCOMPARE(approval->role, object.value(QLatin1String("role")).toString());
    QCOMPARE(approval->requestedAt, object.value(QLatin1String("requestedAt")).toString());
}

void TestIosInternalRecords::userFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    // The domains column holds the list expected after a successful decode; rows that must fail
    // carry an empty list.
    QTest::addColumn<QStringList>("domains");

    // clang-format off
    QTest::newRow("every key")             << QByteArray(R"({"id":"usr-9","name":"Operator","email":"o@b.example","role":"Analyst","domains":["sales","academy"]})") << true << QStringList{"sales", "academy"};
    QTest::newRow("domains keep order")    << QByteArray(R"({"id":"usr-9","name":"Operator","email":"o@b.example","role":"Analyst","domains":["grants","docs","sales"]})") << true << QStringList{"grants", "docs", "sales"};
    // An empty domains array is valid and decodes to an empty list.
    QTest::newRow("no domains")            << QByteArray(R"({"id":"usr-9","name":"Operator","email":"o@b.example","role":"Analyst","domains":[]})") << true << QStringList{};
    QTest::newRow("other keys ignored")    << QByteArray(R"({"id":"usr-9","name":"Operator","email":"o@b.example","role":"Analyst","domains":["docs"],"lastSeen":"now"})") << true << QStringList{"docs"};
    QTest::newRow("domains missing")       << QByteArray(R"({"id":"usr-9","name":"Operator","email":"o@b.example","role":"Analyst"})") << false << QStringList{};
    QTest::newRow("domains null")          << QByteArray(R"({"id":"usr-9","name":"Operator","email":"o@b.example","role":"Analyst","domains":null})") << false << QStringList{};
    QTest::newRow("domains is text")       << QByteArray(R"({"id":"usr-9","name":"Operator","email":"o@b.example","role":"Analyst","domains":"sales"})") << false << QStringList{};
    // A single element that is not a string rejects the whole record.
    QTest::newRow("a domain is a number")  << QByteArray(R"({"id":"usr-9","name":"Operator","email":"o@b.example","role":"Analyst","domains":["sales",7]})") << false << QStringList{};
    QTest::newRow("a domain is null")      << QByteArray(R"({"id":"usr-9","name":"Operator","email":"o@b.example","role":"Analyst","domains":["sales",null]})") << false << QStringList{};
    QTest::newRow("name missing")          << QByteArray(R"({"id":"usr-9","email":"o@b.example","role":"Analyst","domains":["sales"]})") << false << QStringList{};
    QTest::newRow("role is a boolean")     << QByteArray(R"({"id":"usr-9","name":"Operator","email":"o@b.example","role":true,"domains":["sales"]})") << false << QStringList{};
    QTest::newRow("email null")            << QByteArray(R"({"id":"usr-9","name":"Operator","email":null,"role":"Analyst","domains":["sales"]})") << false << QStringList{};
    // clang-format on
}

void TestIosInternalRecords::userFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QFETCH(QStringList, domains);

    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Asserts that the row's JSON parsed to an object, so a failed decode comes from the decoder
    // and not from bad test data.
    QVERIFY(document.isObject());
    const std::optional<IosInternalUser> user = IosInternalUser::fromJson(document.object());
    QCOMPARE(user.has_value(), decodes);
    if (!decodes)
        return;
    // Every row that decodes uses the same id, name, e-mail and role, so only the domains vary by
    // row.
    QCOMPARE(user->id, QStringLiteral("usr-9"));
    QCOMPARE(user->name, QStringLiteral("Operator"));
    QCOMPARE(user->email, QStringLiteral("o@b.example"));
    QCOMPARE(user->role, QStringLiteral("Analyst"));
    QCOMPARE(user->domains, domains);
}

// The decoders need no widgets, so a GUI-less application object is enough.
QTEST_GUILESS_MAIN(TestIosInternalRecords)
#include "tst_iosinternalrecords.moc"
