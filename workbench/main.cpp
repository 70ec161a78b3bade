// orvdesk: the workbench program. One window; every other form is made when it is needed.
// The program takes no arguments.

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
    return app.exec();
}
