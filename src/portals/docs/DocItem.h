#pragma once

#include <QJsonValue>
#include <QMetaType>
#include <QString>

#include <optional>

// One entry of the documentation catalogue, as the documentation host sends it.
struct DocItem
{
    QString id;
    QString title;
    QString category;
    std::optional<QString> summary;

    bool operator==(const DocItem &) const = default;

    // Strict: "id", "title" and "category" must be strings; "summary" a string,
    // null or absent. Anything else is no entry. Other keys are ignored.
    static std::optional<DocItem> fromJson(const QJsonValue &value);
};
Q_DECLARE_METATYPE(DocItem)
