/*
 * Builds the Academy portal page from an AcademyStore: a progress card filled from the store's
 * counts, a status line that follows the store's status message, and a column of course cards. The
 * cards are rebuilt from the store's list each time it emits coursesChanged, and each card's Start
 * button hands its own course back to the store.
 */
#include "AcademyPortalView.h"

#include "AcademyStore.h"
#include "portals/common/CardColumn.h"
#include "portals/common/StatusLine.h"
#include "ui/Card.h"
#include "ui/Style.h"
#include "ui/SymbolIcon.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

using Style::TextStyle;

AcademyPortalView::AcademyPortalView(AcademyStore &store, QWidget *parent)
    : BuiltInPortalPage(store, QStringLiteral("Academy"), QStringLiteral("Sign Out"), parent)
    , m_store(store)
    , m_status(new StatusLine)
    , m_courses(new CardColumn(12))
{
    auto *progress = new Card(Style::cardBackground(), 12, 8);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(SymbolIcon::label(
        QStringLiteral("graduationcap.fill"), Style::primaryTint(), 20, QStringLiteral("Certification"), progress));
    heading->addWidget(Style::label(QStringLiteral("Student Certification Progress"), TextStyle::Headline), 1);
    progress->addLayout(heading);

    auto *bar = new QProgressBar(progress);
    // With no courses the range is 0 to 0, which QProgressBar draws as a busy indicator rather
    // than an empty bar.
    bar->setRange(0, int(store.totalCount()));
    bar->setValue(int(store.completedCount()));
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setAccessibleName(QStringLiteral("Modules passed"));
    // The track takes the card's own background so only the tinted chunk stands out; a radius of 3
    // is half the fixed height of 6, which rounds both ends fully.
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                      "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                           .arg(Style::cssColor(Style::cardBackground()), Style::cssColor(Style::primaryTint())));
    progress->addWidget(bar);

    auto *counts = new QHBoxLayout;
    counts->addWidget(Style::label(progressLine(store.completedCount(), store.totalCount()), TextStyle::Caption));
    counts->addStretch(1);
    counts->addWidget(Style::label(QStringLiteral("Score: 94%"), TextStyle::Caption, QFont::Bold));
    progress->addLayout(counts);
    content()->addWidget(progress);

    content()->addWidget(m_status);
    content()->addWidget(Style::label(QStringLiteral("Available Certification Tracks"), TextStyle::Headline));
    content()->addWidget(m_courses);

    // The current message is set before connecting, so the line is right at once and not only
    // after the store's next change.
    m_status->setMessage(store.statusMessage());
    connect(
        &store, &AcademyStore::statusMessageChanged, this, [this] { m_status->setMessage(m_store.statusMessage()); });
    connect(&store, &AcademyStore::coursesChanged, this, &AcademyPortalView::redrawCourses);
    // Fills the column once now, since coursesChanged only fires on later changes.
    redrawCourses();
}

QString AcademyPortalView::lessonsLine(const IosAcademyCourse &course)
{
    // For a course with lessonsCount 8 and durationMin 45 this gives "8 lessons • 45 mins".
    return QStringLiteral("%1 lessons \u2022 %2 mins").arg(course.lessonsCount).arg(course.durationMin);
}

QString AcademyPortalView::progressLine(qint64 completed, qint64 total)
{
    // For 3 of 10 this gives "3/10 Modules Passed".
    return QStringLiteral("%1/%2 Modules Passed").arg(completed).arg(total);
}

void AcademyPortalView::redrawCourses()
{
    QList<QWidget *> cards;
    // Every call builds a fresh card for each course and passes the whole list to the column.
    for (const IosAcademyCourse &course : m_store.courses())
        cards.append(courseCard(course));
    m_courses->setRows(cards);
}

QWidget *AcademyPortalView::courseCard(const IosAcademyCourse &course)
{
    auto *card = new Card(Style::cardBackground(), 10, 8);
    card->setAccessibleName(course.title);
    card->addWidget(Style::label(course.title, TextStyle::Headline));
    card->addWidget(Style::label(course.track, TextStyle::Caption, QFont::Normal, Style::blue()));

    auto *row = new QHBoxLayout;
    row->addWidget(Style::label(lessonsLine(course), TextStyle::Caption, QFont::Normal, Style::secondaryLabel()), 1);
    // With the store as the connection's context, the connection ends when either the button or
    // the store is destroyed.
    auto *start = new QPushButton(QStringLiteral("Start"));
    Style::makeProminent(start);
    start->setAccessibleDescription(course.title);
    row->addWidget(start);
    card->addLayout(row);

    // The course as drawn: a later catalogue replaces the card, not the capture.
    connect(start, &QPushButton::clicked, &m_store, [store = &m_store, course] { store->startCourse(course); });
    return card;
}
