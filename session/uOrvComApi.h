#pragma once
// TOrvComApi: the base of every host session. It holds what all sessions share (the
// connection string and host, code-page names, the profile link, the two field lists of
// the host screen, the state flags that tools read) and the notification registry through
// which companion components learn about session events.
//
// Events. RegisterNotification adds a handler for one TCallBackEvent; NotifyEvent runs the
// handlers of an event in falling priority (equal priorities in registration order), then
// the matching published event. With SynchronizeEvents on, every handler runs on the GUI
// thread while the raising thread waits; off, on the raising thread. A raising handler is
// dropped and the next one runs. Handlers may register and unregister (on any thread, and
// from inside a handler) while events are raised: the walk runs over the registry as it
// stood when it began, an entry unregistered meanwhile is not called (checked again on the
// GUI thread just before the call), and no lock is held while a handler runs or while the
// raiser waits for the GUI thread. Each call carried to the GUI thread is queued with its
// own completion, so raisers on several threads never overwrite each other.
//
// The screen. After every host record that changed the screen the reader thread builds
// one TOrvScreenSnapshot (planes, cursor, changed rows, operator status, both field lists) and
// publishes it with PublishScreen, which swaps it in under a lock. Screen() hands out a
// shared reference to the published one; FieldLists(), OrvFields(), EditFields(),
// GetScreenRow and GetScreenText read the same object, so a reader keeps a whole screen
// alive for as long as it holds one and never sees rows of one record with the fields of
// another. Take it anew after each ceScreenChanged. A published screen is never changed
// again, by anyone: whoever types (the emulator, SendKeys, the macro player, IND$FILE)
// types into a copy (TypedFields) and hands it back with PutFields; the next AID writes
// those fields into the display and builds its reply from them.
//
// The plain reads (GetRows, GetCols, GetScreenRow, IsLocked, the field lists and their
// cursor) answer from the published screen too, never from the data stream, which may be
// half way through the next record. A row loop over what GetRows or GetCols reported keeps
// working when the host changes the screen size meanwhile: a row the newest screen lacks is
// read from the screen whose size this thread was last given.

#include "Component.h"
#include "Delegate.h"
#include "GuiCall.h"
#include "uOrvFields.h"
#include "uOrvKeyMnemonics.h"
#include "uOrvRecordTap.h"
#include "uOrvRegistry.h"
#include "uOrvScreenSnapshot.h"
#include "uOrvTypes.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
class TOrvProfiles;

// When true, the sessions send AID keys even while not connected or while the keyboard
// is locked (a program that drives a session on its own terms, and the tests).
extern std::atomic<bool> gOrvDll;

class TOrvComApi : public TQtComponent<QObject> {
    Q_OBJECT
public:
    using TRegistry = TOrvRegistry<TCallBackEvent, TComponent, TRaiseRule::ContinueWalk>;
    using TOrvNotification = TRegistry::TEntry;

    // Class name of the GUI-call object that the sessions share.
    static constexpr const char* WindowClassName = "TOrvComApiWindow";
    static constexpr int MinFtBufSize = 1024;
    static constexpr int MaxFtBufSize = 8192;

    explicit TOrvComApi(TComponent* AOwner = nullptr);
    ~TOrvComApi() override;

    void Loaded() override;

    // ---- the virtual operations, in this order ----------------------------------------
    // Stores AidKey; the engines send the AID.
    virtual void SetAidKey(TOrvAidKey Value);
    virtual void SetCurrentProfile(const std::string& Name);
    virtual std::string GetCurrentProfile();
    virtual void SetHost(const std::string& Value);
    virtual std::string GetHost();
    // The size of the published screen (before the first one, the terminal's).
    virtual int GetCols();
    virtual int GetRows();
    virtual int GetFtBufSize();
    // 1024..8192, else Exception "Value out of range".
    virtual void SetFtBufSize(int Size);
    virtual TOrvOnFtData GetOnFtData();
    virtual void SetOnFtData(TOrvOnFtData Value);
    // GetScreenRowEx(Row, false, false).
    virtual std::string GetScreenRow(int Row);
    virtual void SetLastErrMsg(const std::string& Value);
    virtual std::string GetConnString();
    // Stores the text; the sessions parse it.
    virtual void SetConnString(const std::string& Value);
    virtual std::string GetConversionTable() = 0;
    virtual void SetConversionTable(const std::string& FileName) = 0;
    virtual void SetKbdCodePage(const std::string& Value);
    // A whole number n becomes "CP" and n with at least three digits; any other text is
    // kept. Display and keyboard code pages follow. The telnet layer loads the tables.
    // A new name of a built-in table also sets TextCodePage, as does SetDisplayCodePage.
    virtual void SetCodePage(const std::string& Name);
    virtual void SetDisplayCodePage(const std::string& Value);
    virtual void SetEbcdic(bool Value);
    virtual TSessionState GetSessionState();
    // Takes the screen from the display, builds its field lists and publishes it
    // (PublishScreen).
    virtual void GenHostFields() = 0;
    // Updates the state the event implies, runs the handlers and the published event.
    // Never raises.
    virtual void NotifyEvent(TCallBackEvent Event);
    virtual void SetErrorString(const std::string& Text);
    // Runs Method(this) on the GUI thread and waits (SynchronizeEvents on), or here.
    // Nothing while the session is being destroyed; every exception is dropped.
    virtual void Synchronize(const TNotifyEvent& Method);
    // As Synchronize, but queued without waiting (SynchronizeEvents on); without the
    // GUI-call object Method runs here and its exception reaches the caller.
    virtual void AsyncSync(const TNotifyEvent& Method);
    // Types text into the edit fields: plain runs replace the current field's text;
    // {TAB}, {ENTER}, {PF3} ... tokens move between fields or send an AID (the rest of the
    // text is then dropped). Exception "Invalid Cursor Position" when a run or a field
    // token finds no edit field under the cursor. A text with "@" is left to the engines.
    virtual void SendKeys(const std::string& Text);
    virtual void Connect();
    virtual void Disconnect();
    virtual void RefreshFields();
    // Opens the connection dialog; a null Parent runs it modally.
    virtual void ShowEditor(QWidget* Parent) = 0;
    virtual void SendAid(const std::string& Name) = 0;
    virtual bool IsConnected() = 0;
    virtual void SendSysReq();
    // The system request with the command typed for it; sessions without such a command
    // (3270) send the plain system request.
    virtual void SendSysReq(const std::string& Command) { SendSysReq(); }
    // One screen row (from 1): a character per cell, two with WithAttributeBytes.
    virtual std::string GetScreenRowEx(int Row, bool ShowAttributes, bool WithAttributeBytes) = 0;

    // ---- notifications ------------------------------------------------------------------
    // Synchronize true turns SynchronizeEvents on for the whole session, for good.
    // Nothing at design time. Notificator (may be null) is told when the session is freed
    // (Notification(session, opRemove)). Registered on the GUI thread, it is linked by free
    // notification: when it is freed first, its entries are cleared with it. Registered on
    // another thread, it must UnRegisterNotificator before it is freed.
    void RegisterNotification(TComponent* Notificator, TNotifyEvent Method, TCallBackEvent Event,
                              bool Synchronize = false, int Priority = 0);
    // Clears the first live entry of Event with this method; the next walk of Event drops it.
    void UnRegisterNotification(const TNotifyEvent& Method, TCallBackEvent Event);
    // Takes the component off the notificators (and drops the link to it); its entries
    // stay until unregistered.
    void UnRegisterNotificator(TComponent* Notificator);
    // Moves a component's table of Count handlers (Handler(i) gives the i-th event and
    // method) from the session Bound holds to Session: unregistered there, Bound set, then
    // registered here. Nothing when Session is the one bound.
    static void RebindNotifications(std::atomic<TOrvComApi*>& Bound, TOrvComApi* Session, TComponent* Notificator,
                                    size_t Count, const std::function<std::pair<TCallBackEvent, TNotifyEvent>(size_t)>& Handler,
                                    bool Synchronize, int Priority);
    bool IsNotificator(TComponent* Notificator) const { return FRegistry.HasNotificator(Notificator); }
    // Entries held, cleared ones not yet dropped included.
    int NotificationCount() const { return static_cast<int>(FRegistry.Count()); }
    // One-way: NotifyEvent does nothing from now on.
    void StopNotifications() { FStopNotifications.store(true); }
    bool NotificationsStopped() const { return FStopNotifications.load(); }

    bool SynchronizeEvents() const { return FSynchronizeEvents.load(); }
    void SetSynchronizeEvents(bool Value);

    // The published events (the engines raise OnSendAid themselves).
    TGuardedEvent<TNotifyEvent> OnScreenChange;
    TGuardedEvent<TNotifyEvent> OnSystemLock;
    TGuardedEvent<TNotifyEvent> OnSystemUnLock;
    TGuardedEvent<TNotifyEvent> OnDisconnect;
    TGuardedEvent<TNotifyEvent> OnConnect;
    TGuardedEvent<TNotifyEvent> OnSessionState;
    TGuardedEvent<TNotifyEvent> OnConnectionFail;
    TGuardedEvent<TNotifyEvent> OnSendAid;

    // ---- the screen ---------------------------------------------------------------------
    // The published screen (never null).
    std::shared_ptr<const TOrvScreenSnapshot> Screen() const;
    // Its field lists, or their halves; each reference keeps the whole screen alive.
    std::shared_ptr<const TOrvFieldLists> FieldLists() const;
    std::shared_ptr<const TORVFields> OrvFields() const;
    std::shared_ptr<const TORVFields> EditFields() const;

    // ---- typed input ----------------------------------------------------------------------
    // A copy to type into: of the fields put for the next AID when there are, else of the
    // published screen's.
    std::shared_ptr<TOrvFieldLists> TypedFields() const;
    // The typed fields (modified, with their data) and the cursor (EditFields.CursorPos) for
    // the next AID, replacing any put before; a new screen from the host drops them. A
    // program that sends its own AID sets EditFields.FieldsPut, and the emulator then
    // leaves its cells out of that AID.
    void PutFields(std::shared_ptr<const TOrvFieldLists> Typed);
    // What PutFields holds now (null when nothing).
    std::shared_ptr<const TOrvFieldLists> PutFieldsPending() const;
    // What the next AID goes out with: the fields put for it, else the published screen's.
    std::shared_ptr<const TOrvFieldLists> FieldsForAid() const;

    // The text of the cells From to To (1-based, clamped to the screen), row by row, all
    // from one published screen.
    std::string GetScreenText(int From, int To, bool ShowAttributes, bool WithAttributeBytes);
    // One row (from 1) of Screen, as GetScreenRowEx gives it. The engines read the screen
    // given; the base asks GetScreenRowEx.
    virtual std::string ScreenRowOf(const TOrvScreenSnapshot& Screen, int Row, bool ShowAttributes, bool WithAttributeBytes);

    // Every record in both directions, as the transport sent or received it.
    TOrvRecordTap& RecordTap() { return FRecordTap; }
    // A recorded host record, taken as if the reader had received it (TOrvRecordSource).
    void PlayRecord(const TOrvRecord& Record) { ReceiveRecord(Record); }
    // The input field that belongs to a text label on the screen ("Name", "Name(2)" for
    // the second), or null. The reference keeps its field list alive.
    std::shared_ptr<const TOrvField> FindEditField(const std::string& Label) const;

    // ---- sending ------------------------------------------------------------------------
    // SendAid(AidName); shaped as a notify method so it can serve as a handler.
    void Send(TObject* Sender);
    void Refresh() { GenHostFields(); }

    // ---- profiles -----------------------------------------------------------------------
    TOrvProfiles* OrvProfiles() const { return FOrvProfiles.load(); }
    // Links the store (null unlinks) and, unless the session is loading, reads the
    // store's current profile of this session kind when no profile is current yet.
    void SetOrvProfiles(TOrvProfiles* Store);
    // The profile's bytes become the connection string (SetConnString).
    void ReadProfile(const std::string& Name);
    // The connection string is stored as the profile.
    void WriteProfile(const std::string& Name);

    // ---- state --------------------------------------------------------------------------
    bool Ebcdic() const { return FEbcdic.load(); }
    std::string KbdCodePage() const;
    std::string DisplayCodePage() const;
    std::string CodePage() const;
    // The PC code page of the session's host text: the one its built-in table gives
    // (TableCodePage; 1251 for CP2979), 1252 for a table file. Screen rows, field data and
    // typed keys are in it; names and texts kept in stores stay Windows-1252.
    int TextCodePage() const { return FTextCodePage.load(); }
    // Host text to Qt text and back in TextCodePage(); a character it lacks becomes '?'.
    QString HostText(std::string_view Bytes) const;
    std::string HostBytes(const QString& Text) const;
    std::string LastErrMsg() const;
    int ScreenCount() const { return FScreenCount.load(); }
    TOrvAidKey AidKey() const { return FAidKey.load(); }
    std::string AidName() const;
    void SetAidName(const std::string& Value);
    std::string SessionKind() const;
    // Key of this session kind in the profile store: set, or the class name without its
    // first letter ("Orv3270E" for TOrv3270E).
    std::string SubKey() const;
    void SetSubKey(const std::string& Value);
    // The keyboard lock as the last ceKbdLocked / ceKbdUnLocked announced it, read from the
    // published screen.
    bool IsLocked() const;
    // The keyboard status as typed bits: the host's lock reasons, an operator error with
    // its code, insert mode. The texts shown for it (status, status bar) derive from these.
    virtual TOrvOperatorStatus OperatorStatus() const;
    // Set by whoever types (the emulator): an operator error locks input until Reset, but
    // is the operator's, not the host's, so IsLocked and the lock events stay the host's.
    virtual void SetOperatorError(int Code);
    virtual void ResetOperatorError();
    virtual void SetInsertMode(bool Value);
    bool ScreenIsEmpty() const { return FScreenIsEmpty.load(); }
    TComponent* OrvTrace() const { return FOrvTrace.load(); }
    void SetOrvTrace(TComponent* Trace);
    // Set by each descendant's destructor before anything else.
    bool DestroyingFlag() const { return FDestroyingFlag.load(); }
    // True until the session starts to go; whoever raises its events keeps it to learn
    // whether a handler freed the session.
    std::shared_ptr<const std::atomic<bool>> AliveFlag() const { return FAlive; }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // A new, empty pair of field lists.
    std::shared_ptr<TOrvFieldLists> NewFieldLists() const;
    // Swaps a finished screen in (numbered, its changed rows found against the one it
    // replaces); readers holding the old one keep it until they let go.
    void PublishScreen(std::shared_ptr<TOrvScreenSnapshot> Screen);
    // Publishes the current screen with other field lists.
    void PublishFieldLists(std::shared_ptr<const TOrvFieldLists> Lists);
    // Publishes empty field lists.
    void ClearFieldLists() { PublishFieldLists(NewFieldLists()); }

    // The one road of a host record: the data stream applies it (ApplyRecord); when that
    // changed the screen, the engine takes, builds and publishes it (GenHostFields) and
    // ceScreenChanged follows. The record reaches the tap first. Reader thread.
    void ReceiveRecord(const TOrvRecord& Record);
    // Applies a record to the data stream; true when the screen changed.
    virtual bool ApplyRecord(const TOrvRecord& Record) { return false; }
    // After a record that failed part way: whether what it applied changed the display.
    virtual bool TakeScreenUpdated() { return false; }

    // The published screen, remembered as the one whose row count (or column count) this
    // thread was given.
    std::shared_ptr<const TOrvScreenSnapshot> ScreenForRowCount() const;
    std::shared_ptr<const TOrvScreenSnapshot> ScreenForColCount() const;
    // The screen to read row Row (from 1) of: the published one, or, when it has no such
    // row, the one the thread's last GetRows, or else last GetCols, answered from.
    std::shared_ptr<const TOrvScreenSnapshot> ScreenForRow(int Row) const;

    // Writes the typed (modified, editable) fields of Lists into the display and puts the
    // cursor where the lists have it, as an AID does before it reads the screen.
    virtual void PutTypedFields(const TOrvFieldLists& Lists) {}
    // The fields for the AID going out now: those put (taken, so they go once), else the
    // published screen's.
    std::shared_ptr<const TOrvFieldLists> TakeTypedFields();
public:
    // After typing without an AID: the typed fields go into the display, so a read the
    // host makes on its own finds them, and the screen is published again with Typed as
    // its field lists, so its rows show them too. No event is raised.
    virtual void ShowTypedFields(std::shared_ptr<const TOrvFieldLists> Typed) { PublishFieldLists(std::move(Typed)); }

protected:

    // First thing in a descendant's destructor: no event reaches a handler from now on,
    // and a worker back from a handler leaves this session's code.
    void MarkDestroying()
    {
        FDestroyingFlag.store(true);
        FAlive->store(false);
    }

    void SetRows(int Value) { FRows.store(Value); }
    void SetCols(int Value) { FCols.store(Value); }
    void SetSessionKind(const std::string& Value);
    void SetSessionState(TSessionState Value) { FSessionState.store(Value); }
    void SetScreenIsEmpty(bool Value) { FScreenIsEmpty.store(Value); }
    // Publishes the current screen again with this lock state (same sequence number).
    void SetLocked(bool Value);
    void SetScreenCount(int Value) { FScreenCount.store(Value); }
    // When the tables come from elsewhere than a built-in table (a table file).
    void SetTextCodePage(int CodePage) { FTextCodePage.store(CodePage); }
    // Stores AidKey without the engines' sending.
    void StoreAidKey(TOrvAidKey Value) { FAidKey.store(Value); }

    // True inside a handler of this session's ceSessionDisconnected or
    // ceSessionConnectFail, on whichever thread it runs.
    bool InEndReport() const;

    // Runs Method(this) as Synchronize does, letting its exception through.
    void RunSynchronized(const TNotifyEvent& Method);

    // The "@" keystroke-mnemonic forms of SendKeys and SendHllAid, for the session kinds
    // that have them; each gives its own tables and typing rules.
    void SendMnemonicKeys(const std::string& Text, const TKeyMnemonicMap& Map, const TKeyTextRules& Rules);
    void SendHllAidWith(const std::string& Mnemonic, const TKeyMnemonicMap& Map);
    // ceSendAid to the handlers, then the published OnSendAid.
    void RaiseSendAid();

private:
    // Whether a call for this session may still run (checked on the GUI thread too).
    bool MayDeliver() const;

    // The operator's part of the keyboard status for a session without a display engine.
    mutable std::mutex FOperatorLock;
    TOrvOperatorStatus FOperator;
    mutable std::mutex FDataLock; // the strings below
    std::string FKbdCodePage = "CP037";
    std::string FDisplayCodePage = "CP037";
    std::string FCodePage = "United States [CP037/2]";
    std::string FConnString;
    std::string FLastErrMsg;
    std::string FHost;
    std::string FCurrentProfile;
    std::string FSessionKind = "TN5250";
    std::string FSubKey;
    std::string FAidName;

    std::atomic<bool> FEbcdic{false};
    std::atomic<int> FTextCodePage{1252};
    std::atomic<int> FScreenCount{0};
    std::atomic<bool> FSynchronizeEvents{false};
    std::atomic<int> FFtBufSize{2048};
    std::atomic<TOrvAidKey> FAidKey{akNoOp};
    std::atomic<int> FRows{0};
    std::atomic<int> FCols{0};
    std::atomic<bool> FStopNotifications{false};
    std::atomic<bool> FDestroyingFlag{false};
    std::atomic<bool> FScreenIsEmpty{true};
    std::atomic<TSessionState> FSessionState{ssNoSession};
    std::atomic<TComponent*> FOrvTrace{nullptr};
    std::atomic<TOrvProfiles*> FOrvProfiles{nullptr};
    TGuardedEvent<TOrvOnFtData> FOnFtData;

    TRegistry FRegistry;

    const uint64_t FSessionId; // tells this session's screens apart in a thread's memory
    mutable std::mutex FScreenLock; // FScreen and FTyped
    std::shared_ptr<TOrvScreenSnapshot> FScreen;
    std::shared_ptr<const TOrvFieldLists> FTyped;
    uint64_t FScreenSequence = 0;
    TOrvRecordTap FRecordTap;

    // Cleared first by the destructor; queued GUI calls, and a thread back from a handler,
    // check it before touching `this`.
    std::shared_ptr<std::atomic<bool>> FAlive;
    TGuiCallUse FWindow{WindowClassName}; // held while this session is a user of the window
};
