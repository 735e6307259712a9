#pragma once

#include "ui/Page.h"

#include <QAbstractButton>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class SalesStore;

// One workspace tile of the dashboard: a card with icon, title, subtitle and a
// chevron, pressed like a button (mouse, Space or Enter).
class SalesTile final : public QAbstractButton
{
    Q_OBJECT
public:
    SalesTile(const QString &title, const QString &subtitle, const QString &icon, QWidget *parent = nullptr);

    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_title;
};

// The signed-in sales user's home: header with the brand mark, "QEL Sales",
// the user's e-mail and "Sign out", then the four workspace tiles.
class SalesDashboardView final : public Page
{
    Q_OBJECT
public:
    // Where a tile leads.
    enum class Workspace { Pipeline, Legal, Finance, VaultBind };

    struct Tile
    {
        Workspace workspace;
        QString title;
        QString subtitle;
        QString icon;
    };

    explicit SalesDashboardView(SalesStore *store, QWidget *parent = nullptr);

    static const QList<Tile> &tiles();
    static Page *destination(Workspace workspace, SalesStore *store);

    QLabel *emailLabel() const { return m_email; }
    QPushButton *signOutButton() const { return m_signOut; }
    QList<SalesTile *> tileButtons() const { return m_tiles; }

private:
    void open(Workspace workspace);

    SalesStore *m_store;
    QLabel *m_email;
    QPushButton *m_signOut;
    QList<SalesTile *> m_tiles;
};
