#pragma once
// TOrv3812: a TN5250E printer session. It connects as terminal type "IBM-3812-1", describes
// the printer to the host in NEW-ENVIRON user variables (device name, message queue, host
// print transform, printer type, paper and envelope sources), acknowledges every 5250
// print record, collects each job's SCS data and prints the whole job as text at its end
// (on the printer when SendToPrinter, to the application through the document events and
// GetOutputStr). The host's start-up response code is logged.
//
// Threads: negotiation, records, acknowledgements and printing run on the reader thread;
// a disconnect may end a job on the thread that disconnects; PrintText, ShowPrinterEditor
// and the properties run on the caller's. The stream serialises them (job steps, see
// TOrvPrintStream).

#include "uOrv5250.h"
#include "uOrvPrintStream.h"
#include "uOrvTelnet.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Orv3812 {

// The record header as the stream reads it: bytes 0-1 the record length, 2-3 the record
// type, 6 the length of the variable header (counted from byte 6), 7 the job flags.
constexpr size_t LengthAt = 0, TypeAt = 2, HeaderLengthAt = 6, FlagsAt = 7;
// The fixed header up to the operation code.
constexpr size_t FixedHeaderSize = 10;
// Job flags.
constexpr uint8_t JobContinues = 0x00, JobBegins = 0x10, JobEnds = 0x08, JobWhole = 0x18, StartUpResponse = 0x60;
// A start-up response record holds the code at 16-19, the host system's name at 20-27
// and the assigned device name from 28.
constexpr size_t ResponseCodeAt = 16, SystemNameAt = 20, DeviceNameAt = 28;

// What the printer says of itself in NEW-ENVIRON: text values as the connection string
// gave them, paper and envelope as names of the printer tables.
struct TPrinterEnviron {
    std::string DeviceName;
    std::string MsgQueueName = "QSYSOPR";
    std::string MsgQueueLib = "*LIBL";
    std::string MfrTypMdl = "*NONE";
    std::string WscstName = "*NONE";
    std::string WscstLib = "*NONE";
    std::string PaperSource1 = "*NONE";
    std::string Envelope = "*NONE";
};

// The NEW-ENVIRON IS message (IAC SB ... IAC SE) with the printer's user variables, in the
// order a TN5250E host reads them, escaped as RFC 1572 asks (IAC doubled), holding only
// what Asked asks for.
std::vector<uint8_t> NewEnvironIs(const TPrinterEnviron& Printer, const Orv5250::TEnvRequest& Asked = Orv5250::TEnvRequest());

} // namespace Orv3812

class TOrv3812PrintStream : public TOrvPrintStream {
public:
    TOrv3812PrintStream();

    // One record from the input buffer, by its job flags: data records join the job and
    // are acknowledged (an end-of-job record then prints the whole job and ends its
    // document), a start-up response is logged, other records only dumped.
    void ProcessData() override;

    // What the last start-up response said of the host and the device (not published).
    std::string HostSystemName();
    std::string AssignedDeviceName();

protected:
    bool RefreshOnBeginDoc() const override { return true; }

private:
    void JobRecord(const std::string& Record, uint8_t Flags);
    // Appends the record's data to the job and interprets the new part.
    void DataStep(const std::string& Record);
    // Prints the whole job as one text and ends its document.
    void EndOfJob();
    void Acknowledge(const std::string& Record, bool Failed);
    void TakeStartUpResponse(const std::string& Record);
    std::string Translate(std::string_view Ebcdic);

    // Inside a step.
    std::string FSystemName;
    std::string FAssignedName;
};

class TOrv3812 : public TOrvTelnet, public TOrvPrinterSession {
    Q_OBJECT
    Q_PROPERTY(QString DeviceName READ DeviceNameProperty WRITE SetDeviceNameProperty)
    Q_PROPERTY(QString MsgQueueName READ MsgQueueNameProperty WRITE SetMsgQueueNameProperty)
    Q_PROPERTY(QString MsgQueueLib READ MsgQueueLibProperty WRITE SetMsgQueueLibProperty)
    Q_PROPERTY(bool SendToPrinter READ SendToPrinter WRITE SetSendToPrinter)
    // The printer settings record.
    Q_PROPERTY(QByteArray OrvPrinter READ OrvPrinterRecord WRITE SetOrvPrinterRecord)

public:
    static constexpr const char* TermType = "IBM-3812-1";

    explicit TOrv3812(TComponent* AOwner = nullptr);
    ~TOrv3812() override;

    // ---- overrides ----------------------------------------------------------------------
    std::string GetTermType() override;
    void CreateTnStream() override;
    void SetConnString(const std::string& Value) override;
    void NegociateSubOption(const uint8_t* Data, int Len) override;
    // The end of the session ends an open document.
    void NotifyEvent(TCallBackEvent Event) override;
    // A printer has no screen, no fields and no keys.
    void GenHostFields() override {}
    void SendAid(const std::string&) override {}
    std::string GetScreenRowEx(int, bool, bool) override { return std::string(); }

    // ---- properties -----------------------------------------------------------------------
    std::string GetDeviceName() const;
    void SetDeviceName(const std::string& Name);
    std::string MsgQueueName() const;
    void SetMsgQueueName(const std::string& Name);
    std::string MsgQueueLib() const;
    void SetMsgQueueLib(const std::string& Name);
    // What NEW-ENVIRON sends; the printer description is set only by the connection string.
    Orv3812::TPrinterEnviron Environ() const;

    // The text of the last job printed.
    std::string GetOutputStr() { return FPrintStream->LastText(); }
    // The SCS data of the job being received.
    std::string GetOutput() { return FPrintStream->OutputData(); }
    // Prints the last text again as a job of its own, when there is one. EPrinter when
    // the printer fails; the document has ended then too.
    void PrintText() { FPrintStream->Reprint(false); }

    std::shared_ptr<TOrv3812PrintStream> PrintStream() const { return FPrintStream; }

    QString DeviceNameProperty() const;
    void SetDeviceNameProperty(const QString& Value);
    QString MsgQueueNameProperty() const;
    void SetMsgQueueNameProperty(const QString& Value);
    QString MsgQueueLibProperty() const;
    void SetMsgQueueLibProperty(const QString& Value);

protected:
    bool ApplyConnItem(TConnKey Key, const std::string& Value) override;
    void ApplyConnDefaults(const TConnDefaults& Defaults) override;
    TOrvPrintStream& PrintStreamBase() const override { return *FPrintStream; }

private:
    std::string Field(std::string Orv3812::TPrinterEnviron::*Member) const;
    void SetField(std::string Orv3812::TPrinterEnviron::*Member, const std::string& Value);

    // Set once by the constructor; the stream lives as long as the session.
    std::shared_ptr<TOrv3812PrintStream> FPrintStream;

    mutable std::mutex FDataLock;
    Orv3812::TPrinterEnviron FEnviron;
};
