/*
 * Reads fields of one JSON object strictly and keeps a single flag, m_held, that any bad read
 * clears for good. Every reader goes through read(), which looks the key up and decides by kind
 * and need whether the record fails; integer reads add integerOf()'s check on top. Required
 * readers still return a default (empty text, 0, an empty list) on failure, so a caller can build
 * its item in full and let result() drop it.
 */
#include "JsonRecord.h"

#include <QJsonDocument>
#include <QJsonParseError>

// m_held starts as isObject, so a non-object record has failed before any read; its empty object
// makes every key read as missing.
JsonRecord::JsonRecord(const QJsonValue &value)
    : m_object(value.toObject())
    , m_isObject(value.isObject())
    , m_held(value.isObject())
{ }

JsonRecord JsonRecord::parse(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Broken JSON and a top-level array both end here as an undefined value, so the record is a
    // non-object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return JsonRecord(QJsonValue());
    return JsonRecord(document.object());
}

std::optional<QJsonValue> JsonRecord::read(const char *key, QJsonValue::Type type, Need need)
{
    // A missing key reads as Undefined, a JSON null as Null: neither is a value.
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (value.type() == type)
        return value;
    if (!(need == Need::Optional && (value.isUndefined() || value.isNull())))
        m_held = false;
    return std::nullopt;
}

std::optional<qint64> JsonRecord::integerOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() answers its default for fractions and out-of-range values;
    // two different defaults tell that apart from a real 0 or 1.
    const qint64 first = value.toInteger(0);
    // For 7.5, toInteger(0) gives 0 and toInteger(1) gives 1, so they differ and nothing is
    // returned; for 7.0 both give 7.
    if (first != value.toInteger(1))
        return std::nullopt;
    return first;
}

std::optional<qint64> JsonRecord::readInteger(const char *key, Need need)
{
    const std::optional<QJsonValue> value = read(key, QJsonValue::Double, need);
    if (!value)
        return std::nullopt;
    const std::optional<qint64> integer = integerOf(*value);
    // A number that is present but not whole fails the record even on an optional read: 2.5 for
    // optionalInteger does.
    if (!integer)
        m_held = false;
    return integer;
}

QString JsonRecord::text(const char *key)
{
    return read(key, QJsonValue::String, Need::Required).value_or(QJsonValue()).toString();
}

qint64 JsonRecord::integer(const char *key)
{
    return readInteger(key, Need::Required).value_or(0);
}

double JsonRecord::number(const char *key)
{
    return read(key, QJsonValue::Double, Need::Required).value_or(QJsonValue()).toDouble();
}

QStringList JsonRecord::texts(const char *key)
{
    const std::optional<QJsonValue> value = read(key, QJsonValue::Array, Need::Required);
    if (!value)
        return {};
    QStringList result;
    const QJsonArray array = value->toArray();
    result.reserve(array.size());
    for (const QJsonValue &element : array) {
        // One non-string element fails the record and drops the strings gathered before it.
        if (!element.isString()) {
            m_held = false;
            return {};
        }
        result.append(element.toString());
    }
    return result;
}

std::optional<QString> JsonRecord::optionalText(const char *key)
{
    const std::optional<QJsonValue> value = read(key, QJsonValue::String, Need::Optional);
    if (!value)
        return std::nullopt;
    return value->toString();
}

std::optional<qint64> JsonRecord::optionalInteger(const char *key)
{
    return readInteger(key, Need::Optional);
}

std::optional<double> JsonRecord::optionalNumber(const char *key)
{
    const std::optional<QJsonValue> value = read(key, QJsonValue::Double, Need::Optional);
    if (!value)
        return std::nullopt;
    return value->toDouble();
}
