#include "uOrvFtRun.h"

#include "ByteString.h"
#include "Exception.h"
#include "OwnerFreed.h"
#include "Stream.h"
#include "uOrv3270Stream.h"
#include "uOrv3270e.h"
#include "uOrvComApi.h"
#include "uOrvFieldNavigator.h"
#include "uOrvLog.h"
#include "uOrvProfiles.h"
#include "uOrvValueStream.h"

#include <chrono>
#include <vector>

namespace {

const char* const kNotConnected = "not connected.";
const char* const kCantStart = "can't start.";
const char* const kTimeout = "Timeout.";
const char* const kDisconnected = "Host disconnected.";
const char* const kTooLong = "command longer than the input field.";
const char* const kNoLocalFile = "The local file name can't be empty";

// The host's text without leading and trailing blanks and control characters.
std::string Trimmed(const std::string& S)
{
    size_t b = 0, e = S.size();
    while (b < e && static_cast<uint8_t>(S[b]) <= ' ')
        ++b;
    while (e > b && static_cast<uint8_t>(S[e - 1]) <= ' ')
        --e;
    return S.substr(b, e - b);
}

} // namespace

TOrvFtRun::TOrvFtRun(TComponent& Component) : FComponent(Component)
{
    FIdleTimer.setInterval(1000);
    QObject::connect(&FIdleTimer, &QTimer::timeout, &FIdleTimer,
                     [this] { RunCatchingOwnerFreed(this, [this] { CheckIdle(); }); });
    SetSynchronizeEvents(true);
}

TOrvFtRun::~TOrvFtRun() = default;

void TOrvFtRun::FtShutDown()
{
    FAlive->store(false);
    // The idle timer belongs to the GUI thread, also when the application frees the run
    // on a reader (from an unsynchronised event).
    if (TGuiCallWindow::IsGuiThread())
        FIdleTimer.stop();
    else if (const std::shared_ptr<TGuiCallWindow> w = FWindow.Window())
        w->Send([this] { FIdleTimer.stop(); });
    if (TOrvComApi* s = FOrvCom.exchange(nullptr)) {
        s->SetOnFtData(TOrvOnFtData());
        s->UnRegisterNotification(TNotifyEvent(this, &TOrvFtRun::FtIsAlive), ceIsAlive);
        s->UnRegisterNotification(TNotifyEvent(this, &TOrvFtRun::FtSendAid), ceSendAid);
        s->UnRegisterNotification(TNotifyEvent(this, &TOrvFtRun::FtDisconnected), ceSessionDisconnected);
        s->UnRegisterNotification(TNotifyEvent(this, &TOrvFtRun::FtCutData), ceKbdUnLocked);
        s->UnRegisterNotificator(&FComponent);
        FComponent.RemoveFreeNotification(s);
    }
    // A reader thread inside the handler finishes before the component goes, unless it
    // waits for the event this thread is delivering further down its stack: back from
    // it, that reader leaves this run's code without touching it.
    const int waitingForUs = static_cast<int>(THandlerScope::RaisersWaitingFor(this).size());
    PumpingWait([this, waitingForUs] { return FDft.InFlight() <= waitingForUs; }, std::chrono::seconds(10));
    FDft.FinishStream(false);
    FWindow.Reset();
}

// ---------------------------------------------------------------------------------------
// Events

void TOrvFtRun::SetSynchronizeEvents(bool Value)
{
    FSynchronizeEvents.store(Value);
    if (Value && !FComponent.IsDesigning())
        FWindow.Acquire();
}

void TOrvFtRun::Synchronize(const TNotifyEvent& Method)
{
    if (FComponent.IsDestroying() || !Method)
        return;
    QObject* sender = FComponent.AsQObject();
    // The handler may free this run or its session; whoever raised the event (a reader
    // inside the DFT handler) waits for it, and both must know.
    const std::shared_ptr<std::atomic<bool>> run = FAlive;
    TOrvComApi* session = FOrvCom.load();
    const std::shared_ptr<const std::atomic<bool>> sessionAlive = session ? session->AliveFlag() : nullptr;
    const void* raiser = TOwnerFreedCatcher::Worker();
    const auto call = [this, sender, Method, session, raiser] {
        THandlerScope forRun(this, raiser);
        THandlerScope forSession(session, raiser);
        Method(sender);
    };
    try {
        const std::shared_ptr<TGuiCallWindow> w = FSynchronizeEvents.load() ? FWindow.Window() : nullptr;
        if (!w)
            call();
        else
            w->Send([this, run, call] {
                if (run->load() && !FComponent.IsDestroying())
                    call();
            });
    } catch (const EOwnerFreed&) {
        throw;
    } catch (...) {
        MsgLog(1, "File transfer event handler failed: " + ExceptionMessage(std::current_exception()));
    }
    if (!run->load() || (sessionAlive && !sessionAlive->load()))
        TOwnerFreedCatcher::Leave();
}

void TOrvFtRun::FtComplete(const std::string& Message)
{
    FCommandWaits.store(false);
    UnregisterHandlers();
    UnregisterCut();
    std::string message = Trimmed(Message);
    const std::string saveError = FDft.FinishStream(message.empty());
    if (!saveError.empty())
        message = saveError;
    EndTransfer();
    FDft.SetFtMessage(message);
    FDft.SetState(stNone);
    Synchronize(message.empty() ? OnComplete.Get() : OnAborting.Get());
}

void TOrvFtRun::FtRunning(bool Flag)
{
    FDft.ChangeState({stAwaitAck}, stRunning);
    FDft.ResetLength();
    FtUpdateLength();
    Synchronize(OnRunning.Get());
}

void TOrvFtRun::FtUpdateLength() { Synchronize(OnUpdateLength.Get()); }

void TOrvFtRun::FtAborting()
{
    FCommandWaits.store(false);
    FDft.ChangeState({stRunning, stAbortWait}, stAbortSent);
    // The screen handler stays to answer the host's closing control frame, without which
    // the host would stay inside its transfer program.
    FCut.AbortSent();
    UnregisterHandlers();
    FDft.FinishStream(false);
    EndTransfer();
    Synchronize(OnAborting.Get());
}

void TOrvFtRun::DftOpened(bool DataFile)
{
    UnregisterCut();
    if (DataFile)
        FtRunning(false);
}

// ---------------------------------------------------------------------------------------
// Transfers

void TOrvFtRun::Send()
{
    FSettings.Direction = ftSend;
    run(fiSend);
}

void TOrvFtRun::Receive()
{
    FSettings.Direction = ftReceive;
    run(fiReceive);
}

void TOrvFtRun::run(TFtFilter Filter)
{
    FDft.SetFtMessage(std::string());
    if (FShowEditor && !ExecuteSettingsDialog(Filter))
        return;
    TOrvComApi* s = FOrvCom.load();
    if (!s || !s->IsConnected()) {
        FailRun(kNotConnected);
        return;
    }
    if (!FDft.HasStream()) {
        // Refused here, before the host hears of a transfer whose bytes would go nowhere.
        if (FSettings.LocalFilename.empty())
            throw Exception(kNoLocalFile);
        if (FSettings.Direction == ftReceive) {
            // Created now, so that a path that cannot be written fails before the command
            // goes out; the received bytes replace the file only when the transfer succeeds.
            FDft.SetReceiveFile(std::make_unique<TReplacingFileStream>(FSettings.LocalFilename));
        } else {
            auto m = std::make_unique<TMemoryStream>();
            m->LoadFromFile(FSettings.LocalFilename);
            FDft.SetOwnedStream(std::move(m));
        }
        if (FSettings.Ascii) {
            const std::string refused = FDft.SetTextFile(FSettings.CrLf, FAscToEbc, FEbcToAsc);
            if (!refused.empty()) {
                FDft.FinishStream(false);
                FailRun(refused);
                return;
            }
        }
    }
    FDft.Reset();
    FDft.SetAscii(FSettings.Ascii);
    UnregisterCut();
    FCut.Reset();
    FCut.SetAscii(FSettings.Ascii);
    FCut.SetLocalFilename(FSettings.LocalFilename);
    ApplyBufSize();
    FCommand = FSettings.BuildParams();
    RegisterHandlers();
    FDft.Touch();
    FDft.SetState(stAwaitAck);
    // The host's command line may be on the screen before the host frees the keyboard, and
    // an AID then would never reach it: the command goes out at the unlock. The
    // acknowledgement limit counts from here all the same.
    FCommandWaits.store(true);
    if (KeyboardFree() && !SendCommand())
        return;
    FIdleTimer.start();
    if (FShowDialog && ExecuteProgressDialog())
        Abort();
}

void TOrvFtRun::FailRun(const std::string& Message)
{
    FDft.SetState(stNone);
    FDft.SetFtMessage(Message);
    Synchronize(OnAborting.Get());
}

bool TOrvFtRun::KeyboardFree() const
{
    // The announced lock is what the session checks an AID against; the status also holds
    // the lock of an AID of ours whose announcement is still on its way.
    const TOrvComApi* s = FOrvCom.load();
    return s && !s->IsLocked() && !s->OperatorStatus().SystemWait();
}

bool TOrvFtRun::SendCommand()
{
    FCommandWaits.store(false);
    try {
        TypeCommand(FCommand);
        SendAid("ENTER");
    } catch (const std::exception& e) {
        UnregisterHandlers();
        UnregisterCut();
        FDft.FinishStream(false);
        FailRun(ExceptionBytes(e));
        return false;
    }
    return true;
}

void TOrvFtRun::TypeCommand(const std::string& Command)
{
    TOrvComApi* s = FOrvCom.load();
    const std::shared_ptr<TOrvFieldLists> lists = s->TypedFields();
    TOrvFieldNavigator nav(lists->Fields, lists->EditFields, false);
    TOrvField* first = nav.CurrentField();
    // A field that runs over several rows comes in pieces, linked in the edit list.
    std::vector<TOrvField*> pieces{first};
    int room = first->Len();
    for (int next = first->NextPiece(); next >= 0 && next < lists->EditFields.Count();) {
        TOrvField* p = lists->EditFields.Items(next);
        if (!p || p == first || p->Pos() < first->Pos())
            break;
        pieces.push_back(p);
        room += p->Len();
        next = p->NextPiece();
    }
    if (static_cast<int>(Command.size()) > room)
        throw Exception(kTooLong);
    size_t at = 0;
    for (TOrvField* p : pieces) {
        const size_t n = std::min(Command.size() - at, static_cast<size_t>(std::max(p->Len(), 0)));
        p->SetData(Command.substr(at, n));
        at += n;
    }
    s->PutFields(lists);
}

void TOrvFtRun::SendAid(const std::string& Name)
{
    TOrvComApi* s = FOrvCom.load();
    if (!s)
        return;
    FDft.Touch();
    FOwnAid.store(true);
    // The AID carries this component's fields, not what a user typed into an emulator.
    const std::shared_ptr<TOrvFieldLists> typed = FCutTyping ? FCutTyping : s->TypedFields();
    typed->EditFields.FieldsPut = true;
    s->PutFields(typed);
    s->SendAid(Name);
}

void TOrvFtRun::CutPutCell(int Offset, char Screen)
{
    // Frames come only from a 3270 host.
    auto* s = dynamic_cast<TOrv3270E*>(FOrvCom.load());
    if (const std::shared_ptr<TOrv3270stream> stream = s ? s->Stream3270() : nullptr)
        stream->Display3270()->putModifiedCell(Offset, static_cast<uint8_t>(Screen));
}

void TOrvFtRun::Abort()
{
    if (FDft.State() == stAwaitAck) {
        const std::shared_ptr<std::atomic<bool>> run = FAlive;
        FDft.SetFtMessage(kCantStart);
        FtAborting();
        if (!run->load())
            return; // freed by a handler of OnAborting
    }
    FDft.SetState(stAbortWait);
}

void TOrvFtRun::SetStream(TStream* Stream) { FDft.SetStream(Stream); }

void TOrvFtRun::RegisterHandlers()
{
    TOrvComApi* s = FOrvCom.load();
    s->RegisterNotification(&FComponent, TNotifyEvent(this, &TOrvFtRun::FtIsAlive), ceIsAlive, true, 0);
    s->RegisterNotification(&FComponent, TNotifyEvent(this, &TOrvFtRun::FtSendAid), ceSendAid, true, 0);
    s->RegisterNotification(&FComponent, TNotifyEvent(this, &TOrvFtRun::FtDisconnected), ceSessionDisconnected, true, 0);
    s->RegisterNotification(&FComponent, TNotifyEvent(this, &TOrvFtRun::FtCutData), ceKbdUnLocked, true, 0);
    FCutRegistered.store(true);
}

void TOrvFtRun::UnregisterCut()
{
    TOrvComApi* s = FOrvCom.load();
    if (s && FCutRegistered.exchange(false))
        s->UnRegisterNotification(TNotifyEvent(this, &TOrvFtRun::FtCutData), ceKbdUnLocked);
}

void TOrvFtRun::FtCutData(TObject*)
{
    TOrvComApi* s = FOrvCom.load();
    if (!s || !FCutRegistered.load())
        return;
    RunCatchingOwnerFreed(this, [this, s] {
        try {
            // A run that found the keyboard locked sends its command now; the screen is the
            // host's command line, no frame.
            if (FCommandWaits.load()) {
                if (KeyboardFree())
                    SendCommand();
                return;
            }
            // The answer is typed into a copy of the screen, which goes out with its AID. A
            // screen that is no frame gets nothing, not even a copy of its own fields: the
            // next AID, whoever sends it, goes out with what the screen then holds.
            const std::shared_ptr<TOrvFieldLists> lists = s->TypedFields();
            struct TTyping {
                std::shared_ptr<TOrvFieldLists>& Held;
                const std::shared_ptr<std::atomic<bool>> Alive;
                ~TTyping()
                {
                    if (Alive->load())
                        Held.reset();
                }
            } typing{FCutTyping, FAlive};
            FCutTyping = lists;
            FCut.FtCutData(&lists->Fields, s->IsConnected() ? &lists->EditFields : nullptr);
        } catch (const EOwnerFreed&) {
            throw;
        } catch (...) {
            MsgLog(1, "File transfer screen not answered: " + ExceptionMessage(std::current_exception()));
        }
    });
}

void TOrvFtRun::UnregisterHandlers()
{
    TOrvComApi* s = FOrvCom.load();
    if (!s)
        return;
    s->UnRegisterNotification(TNotifyEvent(this, &TOrvFtRun::FtIsAlive), ceIsAlive);
    s->UnRegisterNotification(TNotifyEvent(this, &TOrvFtRun::FtSendAid), ceSendAid);
    s->UnRegisterNotification(TNotifyEvent(this, &TOrvFtRun::FtDisconnected), ceSessionDisconnected);
    s->UnRegisterNotificator(&FComponent);
    // Taking the component off the notificators undoes the link both ways, also the one
    // this run follows its session by.
    if (TGuiCallWindow::IsGuiThread())
        FComponent.FreeNotification(s);
}

void TOrvFtRun::EndTransfer()
{
    if (TOrvComApi* s = FOrvCom.load()) {
        try {
            s->SetDisplayCodePage(FSettings.CodePage);
        } catch (...) {
            MsgLog(1, "Display code page not restored: " + ExceptionMessage(std::current_exception()));
        }
    }
}

void TOrvFtRun::FtIsAlive(TObject*)
{
    RunCatchingOwnerFreed(this, [this] { CheckIdle(); });
}

void TOrvFtRun::CheckIdle()
{
    const TFtState state = FDft.State();
    const int64_t idle = FDft.IdleSeconds();
    if (state == stRunning && idle > FSettings.TimeOut) {
        FDft.SetFtMessage(kTimeout);
        FtAborting();
    } else if (state == stAwaitAck && idle > AckSeconds) {
        Abort();
    } else if (state != stRunning && state != stAwaitAck) {
        FIdleTimer.stop();
    }
}

void TOrvFtRun::FtSendAid(TObject*)
{
    RunCatchingOwnerFreed(this, [this] {
        if (!FOwnAid.exchange(false))
            FtAborting();
    });
}

void TOrvFtRun::FtDisconnected(TObject*)
{
    RunCatchingOwnerFreed(this, [this] {
        if (FDft.State() != stNone)
            FtComplete(kDisconnected);
    });
}

// ---------------------------------------------------------------------------------------
// Settings and profiles

void TOrvFtRun::SetSettings(const TOrvFtSettings& Value)
{
    const int bufSize = FSettings.BufSize;
    FSettings = Value;
    FSettings.BufSize = bufSize;
    SetBufSize(Value.BufSize);
}

void TOrvFtRun::SetBufSize(int Value)
{
    FSettings.SetBufSize(Value);
    ApplyBufSize();
}

void TOrvFtRun::ApplyBufSize()
{
    FDft.SetBufSize(FSettings.BufSize);
    if (TOrvComApi* s = FOrvCom.load()) {
        s->SetFtBufSize(FSettings.BufSize);
        FDft.SetReplyLimit(s->GetFtBufSize());
    }
}

void TOrvFtRun::SetOrvCom(TOrvComApi* Session)
{
    TOrvComApi* old = FOrvCom.load();
    if (old == Session)
        return;
    UnregisterCut();
    if (old) {
        if (!old->IsDestroying())
            old->SetOnFtData(TOrvOnFtData());
        FComponent.RemoveFreeNotification(old);
    }
    FOrvCom.store(Session);
    if (!Session)
        return;
    FComponent.FreeNotification(Session);
    // The transfer's events may free this run, or the session, from inside the handler,
    // which is then left by unwinding: a run that went ends here, a session that went
    // takes its reader further.
    Session->SetOnFtData(TOrvOnFtData::FromCallable(
        [dft = &FDft, run = FAlive, session = Session->AliveFlag()](char* In, char* Out, int& Len) {
            TOwnerFreedCatcher catcher(dft);
            try {
                dft->DftData(In, Out, Len);
            } catch (const EOwnerFreed&) {
                if (run->load() || !session->load())
                    throw;
            }
        }));
    ApplyBufSize();
    FSettings.CodePage = Session->DisplayCodePage();
    LoadTable(FSettings.CodePage, FAscToEbc, FEbcToAsc);
    FCut.SetTables(FAscToEbc, FEbcToAsc);
}

void TOrvFtRun::SetOrvProfiles(TOrvProfiles* Value)
{
    if (FOrvProfiles)
        FComponent.RemoveFreeNotification(FOrvProfiles);
    FOrvProfiles = Value;
    if (Value)
        FComponent.FreeNotification(Value);
}

void TOrvFtRun::FtNotification(TComponent* AComponent, TOperation Operation)
{
    if (Operation != opRemove)
        return;
    if (AComponent && AComponent == static_cast<TComponent*>(FOrvCom.load()))
        FOrvCom.store(nullptr);
    if (AComponent && AComponent == static_cast<TComponent*>(FOrvProfiles))
        FOrvProfiles = nullptr;
}

void TOrvFtRun::ReadProfile(const std::string& Name)
{
    if (!FOrvProfiles)
        return;
    TMemoryStream m;
    FOrvProfiles->Read(FSubKey, Name, m);
    m.SetPosition(0);
    LoadFromStream(m);
}

void TOrvFtRun::WriteProfile(const std::string& Name)
{
    if (!FOrvProfiles)
        return;
    TMemoryStream m;
    SaveToStream(m);
    FOrvProfiles->Write(FSubKey, Name, m);
}

void TOrvFtRun::FtName(const std::string& Name)
{
    try {
        ReadProfile(Name);
        FFtName = Name;
    } catch (const std::exception& e) {
        MsgLog(2, std::string("File transfer settings not loaded: ") + e.what());
    }
}

void TOrvFtRun::LoadFromStream(TStream& Stream)
{
    TReader r(Stream, TOrvFtSettings::RecordBufSize);
    ReadFromReader(r);
}

void TOrvFtRun::SaveToStream(TStream& Stream) const { FSettings.SaveToStream(Stream); }

void TOrvFtRun::ReadFromReader(TReader& Reader)
{
    FSettings.ReadFromReader(Reader);
    ApplyBufSize();
}

void TOrvFtRun::WriteToWriter(TWriter& Writer) const { FSettings.WriteToWriter(Writer); }

// ---------------------------------------------------------------------------------------
// The component without widgets

TOrvFtTransfer::TOrvFtTransfer(TComponent* AOwner) : TQtComponent<QObject>(AOwner), TOrvFtRun(static_cast<TComponent&>(*this)) {}

TOrvFtTransfer::~TOrvFtTransfer()
{
    Destroying();
    FtShutDown();
}

void TOrvFtTransfer::Notification(TComponent* AComponent, TOperation Operation)
{
    TQtComponent<QObject>::Notification(AComponent, Operation);
    FtNotification(AComponent, Operation);
}
