/*
 * Shows the row while loads are pending and the list is still empty. A counter of pending loads
 * and the row count of the list's model together decide visibility in refresh. The model's reset,
 * insert, remove and layout signals all call refresh. So the row hides as soon as the first row
 * arrives, even while a load is still out.
 */
#include "LoadingRow.h"

#include "ActivitySpinner.h"
#include "Style.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>

const QString LoadingRow::text = QStringLiteral("Loading…");

LoadingRow::LoadingRow(QAbstractItemView *list, QWidget *parent)
    : QWidget(parent)
    , m_list(list)
    , m_spinner(new ActivitySpinner(Style::secondaryLabel(), 16, this))
    , m_label(Style::label(text, Style::TextStyle::Subheadline, QFont::Normal, Style::secondaryLabel(), this))
{
    setAccessibleName(text);
    auto *layout = new QHBoxLayout(this);
    // The insets and height of a one-line list row.
    layout->setContentsMargins(Style::defaultPadding, 12, Style::defaultPadding, 12);
    layout->setSpacing(8);
    layout->addWidget(m_spinner, 0, Qt::AlignVCenter);
    layout->addWidget(m_label, 1, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Stays hidden until refresh sees a pending load.
    setVisible(false);

    if (QAbstractItemModel *model = list ? list->model() : nullptr) {
        connect(model, &QAbstractItemModel::modelReset, this, &LoadingRow::refresh);
        connect(model, &QAbstractItemModel::rowsInserted, this, &LoadingRow::refresh);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &LoadingRow::refresh);
        connect(model, &QAbstractItemModel::layoutChanged, this, &LoadingRow::refresh);
    }
}

void LoadingRow::track(QCoro::Task<> &&task)
{
    loadStarted();
    // Skipped when this row went away first.
    QCoro::connect(std::move(task), this, [this] { loadFinished(); });
}

void LoadingRow::loadStarted()
{
    // With two overlapping loads, going from 0 to 1 emits true and going from 1 to 2 emits
    // nothing; on finishing, 2 to 1 emits nothing and 1 to 0 emits false.
    if (++m_pending == 1)
        Q_EMIT loadingChanged(true);
    refresh();
}

void LoadingRow::loadFinished()
{
    // An unmatched finish is ignored, so the count never drops below zero.
    if (m_pending == 0)
        return;
    if (--m_pending == 0)
        Q_EMIT loadingChanged(false);
    refresh();
}

void LoadingRow::refresh()
{
    const QAbstractItemModel *model = m_list ? m_list->model() : nullptr;
    // A missing list or model counts as empty, so the row still shows while loading.
    setVisible(isLoading() && (!model || model->rowCount() == 0));
}
