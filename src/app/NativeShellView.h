#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

// The native shell: sign-in, authenticator enrolment and home, one window's state.
class NativeShellView final : public QWidget
{
    Q_OBJECT
public:
    explicit NativeShellView(const QString &label, QWidget *parent = nullptr);

private:
    QString m_label;
};
