#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// One user of the estate with its administrative role and portal domains.
struct IosInternalUser
{
    QString id;
    QString name;
    QString email;
    QString role;
    QStringList domains; // short portal names, in display order

    // Every key required: texts as JSON strings, "domains" an array of strings.
    // Other keys are ignored.
    static std::optional<IosInternalUser> fromJson(const QJsonObject &object);

    friend bool operator==(const IosInternalUser &, const IosInternalUser &) = default;
};
