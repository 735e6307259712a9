/*
 * Exercises IosWalletAsset::fromJson and IosWalletTx::fromJson on JSON texts parsed with
 * QJsonDocument. Each row states whether the record decodes and, if it does, the expected numbers.
 * The string fields are checked against the same JSON object rather than repeated in the table.
 * Rejected rows cover a required key that is missing, null or of the wrong JSON type. Accepted
 * rows cover integer, exponent, negative and zero numbers and extra keys, and for transactions
 * they also fix which type text counts as outgoing.
 */
#include "portals/wallet/IosWalletAsset.h"
#include "portals/wallet/IosWalletTx.h"

#include <QJsonDocument>
#include <QTest>

// Decoding of the wallet records: every key required, numbers of any JSON form.
class TestIosWalletRecords final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void assetFromJson_data();
    void assetFromJson();
    void txFromJson_data();
    void txFromJson();
};

void TestIosWalletRecords::assetFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<double>("balance");
    QTest::addColumn<double>("usdValue");

    // clang-format off
    QTest::newRow("every key")             << QByteArray(R"({"symbol":"QEL","name":"Native","balance":12540.5,"usdValue":6270.25,"network":"QEL L1"})") << true << 12540.5 << 6270.25;
    // A JSON integer such as 4500 must decode as the double 4500.0 and not be rejected for lacking
    // a fraction.
    QTest::newRow("integers are numbers")  << QByteArray(R"({"symbol":"USDC","name":"Vault","balance":4500,"usdValue":4500,"network":"QEL L1"})") << true << 4500.0 << 4500.0;
    // Both exponent spellings are accepted: 1.2e-1 is expected as 0.12 and 7.44E3 as 7440.
    QTest::newRow("exponent form")         << QByteArray(R"({"symbol":"BTC","name":"Wrap","balance":1.2e-1,"usdValue":7.44E3,"network":"Bridge"})") << true << 0.12 << 7440.0;
    QTest::newRow("negative and zero")     << QByteArray(R"({"symbol":"ETH","name":"Wrap","balance":-1.5,"usdValue":0,"network":"Bridge"})") << true << -1.5 << 0.0;
    QTest::newRow("other keys ignored")    << QByteArray(R"({"symbol":"QEL","name":"Native","balance":1,"usdValue":2,"network":"QEL L1","id":"x","decimals":18})") << true << 1.0 << 2.0;
    // A number written as a quoted string is rejected rather than parsed.
    QTest::newRow("balance is text")       << QByteArray(R"({"symbol":"QEL","name":"Native","balance":"12540.5","usdValue":6270.25,"network":"QEL L1"})") << false << 0.0 << 0.0;
    QTest::newRow("usdValue null")         << QByteArray(R"({"symbol":"QEL","name":"Native","balance":12540.5,"usdValue":null,"network":"QEL L1"})") << false << 0.0 << 0.0;
    QTest::newRow("network missing")       << QByteArray(R"({"symbol":"QEL","name":"Native","balance":12540.5,"usdValue":6270.25})") << false << 0.0 << 0.0;
    // Strings are held to the same rule as numbers: a numeric symbol does not decode.
    QTest::newRow("symbol is a number")    << QByteArray(R"({"symbol":7,"name":"Native","balance":12540.5,"usdValue":6270.25,"network":"QEL L1"})") << false << 0.0 << 0.0;
    QTest::newRow("balance is a boolean")  << QByteArray(R"({"symbol":"QEL","name":"Native","balance":true,"usdValue":6270.25,"network":"QEL L1"})") << false << 0.0 << 0.0;
    QTest::newRow("name missing")          << QByteArray(R"({"symbol":"QEL","balance":12540.5,"usdValue":6270.25,"network":"QEL L1"})") << false << 0.0 << 0.0;
    // clang-format on
}

void TestIosWalletRecords::assetFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QFETCH(double, balance);
    QFETCH(double, usdValue);

    // The row's own JSON must parse to an object first, so a failing row points at the decoder and
    // not at malformed test text.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    QVERIFY(document.isObject());
    const QJsonObject object = document.object();
    const std::optional<IosWalletAsset> asset = IosWalletAsset::fromJson(object);
    QCOMPARE(asset.has_value(), decodes);
    // A rejected record has no fields to compare, so the check ends once the empty result is
    // confirmed.
    if (!decodes)
        return;
    QCOMPARE(asset->balance, balance);
    QCOMPARE(asset->usdValue, usdValue);
    // String fields are compared with the values read from the same JSON object, so each row
    // supplies them only once.
    QCOMPARE(asset->symbol, object.value(QLatin1String("symbol")).toString());
    // An asset's id() is its symbol.
    QCOMPARE(asset->id(), asset->symbol);
    QCOMPARE(asset->name, object.value(QLatin1String("name")).toString());
    QCOMPARE(asset->network, object.value(QLatin1String("network")).toString());
}

void TestIosWalletRecords::txFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<double>("amount");
    QTest::addColumn<bool>("outgoing");

    // clang-format off
    QTest::newRow("receive")               << QByteArray(R"({"id":"tx-1","type":"RECEIVE","asset":"QEL","amount":500.0,"target":"0x4f...91a2","timestamp":"Today 14:22","status":"CONFIRMED"})") << true << 500.0 << false;
    QTest::newRow("send")                  << QByteArray(R"({"id":"tx-2","type":"SEND","asset":"USDC","amount":250,"target":"0x12...c3d4","timestamp":"Yesterday 09:15","status":"CONFIRMED"})") << true << 250.0 << true;
    // Only the exact upper-case SEND makes a transaction outgoing; lower-case send decodes but
    // counts as incoming.
    QTest::newRow("lower-case send is incoming") << QByteArray(R"({"id":"tx-3","type":"send","asset":"USDC","amount":1,"target":"0x","timestamp":"","status":"PENDING"})") << true << 1.0 << false;
    // A type the code does not recognise still decodes and is treated as incoming.
    QTest::newRow("unknown type kept")     << QByteArray(R"({"id":"tx-4","type":"SWAP","asset":"ETH","amount":0.5,"target":"0x","timestamp":"","status":""})") << true << 0.5 << false;
    QTest::newRow("other keys ignored")    << QByteArray(R"({"id":"tx-5","type":"SEND","asset":"ETH","amount":2,"target":"0x","timestamp":"t","status":"s","fee":0.1,"hash":null})") << true << 2.0 << true;
    QTest::newRow("amount is text")        << QByteArray(R"({"id":"tx-1","type":"RECEIVE","asset":"QEL","amount":"500","target":"0x","timestamp":"t","status":"s"})") << false << 0.0 << false;
    QTest::newRow("amount null")           << QByteArray(R"({"id":"tx-1","type":"RECEIVE","asset":"QEL","amount":null,"target":"0x","timestamp":"t","status":"s"})") << false << 0.0 << false;
    // A missing timestamp rejects the record, as does a missing status two rows down.
    QTest::newRow("timestamp missing")     << QByteArray(R"({"id":"tx-1","type":"RECEIVE","asset":"QEL","amount":1,"target":"0x","status":"s"})") << false << 0.0 << false;
    // timestamp must be a JSON string; a number in its place rejects the whole record.
    QTest::newRow("timestamp is a number") << QByteArray(R"({"id":"tx-1","type":"RECEIVE","asset":"QEL","amount":1,"target":"0x","timestamp":1700000000,"status":"s"})") << false << 0.0 << false;
    QTest::newRow("status missing")        << QByteArray(R"({"id":"tx-1","type":"RECEIVE","asset":"QEL","amount":1,"target":"0x","timestamp":"t"})") << false << 0.0 << false;
    // A null type rejects the record, even though any string type would decode.
    QTest::newRow("type null")             << QByteArray(R"({"id":"tx-1","type":null,"asset":"QEL","amount":1,"target":"0x","timestamp":"t","status":"s"})") << false << 0.0 << false;
    // An object where the target string belongs also rejects the record.
    QTest::newRow("target is an object")   << QByteArray(R"({"id":"tx-1","type":"SEND","asset":"QEL","amount":1,"target":{},"timestamp":"t","status":"s"})") << false << 0.0 << false;
    // clang-format on
}

void TestIosWalletRecords::txFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QFETCH(double, amount);
    QFETCH(bool, outgoing);

    const QJsonDocument document = QJsonDocument::fromJson(json);
    QVERIFY(document.isObject());
    const QJsonObject object = document.object();
    const std::optional<IosWalletTx> tx = IosWalletTx::fromJson(object);
    QCOMPARE(tx.has_value(), decodes);
    if (!decodes)
        return;
    QCOMPARE(tx->amount, amount);
    // The expected direction comes from the row: true only where the type is exactly SEND.
    QCOMPARE(tx->isOutgoing(), outgoing);
    QCOMPARE(tx->id, object.value(QLatin1String("id")).toString());
    QCOMPARE(tx->type, object.value(QLatin1String("type")).toString());
    QCOMPARE(tx->asset, object.value(QLatin1String("asset")).toString());
    QCOMPARE(tx->target, object.value(QLatin1String("target")).toString());
    QCOMPARE(tx->timestamp, object.value(QLatin1String("timestamp")).toString());
    QCOMPARE(tx->status, object.value(QLatin1String("status")).toString());
}

QTEST_GUILESS_MAIN(TestIosWalletRecords)
#include "tst_ioswalletrecords.moc"
