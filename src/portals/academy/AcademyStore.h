#pragma once

#include "IosAcademyCourse.h"
#include "portals/common/BuiltInPortalStore.h"

#include <QList>
#include <QString>

// The academy portal's state: the built-in course catalogue, the student's
// fixed progress counters and the enrolment status line.
class AcademyStore final : public BuiltInPortalStore
{
    Q_OBJECT
    Q_PROPERTY(QList<IosAcademyCourse> courses READ courses NOTIFY coursesChanged)
    Q_PROPERTY(qint64 completedCount READ completedCount CONSTANT)
    Q_PROPERTY(qint64 totalCount READ totalCount CONSTANT)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)

public:
    explicit AcademyStore(Refresh refresh = {}, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(AcademyStore)

    static AcademyStore &shared();

    QList<IosAcademyCourse> courses() const { return m_courses; }
    // Constants of the programme, not derived from the catalogue.
    qint64 completedCount() const { return 3; }
    qint64 totalCount() const { return 4; }
    QString statusMessage() const { return m_statusMessage; }

    // "Start" on a course card.
    void startCourse(const IosAcademyCourse &course);

    static QList<IosAcademyCourse> builtInCourses();

Q_SIGNALS:
    void coursesChanged();
    void statusMessageChanged();

protected:
    void publishBuiltInData() override;

private:
    QList<IosAcademyCourse> m_courses;
    QString m_statusMessage;
};
