// The academy, administration and wallet records: every key required, of one kind.
#include "FuzzCheck.h"

#include "portals/academy/IosAcademyCourse.h"
#include "portals/admin/IosInternalApproval.h"
#include "portals/admin/IosInternalUser.h"
#include "portals/wallet/IosWalletAsset.h"
#include "portals/wallet/IosWalletTx.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

bool isText(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).isString();
}

// True only when every listed key holds a JSON string; an empty key list gives true.
bool allText(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (!isText(object, key))
            return false;
    }
    return true;
}

// A whole number that fits in 64 bits, judged from the parsed value itself.
bool isInteger(const QJsonObject &object, const char *key)
{
    // A missing key, a string or a boolean is never an integer, even when it holds digits.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return false;
    // A value Qt holds as a 64-bit integer reports LongLong and is accepted without a range test.
    if (value.toVariant().typeId() == QMetaType::LongLong)
        return true;
    const double d = value.toDouble();
    // Otherwise the double must be finite, have no fraction and lie in [-2^63, 2^63).
    // 9223372036854775808 is the first value shut out, and 1e3 passes as 1000.
    return std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

bool isTextList(const QJsonObject &object, const char *key)
{
    // An empty array qualifies, while a missing key, a non-array or a single non-string element
    // does not.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isArray())
        return false;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return false;
    }
    return true;
}

void checkCourse(const QJsonObject &object)
{
    const auto course = IosAcademyCourse::fromJson(object);
    // A course decodes exactly when its three text keys are strings and both counts are whole
    // numbers. A duration of 12.5, or the quoted text "12", leaves it absent.
    FUZZ_CHECK(course.has_value()
        == (allText(object, {"id", "title", "track"}) && isInteger(object, "durationMin")
            && isInteger(object, "lessonsCount")));
    if (!course)
        return;
    FUZZ_CHECK(course->id == object.value(QLatin1String("id")).toString());
    // The stored duration, widened back to double, must equal the parsed number, so the decoder
    // may neither round nor clamp it.
    FUZZ_CHECK(double(course->durationMin) == object.value(QLatin1String("durationMin")).toDouble());
    const QJsonObject written {{QStringLiteral("id"), course->id}, {QStringLiteral("title"), course->title},
        {QStringLiteral("track"), course->track}, {QStringLiteral("durationMin"), course->durationMin},
        {QStringLiteral("lessonsCount"), course->lessonsCount}};
    // The decoded fields, written back and decoded again, must give an equal course.
    FUZZ_CHECK(IosAcademyCourse::fromJson(written) == course);
}

void checkApproval(const QJsonObject &object)
{
    const auto approval = IosInternalApproval::fromJson(object);
    // All five approval fields are required text, and no other key may change whether it decodes.
    FUZZ_CHECK(approval.has_value() == allText(object, {"id", "email", "domain", "role", "requestedAt"}));
    if (!approval)
        return;
    const QJsonObject written {{QStringLiteral("id"), approval->id}, {QStringLiteral("email"), approval->email},
        {QStringLiteral("domain"), approval->domain}, {QStringLiteral("role"), approval->role},
        {QStringLiteral("requestedAt"), approval->requestedAt}};
    FUZZ_CHECK(IosInternalApproval::fromJson(written) == approval);
}

void checkUser(const QJsonObject &object)
{
    const auto user = IosInternalUser::fromJson(object);
    // A user also needs domains as an array of strings.
    FUZZ_CHECK(user.has_value() == (allText(object, {"id", "name", "email", "role"}) && isTextList(object, "domains")));
    if (!user)
        return;
    // The decoded list must keep every entry, duplicates included.
    FUZZ_CHECK(user->domains.size() == object.value(QLatin1String("domains")).toArray().size());
    const QJsonObject written {{QStringLiteral("id"), user->id}, {QStringLiteral("name"), user->name},
        {QStringLiteral("email"), user->email}, {QStringLiteral("role"), user->role},
        {QStringLiteral("domains"), QJsonArray::fromStringList(user->domains)}};
    FUZZ_CHECK(IosInternalUser::fromJson(written) == user);
}

void checkAsset(const QJsonObject &object)
{
    const auto asset = IosWalletAsset::fromJson(object);
    // balance and usdValue need only be JSON numbers, fractions allowed, unlike the course's
    // whole-number counts.
    FUZZ_CHECK(asset.has_value()
        == (allText(object, {"symbol", "name", "network"}) && object.value(QLatin1String("balance")).isDouble()
            && object.value(QLatin1String("usdValue")).isDouble()));
    if (!asset)
        return;
    // An asset's id is its symbol.
    FUZZ_CHECK(asset->id() == asset->symbol);
    const QJsonObject written {{QStringLiteral("symbol"), asset->symbol}, {QStringLiteral("name"), asset->name},
        {QStringLiteral("balance"), asset->balance}, {QStringLiteral("usdValue"), asset->usdValue},
        {QStringLiteral("network"), asset->network}};
    FUZZ_CHECK(IosWalletAsset::fromJson(written) == asset);
}

void checkTx(const QJsonObject &object)
{
    const auto tx = IosWalletTx::fromJson(object);
    FUZZ_CHECK(tx.has_value()
        == (allText(object, {"id", "type", "asset", "target", "timestamp", "status"})
            && object.value(QLatin1String("amount")).isDouble()));
    if (!tx)
        return;
    // Only a type of exactly SEND is outgoing; send in lower case is not.
    FUZZ_CHECK(tx->isOutgoing() == (object.value(QLatin1String("type")).toString() == QLatin1String("SEND")));
    const QJsonObject written {{QStringLiteral("id"), tx->id}, {QStringLiteral("type"), tx->type},
        {QStringLiteral("asset"), tx->asset}, {QStringLiteral("amount"), tx->amount},
        {QStringLiteral("target"), tx->target}, {QStringLiteral("timestamp"), tx->timestamp},
        {QStringLiteral("status"), tx->status}};
    FUZZ_CHECK(IosWalletTx::fromJson(written) == tx);
}

void checkAll(const QJsonObject &object)
{
    // Every object goes through all five decoders, so one input tests the accept and refuse rules
    // of each decoder at once.
    checkCourse(object);
    checkApproval(object);
    checkUser(object);
    checkAsset(object);
    checkTx(object);
}

} // namespace

// A record, or a list of them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(Fuzz::bytes(data, size));
    if (document.isObject())
        checkAll(document.object());
    // For an object or a parse failure, document.array() is empty and this loop does nothing.
    // Elements of a top-level array that are not objects are skipped.
    for (const QJsonValue &element : document.array()) {
        if (element.isObject())
            checkAll(element.toObject());
    }
    return 0;
}
