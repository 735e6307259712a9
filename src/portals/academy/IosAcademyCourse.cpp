#include "IosAcademyCourse.h"

#include "portals/common/JsonFields.h"

std::optional<IosAcademyCourse> IosAcademyCourse::fromJson(const QJsonObject &object)
{
    const auto id = JsonFields::text(object, "id");
    const auto title = JsonFields::text(object, "title");
    const auto track = JsonFields::text(object, "track");
    const auto durationMin = JsonFields::integer(object, "durationMin");
    const auto lessonsCount = JsonFields::integer(object, "lessonsCount");
    if (!id || !title || !track || !durationMin || !lessonsCount)
        return std::nullopt;
    return IosAcademyCourse {*id, *title, *track, *durationMin, *lessonsCount};
}
