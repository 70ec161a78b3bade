#pragma once
// TOrvPrintStream: the data stream of a printer session. It collects the host record the
// session hands over, keeps the print data of the current job, owns the SCS interpreter
// and the printer output, frames each host job with a begin and an end of document, and
// hands printed text to the printer and to the application.
//
// Threads: records arrive on the session's reader thread, but a job may also end on
// another thread (an end-of-job timer on the GUI thread, a disconnect, a reprint on the
// caller's thread). Such work runs as one job step at a time (TJobStep), and everything
// the stream keeps is read and changed only inside a step. The document events may wait
// for the GUI thread, so a step lets go while they are delivered (Deliver) and takes
// over again afterwards: no thread ever waits for the step while the step's holder waits
// for it. A step is recursive on its own thread.

#include "Component.h"
#include "Stream.h"
#include "uOrvPrinter.h"
#include "uOrvScsDataStream.h"
#include "uOrvStream.h"
#include "uOrvTypes.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class TOrvTelnet;
// A telnet session class that adds nothing; nothing uses it.
class TOrvCom;

class TOrvPrintStream : public TOrvStreamBase {
public:
    // The job title of every printed job.
    static constexpr const char* JobTitle = "Orvane Printer";
    // A record beyond this is cut here (the transport cuts its records long before).
    static constexpr size_t MaxRecordSize = 1 << 20;

    TOrvPrintStream();
    ~TOrvPrintStream() override;

    // ---- what the transport asks of any stream ------------------------------------------
    // The size of the record being collected.
    int GetDsLen() override;
    // Empties the job's print data.
    void ClearOutput() override;
    // Empties the record being collected and the start-up response code.
    void clear() override;
    void AddBuffer(const uint8_t* Buf, int Len) override;
    // The base interprets nothing.
    void ProcessData() override {}
    void DiscardRecord() override;

    // ---- the operations printer streams add ----------------------------------------------
    // Sends Buf to the host as one record, 0xFF doubled (the transport ends it with IAC
    // EOR); nothing without a connection. Sessions put their record headers in front.
    virtual void HostWrite(const uint8_t* Buf, int Len);
    // Starts a job unless one runs: the interpreter begins from its reset state. A job's
    // document may open later, with its first text.
    void BeginJob();
    // Opens a document unless one is open: starts the job (BeginJob), raises ceStartDocument
    // and OnStartDocument (only while OnStartDocument is assigned) and starts a printer
    // document when SendToPrinter.
    virtual void BeginDoc();
    // Closes an open document: ceEndDocument and OnEndDocument (only while assigned), the
    // printer document ends; the job's data and the response code are emptied. A job that
    // never opened a document only drops its data.
    virtual void EndDoc();
    // Text of a job for the application and the printer; Length 0 or less does nothing.
    virtual void PrintBuffer(const char* Buffer, int Length);

    // The session whose events the stream raises (not owned; null for none).
    void SetParent(TOrvTelnet* Session) { FParent.store(Session); }
    TOrvTelnet* GetParent() const { return FParent.load(); }

    // The printer output, created on the first call (text mode).
    TOrvPrinter* GetOrvPrinter();
    // Prints the last text again as a job of its own; with EvenWhenEmpty an empty text
    // still makes a document. EPrinter when the printer fails; the document has ended then too.
    void Reprint(bool EvenWhenEmpty = true);
    // Stores a TN5250E start-up response code and logs what it means.
    void SetResponseCode(const std::string& Code);
    std::string ResponseCode();

    bool SendToPrinter() const { return FSendToPrinter.load(); }
    void SetSendToPrinter(bool Value) { FSendToPrinter.store(Value); }
    bool DocumentOpen();
    // The text of the last buffer printed, or of the whole last job.
    std::string LastText();
    // The job's print data received so far.
    std::string OutputData();

    // Published by the sessions under the same names.
    TGuardedEvent<TNotifyEvent> OnStartDocument;
    TGuardedEvent<TNotifyEvent> OnDataAvailable;
    TGuardedEvent<TNotifyEvent> OnEndDocument;

protected:
    // One job step: waits for it (or, with std::try_to_lock, only takes it when free).
    class TJobStep {
    public:
        explicit TJobStep(TOrvPrintStream& Stream);
        TJobStep(TOrvPrintStream& Stream, std::try_to_lock_t);
        ~TJobStep();
        TJobStep(const TJobStep&) = delete;
        TJobStep& operator=(const TJobStep&) = delete;
        bool Owns() const { return FOwns; }

    private:
        TOrvPrintStream& FStream;
        bool FOwns = false;
    };

    // Whether a step is running, here or on another thread, whether or not it has let
    // go for an event. Inside a step.
    bool StepInProgress() const { return FStepsInProgress > 1; }
    // Raises Event on the session and runs Handler through its synchronisation, only
    // while Handler is assigned; the step is let go meanwhile.
    void Deliver(TCallBackEvent Event, const TGuardedEvent<TNotifyEvent>& Handler);
    // Whether BeginDoc refreshes the printer's metrics.
    virtual bool RefreshOnBeginDoc() const { return false; }
    // Takes the record collected so far and empties it.
    std::string TakeRecord();
    // The display-code table the interpreter translates with now.
    TCodeTable EbcdicTable();
    // The text of the whole job so far, read from the formatting state its document
    // began with (a fresh interpreter), pages cut at the printer's lines when asked.
    std::string WholeJobText(bool PrinterLines);

    // Inside a step.
    TOrvScsDataStream FScs;
    TMemoryStream FOutput;
    std::string FLastText;

private:
    void LockStep();
    bool TryLockStep();
    void UnlockStep();

    std::mutex FStepLock;
    std::atomic<std::thread::id> FStepOwner{};
    int FStepDepth = 0;       // the owner's nesting
    int FStepsInProgress = 0; // steps begun and not ended, counting those let go

    std::atomic<TOrvTelnet*> FParent{nullptr};
    std::atomic<bool> FSendToPrinter{false};
    std::mutex FPrinterLock;
    std::unique_ptr<TOrvPrinter> FPrinter;

    // Inside a step.
    std::string FRecord;
    bool FRecordCut = false;
    std::string FResponseCode;
    bool FDocOpen = false;
    bool FJobBegun = false;
};

// What a printer session publishes of its stream; the sessions derive from it beside
// their transport. The printer settings dialog plugs in through the hook, for every
// printer session at once (its unit depends on this one).
class TOrvPrinterSession {
public:
    virtual ~TOrvPrinterSession() = default;

    bool SendToPrinter() const { return PrintStreamBase().SendToPrinter(); }
    void SetSendToPrinter(bool Value) { PrintStreamBase().SetSendToPrinter(Value); }
    // The stream's printer; assigning one does nothing.
    TOrvPrinter* Printer() { return PrintStreamBase().GetOrvPrinter(); }
    void SetPrinter(TOrvPrinter*) {}
    TGuardedEvent<TNotifyEvent>& OnStartDocument() { return PrintStreamBase().OnStartDocument; }
    TGuardedEvent<TNotifyEvent>& OnDataAvailable() { return PrintStreamBase().OnDataAvailable; }
    TGuardedEvent<TNotifyEvent>& OnEndDocument() { return PrintStreamBase().OnEndDocument; }

    // The printer's settings record: the binary property "OrvPrinter".
    QByteArray OrvPrinterRecord();
    void SetOrvPrinterRecord(const QByteArray& Value);

    // Runs the printer settings dialog on the stream's printer (nothing until one is set).
    // The hook is handed the session too: the dialog closes when the session goes.
    void ShowPrinterEditor();
    using TPrinterEditorHook = std::function<void(TOrvPrinter& Printer, TComponent* Session)>;
    static void SetPrinterEditorHook(TPrinterEditorHook Show);

protected:
    virtual TOrvPrintStream& PrintStreamBase() const = 0;
};
