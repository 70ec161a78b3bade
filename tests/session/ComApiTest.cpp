/*
 * Exercises the session base class through TestSession, a subclass whose screen is a fixed grid of
 * letters and whose field lists each test publishes itself. Registered handlers and the published
 * On... events are checked for priority order, sender, unregistering during a walk, exceptions,
 * and delivery on the GUI thread when SynchronizeEvents is on. Further groups cover plain
 * properties, screen text, the SendKeys token language, label lookup with FindEditField, profile
 * storage, and concurrent raising and list swapping. Publish and Pos build the screens, and both
 * assume 80 columns, so every position is (Row - 1) * 80 + Col.
 */
#include "uOrvComApi.h"
#include "uOrvCharSets.h"

#include "Exception.h"
#include "support/TestSupport.h"
#include "uOrvProfiles.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns the thread that owns the application object; the synchronised tests treat it as the GUI
// thread on which handlers must run.
QThread* GuiThread() { return QCoreApplication::instance()->thread(); }

// A session with a fixed screen: rows of text, and field lists the test publishes.
class TestSession : public TOrvComApi {
public:
    // Fills each cell with 'A' + (r * 7 + c) % 26, so neighbouring cells differ and a wrong offset
    // shows: row 1 starts "ABC..." and row 2 starts 'H' because (1 * 7 + 0) % 26 = 7.
    explicit TestSession(TComponent* AOwner = nullptr, int Rows = 24, int Cols = 80) : TOrvComApi(AOwner)
    {
        SetRows(Rows);
        SetCols(Cols);
        for (int r = 0; r < Rows; ++r) {
            std::string row;
            for (int c = 0; c < Cols; ++c)
                row.push_back(static_cast<char>('A' + (r * 7 + c) % 26));
            Screen.push_back(row);
        }
    }
    // Marks the session as destroying before Screen and SentAids are destroyed, so no event
    // reaches a handler while the subclass is half torn down.
    ~TestSession() override { MarkDestroying(); }

    // Row texts indexed from 0; GetScreenRowEx maps its 1-based Row onto them, and the tests read
    // them directly to build expected strings.
    std::vector<std::string> Screen;
    // Records each AID name passed to SendAid, in call order, so tests can see what SendSysReq and
    // Send sent.
    std::vector<std::string> SentAids;

    std::string GetConversionTable() override { return {}; }
    void SetConversionTable(const std::string&) override {}
    void GenHostFields() override {}
    void ShowEditor(QWidget*) override {}
    void SendAid(const std::string& Name) override { SentAids.push_back(Name); }
    bool IsConnected() override { return false; }
    // With attribute bytes each character is followed by a '.'.
    std::string GetScreenRowEx(int Row, bool, bool WithAttributeBytes) override
    {
        // Only rows 1 to Screen.size() exist, so a session built with 0 rows rejects every row.
        if (Row < 1 || Row > static_cast<int>(Screen.size()))
            throw Exception("Invalid row");
        if (!WithAttributeBytes)
            return Screen[Row - 1];
        // Doubles the length: "AB" becomes "A.B.", which is what GetScreenText returns per cell
        // when attribute bytes are requested.
        std::string out;
        for (char c : Screen[Row - 1]) {
            out.push_back(c);
            out.push_back('.');
        }
        return out;
    }

    using TOrvComApi::ClearFieldLists;
    using TOrvComApi::MarkDestroying;
    using TOrvComApi::NewFieldLists;
    using TOrvComApi::PublishFieldLists;
};

// A companion component with one handler method that counts its calls.
class Companion : public TQtComponent<QObject> {
public:
    // Log may be null, in which case OnEvent only counts; with a log it appends FName, so tests
    // can see the order in which several companions ran.
    explicit Companion(std::string Name = {}, std::vector<std::string>* Log = nullptr)
        : FName(std::move(Name)), FLog(Log)
    {
    }
    void OnEvent(TObject* Sender)
    {
        ++Calls;
        LastSender = Sender;
        if (FLog)
            FLog->push_back(FName);
    }
    // Binds OnEvent to this object; two companions produce two different handlers, which lets
    // UnRegisterNotification tell them apart.
    TNotifyEvent Method() { return TNotifyEvent(this, &Companion::OnEvent); }

    int Calls = 0;
    TObject* LastSender = nullptr;
    std::vector<TComponent*> Removed;

protected:
    // Calls the base first so its own bookkeeping runs, then records each component that reports
    // its removal; tests check here whether a session told this companion it was going.
    void Notification(TComponent* AComponent, TOperation Operation) override
    {
        TQtComponent::Notification(AComponent, Operation);
        if (Operation == opRemove)
            Removed.push_back(AComponent);
    }

private:
    std::string FName;
    std::vector<std::string>* FLog;
};

// Log is captured by reference and must outlive every session that holds the handler; Name is
// copied, so a temporary string is enough.
TNotifyEvent Logger(std::vector<std::string>& Log, std::string Name)
{
    return TNotifyEvent::FromCallable([&Log, Name](TObject*) { Log.push_back(Name); });
}

// A field at a row and column of an 80-column screen.
TOrvField* MakeField(int Row, int Col, int Len, const std::string& Data, bool Editable)
{
    // A new field keeps its default attributes and counts as editable; only non-editable ones get
    // the protected attribute set, which is what Publish filters on.
    auto* f = new TOrvField(80, 24);
    f->SetRow(Row);
    f->SetCol(Col);
    f->SetLen(Len);
    f->SetData(Data);
    if (!Editable)
        f->SetAttr({attProtected, attAlphanumeric, attDisplay, attNonModified});
    return f;
}

// Publishes Fields as the screen, with its editable fields of a length above 0 as the
// edit list and the cursor at CursorPos.
void Publish(TestSession& Session, const std::vector<TOrvField*>& Fields, int CursorPos)
{
    // Fields and EditFields get the same CursorPos, so a test that moves the cursor by typing can
    // read it from either list.
    auto lists = Session.NewFieldLists();
    for (TOrvField* f : Fields) {
        lists->Fields.Add(f);
        // A zero-length editable field goes into Fields but never into EditFields, so it can never
        // take typed keys.
        if (f->Editable() && f->Len() > 0)
            lists->EditFields.Add(f);
    }
    lists->Fields.CursorPos = static_cast<int16_t>(CursorPos);
    lists->EditFields.CursorPos = static_cast<int16_t>(CursorPos);
    Session.PublishFieldLists(lists);
}

// Linear 1-based screen position: Pos(2, 10) = 80 + 10 = 90 and Pos(4, 10) = 250.
int Pos(int Row, int Col) { return (Row - 1) * 80 + Col; }

// ---- registry and events ------------------------------------------------------------------

TEST(ComApi, HandlersRunByFallingPriorityThenThePublishedEvent)
{
    TestSession s;
    std::vector<std::string> log;
    // Handlers of one event run from the highest priority down; the two of priority 50 keep their
    // registration order, and the ceKbdLocked handler is not touched by a ceScreenChanged event.
    s.RegisterNotification(nullptr, Logger(log, "p0"), ceScreenChanged, false, 0);
    s.RegisterNotification(nullptr, Logger(log, "p100"), ceScreenChanged, false, 100);
    s.RegisterNotification(nullptr, Logger(log, "p50a"), ceScreenChanged, false, 50);
    s.RegisterNotification(nullptr, Logger(log, "p50b"), ceScreenChanged, false, 50);
    s.RegisterNotification(nullptr, Logger(log, "other"), ceKbdLocked, false, 200);
    s.OnScreenChange = Logger(log, "published");
    // The published OnScreenChange comes after all registered handlers, so it is last in the
    // expected log.
    s.NotifyEvent(ceScreenChanged);
    EXPECT_EQ(log, (std::vector<std::string>{"p100", "p50a", "p50b", "p0", "published"}));
}

TEST(ComApi, HandlersGetTheSessionAsSender)
{
    TestSession s;
    Companion c;
    s.RegisterNotification(&c, c.Method(), ceSendAid);
    s.NotifyEvent(ceSendAid);
    EXPECT_EQ(c.LastSender, &s);
}

TEST(ComApi, UnregisteringDuringAWalkLeavesTheWalkIntact)
{
    TestSession s;
    std::vector<std::string> log;
    Companion sameEvent("same", &log), otherEvent("other", &log), last("last", &log);
    // Unregisters two handlers from inside a walk: one of the event being walked, still ahead in
    // priority, and one of another event; the walk must skip the first without being disturbed.
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) {
                               log.push_back("first");
                               s.UnRegisterNotification(sameEvent.Method(), ceScreenChanged);
                               s.UnRegisterNotification(otherEvent.Method(), ceKbdLocked);
                           }),
                           ceScreenChanged, false, 10);
    s.RegisterNotification(&sameEvent, sameEvent.Method(), ceScreenChanged, false, 5);
    s.RegisterNotification(&last, last.Method(), ceScreenChanged, false, 0);
    s.RegisterNotification(&otherEvent, otherEvent.Method(), ceKbdLocked, false, 0);
    // Four entries: three for ceScreenChanged and one for ceKbdLocked.
    EXPECT_EQ(s.NotificationCount(), 4);

    s.NotifyEvent(ceScreenChanged);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(s.NotificationCount(), 3); // the cleared entry of this event went with the walk

    // The cleared entry of the other event stays until an event of its kind.
    s.NotifyEvent(ceKbdLocked);
    // The unregistered handler is not run, and raising its event removes its cleared entry,
    // leaving 2.
    EXPECT_EQ(otherEvent.Calls, 0);
    EXPECT_EQ(s.NotificationCount(), 2);
}

TEST(ComApi, TwoComponentsWithTheSameMethodAreUnregisteredApart)
{
    TestSession s;
    Companion first, second;
    s.RegisterNotification(&first, first.Method(), ceScreenChanged);
    s.RegisterNotification(&second, second.Method(), ceScreenChanged);
    // Both companions registered the same member function; only the entry bound to second is
    // removed, so first still runs once.
    s.UnRegisterNotification(second.Method(), ceScreenChanged);
    s.NotifyEvent(ceScreenChanged);
    EXPECT_EQ(first.Calls, 1);
    EXPECT_EQ(second.Calls, 0);
}

TEST(ComApi, RaisingHandlerDoesNotStopTheNextOneNorThePublishedEvent)
{
    TestSession s;
    std::vector<std::string> log;
    // An Exception from a handler and a std::runtime_error from the published event are both
    // swallowed: the next handler and the published event still run, and NotifyEvent itself does
    // not throw.
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) {
                               log.push_back("raiser");
                               throw Exception("handler failed");
                           }),
                           ceSessionDisconnected, false, 10);
    s.RegisterNotification(nullptr, Logger(log, "next"), ceSessionDisconnected, false, 0);
    s.OnDisconnect = TNotifyEvent::FromCallable([&](TObject*) {
        log.push_back("published");
        throw std::runtime_error("so does this one");
    });
    EXPECT_NO_THROW(s.NotifyEvent(ceSessionDisconnected));
    EXPECT_EQ(log, (std::vector<std::string>{"raiser", "next", "published"}));
}

TEST(ComApi, EventsUpdateTheSessionState)
{
    TestSession s;
    int countSeenByHandler = -1;
    // The handler records ScreenCount while ceSessionConnected is delivered, to show when the
    // count is reset.
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { countSeenByHandler = s.ScreenCount(); }),
                           ceSessionConnected);
    s.NotifyEvent(ceScreenChanged);
    s.NotifyEvent(ceScreenChanged);
    EXPECT_EQ(s.ScreenCount(), 2);
    s.NotifyEvent(ceSessionConnected);
    // Two screen changes made the count 2, yet the handler saw 0, so the reset happens before
    // handlers run.
    EXPECT_EQ(countSeenByHandler, 0);
    EXPECT_EQ(s.ScreenCount(), 0);
    EXPECT_TRUE(s.IsLocked());
    s.NotifyEvent(ceKbdUnLocked);
    EXPECT_FALSE(s.IsLocked());
    s.NotifyEvent(ceKbdLocked);
    EXPECT_TRUE(s.IsLocked());
    s.NotifyEvent(ceScreenChanged);
    // A failed connect also resets the screen count, here from 1 back to 0.
    s.NotifyEvent(ceSessionConnectFail);
    EXPECT_EQ(s.ScreenCount(), 0);

    // Each published event answers its own session event.
    std::vector<std::string> log;
    s.OnConnect = Logger(log, "OnConnect");
    s.OnConnectionFail = Logger(log, "OnConnectionFail");
    s.OnDisconnect = Logger(log, "OnDisconnect");
    s.OnSessionState = Logger(log, "OnSessionState");
    s.OnScreenChange = Logger(log, "OnScreenChange");
    s.OnSystemLock = Logger(log, "OnSystemLock");
    s.OnSystemUnLock = Logger(log, "OnSystemUnLock");
    s.OnSendAid = Logger(log, "OnSendAid");
    // The first seven events each produce one entry, in this order; ceIsAlive, ceSendAid and
    // ceConnecting add nothing to the log, though OnSendAid is set.
    for (TCallBackEvent e : {ceSessionConnected, ceSessionConnectFail, ceSessionDisconnected, ceSessionState,
                             ceScreenChanged, ceKbdLocked, ceKbdUnLocked, ceIsAlive, ceSendAid, ceConnecting})
        s.NotifyEvent(e);
    EXPECT_EQ(log, (std::vector<std::string>{"OnConnect", "OnConnectionFail", "OnDisconnect", "OnSessionState",
                                             "OnScreenChange", "OnSystemLock", "OnSystemUnLock"}));
}

TEST(ComApi, ConnectAndDisconnectRaiseTheirEvents)
{
    TestSession s;
    std::vector<std::string> log;
    s.RegisterNotification(nullptr, Logger(log, "connecting"), ceConnecting);
    s.RegisterNotification(nullptr, Logger(log, "disconnecting"), ceDisconnecting);
    s.SetLastErrMsg("old failure");
    s.NotifyEvent(ceScreenChanged);
    // Connect raises ceConnecting, resets the screen count from 1 to 0 and clears the error
    // message set above; Disconnect then raises ceDisconnecting.
    s.Connect();
    EXPECT_EQ(s.ScreenCount(), 0);
    EXPECT_EQ(s.LastErrMsg(), "");
    s.Disconnect();
    EXPECT_EQ(log, (std::vector<std::string>{"connecting", "disconnecting"}));
}

TEST(ComApi, NothingIsDeliveredAfterStopOrWhileDestroying)
{
    TestSession s;
    Companion c;
    s.RegisterNotification(&c, c.Method(), ceScreenChanged);
    // After StopNotifications neither the handler runs nor the session state changes: the screen
    // count stays 0 after a screen change.
    s.StopNotifications();
    s.NotifyEvent(ceScreenChanged);
    EXPECT_EQ(c.Calls, 0);
    EXPECT_EQ(s.ScreenCount(), 0);

    TestSession d;
    d.RegisterNotification(&c, c.Method(), ceScreenChanged);
    // A destroying session neither delivers events nor runs calls passed to Synchronize.
    d.MarkDestroying();
    d.NotifyEvent(ceScreenChanged);
    d.Synchronize(c.Method());
    EXPECT_EQ(c.Calls, 0);
}

TEST(ComApi, DesignTimeRegistersNothing)
{
    TestSession s;
    s.SetDesigning(true);
    Companion c;
    // At design time registering stores nothing, and SynchronizeEvents stays false.
    s.RegisterNotification(&c, c.Method(), ceScreenChanged, true);
    EXPECT_EQ(s.NotificationCount(), 0);
    EXPECT_FALSE(s.SynchronizeEvents());
}

TEST(ComApi, NotificatorsHearOfTheSessionsEnd)
{
    Companion c;
    auto* s = new TestSession;
    s->RegisterNotification(&c, c.Method(), ceScreenChanged);
    s->RegisterNotification(&c, c.Method(), ceKbdLocked);
    EXPECT_TRUE(s->IsNotificator(&c));
    // Deleting the session tells each registered companion with opRemove; c registered twice, so
    // only the first removal is checked.
    delete s;
    ASSERT_FALSE(c.Removed.empty());
    EXPECT_EQ(c.Removed.front(), s);

    // One taken off the list is not told.
    Companion quiet;
    auto* t = new TestSession;
    t->RegisterNotification(&quiet, quiet.Method(), ceScreenChanged);
    // Drops the link between session and companion only; the handler entry stays and still runs,
    // and deleting t later does not notify quiet.
    t->UnRegisterNotificator(&quiet);
    EXPECT_FALSE(t->IsNotificator(&quiet));
    t->NotifyEvent(ceScreenChanged); // its entries stay
    EXPECT_EQ(quiet.Calls, 1);
    delete t;
    EXPECT_TRUE(quiet.Removed.empty());
}

// A notificator that is freed while linked to the session is dropped with its handlers.
TEST(ComApi, FreedNotificatorIsNeverCalled)
{
    TestSession s;
    auto* c = new Companion;
    s.RegisterNotification(c, c->Method(), ceScreenChanged);
    // Links the companion to the session, so that deleting it lets the session drop its handlers;
    // afterwards raising the event runs nothing and the count is 0.
    c->FreeNotification(&s);
    delete c;
    EXPECT_NO_THROW(s.NotifyEvent(ceScreenChanged));
    EXPECT_EQ(s.NotificationCount(), 0);
}

TEST(ComApi, TraceReferenceIsClearedWhenTheTraceGoes)
{
    TestSession s;
    auto* trace = new Companion;
    // The session must hear when the trace object is deleted and clear its pointer, or OrvTrace
    // would return a dangling pointer.
    s.SetOrvTrace(trace);
    EXPECT_EQ(s.OrvTrace(), trace);
    delete trace;
    EXPECT_EQ(s.OrvTrace(), nullptr);
}

TEST(ComApi, AsyncSyncRunsLaterOnTheGuiThreadOrAtOnceWithoutSynchronisation)
{
    TestSession direct;
    int ran = 0;
    // Without SynchronizeEvents AsyncSync calls at once on the caller's thread, so the count is 1
    // immediately and an Exception reaches the caller.
    direct.AsyncSync(TNotifyEvent::FromCallable([&](TObject*) { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_THROW(direct.AsyncSync(TNotifyEvent::FromCallable([](TObject*) { throw Exception("x"); })), Exception);

    TestSession queued;
    queued.SetSynchronizeEvents(true);
    int later = 0;
    // With SynchronizeEvents on, calls are queued for the GUI thread: none has run yet, an
    // Exception in the second is dropped there, and the third still runs, making later reach 2.
    queued.AsyncSync(TNotifyEvent::FromCallable([&](TObject*) { ++later; }));
    queued.AsyncSync(TNotifyEvent::FromCallable([&](TObject*) { throw Exception("dropped on the GUI thread"); }));
    queued.AsyncSync(TNotifyEvent::FromCallable([&](TObject*) { ++later; }));
    EXPECT_EQ(later, 0);
    EXPECT_TRUE(WaitFor([&] { return later == 2; }));
}

TEST(ComApi, PostedCallOfAFreedSessionDoesNotRun)
{
    TestSession other; // another user keeps the window alive
    other.SetSynchronizeEvents(true);
    auto* s = new TestSession;
    s->SetSynchronizeEvents(true);
    int ran = 0;
    // The call is queued while s lives and then s is deleted before the GUI thread runs it.
    s->AsyncSync(TNotifyEvent::FromCallable([&](TObject*) { ++ran; }));
    delete s;
    QCoreApplication::processEvents();
    // processEvents plus 30 ms of waiting gives any queued call the chance to run; ran staying 0
    // shows the call of a freed session is skipped.
    WaitFor([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(ran, 0);
}

// ---- plain properties -------------------------------------------------------------------

TEST(ComApi, ANewSessionHasAnEmptyScreenAndStoresItsProfilesUnderItsClassName)
{
    TestSession s;
    // Nothing on the screen yet: no text, no field to type into, nothing published.
    EXPECT_EQ(s.TOrvComApi::Screen()->Sequence, 0u);
    ASSERT_NE(s.OrvFields(), nullptr);
    EXPECT_EQ(s.OrvFields()->Count(), 0);
    EXPECT_EQ(s.EditFields()->Count(), 0);
    // With no published fields there is no field under the cursor, so typing text raises.
    EXPECT_THROW(s.SendKeys("x"), Exception);
    EXPECT_EQ(s.GetSessionState(), ssNoSession);
    // The profile key is the class name without its first letter until one is set.
    EXPECT_EQ(s.SubKey(), "OrvComApi");
    // An explicitly set key replaces the one derived from the class name.
    s.SetSubKey("Mine");
    EXPECT_EQ(s.SubKey(), "Mine");
}

TEST(ComApi, SetCodePage)
{
    const struct {
        std::string Name, Stored;
    } cases[] = {
        {"37", "CP037"},
        {"1140", "CP1140"},
        {"5", "CP005"},
        {"037", "CP037"},
        {"Germany [CP273/2]", "Germany [CP273/2]"},
        {"CP500", "CP500"},
        {"-37", "-37"},
    };
    for (const auto& c : cases) {
        TestSession s;
        // A bare number is padded to three digits with "CP" in front ("5" becomes "CP005", "037"
        // stays "CP037"); names and "-37" are stored as given. The display and keyboard code pages
        // follow the same value.
        s.SetCodePage(c.Name);
        EXPECT_EQ(s.CodePage(), c.Stored) << c.Name;
        EXPECT_EQ(s.DisplayCodePage(), c.Stored) << c.Name;
        EXPECT_EQ(s.KbdCodePage(), c.Stored) << c.Name;
    }
}

TEST(ComApi, SetFtBufSizeBounds)
{
    const struct {
        int Size;
        bool Accepted;
    } cases[] = {{1023, false}, {1024, true}, {4096, true}, {8192, true}, {8193, false}, {0, false}, {-1, false}};
    // Sizes from 1024 to 8192 are accepted; anything else raises "Value out of range" and leaves
    // the default of 2048, checked on a fresh session each time.
    for (const auto& c : cases) {
        TestSession s;
        if (c.Accepted) {
            EXPECT_NO_THROW(s.SetFtBufSize(c.Size)) << c.Size;
            EXPECT_EQ(s.GetFtBufSize(), c.Size);
        } else {
            try {
                s.SetFtBufSize(c.Size);
                ADD_FAILURE() << c.Size << " accepted";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), "Value out of range");
            }
            EXPECT_EQ(s.GetFtBufSize(), 2048) << c.Size;
        }
    }
}

TEST(ComApi, SendSysReqAndSendUseSendAid)
{
    TestSession s;
    // SendSysReq goes through SendAid with "SYSREQ"; Send uses the name set by SetAidName.
    s.SendSysReq();
    s.SetAidName("PF03");
    s.Send(nullptr);
    EXPECT_EQ(s.SentAids, (std::vector<std::string>{"SYSREQ", "PF03"}));
}

// ---- screen text ----------------------------------------------------------------------------

TEST(ComApi, GetScreenText)
{
    TestSession s;
    const std::string row2 = s.Screen[1];
    const std::string all = [&] {
        std::string t;
        for (const auto& r : s.Screen)
            t += r;
        return t;
    }();
    // Position 85 is row 2, column 5 (85 - 80), so 85 to 90 is the six characters at offsets 4 to
    // 9 of row 2.
    EXPECT_EQ(s.GetScreenText(85, 90, false, false), row2.substr(4, 6));
    // Two bytes per cell with attribute bytes.
    EXPECT_EQ(s.GetScreenText(85, 86, false, true), row2.substr(4, 1) + "." + row2.substr(5, 1) + ".");
    // Across rows.
    EXPECT_EQ(s.GetScreenText(79, 82, false, false), all.substr(78, 4));
    // Clamping: From below 1, To of 0 or beyond the screen.
    EXPECT_EQ(s.GetScreenText(-5, 3, false, false), all.substr(0, 3));
    // The screen has 24 * 80 = 1920 cells; from 1915, a To of 0 or past the end reads to the last
    // cell, giving 6 characters.
    EXPECT_EQ(s.GetScreenText(1915, 0, false, false), all.substr(1914));
    EXPECT_EQ(s.GetScreenText(1915, 5000, false, false), all.substr(1914));
    EXPECT_EQ(s.GetScreenText(0, 0, false, false), all);
    // Nothing beyond the screen or backwards.
    EXPECT_EQ(s.GetScreenText(1921, 5000, false, false), "");
    EXPECT_EQ(s.GetScreenText(90, 85, false, false), "");

    // A 0 by 0 screen has no cells, so any range gives an empty string.
    TestSession empty(nullptr, 0, 0);
    EXPECT_EQ(empty.GetScreenText(1, 10, false, false), "");
}

// ---- keys -------------------------------------------------------------------------------

struct KeysFixture {
    TestSession Session;
    // Three editable fields of 10 cells each at column 10 of rows 2, 4 and 6, after a protected
    // title on row 1; A, B and C are edit indexes 0, 1 and 2.
    TOrvField* A = MakeField(2, 10, 10, "", true);
    TOrvField* B = MakeField(4, 10, 10, "", true);
    TOrvField* C = MakeField(6, 10, 10, "", true);
    explicit KeysFixture(int Cursor)
    {
        Publish(Session, {MakeField(1, 1, 8, "Title", false), A, B, C}, Cursor);
    }
    // The lists the session holds after typing: put for the next AID, else published.
    std::shared_ptr<const TOrvFieldLists> Held() const
    {
        // After typing, the changed lists are held pending for the next AID while the published
        // lists stay unchanged; Held reads whichever one exists.
        const auto put = Session.PutFieldsPending();
        return put ? put : Session.FieldLists();
    }
    std::string Data(int EditIndex) const { return Held()->EditFields.Items(EditIndex)->Data(); }
};

TEST(ComApi, SendKeysTextTabAndEnter)
{
    KeysFixture f(Pos(2, 10));
    // Text goes into A, TAB moves to B, and ENTER sets the AID and ends the sequence: "ghi" is
    // never typed, so C stays empty and the cursor stays on B.
    f.Session.SendKeys("abc{TAB}def{ENTER}ghi");
    EXPECT_EQ(f.Data(0), "abc");
    EXPECT_EQ(f.Data(1), "def");
    EXPECT_EQ(f.Data(2), "");
    EXPECT_EQ(f.Session.AidKey(), akEnter);
    EXPECT_EQ(f.A->Data(), "") << "the screen published before stays as it was";
    EXPECT_EQ(f.Held()->EditFields.CursorPos, Pos(4, 10));
    EXPECT_EQ(f.Held()->Fields.CursorPos, Pos(4, 10));
}

TEST(ComApi, SendKeysTokens)
{
    // Expected values show tabs wrapping both ways, BACKSPACE dropping the last character, and
    // text after an AID key being ignored. Each text run replaces the field's data rather than
    // appending, so "x", then a no-op "{}", then "y" leaves "y". The cursor stays at the field
    // start, except on Pos(2, 20), one past A's ten cells (columns 10 to 19), which still counts
    // as inside A.
    const struct {
        int Cursor;
        std::string Keys;
        std::string A, B, C;
        TOrvAidKey Aid;
        int CursorAfter;
    } cases[] = {
        // The cursor may stand one past a field's end and still be in it.
        {Pos(2, 20), "x", "x", "", "", akNoOp, Pos(2, 20)},
        {Pos(6, 12), "{tab}a", "a", "", "", akNoOp, Pos(2, 10)},         // after the last, the first
        {Pos(2, 10), "{LEFTTAB}c{TAB-}b", "", "b", "c", akNoOp, Pos(4, 10)}, // before the first, the last
        {Pos(4, 10), "{RIGHTTAB}{TAB+}a", "a", "", "", akNoOp, Pos(2, 10)},
        {Pos(2, 10), "abc{ERASEFIELD}", "", "", "", akNoOp, Pos(2, 10)},
        {Pos(2, 10), "abc{BACKSPACE}", "ab", "", "", akNoOp, Pos(2, 10)},
        {Pos(2, 10), "a{PF3}b", "a", "", "", akPF3, Pos(2, 10)},
        {Pos(2, 10), "{pa2}", "", "", "", akPA2, Pos(2, 10)},
        {Pos(2, 10), "{PF24}", "", "", "", akPF24, Pos(2, 10)},
        {Pos(2, 10), "{CLEAR}", "", "", "", akClear, Pos(2, 10)},
        {Pos(2, 10), "{ATTN}", "", "", "", akATTN, Pos(2, 10)},
        {Pos(2, 10), "{SYSREQ}", "", "", "", akSysReq, Pos(2, 10)},
        {Pos(2, 10), "{HELP}", "", "", "", akHelp, Pos(2, 10)},
        {Pos(2, 10), "{PRINT}", "", "", "", akPrint, Pos(2, 10)},
        {Pos(2, 10), "{PGUP}", "", "", "", akPgUp, Pos(2, 10)},
        {Pos(2, 10), "{PGDOWN}", "", "", "", akPgDown, Pos(2, 10)},
        {Pos(2, 10), "{PF25}x{}y", "y", "", "", akNoOp, Pos(2, 10)},  // unknown names do nothing
        {Pos(2, 10), "a}b", "a}b", "", "", akNoOp, Pos(2, 10)},       // a lone "}" is text
        {Pos(2, 10), "x{TAB", "x{TAB", "", "", akNoOp, Pos(2, 10)},   // so is a "{" never closed
        {Pos(2, 10), "first@second", "", "", "", akNoOp, Pos(2, 10)}, // "@" texts are the engines'
    };
    for (const auto& c : cases) {
        KeysFixture f(c.Cursor);
        f.Session.SendKeys(c.Keys);
        EXPECT_EQ(f.Data(0), c.A) << c.Keys;
        EXPECT_EQ(f.Data(1), c.B) << c.Keys;
        EXPECT_EQ(f.Data(2), c.C) << c.Keys;
        EXPECT_EQ(f.Session.AidKey(), c.Aid) << c.Keys;
        EXPECT_EQ(f.Held()->EditFields.CursorPos, c.CursorAfter) << c.Keys;
    }
}

TEST(ComApi, SendKeysWithoutAFieldUnderTheCursor)
{
    // Pos(3, 1) is on row 3, which holds no field, so text and every field-moving key raise
    // "Invalid Cursor Position".
    for (const std::string keys : {"abc", "{TAB}", "{LEFTTAB}", "{ERASEFIELD}", "{BACKSPACE}"}) {
        KeysFixture f(Pos(3, 1));
        try {
            f.Session.SendKeys(keys);
            ADD_FAILURE() << keys << " did not raise";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid Cursor Position") << keys;
        }
    }
    // An AID token needs no field.
    KeysFixture f(Pos(3, 1));
    // An AID token does not look for a field, so it succeeds where text failed.
    EXPECT_NO_THROW(f.Session.SendKeys("{ENTER}"));
    EXPECT_EQ(f.Session.AidKey(), akEnter);

    TestSession noFields;
    EXPECT_THROW(noFields.SendKeys("abc"), Exception);
}

// The engine's SetAidKey sends the AID; the base only stores it.
TEST(ComApi, SendKeysAidGoesThroughSetAidKey)
{
    // Overrides SetAidKey to record each AID that SendKeys produces while still storing it through
    // the base.
    struct Sender : TestSession {
        std::vector<TOrvAidKey> Keys;
        void SetAidKey(TOrvAidKey Value) override
        {
            TestSession::SetAidKey(Value);
            Keys.push_back(Value);
        }
    } s;
    Publish(s, {MakeField(1, 1, 5, "", true)}, 1);
    // Only one AID is recorded, and "b" after it is not typed.
    s.SendKeys("a{PF12}b");
    EXPECT_EQ(s.Keys, (std::vector<TOrvAidKey>{akPF12}));
    // What was typed before the AID went with it; the published screen is as it was.
    ASSERT_NE(s.PutFieldsPending(), nullptr);
    EXPECT_EQ(s.PutFieldsPending()->Fields.Items(0)->Data(), "a");
    EXPECT_EQ(s.OrvFields()->Items(0)->Data(), "");
}

// ---- FindEditField ------------------------------------------------------------------------

TEST(ComApi, FindEditField)
{
    TestSession s;
    std::vector<TOrvField*> f = {
        MakeField(1, 1, 10, "Name:", false),  // 0: label, input field after it
        MakeField(1, 12, 20, "", true),       // 1
        MakeField(3, 1, 10, "", true),        // 2: input field just before its label
        MakeField(3, 12, 10, "City", false),  // 3
        MakeField(5, 1, 8, "Address", false), // 4: inputs below it
        MakeField(5, 20, 5, "x", false),      // 5
        MakeField(6, 1, 10, "", true),        // 6
        MakeField(7, 1, 5, "", true),         // 7
        MakeField(9, 1, 10, "  Zip", false),  // 8: too far from the field before (none on its row)
        MakeField(11, 1, 4, "", true),        // 9
        MakeField(11, 12, 10, "   Phone", false), // 10: label 5 cells after field 9's end
        MakeField(11, 30, 5, "", true),       // 11
        MakeField(12, 1, 20, "Tax-No.", false), // 12: punctuation is not matched
        MakeField(12, 22, 5, "", true),       // 13
    };
    // Cursor 1 is within field 0, a protected label, which does not matter here because
    // FindEditField only reads the lists.
    Publish(s, f, 1);
    const struct {
        std::string Label;
        int Index; // -1: none
    } cases[] = {
        {"Name", 1}, {"name", 1}, {"N a m e", 1}, {"City", 2},    {"Address", 6}, {"Address(2)", 7},
        {"Address(3)", 9}, {"Address(4)", -1}, {"Phone", 11}, {"TaxNo", 13}, {"Zip", -1}, {"Nowhere", -1},
    };
    // Cases show the lookup is case-blind and skips spaces and punctuation ("N a m e", "TaxNo").
    // An input after the label on its row wins, else one before it. "Address(n)" walks to the n-th
    // input below, giving 6, 7, then 9 and no fourth. "Zip" and unknown labels give null.
    for (const auto& c : cases) {
        std::shared_ptr<const TOrvField> found = s.FindEditField(c.Label);
        if (c.Index < 0)
            EXPECT_EQ(found, nullptr) << c.Label;
        else
            EXPECT_EQ(found.get(), f[c.Index]) << c.Label;
    }
}

// Labels compare by the cases of the session's code page: a Cyrillic label in capitals is
// found by its small letters, and a Polish one in a session of that table.
TEST(ComApi, FindEditFieldComparesLettersInTheSessionsCodePage)
{
    const struct {
        const char* Table;
        int CodePage;
        QString Screen, Label;
    } cases[] = {
        {"CP2979", 1251, QStringLiteral("ИМЯ ЯЧЕЙКИ:"), QStringLiteral("имя ячейки")},
        {"CP2978", 1250, QStringLiteral("ŁÓDŹ-ŻÓŁW:"), QStringLiteral("łódźżółw")},
        {"CP037", 1252, QStringLiteral("MÜLLER:"), QStringLiteral("müller")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        TestSession s;
        s.SetCodePage(c.Table);
        // Each table selects a text code page, checked first because the screen text and the label
        // are both encoded with it below.
        ASSERT_EQ(s.TextCodePage(), c.CodePage);
        std::vector<TOrvField*> f = {
            MakeField(1, 1, 20, QStringToCodePageBytes(c.CodePage, c.Screen), false),
            MakeField(1, 22, 20, "", true),
        };
        Publish(s, f, 1);
        EXPECT_EQ(s.FindEditField(QStringToCodePageBytes(c.CodePage, c.Label)).get(), f[1]);
        // Adding one letter to the label finds nothing, so a label must match the whole text, not
        // just its start.
        EXPECT_EQ(s.FindEditField(QStringToCodePageBytes(c.CodePage, c.Label + QStringLiteral("x"))), nullptr);
    }
}

// A found field stays valid after the session publishes a new screen.
TEST(ComApi, FoundFieldOutlivesANewScreen)
{
    TestSession s;
    Publish(s, {MakeField(1, 1, 10, "Name:", false), MakeField(1, 12, 20, "kept", true)}, 1);
    // Both pointers share ownership with the published lists, so clearing the lists leaves them
    // valid with the old data.
    std::shared_ptr<const TOrvField> f = s.FindEditField("Name");
    std::shared_ptr<const TORVFields> edit = s.EditFields();
    s.ClearFieldLists();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Data(), "kept");
    ASSERT_EQ(edit->Count(), 1);
    EXPECT_EQ(edit->Items(0)->Data(), "kept");
    EXPECT_EQ(s.OrvFields()->Count(), 0);
}

// ---- profiles -----------------------------------------------------------------------------

struct ProfileFixture {
    QTemporaryDir Dir;
    TOrvProfiles Store;
    // Each fixture gets its own temporary directory, so profile files never leak between tests.
    ProfileFixture() { Store.SetFileName((Dir.path() + "/profiles.ocd").toStdString()); }
};

TEST(ComApi, ProfilesCarryTheConnectionString)
{
    ProfileFixture p;
    TestSession writer;
    writer.SetOrvProfiles(&p.Store);
    writer.SetConnString("host.example;PORT=992;SSL=1");
    writer.WriteProfile("Prod");
    writer.SetConnString("test.example");
    writer.WriteProfile("Test");

    TestSession reader;
    // The store has profiles but no current one for this session's key yet, so linking it reads
    // nothing.
    reader.SetOrvProfiles(&p.Store); // no current profile stored yet: nothing read
    EXPECT_EQ(reader.GetConnString(), "");
    reader.SetCurrentProfile("Prod");
    EXPECT_EQ(reader.GetConnString(), "host.example;PORT=992;SSL=1");
    // Setting the current profile reads it and also records its name in the store under the
    // session's SubKey.
    EXPECT_EQ(p.Store.GetCurrent(reader.SubKey()), "Prod");
    EXPECT_EQ(reader.GetCurrentProfile(), "Prod");

    // The same name again reads nothing; an empty name changes nothing.
    reader.SetConnString("edited");
    // Repeating the current name and passing an empty name both leave the edited connection string
    // in place.
    reader.SetCurrentProfile("Prod");
    reader.SetCurrentProfile("");
    EXPECT_EQ(reader.GetConnString(), "edited");
    EXPECT_EQ(reader.GetCurrentProfile(), "Prod");

    reader.ReadProfile("Test");
    EXPECT_EQ(reader.GetConnString(), "test.example");
    reader.ReadProfile(""); // no name: nothing
    EXPECT_EQ(reader.GetConnString(), "test.example");
}

// Linking a store reads the store's current profile; while loading, only Loaded does.
TEST(ComApi, LinkingAStoreReadsItsCurrentProfile)
{
    ProfileFixture p;
    {
        TestSession writer;
        writer.SetOrvProfiles(&p.Store);
        writer.SetConnString("saved.example");
        writer.WriteProfile("Saved");
        // The writer stores "Saved" as the current profile under the shared class-name key, which
        // every new TestSession also uses.
        writer.SetCurrentProfile("Saved");
    }
    TestSession linked;
    linked.SetOrvProfiles(&p.Store);
    EXPECT_EQ(linked.GetConnString(), "saved.example");
    EXPECT_EQ(linked.GetCurrentProfile(), "Saved");

    TestSession loading;
    // While loading, linking the store reads nothing; Loaded performs the read that linking would
    // have done.
    loading.BeginLoading();
    loading.SetOrvProfiles(&p.Store);
    EXPECT_EQ(loading.GetConnString(), "");
    loading.Loaded();
    EXPECT_EQ(loading.GetConnString(), "saved.example");
}

TEST(ComApi, ProfilesWithoutAStoreOrAtDesignTime)
{
    TestSession alone;
    // Without a store the name is kept, and reading or writing a profile neither fails nor has
    // effect.
    alone.SetCurrentProfile("Name");
    EXPECT_EQ(alone.GetCurrentProfile(), "Name");
    EXPECT_NO_THROW(alone.ReadProfile("Name"));
    EXPECT_NO_THROW(alone.WriteProfile("Name"));

    ProfileFixture p;
    TestSession designing;
    designing.SetDesigning(true);
    designing.SetOrvProfiles(&p.Store);
    designing.SetConnString("design.example");
    // At design time WriteProfile writes nothing to the store, so the store has no profile names
    // for the key.
    designing.WriteProfile("D");
    designing.SetDesigning(false);
    std::vector<std::string> names;
    p.Store.Enum(designing.SubKey(), names);
    EXPECT_TRUE(names.empty());
}

TEST(ComApi, StoreReferenceIsClearedWhenTheStoreGoes)
{
    TestSession s;
    auto* store = new TOrvProfiles;
    s.SetOrvProfiles(store);
    EXPECT_EQ(s.OrvProfiles(), store);
    // As with the trace, deleting the store clears the session's pointer to it.
    delete store;
    EXPECT_EQ(s.OrvProfiles(), nullptr);
}

// ---- threads ------------------------------------------------------------------------------

// With SynchronizeEvents on, a worker's event runs every handler and the published event
// on the GUI thread while the worker waits; a handler there may register another handler.
TEST(ComApiThreads, WorkerEventsRunOnGuiThreadWhileTheRaiserWaits)
{
    TestSession s;
    s.SetSynchronizeEvents(true);
    std::mutex lock;
    std::vector<std::pair<std::string, QThread*>> log;
    auto note = [&](const std::string& name) {
        std::lock_guard<std::mutex> g(lock);
        log.emplace_back(name, QThread::currentThread());
    };
    Companion late;
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) {
                               note("first");
                               // Registers a further handler from inside the walk on the GUI
                               // thread; it must wait for the next event, so late.Calls stays 0.
                               s.RegisterNotification(&late, late.Method(), ceScreenChanged, true, 0);
                           }),
                           ceScreenChanged, false, 10);
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) {
                               note("raiser");
                               throw Exception("on the GUI thread");
                           }),
                           ceScreenChanged, false, 5);
    s.OnScreenChange = TNotifyEvent::FromCallable([&](TObject*) { note("published"); });

    std::atomic<bool> done{false};
    std::thread worker([&] {
        s.NotifyEvent(ceScreenChanged);
        note("raiser returned");
        done = true;
    });
    // WaitFor runs on the GUI thread while the worker blocks in NotifyEvent, so the deliveries
    // happen inside it; join only follows once done is set.
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    worker.join();

    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].first, "first");
    EXPECT_EQ(log[1].first, "raiser");
    EXPECT_EQ(log[2].first, "published");
    EXPECT_EQ(log[3].first, "raiser returned");
    // The three deliveries run on the GUI thread, and the worker logs only after all of them,
    // showing it waited.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(log[i].second, GuiThread()) << log[i].first;
    EXPECT_NE(log[3].second, GuiThread());
    EXPECT_EQ(late.Calls, 0); // registered during the walk: from the next event on
    EXPECT_EQ(s.ScreenCount(), 1);
}

TEST(ComApiThreads, WithoutSynchronisationHandlersRunOnTheRaisingThread)
{
    TestSession s;
    std::atomic<QThread*> ranOn{nullptr};
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { ranOn = QThread::currentThread(); }),
                           ceScreenChanged);
    QThread* workerThread = nullptr;
    std::thread worker([&] {
        // Read after join, so the worker's write is finished before the comparison.
        workerThread = QThread::currentThread();
        s.NotifyEvent(ceScreenChanged);
    });
    worker.join();
    EXPECT_EQ(ranOn.load(), workerThread);
}

// Raisers on several threads, the GUI thread registering and unregistering meanwhile. A
// handler unregistered on the GUI thread is never run there afterwards; every raise of
// a handler that stays registered reaches it.
TEST(ComApiThreads, ConcurrentRaisersAndRegistrations)
{
    TestSession s;
    s.SetSynchronizeEvents(true);
    // Odd raisers raise ceScreenChanged and even ones ceKbdLocked, so with 4 raisers 2 * 200 = 400
    // screen changes are raised.
    constexpr int kRaisers = 4, kRaises = 200;
    int steady = 0;           // GUI thread only
    int doomedCalls = 0;      // GUI thread only
    bool unregistered = false; // GUI thread only
    int violations = 0;
    // Handlers run only on the GUI thread here, so steady, doomedCalls and unregistered need no
    // locking.
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { ++steady; }), ceScreenChanged, true, 1);
    const TNotifyEvent doomed = TNotifyEvent::FromCallable([&](TObject*) {
        if (unregistered)
            ++violations;
        ++doomedCalls;
    });
    s.RegisterNotification(nullptr, doomed, ceScreenChanged, true, 2);

    std::atomic<int> finished{0};
    std::vector<std::thread> raisers;
    for (int r = 0; r < kRaisers; ++r)
        raisers.emplace_back([&, r] {
            for (int i = 0; i < kRaises; ++i)
                s.NotifyEvent(r % 2 ? ceScreenChanged : ceKbdLocked);
            ++finished;
        });
    // Registration churn from the GUI thread, between deliveries.
    int churnObject = 0;
    // The same bound handler is registered and removed on ceKbdLocked on every poll, changing the
    // registry while raisers wait for deliveries.
    const TNotifyEvent churn = TNotifyEvent::Bind(&churnObject, "churn", [](TObject*) {});
    // Raisers progress only while WaitFor lets the GUI thread deliver, so the loop ends once
    // doomed has run more than 20 times.
    ASSERT_TRUE(WaitFor([&] {
        s.RegisterNotification(nullptr, churn, ceKbdLocked, true, 0);
        s.UnRegisterNotification(churn, ceKbdLocked);
        return doomedCalls > 20;
    }));
    // Unregistered on the GUI thread between deliveries; any later call of doomed counts as a
    // violation.
    s.UnRegisterNotification(doomed, ceScreenChanged);
    unregistered = true;
    ASSERT_TRUE(WaitFor([&] { return finished.load() == kRaisers; }, std::chrono::seconds(60)));
    for (auto& t : raisers)
        t.join();
    EXPECT_EQ(violations, 0);
    // steady stays registered throughout, so it runs once per screen-change raise: 400 times,
    // equal to the screen count.
    EXPECT_EQ(steady, kRaisers / 2 * kRaises);
    EXPECT_EQ(s.ScreenCount(), kRaisers / 2 * kRaises);
}

// The reader thread publishes new lists while the GUI thread reads and types into them.
TEST(ComApiThreads, FieldListsSwapWhileReadersReadAndType)
{
    TestSession s;
    std::atomic<bool> stop{false};
    // Publishes new lists in a loop and raises the event on its own thread; SynchronizeEvents is
    // off, so NotifyEvent does not wait for the GUI thread.
    std::thread reader([&] {
        for (int i = 0; !stop; ++i) {
            Publish(s,
                    {MakeField(1, 1, 10, "Name:", false), MakeField(1, 12, 20, std::to_string(i), true),
                     MakeField(2, 1, 20, "", true)},
                    Pos(1, 12));
            s.NotifyEvent(ceScreenChanged);
        }
    });
    int checks = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        std::shared_ptr<const TORVFields> fields = s.OrvFields();
        std::shared_ptr<const TORVFields> edit = s.EditFields();
        // Whatever pair a reader holds is complete.
        EXPECT_TRUE(fields->Count() == 0 || fields->Count() == 3);
        EXPECT_TRUE(edit->Count() == 0 || edit->Count() == 2);
        if (std::shared_ptr<const TOrvField> f = s.FindEditField("Name"))
            EXPECT_EQ(f->Col(), 12);
        try {
            // Typing starts at Pos(1, 12), inside the editable field, on any published screen; it
            // fails only on the initial empty lists.
            s.SendKeys("typed{TAB}more");
        } catch (const Exception&) {
            // the empty first screen has no field under the cursor
        }
        // Screen text comes from the fixed Screen rows, which the reader never changes, so it
        // always has 5 characters.
        EXPECT_EQ(s.GetScreenText(1, 5, false, false).size(), 5u);
        ++checks;
    }
    stop = true;
    reader.join();
    EXPECT_GT(checks, 0);
}

} // namespace
