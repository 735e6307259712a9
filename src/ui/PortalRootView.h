#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class NavigationStack;
class Page;

// A portal's root screen: a navigation stack whose root is the portal's
// sign-in screen or its main screen, switched as the signed-in flag changes.
// Each switch builds a fresh screen, so sign-in fields start empty every time.
// A portal's root view derives from it or holds one.
class PortalRootView : public QWidget
{
    Q_OBJECT
public:
    using PageFactory = std::function<Page *()>;

    PortalRootView(PageFactory makeSignIn, PageFactory makeMain, QWidget *parent = nullptr);

    void setSignedIn(bool signedIn);
    // Once the sign-in screen has been drawn, the main screen is made ahead, hidden, so that
    // signing in only shows it; a fresh one each time, as before. Only for a main screen whose
    // making sends nothing (its loads wait for its showing): nothing goes out before the user acts.
    void setMakesMainAhead(bool ahead);
    // The main screen made ahead and waiting, if any.
    Page *mainMadeAhead() const;
    bool isShowingMain() const { return m_showingMain; }
    NavigationStack *stack() const { return m_stack; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeMainAheadAfterPaint();

    PageFactory m_makeSignIn;
    PageFactory m_makeMain;
    NavigationStack *m_stack;
    bool m_showingMain = false;
    bool m_built = false;
    bool m_makesMainAhead = false;
    QPointer<Page> m_signIn;
    QPointer<Page> m_mainAhead;
};
