#include "DocItem.h"

#include <QJsonObject>

std::optional<DocItem> DocItem::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue title = object.value(QLatin1String("title"));
    const QJsonValue category = object.value(QLatin1String("category"));
    if (!id.isString() || !title.isString() || !category.isString())
        return std::nullopt;
    const QJsonValue summary = object.value(QLatin1String("summary"));
    if (!summary.isUndefined() && !summary.isNull() && !summary.isString())
        return std::nullopt;
    DocItem item{id.toString(), title.toString(), category.toString(), std::nullopt};
    if (summary.isString())
        item.summary = summary.toString();
    return item;
}
