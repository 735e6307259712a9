#include "McpToolItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

std::optional<McpToolItem> McpToolItem::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue description = object.value(QLatin1String("description"));
    if (!name.isString() || !description.isString())
        return std::nullopt;

    McpToolItem item {name.toString(), description.toString(), std::nullopt};
    const QJsonValue category = object.value(QLatin1String("category"));
    if (category.isString())
        item.category = category.toString();
    else if (!category.isUndefined() && !category.isNull())
        return std::nullopt;
    return item;
}

QList<McpToolItem> McpToolItem::builtIn()
{
    return {
        {QStringLiteral("estate-verify"), QStringLiteral("Audit estate drift against estate map"),
            QStringLiteral("audit")},
        {QStringLiteral("repo-index"), QStringLiteral("Regenerate REPO_INDEX.md across checkouts"),
            QStringLiteral("ops")},
        {QStringLiteral("tunnel-status"), QStringLiteral("Query Cloudflare Argo tunnel health"),
            QStringLiteral("infra")},
        {QStringLiteral("metrics-refresh"), QStringLiteral("Recount measured rows in METRICS.json"),
            QStringLiteral("metrics")},
    };
}

std::optional<QList<McpToolItem>> decodeMcpToolList(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue tools = document.object().value(QLatin1String("tools"));
    if (!tools.isArray())
        return std::nullopt; // absent, null or of the wrong type
    const QJsonArray entries = tools.toArray();
    QList<McpToolItem> items;
    items.reserve(entries.size());
    for (const QJsonValue &entry : entries) {
        std::optional<McpToolItem> item = McpToolItem::fromJson(entry);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}
