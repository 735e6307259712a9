/*
 * Holds the academy portal's state on top of BuiltInPortalStore. It names the three sign-in
 * address settings, and each load publishes the fixed course catalogue through publishBuiltInData.
 * startCourse only changes the status line.
 */
#include "AcademyStore.h"

namespace {

// In SignInAddresses order: empty e-mail field, successful account sign-in, demo button; each is a
// preference key with a built-in default.
BuiltInPortalStore::SignInAddresses academyAddresses()
{
    return {
        {QStringLiteral("academy/studentEmail"), QStringLiteral("student@academy.qel-halden.com")},
        {QStringLiteral("academy/accountEmail"), QStringLiteral("account.student@academy.qel-halden.com")},
        {QStringLiteral("academy/analystEmail"), QStringLiteral("analyst@academy.qel-halden.com")},
    };
}

} // namespace

AcademyStore::AcademyStore(Refresh refresh, QObject *parent)
    : BuiltInPortalStore(academyAddresses(), std::move(refresh), parent)
{ }

AcademyStore &AcademyStore::shared()
{
    // Lives for the whole process; never destroyed behind a running load.
    static AcademyStore *store = new AcademyStore;
    return *store;
}

QList<IosAcademyCourse> AcademyStore::builtInCourses()
{
    return {
        {QStringLiteral("crs-vask"), QStringLiteral("VASK Adjudication & Evidence Bundles"),
            QStringLiteral("VASK Practitioner"), 45, 6},
        {QStringLiteral("crs-zef"), QStringLiteral("ZEF Adversarial Adjudication & Prioritization"),
            QStringLiteral("ZEF Specialist"), 60, 8},
        {QStringLiteral("crs-tuld"), QStringLiteral("TULD & MOSK Healthcare Payment Integrity"),
            QStringLiteral("Payment Integrity Lead"), 40, 5},
        {QStringLiteral("crs-brimloft"), QStringLiteral("Brimloft Cryptographic Chain of Custody"),
            QStringLiteral("Forensic Evidence Specialist"), 30, 4},
    };
}

// Called by the base load after the refresh; it always replaces the list and notifies, even when
// the catalogue is unchanged.
void AcademyStore::publishBuiltInData()
{
    m_courses = builtInCourses();
    Q_EMIT coursesChanged();
}

// Enrolment is only a message: starting the first course sets "Enrolled in VASK Adjudication &
// Evidence Bundles.", and starting it again emits nothing because the text is unchanged.
void AcademyStore::startCourse(const IosAcademyCourse &course)
{
    const QString message = QStringLiteral("Enrolled in ") + course.title + QLatin1Char('.');
    if (message == m_statusMessage)
        return;
    m_statusMessage = message;
    Q_EMIT statusMessageChanged();
}
