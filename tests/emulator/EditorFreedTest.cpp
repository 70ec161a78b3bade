// Editors of the emulator's components whose component the application frees while they
// are open: the host ends the connection and the application's OnDisconnect frees the
// emulator (screen settings) or the AID-key hook (keyboard editor). The editor then closes
// as if cancelled; the person's OK or close afterwards and the code after the editor touch
// nothing of the freed component, and nothing reaches the profile store.

#include "support/HangUpHost.h"
#include "support/ModalCloser.h"
#include "support/TestSupport.h"
#include "uKeyboardEditor.h"
#include "uOrv3270e.h"
#include "uOrvAidHook.h"
#include "uOrvEmulator.h"
#include "uOrvProfiles.h"
#include "uScrSettings.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A session on a host that hangs up when told, whose OnDisconnect frees Component (delete
// or deleteLater) on the GUI thread, as an application does that keeps its components per
// connection.
struct TFreeingSession {
    TFreeingSession(QObject*& Component, bool Later)
    {
        Session.SetConnString(Host.ConnString());
        Session.SetSynchronizeEvents(true);
        Session.OnDisconnect = TNotifyEvent::FromCallable([&Component, Later](TObject*) {
            if (Later)
                Component->deleteLater();
            else
                delete Component;
        });
    }
    ~TFreeingSession() { Session.OnDisconnect = TNotifyEvent(); }
    bool Connect()
    {
        Session.Connect();
        return WaitFor([this] { return Session.IsConnected(); });
    }

    THangUpHost Host;
    TOrv3270E Session;
};

QPushButton* ButtonOf(QWidget* Dialog, const QString& Text)
{
    for (QPushButton* b : Dialog->findChildren<QPushButton*>())
        if (b->text() == Text)
            return b;
    return nullptr;
}

TColor StoredBack(TOrvProfiles& Store, const std::string& Name)
{
    TMemoryStream stream;
    Store.Read("OrvScreen", Name, stream);
    TScreenProps look;
    look.LoadFromStream(stream);
    return look.BackColor();
}

} // namespace

TEST(EditorFreedWhileShown, ScreenSettingsCloseAndOkAppliesNothing)
{
    struct TCase {
        const char* Name;
        bool Later;
        bool OwnWindow; // the emulator is a window of its own, the dialog's parent
    };
    const TCase cases[] = {
        {"delete, emulator in a window", false, false},
        {"deleteLater, emulator in a window", true, false},
        {"delete, emulator its own window", false, true},
        {"deleteLater, emulator its own window", true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        TOrvProfiles store;
        store.SetFileName(dir.filePath("profiles.orv").toStdString());
        std::unique_ptr<QWidget> window;
        if (!c.OwnWindow)
            window = std::make_unique<QWidget>();
        auto* emulator = new TOrvEmulator(nullptr, window.get());
        {
            TScreenProps look;
            look.Assign(emulator->ScreenProps());
            look.SetBackColor(clGreen);
            TMemoryStream stream;
            look.SaveToStream(stream);
            store.Write("OrvScreen", "Mine", stream);
            store.SetCurrent("OrvScreen", "Mine");
        }
        emulator->SetOrvProfiles(&store);
        emulator->ReadProfile("Mine");
        (window ? window.get() : static_cast<QWidget*>(emulator))->show();
        bool freed = false;
        QObject::connect(emulator, &QObject::destroyed, [&freed] { freed = true; });
        QObject* component = emulator;
        TFreeingSession s(component, c.Later);
        emulator->SetOrvCom(&s.Session);
        ASSERT_TRUE(s.Connect());

        TModalSteps person({
            {[] { return true; }, [&](QWidget* W) {
                 auto* dialog = qobject_cast<TScrSettings*>(W);
                 ASSERT_NE(dialog, nullptr);
                 dialog->BackBox()->SetColor(clMaroon);
                 s.Host.HangUp();
             }},
            {[&] { return freed; }, [](QWidget* W) {
                 if (W && W->isVisible())
                     ButtonOf(W, "&Ok")->click();
             }},
        });
        emulator->ShowEditor();

        EXPECT_TRUE(freed);
        EXPECT_TRUE(person.Seen);
        EXPECT_FALSE(person.TimedOut) << "the dialog closed by itself";
        EXPECT_TRUE(person.Window.isNull()) << "the dialog is gone when ShowEditor returns";
        EXPECT_EQ(StoredBack(store, "Mine"), clGreen) << "the look the person changed was not stored";
    }
}

TEST(EditorFreedWhileShown, KeyboardEditorClosesAndNothingIsStored)
{
    for (bool later : {false, true}) {
        SCOPED_TRACE(later ? "deleteLater" : "delete");
        QTemporaryDir dir;
        TOrvProfiles store;
        store.SetFileName(dir.filePath("profiles.orv").toStdString());
        auto* hook = new TOrvAidHook;
        hook->SetOrvProfiles(&store);
        hook->Map3270().Keyboards().Add()->SetKeyboardName("Mine");
        const std::string subKey = hook->Map3270().SubKey();
        bool freed = false;
        QObject::connect(hook, &QObject::destroyed, [&freed] { freed = true; });
        QObject* component = hook;
        TFreeingSession s(component, later);
        hook->SetOrvCom(&s.Session);
        ASSERT_TRUE(s.Connect());

        TModalSteps person({
            {[] { return true; }, [&](QWidget* W) {
                 ASSERT_NE(qobject_cast<TKeyboardEditor*>(W), nullptr);
                 s.Host.HangUp();
             }},
            {[&] { return freed; }, [](QWidget* W) {
                 if (W && W->isVisible())
                     W->close();
             }},
        });
        EXPECT_FALSE(hook->ShowEditor()) << "no store took a result";

        EXPECT_TRUE(freed);
        EXPECT_TRUE(person.Seen);
        EXPECT_FALSE(person.TimedOut) << "the editor closed by itself";
        EXPECT_TRUE(person.Window.isNull());
        EXPECT_EQ(KeyboardEditor, nullptr);
        std::vector<std::string> stored;
        store.Enum(subKey, stored);
        EXPECT_TRUE(stored.empty()) << "nothing was written for the freed map";
    }
}
