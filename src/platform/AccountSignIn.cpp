#include "AccountSignIn.h"

#include "account/OpenIdAccountSignIn.h"

#include <QCoreApplication>

namespace {
AccountSignIn *s_configured = nullptr;

AccountSignIn *fromSettings()
{
    static AccountSignIn *provider = [] {
        OpenIdAccountSignIn *made = OpenIdAccountSignIn::fromConfiguration();
        // It lives as long as the application, so windows closed at exit may still cancel through it.
        if (made) {
            if (auto *app = QCoreApplication::instance())
                QObject::connect(app, &QObject::destroyed, [made] { delete made; });
        }
        return made;
    }();
    return provider;
}
} // namespace

AccountSignIn *AccountSignIn::configured()
{
    return s_configured ? s_configured : fromSettings();
}

void AccountSignIn::setConfigured(AccountSignIn *provider)
{
    s_configured = provider;
}
