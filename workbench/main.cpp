// orvdesk: the workbench program. One window; every other form is made when it is needed.
// The program takes no arguments.

#include "uOrvdeskAbout.h"
#include "uOrvdeskMain4.h"
#include "uOvAdmin.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The node classes and the plug-in packages must be known before any form reads them.
    OvAdminStartup();
    TfrmOrvdesk form;
    form.show();
    // The splash came up while the window was being made: it stays in front of it.
    if (frmTraceAbout && frmTraceAbout->isVisible())
        frmTraceAbout->raise();
    return app.exec();
}
