#pragma once

#include <QString>
#include <QWidget>

// What a window shows for a product label.
enum class RootKind { Sales, Mcp, Docs, Wallet, Internal, Academy, NativeShell };

// Exact, case-sensitive comparison with the six portal names, in order; anything else is the native shell.
RootKind rootKindFor(const QString &label);

// The content of one window: a portal's root screen or the native shell.
class RootView final : public QWidget
{
    Q_OBJECT
public:
    explicit RootView(const QString &label, QWidget *parent = nullptr);

    RootKind kind() const { return m_kind; }
    QWidget *content() const { return m_content; }

private:
    RootKind m_kind;
    QWidget *m_content;
};
