#pragma once

#include <QList>
#include <QWidget>

class QVBoxLayout;

// A vertical stack of rows that a screen redraws as a whole whenever its store's
// list changes. The lists here are a handful of built-in rows, so plain widgets
// serve better than a model and view.
class CardColumn final : public QWidget
{
    Q_OBJECT
public:
    explicit CardColumn(int spacing, QWidget *parent = nullptr);

    // Drops the previous rows and shows these, in order; the column owns them.
    void setRows(const QList<QWidget *> &rows);
    QList<QWidget *> rows() const { return m_rows; }

private:
    QVBoxLayout *m_layout;
    QList<QWidget *> m_rows;
};
