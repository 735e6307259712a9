/*
 * Decodes tool entries and tool-list answers through JsonRecord, which tracks every field read and
 * yields a value from result() only when all reads succeeded. It also supplies the fixed fallback
 * list the store publishes when the host's list cannot be had.
 */
#include "McpToolItem.h"

#include "platform/JsonRecord.h"

std::optional<McpToolItem> McpToolItem::fromJson(const QJsonValue &value)
{
    JsonRecord record(value);
    McpToolItem item {record.text("name"), record.text("description"), record.optionalText("category")};
    // An entry lacking a string name or description yields nothing, never a partly filled item.
    return record.result(std::move(item));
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
    JsonRecord answer = JsonRecord::parse(body);
    // Absent, null or of the wrong type is no list.
    QList<McpToolItem> tools = answer.list<McpToolItem>("tools");
    // A single undecodable entry makes the whole answer nothing, not a shorter list.
    return answer.result(std::move(tools));
}
