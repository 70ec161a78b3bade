#pragma once
// TOrv3287: a TN3270E printer session. It connects as terminal type "IBM-3287-1",
// negotiates the device type (with a printer name to connect to, or the name of a display
// session to associate with) and the TN3270E functions, and turns the host's SCS print
// jobs into text record by record: printed on the printer when SendToPrinter, handed to
// the application through the document events and GetText. The host hears how each
// record went when it asks (TN3270E responses). A job ends with PRINT-EOJ, or after five
// seconds without records.
//
// Threads: negotiation, records and responses run on the reader thread; the end-of-job
// timer ticks on the GUI thread; PrintText, ShowPrinterEditor and the properties run on
// the caller's. The stream serialises them (job steps, see TOrvPrintStream).

#include "uOrv3270e.h"
#include "uOrvPrintStream.h"
#include "uOrvTelnet.h"
#include "uOrvUtils.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

enum TOrvAttachMode { amDirect, amAssociate };

class TOrv3287PrintStream : public TOrvPrintStream {
public:
    static constexpr unsigned EndOfJobInterval = 5000;
    // The TN3270E record header: data type, request flag, response flag, sequence number.
    static constexpr int HeaderSize = 5;

    TOrv3287PrintStream();
    ~TOrv3287PrintStream() override;

    // One record from the input buffer, by its data type: SCS-DATA is printed, PRINT-EOJ
    // ends the job; each record restarts the end-of-job timer. The host gets the response
    // its record asked for.
    void ProcessData() override;
    void ClearOutput() override;
    // Sends Buf as a reply record: in TN3270E framing behind the header of the response
    // being sent, with 0xFF doubled.
    void HostWrite(const uint8_t* Buf, int Len) override;
    void EndDoc() override;

    // The end-of-job timer's tick (GUI thread): ends the job with the last record's text.
    // A tick that finds a step running, or that a record overtook, leaves the timer on.
    void OnTimeOut(TObject* Sender);

    // Ends the job and its open document, printing an unfinished line: the session has ended.
    void EndJob();
    // A new connection: a record this session cannot print is reported again.
    void NewConnection() { FRefusalReported.store(false); }

    bool TN3270EMode() const { return FTN3270E.load(); }
    void SetTN3270EMode(bool Value) { FTN3270E.store(Value); }
    // Milliseconds without records that end a job (tests shorten it).
    unsigned EndOfJobMs() const { return FInterval.load(); }
    void SetEndOfJobMs(unsigned Ms) { FInterval.store(Ms); }
    bool HasTimer();
    bool TimerEnabled();
    // Stops and frees the end-of-job timer for good, waiting for a tick on its way. The
    // session calls it before it goes, so no tick finds it half destroyed.
    void StopTimer();

private:
    void EnsureTimer();
    void RestartTimer();
    void DisableTimer();
    // Appends a record's data to the job, interprets the new part and prints its text.
    void RecordStep(const std::string& Data);
    // Prints the line the last record left unfinished.
    void PrintHeldLine();
    void PrintHeldLineOrLog();
    // Prints the unfinished line, interprets the whole job from the formatting state of its
    // begin; the job ends.
    void EndOfJob();
    // Runs Work for a record that asked for Flag; the response the host asked for follows.
    void Answer(uint8_t Flag, uint16_t Seq, const std::function<void()>& Work);
    void SendResponse(uint16_t Seq, bool Positive, uint8_t Code);
    // A record of the 3270 data stream, which this session does not print: LastErrMsg,
    // the log and the session's failure event say so, once per connection.
    void Refuse3270Data();

    std::atomic<bool> FTN3270E{false};
    std::atomic<bool> FRefusalReported{false};
    std::atomic<unsigned> FInterval{EndOfJobInterval};

    std::mutex FTimerLock;
    std::unique_ptr<TThreadedTimer> FTimer;
    bool FTimerStopped = false;
    TGuiCallUse FGuiCalls;

    // Inside a step.
    int64_t FScsPos = 0;       // where the last run of the job's interpretation stopped
    std::string FLastRunText;  // the text of the last interpretation run
    std::chrono::steady_clock::time_point FLastRecord{};
    uint8_t FReplyFlag = 0;
    uint16_t FReplySeq = 0;
};

class TOrv3287 : public TOrvTelnet, public TOrvPrinterSession, private TOrvTn3270EDevice {
    Q_OBJECT
    Q_PROPERTY(QString DeviceName READ DeviceNameProperty WRITE SetDeviceNameProperty)
    Q_PROPERTY(int AttachMode READ AttachModeProperty WRITE SetAttachModeProperty)
    Q_PROPERTY(bool SendToPrinter READ SendToPrinter WRITE SetSendToPrinter)
    // The printer settings record.
    Q_PROPERTY(QByteArray OrvPrinter READ OrvPrinterRecord WRITE SetOrvPrinterRecord)

public:
    static constexpr const char* TermType = "IBM-3287-1";
    static constexpr TOrv3270ExtendedFunctions DefaultFunctions = TOrv3270E::DefaultFunctions;

    explicit TOrv3287(TComponent* AOwner = nullptr);
    ~TOrv3287() override;

    // ---- overrides ----------------------------------------------------------------------
    std::string GetTermType() override;
    void CreateTnStream() override;
    // A DEV item that is no device name (see SetDeviceName) refuses the whole string.
    void SetConnString(const std::string& Value) override;
    void NegociateOption(uint8_t Verb, uint8_t Option) override;
    void NegociateSubOption(const uint8_t* Data, int Len) override;
    void Connect() override;
    // The end of the session ends an open document.
    void NotifyEvent(TCallBackEvent Event) override;
    // A printer has no screen, no fields and no keys.
    void GenHostFields() override {}
    void SendAid(const std::string&) override {}
    std::string GetScreenRowEx(int, bool, bool) override { return std::string(); }

    // ---- properties -----------------------------------------------------------------------
    std::string GetDeviceName() const;
    // Printable ASCII only (it goes into the sub-negotiation as it stands): Exception
    // "Invalid device name" otherwise.
    void SetDeviceName(const std::string& Name);
    // The name the server assigned on this connection ("" before).
    std::string ConnectedDeviceName() const;
    TOrvAttachMode AttachMode() const { return FAttachMode.load(); }
    void SetAttachMode(TOrvAttachMode Value) { FAttachMode.store(Value); }
    TOrv3270ExtendedFunctions Functions() const;

    // The last text printed (a record's, or the whole job's after PRINT-EOJ).
    std::string GetText() { return FPrintStream->LastText(); }
    // The SCS data of the current job.
    std::string GetStream() { return FPrintStream->OutputData(); }
    // Prints the last text again as a job of its own (a document even when it is empty).
    // EPrinter when the printer fails; the document has ended then too.
    void PrintText() { FPrintStream->Reprint(); }

    std::shared_ptr<TOrv3287PrintStream> PrintStream() const { return FPrintStream; }

    QString DeviceNameProperty() const;
    void SetDeviceNameProperty(const QString& Value);
    int AttachModeProperty() const { return static_cast<int>(AttachMode()); }
    void SetAttachModeProperty(int Value) { SetAttachMode(Value == amAssociate ? amAssociate : amDirect); }

protected:
    bool ApplyConnItem(TConnKey Key, const std::string& Value) override;
    void ApplyConnDefaults(const TConnDefaults& Defaults) override;
    TOrvPrintStream& PrintStreamBase() const override { return *FPrintStream; }

private:
    // TOrvTn3270EDevice
    std::string Tn3270ETermType() override { return TermType; }
    std::string Tn3270EDeviceName() override { return GetDeviceName(); }
    void Tn3270EForgetDeviceName() override { SetDeviceName(""); }
    bool Tn3270EAssociate() override { return AttachMode() == amAssociate; }
    void Tn3270ESend(const std::string& Message) override;

    // Set once by the constructor; the stream lives as long as the session.
    std::shared_ptr<TOrv3287PrintStream> FPrintStream;

    mutable std::mutex FDataLock;
    std::string FDeviceName;
    std::atomic<TOrvAttachMode> FAttachMode{amDirect};
    TOrvTn3270ENegotiator FNegotiator{*this, *this, DefaultFunctions};
};
