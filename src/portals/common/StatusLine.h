#pragma once

#include <QLabel>

// The one-line outcome the portals show in blue caption text; hidden while empty,
// its room kept.
class StatusLine final : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLine(QWidget *parent = nullptr);

    void setMessage(const QString &message);
};
