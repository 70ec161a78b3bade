#include "uOrvMacro.h"

#include "ByteString.h"
#include "Exception.h"
#include "uOrvLog.h"

#include <QLocale>
#include <QRegularExpression>

#include <chrono>

// ---- actions ---------------------------------------------------------------------------------

void TOrvPutFieldAction::WriteToWriter(TWriter& Writer) const
{
    Writer.WriteInteger(Row);
    Writer.WriteInteger(Col);
    Writer.WriteString(Text);
}

void TOrvPutFieldAction::ReadFromReader(TReader& Reader)
{
    Row = Reader.ReadInteger();
    Col = Reader.ReadInteger();
    Text = Reader.ReadString();
}

void TSendAidAction::WriteToWriter(TWriter& Writer) const
{
    Writer.WriteInteger(CursorPos);
    Writer.WriteString(AidName);
}

void TSendAidAction::ReadFromReader(TReader& Reader)
{
    CursorPos = Reader.ReadInteger();
    AidName = Reader.ReadString();
}

namespace {

std::unique_ptr<TOrvCustomAction> NewAction(int Kind)
{
    switch (Kind) {
    case atNone: return std::make_unique<TOrvCustomAction>();
    case atPutField: return std::make_unique<TOrvPutFieldAction>();
    case atSendAid: return std::make_unique<TSendAidAction>();
    default: return nullptr;
    }
}

} // namespace

std::string MacroDateText(const QDateTime& When)
{
    const QLocale locale;
    // The long time form without the time zone, which the stored text never carried.
    QString time = locale.timeFormat(QLocale::LongFormat);
    time.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    QString text = locale.toString(When.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                   locale.toString(When.time(), time.trimmed());
    // Newer locale data puts a narrow no-break space before AM/PM, which the stored code
    // page lacks.
    text.replace(QChar(0x202F), QLatin1Char(' '));
    return QStringToBytes(text);
}

// ---- the macro ---------------------------------------------------------------------------------

TTMMacro::TTMMacro(const std::string& Name) : FName(Name), FDate(MacroDateText(QDateTime::currentDateTime())) {}

TOrvCustomAction* TTMMacro::AddAction(int Kind)
{
    return AddAction(NewAction(Kind));
}

TOrvCustomAction* TTMMacro::AddAction(std::unique_ptr<TOrvCustomAction> Action)
{
    if (!Action)
        return nullptr;
    std::lock_guard<std::mutex> g(FLock);
    FActions.push_back(std::move(Action));
    return FActions.back().get();
}

void TTMMacro::DeleteAction(int Index)
{
    std::lock_guard<std::mutex> g(FLock);
    if (Index < 0 || Index >= static_cast<int>(FActions.size()))
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    FActions.erase(FActions.begin() + Index);
}

void TTMMacro::DeleteActions()
{
    std::lock_guard<std::mutex> g(FLock);
    while (!FActions.empty())
        FActions.pop_back();
}

int TTMMacro::GetActionCount() const
{
    std::lock_guard<std::mutex> g(FLock);
    return static_cast<int>(FActions.size());
}

TOrvCustomAction* TTMMacro::GetAction(int Index) const
{
    std::lock_guard<std::mutex> g(FLock);
    if (Index < 0 || Index >= static_cast<int>(FActions.size()))
        return nullptr;
    return FActions[static_cast<size_t>(Index)].get();
}

void TTMMacro::SaveToStream(TStream& Stream) const
{
    std::lock_guard<std::mutex> g(FLock);
    Stream.SetPosition(0);
    TWriter w(Stream, WriterBufSize);
    w.WriteInteger(StreamVersion);
    w.WriteString(FName);
    w.WriteString(FDate);
    w.WriteBoolean(FFlag);
    w.WriteInteger(static_cast<int32_t>(FActions.size()));
    w.WriteListBegin();
    for (const auto& action : FActions) {
        w.WriteInteger(static_cast<int32_t>(action->Kind()));
        action->WriteToWriter(w);
    }
    w.WriteListEnd();
}

void TTMMacro::LoadFromStream(TStream& Stream)
{
    Stream.SetPosition(0);
    std::string name, date;
    bool flag = false;
    std::vector<std::unique_ptr<TOrvCustomAction>> actions;
    {
        TReader r(Stream, WriterBufSize);
        r.ReadInteger(); // the version
        name = r.ReadString();
        date = r.ReadString();
        flag = r.ReadBoolean();
        // The count comes from a file: each action costs at least the bytes of its kind,
        // so a count larger than the stream ends in a read error, not in a long loop.
        const int32_t count = r.ReadInteger();
        r.ReadListBegin();
        for (int32_t i = 0; i < count; ++i) {
            std::unique_ptr<TOrvCustomAction> action = NewAction(r.ReadInteger());
            if (!action)
                continue;
            action->ReadFromReader(r);
            actions.push_back(std::move(action));
        }
        r.ReadListEnd();
    }
    std::lock_guard<std::mutex> g(FLock);
    FName = std::move(name);
    FDate = std::move(date);
    FFlag = flag;
    FActions = std::move(actions);
}

void TTMMacro::SaveToFile(const std::string& FileName) const
{
    TMemoryStream stream;
    SaveToStream(stream);
    SaveFileAtomically(FileName, stream.Bytes(), 0600);
}

void TTMMacro::LoadFromFile(const std::string& FileName)
{
    TMemoryStream stream(LoadFileBytes(FileName));
    LoadFromStream(stream);
}

std::string TTMMacro::Name() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FName;
}

void TTMMacro::SetName(const std::string& Value)
{
    std::lock_guard<std::mutex> g(FLock);
    FName = Value;
}

std::string TTMMacro::Date() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FDate;
}

void TTMMacro::SetDate(const std::string& Value)
{
    std::lock_guard<std::mutex> g(FLock);
    FDate = Value;
}

bool TTMMacro::Flag() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FFlag;
}

void TTMMacro::SetFlag(bool Value)
{
    std::lock_guard<std::mutex> g(FLock);
    FFlag = Value;
}

// ---- the component -------------------------------------------------------------------------------

namespace {

std::mutex gHookLock;
TOrvMacro::TEditorHook gEditorHook;
TOrvMacro::TMessageHook gMessageHook;

const char* const kMacroError = "An error occurred in the current macro!\r\n\r\nExecution aborted.";

} // namespace

// What the handlers touch besides the component: shared with them, so that a handler
// still running on the reader thread while the component goes finds it alive-checked.
struct TOrvMacro::TState {
    // Set while the keyboard is free (and when the connection ends), reset while locked.
    TManualResetEvent Signal;
    // Set at every event a waiting player may be woken by; never reset.
    TManualResetEvent Activity;
    std::atomic<bool> OwnAid{false};
    std::atomic<bool> ScreenSeen{false};
    std::atomic<bool> AutoStarted{false};
    std::atomic<bool> Terminate{false};
    // A screen came while the keyboard was locked; it counts at the next unlock.
    std::atomic<bool> ScreenPending{false};
    // Screens that left the keyboard free since playback began or the player's last AID.
    std::atomic<int> Screens{0};
    // A screen is counted, and an AID starts a new count, under this lock: the session
    // shows the keyboard free before its handlers run, so the count of the last screen
    // may still be on its way on the reader thread when the next AID goes out.
    std::mutex CountLock;
    std::atomic<bool> Alive{true};
};

TOrvMacro::TOrvMacro(TComponent* AOwner)
    : TQtComponent<QObject>(AOwner), FProfileKey(std::string(metaObject()->className()).substr(1)),
      FState(std::make_shared<TState>()), FMacro(std::make_shared<TTMMacro>())
{
}

TOrvMacro::~TOrvMacro()
{
    Destroying();
    FState->Alive.store(false);
    FState->Terminate.store(true);
    FState->Activity.Set();
    SetOrvCom(nullptr);
    if (TOrvProfiles* store = FOrvProfiles.exchange(nullptr))
        RemoveFreeNotification(store);
}

void TOrvMacro::SetEditorHook(TEditorHook Show)
{
    std::lock_guard<std::mutex> g(gHookLock);
    gEditorHook = std::move(Show);
}

void TOrvMacro::SetMessageHook(TMessageHook Show)
{
    std::lock_guard<std::mutex> g(gHookLock);
    gMessageHook = std::move(Show);
}

std::pair<TCallBackEvent, TNotifyEvent> TOrvMacro::Handler(size_t Index)
{
    using TRun = void (TOrvMacro::*)();
    static const std::pair<TCallBackEvent, TRun> kHandlers[HandlerCount] = {
        {ceSessionConnected, &TOrvMacro::Connected},     {ceSessionConnectFail, &TOrvMacro::ConnectFail},
        {ceSessionDisconnected, &TOrvMacro::Disconnected}, {ceKbdLocked, &TOrvMacro::KbdLocked},
        {ceKbdUnLocked, &TOrvMacro::KbdUnlocked},         {ceScreenChanged, &TOrvMacro::ScreenChanged},
        {ceSendAid, &TOrvMacro::SendAid},
    };
    const auto& [event, run] = kHandlers[Index];
    return {event, TNotifyEvent::Bind(this, &kHandlers[Index], [this, state = FState, run = run](TObject*) {
                if (state->Alive.load())
                    (this->*run)();
            })};
}

void TOrvMacro::SetOrvCom(TOrvComApi* Session)
{
    TOrvComApi::RebindNotifications(FOrvCom, Session, this, HandlerCount, [this](size_t i) { return Handler(i); }, false, 5);
}

void TOrvMacro::Notification(TComponent* AComponent, TOperation Operation)
{
    TQtComponent<QObject>::Notification(AComponent, Operation);
    if (Operation != opRemove || !AComponent)
        return;
    if (AComponent == static_cast<TComponent*>(FOrvCom.load()))
        SetOrvCom(nullptr);
    if (AComponent == static_cast<TComponent*>(FOrvProfiles.load()))
        FOrvProfiles.store(nullptr);
}

void TOrvMacro::SetOrvProfiles(TOrvProfiles* Store)
{
    if (IsDestroying())
        return;
    TOrvProfiles* old = FOrvProfiles.exchange(Store);
    if (old && old != Store)
        RemoveFreeNotification(old);
    if (Store)
        Store->FreeNotification(this);
    GetDefaultProfile();
}

void TOrvMacro::GetDefaultProfile()
{
    TOrvProfiles* store = OrvProfiles();
    if (!store || !MacroName().empty())
        return;
    const std::string current = store->GetCurrent(FProfileKey);
    if (current != MacroName())
        ReadProfile(current);
    SetMacroNameDirect(current, false);
}

std::string TOrvMacro::MacroName() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FMacroName;
}

void TOrvMacro::SetMacroNameDirect(const std::string& Name, bool IsFile)
{
    std::lock_guard<std::mutex> g(FLock);
    FMacroName = Name;
    FMacroNameIsFile = IsFile;
}

void TOrvMacro::SetMacroName(const std::string& Name)
{
    if (Name.empty()) {
        SetMacroNameDirect(Name, false);
        return;
    }
    LoadNamed(RefOf(Name));
}

void TOrvMacro::LoadNamed(const TMacroRef& Name)
{
    if (!Name.Profile.empty()) {
        try {
            ReadProfile(Name.Profile);
            return;
        } catch (const std::exception& e) {
            MsgLog(4, "Macro \"" + Name.Profile + "\" is no profile (" + e.what() + "); reading it as a file");
        }
    }
    LoadFromFile(Name.File);
}

std::string TOrvMacro::AutoStartMacro() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FAutoStartMacro.Profile.empty() ? FAutoStartMacro.File : FAutoStartMacro.Profile;
}

void TOrvMacro::SetAutoStartMacro(const std::string& Name)
{
    SetAutoStart(RefOf(Name));
}

void TOrvMacro::SetAutoStart(const TMacroRef& Name)
{
    std::lock_guard<std::mutex> g(FLock);
    FAutoStartMacro = Name;
}

std::shared_ptr<TTMMacro> TOrvMacro::Macro() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FMacro;
}

void TOrvMacro::ReplaceMacro(std::shared_ptr<TTMMacro> Macro)
{
    std::lock_guard<std::mutex> g(FLock);
    FMacro = std::move(Macro);
}

TMacroState TOrvMacro::GetState() const
{
    return Macro()->State();
}

// ---- recording ----------------------------------------------------------------------------------

void TOrvMacro::StartRecording()
{
    TOrvComApi* s = OrvCom();
    if (!s || !s->IsConnected()) {
        OnStopRecording(this);
        return;
    }
    auto macro = std::make_shared<TTMMacro>();
    macro->SetState(msRecording);
    FState->ScreenSeen.store(false);
    ReplaceMacro(std::move(macro));
    OnStartRecording(this);
}

void TOrvMacro::StopRecording(const std::string& Name)
{
    bool handled = false;
    OnSaveMacro(this, handled);
    const std::string name = Name.empty() ? MacroName() : Name;
    Macro()->SetState(msStopped);
    OnStopRecording(this);
    if (handled)
        return;
    if (OrvProfiles())
        WriteProfile(name);
    else
        Save(name);
}

void TOrvMacro::ScreenChanged()
{
    TOrvComApi* s = OrvCom();
    if (!s)
        return;
    // The host frees the keyboard after it has shown the record's screen: a screen that
    // comes while the keyboard is locked counts when the unlock follows it.
    std::lock_guard<std::mutex> g(FState->CountLock);
    if (s->IsLocked())
        FState->ScreenPending.store(true);
    else
        ScreenSeenUnlocked();
}

// Under CountLock.
void TOrvMacro::ScreenSeenUnlocked()
{
    FState->ScreenPending.store(false);
    ++FState->Screens;
    FState->Activity.Set();
    const std::shared_ptr<TTMMacro> macro = Macro();
    if (macro->State() == msRecording && FState->ScreenSeen.exchange(true))
        macro->AddAction(atNone);
}

void TOrvMacro::SendAid()
{
    FState->Activity.Set();
    TOrvComApi* s = OrvCom();
    const std::shared_ptr<TTMMacro> macro = Macro();
    if (s && macro->State() == msRecording) {
        // The AID goes out with the fields typed for it, held by the session until then.
        const std::shared_ptr<const TOrvFieldLists> held = s->FieldsForAid();
        if (const TORVFields* edit = held ? &held->EditFields : nullptr) {
            for (int i = 0; i < edit->Count(); ++i) {
                const TOrvField* f = edit->Items(i);
                if (!f || !f->Attr().Contains(attModified))
                    continue;
                auto put = std::make_unique<TOrvPutFieldAction>();
                put->Row = f->Row();
                put->Col = f->Col();
                put->Text = f->Data();
                macro->AddAction(std::move(put));
            }
            auto aid = std::make_unique<TSendAidAction>();
            aid->AidName = s->AidName();
            aid->CursorPos = edit->CursorPos;
            macro->AddAction(std::move(aid));
        }
    }
    {
        std::lock_guard<std::mutex> g(FState->CountLock);
        if (macro->State() == msRecording)
            FState->ScreenSeen.store(false);
        FState->ScreenPending.store(false);
    }
    const bool own = FState->OwnAid.exchange(false);
    if (macro->State() == msPlaying && !own)
        DoMacroTerminate();
}

// ---- the session's state ----------------------------------------------------------------------

void TOrvMacro::Connected()
{
    FState->Signal.Reset();
    const std::shared_ptr<TTMMacro> macro = Macro();
    TMacroRef name;
    {
        std::lock_guard<std::mutex> g(FLock);
        name = FAutoStartMacro;
    }
    if (name.File.empty()) {
        macro->SetState(msStopped);
        macro->SetCurrentIndex(0);
        FState->AutoStarted.store(false);
        return;
    }
    macro->SetFlag(false);
    if (OrvProfiles()) {
        try {
            LoadNamed(name);
        } catch (const std::exception& e) {
            // The handler runs on the reader thread, which must not end on it.
            MsgLog(1, "Auto-start macro \"" + name.File + "\" not loaded: " + e.what());
        }
    }
    FState->AutoStarted.store(true);
    const std::shared_ptr<TTMMacro> current = Macro();
    current->SetState(msPlaying);
    current->SetCurrentIndex(0);
    OnStartPlaying(this);
}

void TOrvMacro::ConnectFail()
{
    FState->Signal.Set();
    FState->Activity.Set();
}

void TOrvMacro::Disconnected()
{
    FState->Signal.Set();
    FState->Activity.Set();
}

void TOrvMacro::KbdLocked()
{
    FState->Signal.Reset();
}

void TOrvMacro::KbdUnlocked()
{
    {
        std::lock_guard<std::mutex> g(FState->CountLock);
        if (FState->ScreenPending.load())
            ScreenSeenUnlocked();
    }
    FState->Signal.Set();
    FState->Activity.Set();
}

// ---- playback ---------------------------------------------------------------------------------

void TOrvMacro::StartPlaying(const std::string& Name)
{
    TOrvComApi* s = OrvCom();
    if (!s || !s->IsConnected()) {
        OnStopPlaying(this);
        return;
    }
    const std::string name = Name.empty() ? MacroName() : Name;
    auto fresh = std::make_shared<TTMMacro>();
    fresh->SetFlag(false);
    ReplaceMacro(fresh);
    bool handled = false;
    OnLoadMacro(this, name, handled);
    if (!handled) {
        if (OrvProfiles())
            LoadNamed(RefOf(name));
        else
            LoadFromFile(name);
    }
    const std::shared_ptr<TTMMacro> macro = Macro();
    macro->SetState(msPlaying);
    macro->SetCurrentIndex(0);
    OnStartPlaying(this);
    FState->Signal.Set();
    WaitWhilePlaying();
}

void TOrvMacro::StopPlaying()
{
    DoMacroTerminate();
}

void TOrvMacro::DoMacroTerminate()
{
    FState->Terminate.store(true);
    Macro()->SetState(msStopped);
    FState->Activity.Set();
    OnStopPlaying(this);
}

void TOrvMacro::ShowMessage(const std::string& Text)
{
    TMessageHook show;
    {
        std::lock_guard<std::mutex> g(gHookLock);
        show = gMessageHook;
    }
    if (!show) {
        MsgLog(1, Text);
        return;
    }
    try {
        if (TGuiCallWindow::IsGuiThread())
            show(Text);
        else
            FWindow.Acquire()->Send([&] { show(Text); });
    } catch (const std::exception& e) {
        MsgLog(1, Text + " (not shown: " + e.what() + ")");
    }
}

TOrvMacro::TStepEnd TOrvMacro::PlayCurrentAction()
{
    const std::shared_ptr<TTMMacro> macro = Macro();
    TOrvComApi* s = OrvCom();
    if (!s || s->IsLocked())
        return TStepEnd::Idle;
    while (s->IsConnected() && macro->State() == msPlaying) {
        const int index = macro->CurrentIndex();
        TOrvCustomAction* action = macro->GetAction(index);
        if (!action) {
            DoMacroTerminate();
            return TStepEnd::Ended;
        }
        macro->SetCurrentIndex(index + 1);
        switch (action->Kind()) {
        case atNone:
            return TStepEnd::Screen;
        case atPutField: {
            const auto& put = static_cast<const TOrvPutFieldAction&>(*action);
            const std::shared_ptr<TOrvFieldLists> typed = s->TypedFields();
            if (TOrvField* f = typed->EditFields.FindFieldAtXYFrom(0, false, put.Row, put.Col)) {
                f->SetModified(true);
                f->SetData(put.Text);
                s->PutFields(typed);
                FState->AutoStarted.store(false);
                continue;
            }
            if (FState->AutoStarted.load()) {
                // The screen it belongs on may still come.
                macro->SetCurrentIndex(index);
                return TStepEnd::Screen;
            }
            ShowMessage(kMacroError);
            DoMacroTerminate();
            return TStepEnd::Ended;
        }
        case atSendAid: {
            const auto& aid = static_cast<const TSendAidAction&>(*action);
            const std::shared_ptr<TOrvFieldLists> typed = s->TypedFields();
            typed->EditFields.CursorPos = static_cast<int16_t>(aid.CursorPos);
            typed->Fields.CursorPos = static_cast<int16_t>(aid.CursorPos);
            typed->EditFields.FieldsPut = true;
            s->PutFields(typed);
            {
                // What this AID brings is counted from here.
                std::lock_guard<std::mutex> g(FState->CountLock);
                FState->Screens.store(0);
                FState->ScreenPending.store(false);
            }
            FState->OwnAid.store(true);
            s->SetAidName(aid.AidName);
            s->SendAid(aid.AidName);
            return TStepEnd::Sent;
        }
        }
    }
    return TStepEnd::Idle;
}

void TOrvMacro::WaitWhilePlaying()
{
    const auto st = FState;
    TOrvComApi* s = OrvCom();
    if (!s || !s->IsConnected())
        return;
    // The signal follows the keyboard from here on; it may be free already.
    if (s->IsLocked())
        st->Signal.Reset();
    else
        st->Signal.Set();
    st->Terminate.store(false);
    {
        std::lock_guard<std::mutex> g(st->CountLock);
        st->Screens.store(0);
    }
    // Screens the next step waits for: the answer to the player's last AID, and one more
    // for each recorded screen in between.
    int needed = 0;
    try {
        for (;;) {
            const TStepEnd end = PlayCurrentAction();
            if (!st->Alive.load() || st->Terminate.load() || end == TStepEnd::Ended)
                return;
            if (end == TStepEnd::Sent)
                needed = 1;
            else if (end == TStepEnd::Screen)
                ++needed;
            auto ready = [&] {
                if (!st->Alive.load() || st->Terminate.load())
                    return true;
                TOrvComApi* session = OrvCom();
                if (!session || !session->IsConnected() || Macro()->State() != msPlaying)
                    return true;
                return st->Signal.IsSet() && !session->IsLocked() && st->Screens.load() >= needed;
            };
            const TWaitEnd wait = WaitUntilOrQuit(ready, {&st->Signal, &st->Activity}, std::chrono::milliseconds(PlayTimeout()),
                                                  [st] { return !st->Alive.load() || st->Terminate.load(); });
            if (!st->Alive.load() || st->Terminate.load())
                return;
            if (wait == TWaitEnd::Stopped) {
                // The application quits: the play ends with it.
                DoMacroTerminate();
                return;
            }
            if (wait == TWaitEnd::TimedOut) {
                MsgLog(2, "Macro: no answer from the host; playback ends");
                DoMacroTerminate();
                return;
            }
            TOrvComApi* session = OrvCom();
            if (!session || !session->IsConnected() || Macro()->State() != msPlaying)
                return;
            if (st->Screens.load() >= needed) {
                // The screens waited for have come; later steps count from here.
                st->Screens.fetch_sub(needed);
                needed = 0;
            }
        }
    } catch (...) {
        // A macro that cannot go on (an AID name the session does not know) ends here.
        st->OwnAid.store(false);
        if (st->Alive.load() && GetState() == msPlaying)
            DoMacroTerminate();
        throw;
    }
}

// ---- profiles and files -------------------------------------------------------------------------

void TOrvMacro::Save(const std::string& Name)
{
    const std::shared_ptr<TTMMacro> macro = Macro();
    if (!macro)
        throw Exception("No active macro");
    macro->SaveToFile(Name);
}

void TOrvMacro::ReadProfile(const std::string& Name)
{
    TOrvProfiles* store = OrvProfiles();
    if (!store)
        throw Exception("Property OrvProfiles is empty!");
    if (!IsDesigning()) {
        TMemoryStream stream;
        store->Read(FProfileKey, Name, stream);
        Macro()->LoadFromStream(stream);
    }
    SetMacroNameDirect(Name, false);
}

void TOrvMacro::WriteProfile(const std::string& Name)
{
    TOrvProfiles* store = OrvProfiles();
    if (!store || IsDesigning())
        return;
    TMemoryStream stream;
    Macro()->SaveToStream(stream);
    store->Write(FProfileKey, Name, stream);
}

void TOrvMacro::LoadFromFile(const std::string& Name)
{
    if (!IsDesigning())
        Macro()->LoadFromFile(Name);
    SetMacroNameDirect(Name, true);
}

void TOrvMacro::SaveToFile(const std::string& Name)
{
    Macro()->SaveToFile(Name);
}

void TOrvMacro::EnumMacros(std::vector<std::string>& Strings)
{
    TOrvProfiles* store = OrvProfiles();
    if (!store)
        throw Exception("Property OrvProfiles is empty!");
    if (store->GetKey().empty())
        throw Exception("Property Key is empty!");
    store->Enum(FProfileKey, Strings);
}

void TOrvMacro::ShowEditor()
{
    if (!OrvProfiles())
        return;
    TEditorHook show;
    {
        std::lock_guard<std::mutex> g(gHookLock);
        show = gEditorHook;
    }
    if (show)
        show(*this);
}

// ---- properties ------------------------------------------------------------------------------------

QString TOrvMacro::MacroNameProperty() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FMacroNameIsFile ? BytesToFileName(FMacroName) : BytesToQString(FMacroName);
}

void TOrvMacro::SetMacroNameProperty(const QString& Value)
{
    if (Value.isEmpty())
        SetMacroNameDirect(std::string(), false);
    else
        LoadNamed(RefOf(Value));
}

QString TOrvMacro::AutoStartMacroProperty() const
{
    std::lock_guard<std::mutex> g(FLock);
    // Bytes given in C++ are one name for both; text gave a profile name and a file name of
    // their own, and the file's UTF-8 holds every letter.
    const TMacroRef& n = FAutoStartMacro;
    return n.Profile == n.File ? BytesToQString(n.Profile) : BytesToFileName(n.File);
}

void TOrvMacro::SetAutoStartMacroProperty(const QString& Value)
{
    SetAutoStart(RefOf(Value));
}
