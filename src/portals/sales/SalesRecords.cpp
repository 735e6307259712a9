#include "SalesRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <cmath>

namespace {

bool requiredString(const QJsonObject &object, const char *key, QString &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool optionalString(const QJsonObject &object, const char *key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool optionalDouble(const QJsonObject &object, const char *key, std::optional<double> &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

// A whole number that fits in 64 bits; 7.0 counts, 7.5 does not.
bool optionalInteger(const QJsonObject &object, const char *key, std::optional<qint64> &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong) {
        out = number.toLongLong();
        return true;
    }
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return false;
    out = qint64(d);
    return true;
}

template <typename T> std::optional<QList<T>> decodeArray(const QJsonArray &array)
{
    QList<T> items;
    items.reserve(array.size());
    for (const QJsonValue &element : array) {
        std::optional<T> item = T::fromJson(element);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

// Absent or null is fine (nothing); a list must decode entirely.
template <typename T> bool optionalList(const QJsonObject &object, const char *key, std::optional<QList<T>> &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray())
        return false;
    out = decodeArray<T>(value.toArray());
    return out.has_value();
}

template <typename T> std::optional<QList<T>> decodeListAnswer(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject()) {
        std::optional<QList<T>> items;
        if (!optionalList<T>(document.object(), "items", items))
            return std::nullopt;
        return items.value_or(QList<T>());
    }
    if (document.isArray())
        return decodeArray<T>(document.array());
    return std::nullopt;
}

} // namespace

std::optional<SalesDealItem> SalesDealItem::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    SalesDealItem item;
    if (requiredString(object, "id", item.id) && requiredString(object, "name", item.name)
        && requiredString(object, "stage", item.stage) && optionalString(object, "customer_name", item.customerName)
        && optionalString(object, "owner_name", item.ownerName) && optionalDouble(object, "est_value", item.estValue)
        && optionalString(object, "currency", item.currency) && optionalInteger(object, "idle_days", item.idleDays))
        return item;
    return std::nullopt;
}

QString SalesApprovalItem::dealName() const
{
    if (dealNameValue && !dealNameValue->isEmpty())
        return *dealNameValue;
    return QStringLiteral("(No deal)");
}

std::optional<SalesApprovalItem> SalesApprovalItem::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    SalesApprovalItem item;
    if (requiredString(object, "id", item.id) && requiredString(object, "status", item.status)
        && optionalString(object, "deal_name", item.dealNameValue)
        && optionalString(object, "customer_name", item.customerName)
        && optionalString(object, "requested_by_name", item.requestedByName)
        && optionalString(object, "created_at", item.createdAt))
        return item;
    return std::nullopt;
}

std::optional<SalesInvoiceItem> SalesInvoiceItem::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    SalesInvoiceItem item;
    if (requiredString(object, "id", item.id) && optionalString(object, "deal_name", item.dealName)
        && optionalString(object, "customer_name", item.customerName) && optionalString(object, "status", item.status)
        && optionalInteger(object, "days_overdue", item.daysOverdue))
        return item;
    return std::nullopt;
}

std::optional<SalesFinanceData> SalesFinanceData::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    SalesFinanceData data;
    if (optionalList(object, "queue", data.queue) && optionalList(object, "invoices", data.invoices)
        && optionalList(object, "overdue", data.overdue))
        return data;
    return std::nullopt;
}

std::optional<SalesFinanceData> SalesFinanceData::fromBody(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

std::optional<QList<SalesDealItem>> decodeSalesDeals(const QByteArray &body)
{
    return decodeListAnswer<SalesDealItem>(body);
}

std::optional<QList<SalesApprovalItem>> decodeSalesApprovals(const QByteArray &body)
{
    return decodeListAnswer<SalesApprovalItem>(body);
}
