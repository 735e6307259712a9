#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// Strict reads of one key of a JSON object, for records whose every key is
// required: a missing key, a null or a value of another kind gives nothing.
namespace JsonFields {

std::optional<QString> text(const QJsonObject &object, const char *key);
// A JSON number with no fractional part that fits in 64 bits.
std::optional<qint64> integer(const QJsonObject &object, const char *key);
// Any JSON number, integers included.
std::optional<double> number(const QJsonObject &object, const char *key);
// An array whose every element is a string.
std::optional<QStringList> texts(const QJsonObject &object, const char *key);

} // namespace JsonFields
