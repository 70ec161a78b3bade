// What changes when a session's owner is a widget: events go to the GUI thread, and the
// connection editor can be embedded in the owner's window.
#include "GuiCall.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"
#include "uAdvHttp.h"
#include "uOrv3270e.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>

namespace {

class TWidgetOwner : public TQtComponent<QWidget> {
public:
    using TQtComponent<QWidget>::TQtComponent;
};

class TCompanion : public TQtComponent<QObject> {
public:
    void Handle(TObject*) {}
};

} // namespace

TEST(WidgetOwner, SessionOwnedByAWindowDeliversOnTheGuiThreadAndReleasesItsWindow)
{
    const int base = TGuiCallWindow::UserCount(TOrvComApi::WindowClassName);
    auto* owner = new TWidgetOwner;
    auto* s = new TOrv3270E(owner);
    EXPECT_TRUE(s->SynchronizeEvents());
    EXPECT_EQ(TGuiCallWindow::UserCount(TOrvComApi::WindowClassName), base + 1);
    s->SetSynchronizeEvents(false);
    s->SetSynchronizeEvents(true); // still one use
    s->SetSynchronizeEvents(false);
    delete owner; // frees the session, which gives its use back although delivery is off
    EXPECT_EQ(TGuiCallWindow::UserCount(TOrvComApi::WindowClassName), base);

    TOrv3270E plain;
    EXPECT_FALSE(plain.SynchronizeEvents());
    TCompanion c;
    plain.RegisterNotification(&c, TNotifyEvent(&c, &TCompanion::Handle), ceScreenChanged, true);
    EXPECT_TRUE(plain.SynchronizeEvents());
}

TEST(WidgetOwnerThreads, HttpRequestOnAWidgetDeliversEventsOnTheGuiThread)
{
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    TLoopbackHttpServer server;
    ASSERT_TRUE(server.Running());
    TWidgetOwner owner;
    auto* http = new TAdvHttp(&owner);
    EXPECT_TRUE(http->SynchronizeEvents());
    std::atomic<bool> complete{false};
    std::atomic<int> offGui{0};
    http->OnDataAvailable = TNotifyEvent::FromCallable([&](TObject*) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offGui;
    });
    http->OnRequestComplete = TNotifyEvent::FromCallable([&](TObject* sender) {
        EXPECT_EQ(sender, http);
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        complete = true;
    });
    http->SetURL(server.Base() + "/hello.txt");
    ASSERT_TRUE(http->Start(false));
    EXPECT_TRUE(WaitFor([&] { return complete.load() && !http->Busy(); }));
    EXPECT_EQ(http->StatusCode(), 200);
    EXPECT_EQ(offGui.load(), 0);

    // The next request reuses the component.
    complete = false;
    http->SetURL(server.Base() + "/missing.txt");
    ASSERT_TRUE(http->Start(false));
    EXPECT_TRUE(WaitFor([&] { return complete.load() && !http->Busy(); }));
    EXPECT_EQ(http->StatusCode(), 404);
}

TEST(TelnetEditor, EmbeddedDialogHandsItsStringToTheSession)
{
    QWidget parent;
    parent.show();
    TOrv3270E s;
    s.SetConnString("h;PORT=992");
    const std::string before = s.GetConnString();
    s.ShowEditor(&parent);
    s.CloseEditor(false);
    EXPECT_EQ(s.GetConnString(), before);
    s.SetKeepAlive(true);
    s.ShowEditor(&parent);
    s.CloseEditor(true);
    EXPECT_NE(s.GetConnString().find("KA=Y"), std::string::npos) << s.GetConnString();
    EXPECT_EQ(s.Port(), 992);
}
