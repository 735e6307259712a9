#pragma once

#include "VaultProbe.h"

#include <QString>
#include <QWidget>

class NativeShellState;
class QScrollArea;

// The native shell of one window: its own state (and so its own secret) and the
// page for the current step, inset 28 points, at the top and centred in at most
// SteadyLayout::contentMaxWidth (the top-leading corner of a usual window)
// over the shell's background, scrolling when the window is too short for it.
class NativeShellView final : public QWidget
{
    Q_OBJECT
public:
    explicit NativeShellView(const QString &label, QWidget *parent = nullptr);
    // Tests point the vault probe at a host of their own.
    NativeShellView(const QString &label, VaultProbe probe, QWidget *parent = nullptr);

    NativeShellState *state() const { return m_state; }
    // The page for the current step.
    QWidget *currentPage() const { return m_page; }

    static constexpr int inset = 28;

private:
    void showPage();

    NativeShellState *m_state;
    QScrollArea *m_scroll;
    QWidget *m_page = nullptr;
};
