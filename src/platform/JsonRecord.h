#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Strict reads of one JSON record. A required read fails the record when its key is
// missing, null or of another kind; an optional read takes missing and null as
// nothing and fails the record on another kind. Unknown keys are ignored. A value
// that is not an object is a record whose every read fails.
//
//     JsonRecord record(value);
//     Item item {record.text("id"), record.optionalText("summary")};
//     return record.result(std::move(item));
class JsonRecord
{
public:
    explicit JsonRecord(const QJsonValue &value);
    // The bytes as one JSON document holding an object; anything else fails the record.
    static JsonRecord parse(const QByteArray &bytes);

    bool isObject() const { return m_isObject; }
    const QJsonObject &object() const { return m_object; }
    // Every read so far held, and the value was an object.
    bool held() const { return m_held; }
    // `value` when every read held.
    template <typename T> std::optional<T> result(T value) const
    {
        if (!m_held)
            return std::nullopt;
        return std::optional<T>(std::move(value));
    }

    QString text(const char *key);
    qint64 integer(const char *key);
    double number(const char *key);
    // An array whose every element is a string.
    QStringList texts(const char *key);
    // An array whose every element decodes with T::fromJson(const QJsonValue &).
    template <typename T> QList<T> list(const char *key);

    std::optional<QString> optionalText(const char *key);
    std::optional<qint64> optionalInteger(const char *key);
    std::optional<double> optionalNumber(const char *key);
    template <typename T> std::optional<QList<T>> optionalList(const char *key);

    // A JSON number with no fractional part that fits in 64 bits: 7.0 counts, 7.5 does not.
    static std::optional<qint64> integerOf(const QJsonValue &value);
    // Every element decoded with T::fromJson, or nothing when one does not decode.
    template <typename T> static std::optional<QList<T>> decodeArray(const QJsonArray &array);

private:
    enum class Need { Required, Optional };
    // The value under `key` when it is of `type`; nothing when it is missing or null
    // (a failure when required) or of another kind (always a failure).
    std::optional<QJsonValue> read(const char *key, QJsonValue::Type type, Need need);
    std::optional<qint64> readInteger(const char *key, Need need);
    template <typename T> std::optional<QList<T>> readList(const char *key, Need need);

    QJsonObject m_object;
    bool m_isObject = false;
    bool m_held = false;
};

template <typename T> std::optional<QList<T>> JsonRecord::decodeArray(const QJsonArray &array)
{
    QList<T> items;
    items.reserve(array.size());
    for (const QJsonValue &element : array) {
        std::optional<T> item = T::fromJson(element);
        // One malformed element spoils the whole list.
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

template <typename T> std::optional<QList<T>> JsonRecord::readList(const char *key, Need need)
{
    const std::optional<QJsonValue> value = read(key, QJsonValue::Array, need);
    if (!value)
        return std::nullopt;
    std::optional<QList<T>> items = decodeArray<T>(value->toArray());
    if (!items)
        m_held = false;
    return items;
}

template <typename T> QList<T> JsonRecord::list(const char *key)
{
    return readList<T>(key, Need::Required).value_or(QList<T>());
}

template <typename T> std::optional<QList<T>> JsonRecord::optionalList(const char *key)
{
    return readList<T>(key, Need::Optional);
}
