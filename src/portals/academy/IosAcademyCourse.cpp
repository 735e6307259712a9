/*
 * Parses one course from JSON, reading all five keys through a JsonRecord and letting its result
 * decide whether a course comes back.
 */
#include "IosAcademyCourse.h"

#include "platform/JsonRecord.h"

std::optional<IosAcademyCourse> IosAcademyCourse::fromJson(const QJsonObject &object)
{
    JsonRecord record(object);
    IosAcademyCourse course {record.text("id"), record.text("title"), record.text("track"),
        record.integer("durationMin"), record.integer("lessonsCount")};
    return record.result(std::move(course));
}
