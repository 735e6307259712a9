#pragma once

#include "ui/Page.h"
#include "ui/RowListView.h"

#include <QIcon>

#include <memory>

class Card;
class McpStore;
class McpToolListModel;
class LoadingRow;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class QTimer;

// The console: who is signed in, the instruction editor with its execute
// button, the last result or error, and the registered tools. Redraws from
// the store; loads the tool list each time it comes on screen.
class McpConsoleView final : public Page
{
    Q_OBJECT
public:
    explicit McpConsoleView(McpStore &store, QWidget *parent = nullptr);
    ~McpConsoleView() override;

    QLabel *emailLabel() const { return m_email; }
    QPushButton *signOutButton() const { return m_signOut; }
    QPlainTextEdit *editor() const { return m_editor; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *executeButton() const { return m_execute; }
    Card *resultCard() const { return m_resultCard; }
    QTextEdit *resultView() const { return m_result; }
    QLabel *toolHeading() const { return m_toolHeading; }
    // Says that the tools shown are the built-in list; hidden while they are the host's.
    QLabel *builtInToolsLine() const { return m_builtInTools; }
    RowListView *toolList() const { return m_toolList; }
    LoadingRow *loadingRow() const { return m_loading; }

    // The instruction as typed: line and paragraph breaks as "\n", every other character kept.
    static QString typedText(const QPlainTextEdit *editor);

    static const QString builtInToolsText;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPrompt();
    void showExecution();
    void showError();
    void showResult();
    void showTools();
    void advanceSpinner();

    McpStore &m_store;
    // Requests started by this screen end when it goes away.
    std::unique_ptr<QObject> m_loadScope;

    QLabel *m_email;
    QPushButton *m_signOut;
    QPlainTextEdit *m_editor;
    QLabel *m_error;
    QPushButton *m_execute;
    QIcon m_executeIcon;
    QTimer *m_spinner;
    int m_spinnerStep = 0;
    Card *m_resultCard;
    QTextEdit *m_result;
    QLabel *m_toolHeading;
    QLabel *m_builtInTools;
    RowListView *m_toolList;
    LoadingRow *m_loading = nullptr;
    McpToolListModel *m_toolModel;
};
