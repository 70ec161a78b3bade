// The printer settings dialog of a printer session that the application frees while the
// dialog is open: the host ends the connection and the application's OnDisconnect frees
// the session (deleteLater, which runs inside the dialog's loop). The dialog closes as if
// cancelled, and its OK touches nothing of the printer object that went with the session.

#include "PrinterSessionRig.h"
#include "support/HangUpHost.h"
#include "support/ModalCloser.h"
#include "uOrvPrintEd.h"

#include <QPushButton>

#include <gtest/gtest.h>

TEST(PrinterEdFreedWhileShown, ClosesWhenItsSessionGoesAndOkTouchesNothing)
{
    TFakeDeviceFactory devices;
    InstallPrinterEditor();
    THangUpHost host(PrinterHost());
    auto* session = new TOrv3287;
    session->SetConnString(host.ConnString());
    session->SetSynchronizeEvents(true);
    bool freed = false;
    QObject::connect(session, &QObject::destroyed, [&freed] { freed = true; });
    session->OnDisconnect = TNotifyEvent::FromCallable([session](TObject*) { session->deleteLater(); });
    session->Connect();
    ASSERT_TRUE(WaitFor([&] { return session->IsConnected(); }));

    TModalSteps person({
        {[] { return true; }, [&](QWidget* W) {
             ASSERT_NE(qobject_cast<TOrvPrinterEd*>(W), nullptr);
             host.HangUp();
         }},
        {[&] { return freed; }, [](QWidget* W) {
             if (auto* dialog = qobject_cast<TOrvPrinterEd*>(W); dialog && dialog->isVisible())
                 dialog->btnOk->click();
         }},
    });
    session->ShowPrinterEditor();

    EXPECT_TRUE(freed);
    EXPECT_TRUE(person.Seen);
    EXPECT_FALSE(person.TimedOut) << "the dialog closed by itself";
    EXPECT_TRUE(person.Window.isNull()) << "the dialog is gone when ShowPrinterEditor returns";
}
