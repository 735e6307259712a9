#include "CardColumn.h"

#include <QVBoxLayout>

CardColumn::CardColumn(int spacing, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
}

void CardColumn::setRows(const QList<QWidget *> &rows)
{
    for (QWidget *row : std::as_const(m_rows)) {
        m_layout->removeWidget(row);
        // Later: a row's own button may be the one being clicked right now.
        row->hide();
        row->deleteLater();
    }
    m_rows = rows;
    for (QWidget *row : rows) {
        row->setParent(this);
        m_layout->addWidget(row);
        row->show();
    }
}
