#include "JsonFields.h"

#include <QJsonArray>
#include <QJsonValue>

namespace JsonFields {

namespace {

QJsonValue valueOf(const QJsonObject &object, const char *key)
{
    // A missing key reads as Undefined, a JSON null as Null: neither is a value.
    return object.value(QLatin1String(key));
}

} // namespace

std::optional<QString> text(const QJsonObject &object, const char *key)
{
    const QJsonValue value = valueOf(object, key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> integer(const QJsonObject &object, const char *key)
{
    const QJsonValue value = valueOf(object, key);
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() answers its default for fractions and out-of-range values;
    // two different defaults tell that apart from a real 0 or 1.
    const qint64 first = value.toInteger(0);
    if (first != value.toInteger(1))
        return std::nullopt;
    return first;
}

std::optional<double> number(const QJsonObject &object, const char *key)
{
    const QJsonValue value = valueOf(object, key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<QStringList> texts(const QJsonObject &object, const char *key)
{
    const QJsonValue value = valueOf(object, key);
    if (!value.isArray())
        return std::nullopt;
    QStringList result;
    const QJsonArray array = value.toArray();
    result.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isString())
            return std::nullopt;
        result.append(element.toString());
    }
    return result;
}

} // namespace JsonFields
