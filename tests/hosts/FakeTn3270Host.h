#pragma once
// A fake TN3270E / TN3270 host built on TFakeHost: the server side of the negotiation
// (TN3270E DEVICE-TYPE and FUNCTIONS, or plain TERMINAL-TYPE, EOR and BINARY), 3270
// screens with the TN3270E header and sequence numbers, positive responses the client
// owes, the client's inbound records decoded, and a small scripted dialogue (a logon
// screen, then a menu) that the demo program and the tests share.
//
// Script pieces append steps to a TFakeScript; what the client sent is noted in a shared
// TLog the test reads after the connection ended (or while it runs, under its lock).

#include "FakeHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace FakeTn3270 {

// Text of the display code page in EBCDIC (CP037), and back.
std::string Ebcdic(std::string_view Text);
std::string Ascii(std::string_view Ebcdic);
// The two bytes of a 12-bit buffer address.
std::string Addr(int Pos);

// Field attributes.
constexpr uint8_t Protected = 0x60, ProtectedHigh = 0xE8, Unprotected = 0x40, UnprotectedHidden = 0x4C;

// A 3270 write built step by step (Erase/Write with keyboard restore and MDT reset by default).
class TScreen {
public:
    explicit TScreen(int Cols = 80, uint8_t Command = 0xF5, uint8_t Wcc = 0xC3);
    TScreen& At(int Row, int Col); // 1-based
    TScreen& Field(uint8_t Attr);
    TScreen& Text(std::string_view Text);
    TScreen& Cursor();
    const std::string& Data() const { return FData; }

private:
    int FCols;
    std::string FData;
};

// An inbound record decoded: AID, cursor and the fields it carries (the buffer address
// after each SBA and the field's text in the display code page).
struct TInput {
    uint8_t Aid = 0;
    int Cursor = -1;
    std::vector<std::pair<int, std::string>> Fields;
    std::string Raw;
    // The text of the field at Address, or empty.
    std::string FieldAt(int Address) const;
};
TInput ParseInput(std::string_view Data);

struct TOptions {
    // Offer TN3270E (DO TN3270E); false: plain TN3270 (terminal type, EOR, binary).
    bool Tn3270E = true;
    // DEVICE-TYPE IS with this type; empty: the type the client asked for.
    std::string ConfirmType;
    // The device name given when the client asks for none.
    std::string DeviceName = "LU000001";
    // Refuse the first DEVICE-TYPE REQUEST with REJECT REASON (0-7); or refuse this many
    // REQUESTs in a row without a reason (the client asks again, or gives up and closes).
    int RejectReason = -1;
    int RejectWithoutReason = 0;
    // Withdraw the offer after the first DEVICE-TYPE REQUEST (DONT TN3270E, the client owes
    // WONT TN3270E) and go on in plain TN3270.
    bool WithdrawTn3270E = false;
    // Functions the host supports (codes 0-4).
    std::string Functions = std::string{'\x02', '\x04'};
    // Answer the client's first FUNCTIONS REQUEST with this FUNCTIONS REQUEST.
    std::optional<std::string> CounterFunctions;
    // Ask for a positive response to every record (when RESPONSES was agreed).
    bool AskResponses = true;
};

// What the client sent, for the test to check.
struct TLog {
    mutable std::mutex Lock;
    std::vector<std::string> DeviceTypeRequests; // each DEVICE-TYPE REQUEST, after "02 07"
    bool ClientGaveUp = false;                   // the client closed after a REJECT
    bool Played = false;                         // a printer script played all its records
    std::vector<std::string> FunctionMessages;   // each FUNCTIONS message, after "03"
    std::string TerminalType;                    // plain TN3270: the TERMINAL-TYPE IS text
    bool Tn3270E = false;                        // the session runs in TN3270E mode
    std::string Functions;                       // the functions agreed
    std::vector<TInput> Inputs;                  // the client's data records
    std::vector<std::string> Responses;          // RESPONSE records (their 6 bytes)
    std::vector<std::string> Errors;             // what the host found wrong
    uint16_t Seq = 0;                            // the host's last sequence number

    std::vector<std::string> DeviceTypeRequestsCopy() const;
    std::vector<std::string> FunctionMessagesCopy() const;
    std::vector<TInput> InputsCopy() const;
    std::vector<std::string> ErrorsCopy() const;
};

// Steps that let one connection talk 3270.
class TTn3270Conversation {
public:
    TTn3270Conversation(TOptions Options, std::shared_ptr<TLog> Log);

    // The negotiation; false (with Why) when the client did not keep to the protocol.
    bool Negotiate(TFakeConnection& C, std::string& Why);
    // A 3270 write (with the TN3270E header and, when agreed, a response request).
    bool Send(TFakeConnection& C, const std::string& Data, std::string& Why);
    // Any record with a TN3270E data type of the host's choosing.
    void SendTyped(TFakeConnection& C, uint8_t DataType, const std::string& Data);
    // The next data record of the client; responses on the way are checked and noted.
    std::optional<TInput> NextInput(TFakeConnection& C, int TimeoutMs, std::string& Why);

    const std::shared_ptr<TLog>& Log() const { return FLog; }

private:
    bool NegotiateTn3270E(TFakeConnection& C, std::string& Why);
    bool NegotiatePlain(TFakeConnection& C, std::string& Why);
    bool FunctionsAgreed(const std::string& Functions) const;

    TOptions FOptions;
    std::shared_ptr<TLog> FLog;
    bool FTn3270E = false;
    bool FResponses = false;
    uint16_t FSeq = 0;
    std::vector<uint16_t> FOwed; // sequence numbers whose response is due
};

// A script that negotiates and then stays (for negotiation tests).
TFakeScript NegotiationScript(TOptions Options, std::shared_ptr<TLog> Log);
// Negotiates, sends Screen (a 3270 write) and sends it again after each data record of
// the client (noted in the log's inputs), until the client closes.
TFakeScript RepeatedScreen(TOptions Options, std::shared_ptr<TLog> Log, std::string Screen);

// The query replies of an inbound structured-field record (AID 0x88), each with its two
// length bytes; empty when Data is no such record or a reply's length does not fit.
std::vector<std::string> QueryReplies(std::string_view Data);
// The code of a query reply (its fourth byte), or -1.
int QueryReplyCode(std::string_view Reply);

// A Read Partition Query (Write Structured Field, partition FF).
std::string ReadPartitionQuery();

// Negotiates, sends each of Queries as a 3270 write and notes the client's answer to each
// in the log's inputs, then ends the connection.
TFakeScript QueryScript(TOptions Options, std::shared_ptr<TLog> Log, std::vector<std::string> Queries);

// ---------------------------------------------------------------------------------------
// The TN3270E printer mode: print jobs of SCS-DATA records ended by PRINT-EOJ, each record
// asking for no response, a response on error or always, and the client's responses
// checked byte for byte as they come on the wire. The negotiation is the one above; a
// printer asks for a DEVICE-TYPE with CONNECT (a printer name) or ASSOCIATE (a display
// session's name), and the host gives Options.DeviceName for an ASSOCIATE.

constexpr uint8_t SCS_DATA = 1, RESPONSE = 2, PRINT_EOJ = 8;
constexpr uint8_t NO_RESPONSE = 0, ERROR_RESPONSE = 1, ALWAYS_RESPONSE = 2;
constexpr uint8_t COMMAND_REJECT = 0, INTERVENTION_REQUIRED = 1;

// The host functions a printer host offers: RESPONSES and SCS-CTL-CODES (no BIND-IMAGE,
// which would make a client wait for a BIND before printing).
std::string PrinterFunctions();
// SCS of a text in CP037: "\n" becomes New Line (0x15), "\f" Form Feed (0x0C).
std::string ScsText(std::string_view Text);
// A host record: its TN3270E header, then Data.
std::string PrinterRecord(uint8_t DataType, uint8_t ResponseFlag, uint16_t Seq, const std::string& Data = "");
// The client's response to record Seq: positive (device end), or negative with Code.
std::string PositiveResponse(uint16_t Seq);
std::string NegativeResponse(uint16_t Seq, uint8_t Code);

// One record of a scripted job, and the response the client must send for it.
struct TPrintRecord {
    uint8_t DataType = SCS_DATA;
    uint8_t ResponseFlag = NO_RESPONSE;
    uint16_t Seq = 0;
    std::string Data;
    std::optional<std::string> Answer; // the response expected next on the wire, or none
    int PauseMs = 0;                    // after the record and its answer
};
// SCS-DATA with Text (ScsText) and PRINT-EOJ; asking ALWAYS-RESPONSE, they expect the
// positive response.
TPrintRecord ScsRecord(uint16_t Seq, uint8_t ResponseFlag, std::string_view Text, int PauseMs = 0);
TPrintRecord EojRecord(uint16_t Seq, uint8_t ResponseFlag, int PauseMs = 0);

// Negotiates, plays Records and then checks that QuietMs pass without another byte from
// the client (no response it did not owe); Log->Played follows. Tests may add steps (a
// close) after it.
TFakeScript PrinterScript(TOptions Options, std::shared_ptr<TLog> Log, std::vector<TPrintRecord> Records, int QuietMs = 300);
// A 3287 served as Hercules serves one: plain TN3270 (no TN3270E offered), then each of
// Writes as a record of its own with no header (a 3270 Write: F1, the WCC, the data).
// Log->Played follows once QuietMs passed after the last one.
TFakeScript PlainPrinterScript(std::shared_ptr<TLog> Log, std::vector<std::string> Writes, int QuietMs = 300);

// The demo dialogue: a logon screen (user id and password), then a menu on ENTER with a
// user id, then "Goodbye" and the end of the connection on PF3. CLEAR shows the logon
// screen again; other keys show it with a message.
TFakeScript DemoDialogue(TOptions Options, std::shared_ptr<TLog> Log);
// Its two screens, each with Message on a bottom row.
std::string LogonScreen(const std::string& Message);
std::string MenuScreen(const std::string& User, const std::string& Message);

// Buffer addresses of the logon screen's input fields (the first cell after each attribute).
constexpr int DemoUserField = 5 * 80 + 21;
constexpr int DemoPasswordField = 6 * 80 + 21;
constexpr int DemoOptionField = 20 * 80 + 11;

} // namespace FakeTn3270
