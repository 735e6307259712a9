#include "AccountSignIn.h"

namespace {
AccountSignIn *s_configured = nullptr;
}

AccountSignIn *AccountSignIn::configured()
{
    return s_configured;
}

void AccountSignIn::setConfigured(AccountSignIn *provider)
{
    s_configured = provider;
}
