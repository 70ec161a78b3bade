#pragma once
// TOrvFtRun: one IND$FILE transfer run through a 3270 session, without widgets. It types
// the IND$FILE command line built from its settings into the session, sends Enter, and
// then serves the DFT transfer the host starts (TOrvDft), or, when the host offers no DFT,
// the screen frames of its program (TOrvCut). The settings travel as a profile record.
//
// The run belongs to a component: TOrvFtTransfer below for a program without widgets,
// TOrvIndFile (tools/ui) for one with its settings and progress dialogs. That component
// calls FtShutDown first in its destructor and passes Notification on to FtNotification.
//
// Threads. Run, Abort and the settings belong to the application's thread, and so does
// the screen protocol (its handler is registered synchronised). The session calls the DFT
// handler on its reader thread, which completes or aborts the transfer from there; the
// events (OnRunning, OnUpdateLength, OnComplete, OnAborting) reach their handlers on the
// application's thread through the GUI-call object "TOrvIndFileWindow" while the raising
// thread waits. An exception of a handler is logged and dropped.

#include "Component.h"
#include "Delegate.h"
#include "GuiCall.h"
#include "uOrvCodePage.h"
#include "uOrvCut.h"
#include "uOrvDft.h"
#include "uOrvFtSettings.h"
#include "uOrvScreenSnapshot.h"
#include "uOrvTypes.h"

#include <QTimer>

#include <atomic>
#include <string>

class TOrvComApi;
class TOrvProfiles;
class TStream;

class TOrvFtRun : private TOrvDftOwner, private TOrvCutOwner {
public:
    static constexpr const char* WindowClassName = "TOrvIndFileWindow";
    // Seconds the host may take to answer the command before the transfer is given up.
    static constexpr int AckSeconds = 9;

    TOrvFtRun(const TOrvFtRun&) = delete;
    TOrvFtRun& operator=(const TOrvFtRun&) = delete;

    // ---- the virtual operations, in this order --------------------------------------------
    // The transfer ended: an empty Message is success (OnComplete), any other its reason
    // (OnAborting).
    virtual void FtComplete(const std::string& Message);
    // The host acknowledged: stAwaitAck becomes stRunning, FtLength 0, OnUpdateLength, OnRunning.
    virtual void FtRunning(bool Flag);
    virtual void FtUpdateLength();
    // The transfer is given up on this side: OnAborting with FtMessage.
    virtual void FtAborting();

    // ---- transfers ---------------------------------------------------------------------------
    void Send();
    void Receive();
    // The settings dialog, then the command to the host. Without a stream of the caller's,
    // an empty local file name, a local file that cannot be read (send) or a path where it
    // cannot be created (receive) raises before the command goes out.
    void run(TFtFilter Filter = fiNone);
    void Abort();
    // Loads the named settings record; a failure is ignored.
    void FtName(const std::string& Name);
    // The next transfers read from or write to Stream (the caller's) instead of
    // LocalFilename; null goes back to the file.
    void SetStream(TStream* Stream);
    // Sends an AID as the component's own (the session's FieldsPut flag set).
    void SendAid(const std::string& Name);

    TFtState State() const { return FDft.State(); }
    int64_t FtLength() const { return FDft.FtLength(); }
    std::string FtMessage() const { return FDft.FtMessage(); }
    // The command line of the current settings.
    std::string BuildParams() const { return FSettings.BuildParams(); }

    bool SynchronizeEvents() const { return FSynchronizeEvents.load(); }
    void SetSynchronizeEvents(bool Value);

    TGuardedEvent<TNotifyEvent> OnUpdateLength;
    TGuardedEvent<TNotifyEvent> OnRunning;
    TGuardedEvent<TNotifyEvent> OnComplete;
    TGuardedEvent<TNotifyEvent> OnAborting;

    // ---- settings ---------------------------------------------------------------------------
    const TOrvFtSettings& Settings() const { return FSettings; }
    // Every field but BufSize, which goes through SetBufSize.
    void SetSettings(const TOrvFtSettings& Value);

    TOrvComApi* OrvCom() const { return FOrvCom.load(); }
    void SetOrvCom(TOrvComApi* Session);
    TOrvProfiles* OrvProfiles() const { return FOrvProfiles; }
    void SetOrvProfiles(TOrvProfiles* Value);
    const std::string& SubKey() const { return FSubKey; }
    void SetSubKey(const std::string& Value) { FSubKey = Value; }
    void ReadProfile(const std::string& Name);
    void WriteProfile(const std::string& Name);
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) const;
    void ReadFromReader(TReader& Reader);
    void WriteToWriter(TWriter& Writer) const;

    bool ShowEditor() const { return FShowEditor; }
    void SetShowEditor(bool Value) { FShowEditor = Value; }
    bool ShowDialog() const { return FShowDialog; }
    void SetShowDialog(bool Value) { FShowDialog = Value; }
    THostKind HostKind() const { return FSettings.HostKind; }
    void SetHostKind(THostKind Value) { FSettings.HostKind = Value; }
    TRecordFmt Recfm() const { return FSettings.Recfm; }
    void SetRecfm(TRecordFmt Value) { FSettings.Recfm = Value; }
    bool Ascii() const { return FSettings.Ascii; }
    void SetAscii(bool Value) { FSettings.Ascii = Value; }
    int BufSize() const { return FSettings.BufSize; }
    // Exception "Value out of range" outside 1024..8192; passed to the session.
    void SetBufSize(int Value);
    bool CrLf() const { return FSettings.CrLf; }
    void SetCrLf(bool Value) { FSettings.CrLf = Value; }
    bool Append() const { return FSettings.Append; }
    void SetAppend(bool Value) { FSettings.Append = Value; }
    int LRecl() const { return FSettings.LRecl; }
    void SetLRecl(int Value) { FSettings.LRecl = Value; }
    int BlkSize() const { return FSettings.BlkSize; }
    void SetBlkSize(int Value) { FSettings.BlkSize = Value; }
    TUnits Units() const { return FSettings.Units; }
    void SetUnits(TUnits Value) { FSettings.Units = Value; }
    int PrimSpace() const { return FSettings.PrimSpace; }
    void SetPrimSpace(int Value) { FSettings.PrimSpace = Value; }
    int SecSpace() const { return FSettings.SecSpace; }
    void SetSecSpace(int Value) { FSettings.SecSpace = Value; }
    TFtDirection Direction() const { return FSettings.Direction; }
    void SetDirection(TFtDirection Value) { FSettings.Direction = Value; }
    const std::string& FtCommand() const { return FSettings.FtCommand; }
    void SetFtCommand(const std::string& Value) { FSettings.FtCommand = Value; }
    const std::string& HostFileName() const { return FSettings.HostFileName; }
    void SetHostFileName(const std::string& Value) { FSettings.HostFileName = Value; }
    const std::string& LocalFilename() const { return FSettings.LocalFilename; }
    void SetLocalFilename(const std::string& Value) { FSettings.LocalFilename = Value; }
    int TimeOut() const { return FSettings.TimeOut; }
    void SetTimeOut(int Value) { FSettings.TimeOut = Value; }

protected:
    // Component: the component this run belongs to (events come from it; it registers
    // with the session).
    explicit TOrvFtRun(TComponent& Component);
    virtual ~TOrvFtRun();

    // The component's destructor calls this first: the session lets go and a reader
    // thread inside the DFT handler finishes.
    void FtShutDown();
    // The component's Notification passes here.
    void FtNotification(TComponent* AComponent, TOperation Operation);

    // Where the file-transfer dialogs come in: the settings dialog (false when the person
    // cancelled) and the progress dialog (true when one was shown; it returns when it
    // closed). Without dialogs the run goes on and nothing is shown. Both give false when
    // the component was freed while they were open: the run then touches nothing more.
    virtual bool ExecuteSettingsDialog(TFtFilter Filter) { return true; }
    virtual bool ExecuteProgressDialog() { return false; }

    // Runs Method(component) on the application's thread and waits (SynchronizeEvents on),
    // or here.
    void Synchronize(const TNotifyEvent& Method);

private:
    // TOrvDftOwner
    void DftOpened(bool DataFile) override;
    void DftProgress() override { FtUpdateLength(); }
    void DftAborting() override { FtAborting(); }
    void DftComplete(const std::string& Message) override { FtComplete(Message); }
    // TOrvCutOwner
    void CutSendAid(const std::string& Name) override { SendAid(Name); }
    void CutPutCell(int Offset, char Screen) override;
    void CutRunning() override { FtRunning(true); }
    void CutProgress() override { FtUpdateLength(); }
    void CutAborting() override { FtAborting(); }
    void CutComplete(const std::string& Message) override { FtComplete(Message); }

    // Session notifications while a transfer runs.
    void FtIsAlive(TObject* Sender);
    void FtSendAid(TObject* Sender);
    void FtDisconnected(TObject* Sender);
    // The keyboard came free: the command waiting for it goes out, or a screen frame of
    // the host's program may be there.
    void FtCutData(TObject* Sender);
    void UnregisterCut();
    // Every second while waiting or running: the time-out and the acknowledgement limit.
    void CheckIdle();
    void RegisterHandlers();
    void UnregisterHandlers();
    // The end of a transfer on this side: handlers off, the display code page back.
    void EndTransfer();
    // A run that never reached the host: back to stNone, OnAborting with Message.
    void FailRun(const std::string& Message);
    // Whether the session takes an AID now: the host has freed the keyboard, and no AID
    // of ours (the answer to the last frame) is still waiting for the host's reply.
    bool KeyboardFree() const;
    // Types FCommand and sends it with Enter. A command that cannot be typed ends the run
    // (FailRun) and gives false: the run may be gone then.
    bool SendCommand();
    // The command into the input field under the cursor (over all its rows).
    void TypeCommand(const std::string& Command);
    // Passes the settings the DFT handler and the session use.
    void ApplyBufSize();

    TComponent& FComponent;
    TOrvFtSettings FSettings;
    // False once the run starts to go; code back from one of the run's events reads this,
    // never the run.
    const std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
    TOrvDft FDft{*this};
    TOrvCut FCut{FDft, *this, FAlive};
    // The screen handler is registered (from run until the DFT takes over or the end).
    std::atomic<bool> FCutRegistered{false};
    // The command line of the current run (GUI thread), and whether it still waits for the
    // host to free the keyboard; FtAborting and FtComplete, on any thread, drop it.
    std::string FCommand;
    std::atomic<bool> FCommandWaits{false};
    std::string FSubKey = "OrvIndFile";
    std::string FFtName;
    std::atomic<TOrvComApi*> FOrvCom{nullptr};
    TOrvProfiles* FOrvProfiles = nullptr;
    bool FShowEditor = true;
    bool FShowDialog = true;
    std::atomic<bool> FSynchronizeEvents{false};
    std::atomic<bool> FOwnAid{false};
    // The copy of the screen a CUT answer is typed into while FtCutData runs; its AID takes
    // it to the host.
    std::shared_ptr<TOrvFieldLists> FCutTyping;
    // The session's tables for the first code page (the CUT protocol's translation).
    TCodeTable FAscToEbc{};
    TCodeTable FEbcToAsc{};
    QTimer FIdleTimer;
    TGuiCallUse FWindow{WindowClassName};
};

// The transfer as a non-visual component, for programs without widgets: no dialogs, the
// events on the thread of QCoreApplication.
class TOrvFtTransfer : public TQtComponent<QObject>, public TOrvFtRun {
public:
    explicit TOrvFtTransfer(TComponent* AOwner = nullptr);
    ~TOrvFtTransfer() override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
};
