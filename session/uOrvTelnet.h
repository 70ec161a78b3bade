#pragma once
// TOrvTelnet: the telnet layer under every host session (3270, 5250, printers).
//
// It owns the connection: Connect starts a reader thread (OrvTelnet::TThSocketRead) that
// opens the socket (TLS when the connection string says SSL=1), receives, strips the
// telnet protocol with TTelnetParser, answers the option negotiation and hands each
// record (data up to IAC EOR) to the session's one road for records (ReceiveRecord), and
// stops there. In the other direction the stream's output callback (tcpWrite) appends
// IAC EOR to each record and sends it. Both directions pass the record tap. The layer
// also turns the stream's operator status into keyboard-lock events, probes an idle
// connection and holds the code-page, table and debug properties of all sessions.
//
// For descendants:
//  - Each constructor ends with CreateTnStream(), which makes the stream with SetStream
//    (C++ does not reach a descendant's override from this class's constructor).
//  - Each destructor starts with ShutdownConnection(): the reader calls the descendant's
//    overrides (NegociateSubOption, GenHostFields, ...) until it has ended.
//  - SetConnString overrides call ReadConnString(Text, Kind) and extend ApplyConnItem
//    and ApplyConnDefaults for the keys and defaults of their kind.
//  - NegociateOption / NegociateSubOption overrides call the base for what they do not
//    handle. A sub-negotiation arrives as the bytes between IAC SB and SE: the option
//    first, the IAC before SE last (counted), IAC IAC undoubled, at most 100 bytes.
//  - Telnet messages of their own go out with SendTelnet, whose dump masks NEW-ENVIRON
//    values.
//
// Threads: Connect, Disconnect and Close run on the owning thread (Close also on the
// reader); records, negotiation and the field rebuild run on the reader; AID replies are
// sent from the owning thread through the stream. Sends are serialised per connection.

#include "Socket.h"
#include "uOrvComApi.h"
#include "uOrvConnString.h"
#include "uOrvStream.h"
#include "uOrvTelnetParser.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class TOrvTelnet;

namespace OrvTelnet {

// Counts shared by a session and its readers; outlives both.
struct TSessionCounts {
    std::atomic<int> LiveReaders{0}; // readers that have not yet reported their end
    std::atomic<int> Threads{0};     // reader threads that may still touch the session
};

// One connection: what the session and its reader share.
struct TConnection {
    std::atomic<TOrvTelnet*> Owner{nullptr}; // cleared when the session detaches the reader
    std::shared_ptr<TClientSocket> Socket;
    std::shared_ptr<TSessionCounts> Counts;
    std::atomic<bool> Terminated{false};
    std::atomic<bool> Reported{false}; // the end report has lowered the live-reader count
    std::atomic<bool> EndClaimed{false}; // the reader or a Disconnect reports the end, once
    std::atomic<bool> Ending{false};     // the end is being reported; nothing else will come
    std::string Address;
    std::string Service;
    TTlsClientSettings Tls;
    int ConnectTimeoutMs = 30000;
};

// The reader thread of one connection. It frees itself when it ends.
class TThSocketRead {
public:
    static constexpr int BufferSize = 8192;
    // Chunks of telnet commands alone (no record data) in one burst window that fail the
    // burst guard.
    static constexpr int BurstLimit = 50;

    // Starts the thread for Conn; the session has counted it already.
    static void Start(std::shared_ptr<TConnection> Conn);
    // Reader threads of every session that are still running.
    static int LiveThreads();

private:
    explicit TThSocketRead(std::shared_ptr<TConnection> Conn);
    void Execute();
    void Run(TOrvTelnet* S);
    bool BurstPasses(TOrvTelnet* S);

    std::shared_ptr<TConnection> FConn;
    uint8_t FBuffer[BufferSize];
    int FLength = 0;
    long long FBurstStart = 0;
    int FBurstCount = 0;
    unsigned long long FSendsSeen = 0;
};

} // namespace OrvTelnet

class TOrvTelnet : public TOrvComApi, protected TTelnetParserSink {
    Q_OBJECT
    Q_PROPERTY(bool Extended READ Extended WRITE SetExtended)
    Q_PROPERTY(bool KeepAlive READ KeepAlive WRITE SetKeepAlive)
    Q_PROPERTY(int Port READ Port WRITE SetPort)
    // Every session kind publishes it: true is log level 9, false level 0, process-wide.
    Q_PROPERTY(bool Debug READ Debug WRITE SetDebug)

public:
    // Titles of the dump log's dumps, printf formats of the byte count. A display session
    // dumps its records as data stream; a printer session titles some of its own as telnet
    // traffic.
    static constexpr const char* DumpDataReceived = "DATA STREAM RECEIVED (EBCDIC): %d BYTES";
    static constexpr const char* DumpDataSent = "DATA STREAM SENT (EBCDIC): %d BYTES";
    static constexpr const char* DumpTnReceived = "TN STREAM RECEIVED (EBCDIC): %d BYTES";
    static constexpr const char* DumpTnSent = "TN STREAM SENT (EBCDIC): %d BYTES";
    static constexpr const char* DumpTnReceivedAscii = "TN STREAM RECEIVED (ASCII): %d BYTES";
    // The titles of the records the session exchanges, set once by its kind.
    struct TRecordDumpTitles {
        const char* Received;
        const char* Sent;
    };

    explicit TOrvTelnet(TComponent* AOwner = nullptr, TRecordDumpTitles DumpTitles = {DumpDataReceived, DumpDataSent});
    ~TOrvTelnet() override;

    // Format with Len in place of its %d.
    static std::string DumpTitle(const std::string& Format, size_t Len);

    // ---- the virtual operations added here, in this order ----------------------------
    virtual std::string GetTermType();
    // Frees the old data stream and makes this session's own (SetStream).
    virtual void CreateTnStream() = 0;
    virtual void SetDefaults();
    virtual void NegociateOption(uint8_t Verb, uint8_t Option) override;
    virtual void NegociateSubOption(const uint8_t* Data, int Len) override;
    // The bytes of a record for the data stream (AddBuffer).
    virtual void DataAvailable(const uint8_t* Buf, int Len);
    // ceIsAlive; with KeepAlive an IAC NOP; whether the connection is still up.
    virtual bool IsAlive();
    // A record that came while binary transmission was off: shown as plain text.
    virtual void TelnetErrorMessage(const uint8_t* Buf, int Len);
    virtual void SetTermType(const std::string& Text);
    // A finished record goes the session's one road (ReceiveRecord).
    virtual void EndOfRecord(const TTelnetRecord& Record) override;

    // ---- overrides of the session base --------------------------------------------------
    int GetCols() override;
    int GetRows() override;
    std::string GetConversionTable() override;
    void SetConversionTable(const std::string& FileName) override;
    void SetKbdCodePage(const std::string& Value) override;
    void SetCodePage(const std::string& Name) override;
    void SetDisplayCodePage(const std::string& Value) override;
    void SetEbcdic(bool Value) override;
    TSessionState GetSessionState() override;
    void NotifyEvent(TCallBackEvent Event) override;
    void Connect() override;
    void Disconnect() override;
    void ShowEditor(QWidget* Parent) override;
    bool IsConnected() override;

    // ---- connection -----------------------------------------------------------------------
    // Ends the connection: aborts a pending connect, or closes the socket so the reader
    // finishes. Once per connection; any thread.
    void Close();
    // Frees the session when no reader exists; false (and nothing) otherwise.
    bool TryToFree();
    // One send of Count bytes on the connection; ESocketError when there is none or it fails.
    int Send(const void* Buf, int Count);
    // The stream's output callback: Buf, IAC EOR, in one send.
    void tcpWrite(const uint8_t* Buf, int Len);
    void SendAO();
    void SendBreak();
    void SendInterruptProcess();
    void SendTcpAlive();
    // The display's status text (display sessions), else the stream's.
    std::string GetStatus();
    // The display engine's status is the one home of the keyboard status; a session
    // without one keeps it in the base.
    TOrvOperatorStatus OperatorStatus() const override;
    void SetOperatorError(int Code) override;
    void ResetOperatorError() override;
    void SetInsertMode(bool Value) override;
    // The display's status-change callback.
    void StatusChange(TObject* Sender);

    // ---- properties -----------------------------------------------------------------------
    int Port() const { return FPort.load(); }
    void SetPort(int Value) { FPort.store(Value); }
    bool Extended() const { return FExtended.load(); }
    void SetExtended(bool Value) { FExtended.store(Value); }
    bool KeepAlive() const { return FKeepAlive.load(); }
    void SetKeepAlive(bool Value) { FKeepAlive.store(Value); }
    int XLockDelay() const { return FXLockDelay.load(); }
    void SetXLockDelay(int Value) { FXLockDelay.store(Value); }
    // SSL=1 of the connection string: TLS with a verified certificate and host name.
    bool UseTls() const { return FUseTls.load(); }
    void SetUseTls(bool Value) { FUseTls.store(Value); }
    // Further trust anchors for TLS besides the system store (PEM file); empty for none.
    std::string TlsCaFile() const;
    void SetTlsCaFile(const std::string& FileName);
    std::string LocationText() const;
    bool BinaryMode() const { return FBinary.load(); }
    bool TN3270EMode() const { return FTn3270EMode.load(); }
    bool Interrupted() const { return FInterrupt.load(); }
    int LiveReaderCount() const { return FCounts->LiveReaders.load(); }
    bool HasReader() const;

    // Gateway values of the connection string; the transport uses address and port.
    bool GatewayEnabled() const { return FGwEnabled.load(); }
    std::string GatewayAddress() const;
    std::string GatewayPort() const;
    std::string GatewayUser() const;
    std::string GatewayPassword() const;

    // The data stream (shared, so a reader still working on a replaced one keeps it).
    std::shared_ptr<TOrvStreamBase> Stream() const;

    // Code tables of the stream.
    void SaveEbcTable(const std::string& FileName, int Kind);
    void ChangeAscChar(uint8_t A, uint8_t B);

    // Module-wide debug level and log folder shared by every session.
    static int GetDebugLevel();
    void SetDebugLevel(int Level);
    static std::string GetDebugDir();
    void SetDebugDir(const std::string& Dir);
    // Debug: true is level 9, false level 0.
    bool Debug() const { return GetDebugLevel() > 0; }
    void SetDebug(bool Value) { SetDebugLevel(Value ? 9 : 0); }

    // The connection dialog plugs in here (it lives in a unit that depends on this one).
    using TEditorHook = std::function<void(TOrvTelnet* Session, QWidget* Parent)>;
    static void SetEditorHook(TEditorHook Show, std::function<void(TOrvTelnet*, bool OK)> Close);
    void CloseEditor(bool OK);

    // Feeds received bytes as the reader does (tests and the fuzzer use it without a socket).
    void NewData(const uint8_t* Buf, int Len);

protected:
    // The interrupt flag that Abort Output and Break set; a 3270's ATTN sets it too.
    void MarkInterrupted() { FInterrupt.store(true); }
    // The reader's end report: takes the reader off the session. False when it was no
    // longer the session's reader (detached meanwhile); the caller then reports nothing.
    bool ReadThreadTerminate(OrvTelnet::TConnection* Conn);
    // Before a new connection: a connection that is ending is waited for (bounded, GUI
    // calls served) until it has reported its end, or, from a handler of that report,
    // left at once. False, with ceSessionConnectFail, when it does not end in time.
    bool AwaitEndingConnection();
    // The reader's end: Event (with Why as LastErrMsg) raised while Conn is still the
    // session's connection, then the reader taken off. Nothing when a Disconnect detached
    // it or reported the end first.
    void ReportEnd(OrvTelnet::TConnection* Conn, TCallBackEvent Event, const std::string& Why = std::string());
    // After XLockDelay ms without data: the display follows the stream's status text.
    void EndNewData();
    // Data mark from the host.
    void DataMark() override;

    // Replaces the data stream; a connected session wires the new one at once.
    void SetStream(std::shared_ptr<TOrvStreamBase> Stream);

    // The connection string: stores Text, applies Kind's defaults, sets the host and
    // hands each item of Kind to ApplyConnItem.
    void ReadConnString(const std::string& Text, TConnKind Kind);
    // The keys the transport owns: TBL, CP, DBG, PORT, GWE, GWPORT, GWIP, GWUSR, GWPWD,
    // SSL. Returns false for a key it leaves to the descendant.
    virtual bool ApplyConnItem(TConnKey Key, const std::string& Value);
    // Port, code page, Extended and the gateway address and port as Defaults say; TLS off.
    virtual void ApplyConnDefaults(const TConnDefaults& Defaults);

    // Dumps (level 6, ASCII form, NEW-ENVIRON values masked) and sends a telnet message.
    void SendTelnet(const void* Buf, int Len, const std::string& Title = "TN STREAM SENT (ASCII): %d BYTES");
    // IAC Verb Option.
    void SendOption(uint8_t Verb, uint8_t Option);

    // The receive parser of the connection being read on this thread.
    TTelnetParser& Parser();

    // Stops the connection and waits (at most 30 s, running GUI calls) until no reader
    // thread can touch this session. Descendants call it first in their destructors.
    void ShutdownConnection();

    // The data stream applies a record, or shows a plain-text one.
    bool ApplyRecord(const TOrvRecord& Record) override;
    bool TakeScreenUpdated() override;

    // Set by a record that changed the display; the reader then rebuilds the fields.
    std::atomic<bool> FScreenUpdated{false};
    // Milliseconds of one idle wait (six make the idle probe's minute). Tests shorten it.
    std::atomic<int> FIdleWaitMs{10000};
    std::atomic<int> FConnectTimeoutMs{30000};
    std::atomic<uint16_t> FTermTypeRequests{0};
    std::atomic<bool> FGatewayPending{false};
    std::atomic<bool> FTn3270EMode{false};
    std::atomic<bool> FBinary{false};

private:
    friend class OrvTelnet::TThSocketRead;

    std::string GatewayTarget();
    // False when Conn was no longer the session's reader.
    bool DetachReader(OrvTelnet::TConnection* Conn);
    void Fail(const std::string& Why);

    mutable std::mutex FLock; // the strings and the connection links below
    std::string FLocation = "TOrvTelnet";
    std::string FGwPort, FGwAddress, FGwUser, FGwPassword;
    std::string FTlsCaFile;
    std::shared_ptr<OrvTelnet::TConnection> FReader; // the live reader's connection
    std::shared_ptr<OrvTelnet::TConnection> FConn;   // the last connection (its socket)
    std::shared_ptr<TOrvStreamBase> FStream;

    std::shared_ptr<OrvTelnet::TSessionCounts> FCounts;
    std::atomic<int> FPort{23};
    std::atomic<bool> FExtended{false};
    std::atomic<bool> FKeepAlive{false};
    std::atomic<int> FXLockDelay{100};
    std::atomic<bool> FClosing{false};
    std::atomic<bool> FCloseStarted{false};
    std::atomic<bool> FInterrupt{false};
    std::atomic<bool> FGwEnabled{false};
    std::atomic<bool> FUseTls{false};
    std::atomic<bool> FShutdown{false};
    std::atomic<bool> FStatusDirty{false};   // a status change not yet looked at
    std::atomic<bool> FStatusRaising{false}; // a thread raises the lock events
    // Records sent (tcpWrite); a chunk that follows one answers the client.
    std::atomic<unsigned long long> FRecordsSent{0};
    // Records received; a chunk that ends one never counts towards the burst guard.
    std::atomic<unsigned long long> FRecordsReceived{0};
    TTelnetParser FLocalParser{*this};
};
