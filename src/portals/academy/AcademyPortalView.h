#pragma once

#include "portals/common/BuiltInPortalPage.h"

class AcademyStore;
class CardColumn;
class StatusLine;
struct IosAcademyCourse;

// The student's progress card, the enrolment status line and one card per
// certification course with its "Start" button.
class AcademyPortalView final : public BuiltInPortalPage
{
    Q_OBJECT
public:
    explicit AcademyPortalView(AcademyStore &store, QWidget *parent = nullptr);

    // "%lld lessons • %lld mins": lessons first, minutes second.
    static QString lessonsLine(const IosAcademyCourse &course);
    static QString progressLine(qint64 completed, qint64 total);

private:
    void redrawCourses();
    QWidget *courseCard(const IosAcademyCourse &course);

    AcademyStore &m_store;
    StatusLine *m_status;
    CardColumn *m_courses;
};
