// The transfer component freed by the application while its progress window is open: the
// host drops the line in the middle of a receive and the application's OnDisconnect frees
// the component, as an application does that keeps one component per connection. The
// window then closes as if cancelled, and neither it (its &Abort, its closing timer) nor
// the run that showed it touches the freed component.

#include "hosts/FakeIndFileHost.h"
#include "support/ModalCloser.h"
#include "support/TestSupport.h"
#include "uOrv3270e.h"
#include "uOrvIndFileRun.h"
#include "uOrvIndfile.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct TFreedCase {
    const char* Name;
    bool Later;  // deleteLater instead of delete
    bool Abort;  // the person presses &Abort; otherwise the window's closing timer runs
};

} // namespace

TEST(IndFileFreedWhileShown, ProgressWindowClosesAndNothingTouchesTheComponent)
{
    const TFreedCase cases[] = {
        {"delete, then &Abort", false, true},
        {"delete, then the closing timer", false, false},
        {"deleteLater, then &Abort", true, true},
        {"deleteLater, then the closing timer", true, false},
    };
    for (const TFreedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const std::string local = dir.filePath("local").toStdString();
        WriteTestFile(local, "the user's old file");

        auto files = std::make_shared<FakeIndFile::THostFiles>();
        auto log = std::make_shared<FakeIndFile::TLog>();
        FakeIndFile::TOptions o;
        o.MaxInsert = 1000;
        o.DropAfterRecords = 2;
        files->Put("BIG DATA A", std::string(20000, 'x'));
        TFakeHost host;
        const int port = host.Start(FakeIndFile::Dialogue(o, files, log));

        TOrv3270E session;
        session.SetConnString("127.0.0.1;PORT=" + std::to_string(port));
        session.SetSynchronizeEvents(true);
        auto* ft = new TOrvIndFile;
        ft->SetShowEditor(false);
        ft->SetShowDialog(true);
        ft->SetOrvCom(&session);
        ft->SetDirection(ftReceive);
        ft->SetAscii(false);
        ft->SetHostFileName("BIG DATA A");
        ft->SetLocalFilename(local);
        bool freed = false;
        QObject::connect(ft, &QObject::destroyed, [&freed] { freed = true; });
        session.OnDisconnect = TNotifyEvent::FromCallable([&](TObject*) {
            if (c.Later)
                ft->deleteLater();
            else
                delete ft;
        });
        session.Connect();
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> g(log->Lock);
            return !log->Screens.empty() && !session.IsLocked() &&
                   session.GetScreenRow(1).find("IND$FILE HOST") != std::string::npos;
        }));

        TModalSteps person({{[&] { return freed; }, [&](QWidget* W) {
                                 auto* run = qobject_cast<TfrmRun*>(W);
                                 if (!run || !run->isVisible())
                                     return;
                                 if (c.Abort)
                                     run->bAbort->click();
                                 else if (run->Timer1.isActive())
                                     run->Timer1.start(1); // its 3 seconds, shortened
                             }}});
        ft->run();

        EXPECT_TRUE(freed);
        EXPECT_TRUE(person.Seen) << "the window was up";
        EXPECT_FALSE(person.TimedOut) << "the window closed by itself";
        EXPECT_TRUE(person.Window.isNull()) << "the window is gone when run returns";
        EXPECT_EQ(LoadFileBytes(local), "the user's old file");
        session.OnDisconnect = TNotifyEvent();
    }
}
