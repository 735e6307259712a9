#pragma once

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
    bool isShowingMain() const { return m_showingMain; }
    NavigationStack *stack() const { return m_stack; }

private:
    PageFactory m_makeSignIn;
    PageFactory m_makeMain;
    NavigationStack *m_stack;
    bool m_showingMain = false;
    bool m_built = false;
};
