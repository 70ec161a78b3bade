#include "uOrvUiHooks.h"

#include "uAdvHttp.h"
#include "uOrvPrompter.h"
#include "uOrvTelnetEd.h"

#include <QCoreApplication>

void InstallOrvUiHooks()
{
    InstallTelnetEditor();
    TAdvHttp::SetCredentialsPrompt([](TAdvHttp& Sender, bool Proxy, std::string& User, std::string& Password) {
        return OrvPrompter().Credentials(nullptr, Proxy ? "Proxy authentication" : "Authentication",
                                         Sender.GetHostName(), User, Password);
    });
}

// The hooks are ready only once the application exists.
Q_COREAPP_STARTUP_FUNCTION(InstallOrvUiHooks)
