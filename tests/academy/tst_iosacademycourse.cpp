/*
 * Table-driven test of IosAcademyCourse::fromJson on single JSON objects. Each row gives the raw
 * JSON, whether it should decode, and the title, minutes and lesson count expected when it does.
 * The accepted rows show that extra keys are ignored, a whole number written as 45.0 counts, the
 * top of the signed 64-bit range and negatives pass, and empty strings are valid. The rejected
 * rows cover a missing key, null, a wrong JSON type, a fraction, a number beyond 64 bits and the
 * empty object.
 */
#include "portals/academy/IosAcademyCourse.h"

#include <QJsonDocument>
#include <QTest>

class TestIosAcademyCourse final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromJson_data();
    void fromJson();
};

void TestIosAcademyCourse::fromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<qint64>("durationMin");
    QTest::addColumn<qint64>("lessonsCount");

    // clang-format off
    QTest::newRow("every key")
        << QByteArray(R"({"id":"crs-x","title":"Evidence","track":"VASK","durationMin":45,"lessonsCount":6})")
        << true << "Evidence" << qint64(45) << qint64(6);
    QTest::newRow("other keys ignored")
        << QByteArray(R"({"id":"crs-x","title":"Evidence","track":"VASK","durationMin":45,"lessonsCount":6,"level":"advanced","tags":[1]})")
        << true << "Evidence" << qint64(45) << qint64(6);
    // 45.0 is a whole value, so it decodes just as 45 does; only a real fraction, such as 6.5
    // below, is refused.
    QTest::newRow("whole number written with a fraction")
        << QByteArray(R"({"id":"crs-x","title":"Evidence","track":"VASK","durationMin":45.0,"lessonsCount":6})")
        << true << "Evidence" << qint64(45) << qint64(6);
    // The largest qint64 has to come through exactly, and a negative lesson count, -3, decodes
    // too.
    QTest::newRow("largest 64-bit count")
        << QByteArray(R"({"id":"crs-x","title":"Evidence","track":"VASK","durationMin":9223372036854775807,"lessonsCount":-3})")
        << true << "Evidence" << qint64(9223372036854775807LL) << qint64(-3);
    QTest::newRow("empty texts are texts")
        << QByteArray(R"({"id":"","title":"","track":"","durationMin":0,"lessonsCount":0})")
        << true << "" << qint64(0) << qint64(0);
    // From here on every row has to fail, and the test returns before reading its last three
    // values.
    QTest::newRow("missing id")
        << QByteArray(R"({"title":"Evidence","track":"VASK","durationMin":45,"lessonsCount":6})")
        << false << "" << qint64(0) << qint64(0);
    QTest::newRow("missing lessonsCount")
        << QByteArray(R"({"id":"crs-x","title":"Evidence","track":"VASK","durationMin":45})")
        << false << "" << qint64(0) << qint64(0);
    QTest::newRow("null title")
        << QByteArray(R"({"id":"crs-x","title":null,"track":"VASK","durationMin":45,"lessonsCount":6})")
        << false << "" << qint64(0) << qint64(0);
    QTest::newRow("track is a number")
        << QByteArray(R"({"id":"crs-x","title":"Evidence","track":7,"durationMin":45,"lessonsCount":6})")
        << false << "" << qint64(0) << qint64(0);
    QTest::newRow("duration is text")
        << QByteArray(R"({"id":"crs-x","title":"Evidence","track":"VASK","durationMin":"45","lessonsCount":6})")
        << false << "" << qint64(0) << qint64(0);
    QTest::newRow("fractional lesson count")
        << QByteArray(R"({"id":"crs-x","title":"Evidence","track":"VASK","durationMin":45,"lessonsCount":6.5})")
        << false << "" << qint64(0) << qint64(0);
    // 1e30 is a valid JSON number but lies far beyond qint64's range, so the course does not
    // decode at all.
    QTest::newRow("count beyond 64 bits")
        << QByteArray(R"({"id":"crs-x","title":"Evidence","track":"VASK","durationMin":1e30,"lessonsCount":6})")
        << false << "" << qint64(0) << qint64(0);
    QTest::newRow("count is a boolean")
        << QByteArray(R"({"id":"crs-x","title":"Evidence","track":"VASK","durationMin":45,"lessonsCount":true})")
        << false << "" << qint64(0) << qint64(0);
    QTest::newRow("id is an object")
        << QByteArray(R"({"id":{"v":"crs-x"},"title":"Evidence","track":"VASK","durationMin":45,"lessonsCount":6})")
        << false << "" << qint64(0) << qint64(0);
    QTest::newRow("empty object")
        << QByteArray("{}") << false << "" << qint64(0) << qint64(0);
    // clang-format on
}

void TestIosAcademyCourse::fromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QFETCH(QString, title);
    QFETCH(qint64, durationMin);
    QFETCH(qint64, lessonsCount);

    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Guards the table itself: every row has to parse as a JSON object, so a rejected row fails in
    // fromJson and not in parsing.
    QVERIFY(document.isObject());
    const std::optional<IosAcademyCourse> course = IosAcademyCourse::fromJson(document.object());
    QCOMPARE(course.has_value(), decodes);
    if (!decodes)
        return;
    QCOMPARE(course->title, title);
    QCOMPARE(course->durationMin, durationMin);
    QCOMPARE(course->lessonsCount, lessonsCount);
    // id and track are checked against the row's own JSON rather than extra columns, so they have
    // to come through unchanged.
    QCOMPARE(course->id, document.object().value(QLatin1String("id")).toString());
    QCOMPARE(course->track, document.object().value(QLatin1String("track")).toString());
}

QTEST_GUILESS_MAIN(TestIosAcademyCourse)
#include "tst_iosacademycourse.moc"
