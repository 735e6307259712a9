#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One certification course.
struct IosAcademyCourse
{
    QString id; // unique in a list
    QString title;
    QString track;
    qint64 durationMin = 0;
    qint64 lessonsCount = 0;

    // Every key required: "id", "title", "track" as strings, "durationMin" and
    // "lessonsCount" as integers. Other keys are ignored.
    static std::optional<IosAcademyCourse> fromJson(const QJsonObject &object);

    friend bool operator==(const IosAcademyCourse &, const IosAcademyCourse &) = default;
};
