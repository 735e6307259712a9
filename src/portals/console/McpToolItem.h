#pragma once

#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// One tool registered on the tools host. Rows are keyed by `name`.
struct McpToolItem
{
    QString name;
    QString description;
    std::optional<QString> category; // decoded and kept; no screen shows it

    // Strict decoding: "name" and "description" must be strings, "category" a
    // string, null or absent; other keys are ignored. Nothing on any failure.
    static std::optional<McpToolItem> fromJson(const QJsonValue &value);

    // The tool list published whenever the host's list cannot be had.
    static QList<McpToolItem> builtIn();

    friend bool operator==(const McpToolItem &, const McpToolItem &) = default;
};

// The "tools" member of a tool-list answer: nothing when the body is not an
// object, "tools" is absent or null, or any entry fails to decode. An empty
// list is a list.
std::optional<QList<McpToolItem>> decodeMcpToolList(const QByteArray &body);

Q_DECLARE_METATYPE(McpToolItem)
