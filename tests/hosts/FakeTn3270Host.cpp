/*
 * Plays the host side of a TN3270 or TN3270E session for tests. TTn3270Conversation first
 * negotiates the session: plain TN3270 through TERMINAL-TYPE, EOR and BINARY, or TN3270E through
 * DEVICE-TYPE and FUNCTIONS. It then sends 3270 writes and turns the records that come back into
 * TInput values. Its mode, sequence counter and the list of sequence numbers still owed a response
 * are shared by Send and NextInput, so Negotiate must run before either. The script builders chain
 * these calls into TFakeScript steps for query, screen, demo-dialogue and printer tests, and every
 * log write holds the log's lock.
 */
#include "FakeTn3270Host.h"

#include "uOrvCodePage.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace FakeTn3270 {

namespace {

using namespace FakeTelnet;

// Telnet option codes and the TN3270E subnegotiation bytes that follow the TN3270E option,
// numbered as the protocol numbers them.
constexpr char TN3270E = 40, TERMINAL_TYPE = 24, EOR_OPT = 25, BINARY = 0;
constexpr char TE_ASSOCIATE = 0, TE_CONNECT = 1, TE_DEVICE_TYPE = 2, TE_FUNCTIONS = 3, TE_IS = 4, TE_REASON = 5, TE_REJECT = 6,
               TE_REQUEST = 7, TE_SEND = 8;
// Function code that, once agreed and allowed by AskResponses, makes each Send ask the client for
// a response.
constexpr char F_RESPONSES = 2;

// Both directions of the CP037 table, loaded once by the function-local static on first use and
// shared by Ebcdic and Ascii.
struct TTables {
    TCodeTable AscToEbc{}, EbcToAsc{};
    TTables() { LoadTable("CP037", AscToEbc, EbcToAsc); }
};
const TTables& Tables()
{
    static const TTables t;
    return t;
}

// The six-bit code of a buffer address byte.
int Six(uint8_t B) { return B & 0x3F; }

// Formats bytes for error messages as space-separated hex pairs, so the two bytes 0x28 0x02 become
// "28 02".
std::string Hexed(const std::string& S)
{
    static const char* digits = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : S) {
        if (!r.empty())
            r += ' ';
        r += digits[c >> 4];
        r += digits[c & 15];
    }
    return r;
}

} // namespace

// Maps each byte through the table, so the output has exactly as many bytes as the input.
std::string Ebcdic(std::string_view Text)
{
    std::string r;
    for (unsigned char c : Text)
        r.push_back(static_cast<char>(Tables().AscToEbc[c]));
    return r;
}

std::string Ascii(std::string_view Data)
{
    std::string r;
    for (unsigned char c : Data)
        r.push_back(static_cast<char>(Tables().EbcToAsc[c]));
    return r;
}

// Encodes a 12-bit buffer address as two bytes, each six-bit half replaced by the table entry at
// that index. Pos 1766 splits into 1766 >> 6 = 27 and 1766 & 63 = 38. Positions above 4095 wrap
// because of the masks.
std::string Addr(int Pos)
{
    static const uint8_t code[64] = {0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
                                     0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
                                     0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
                                     0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};
    return std::string{static_cast<char>(code[(Pos >> 6) & 0x3F]), static_cast<char>(code[Pos & 0x3F])};
}

// ---------------------------------------------------------------------------------------
// Screens and inbound records

TScreen::TScreen(int Cols, uint8_t Command, uint8_t Wcc) : FCols(Cols)
{
    // Every screen starts with the write command byte and the WCC; the orders added by the other
    // methods follow them.
    FData.push_back(static_cast<char>(Command));
    FData.push_back(static_cast<char>(Wcc));
}

TScreen& TScreen::At(int Row, int Col)
{
    FData.push_back('\x11');
    // Set Buffer Address order with the 1-based row and column made 0-based: row 23, column 7 at
    // 80 columns gives 22 * 80 + 6 = 1766.
    FData += Addr((Row - 1) * FCols + Col - 1);
    return *this;
}

TScreen& TScreen::Field(uint8_t Attr)
{
    // Start Field order followed by the attribute byte; the attribute takes one cell, so the
    // field's text begins in the next cell.
    FData.push_back('\x1D');
    FData.push_back(static_cast<char>(Attr));
    return *this;
}

TScreen& TScreen::Text(std::string_view Text)
{
    FData += Ebcdic(Text);
    return *this;
}

TScreen& TScreen::Cursor()
{
    // Insert Cursor order, which puts the cursor at the buffer address reached so far in the
    // write.
    FData.push_back('\x13');
    return *this;
}

// Returns the first field logged at that address, or an empty string, so a missing field and an
// empty one look the same.
std::string TInput::FieldAt(int Address) const
{
    for (const auto& [at, text] : Fields)
        if (at == Address)
            return text;
    return std::string();
}

// Reads an inbound record laid out as AID, two cursor address bytes, then fields each led by an
// SBA order; the text is converted to ASCII.
TInput ParseInput(std::string_view Data)
{
    TInput in;
    in.Raw = std::string(Data);
    // Empty data leaves everything but Raw at its default.
    if (Data.empty())
        return in;
    in.Aid = static_cast<uint8_t>(Data[0]);
    // With fewer than three bytes there is no cursor address, so only the AID is filled in.
    if (Data.size() < 3)
        return in;
    // Only the low six bits of each byte count, so this reads the 12-bit address form.
    in.Cursor = Six(static_cast<uint8_t>(Data[1])) * 64 + Six(static_cast<uint8_t>(Data[2]));
    size_t i = 3;
    while (i < Data.size()) {
        // Skips any byte that is not an SBA with both address bytes after it, so an SBA cut off at
        // the end of the record yields no field.
        if (Data[i] != '\x11' || i + 2 >= Data.size()) {
            ++i;
            continue;
        }
        const int at = Six(static_cast<uint8_t>(Data[i + 1])) * 64 + Six(static_cast<uint8_t>(Data[i + 2]));
        i += 3;
        std::string text;
        // A field's text runs up to the next 0x11 byte or to the end of the record.
        while (i < Data.size() && Data[i] != '\x11')
            text.push_back(Data[i++]);
        in.Fields.emplace_back(at, Ascii(text));
    }
    return in;
}

// Each copy method takes the lock and returns a snapshot, so a test reads a consistent list while
// the conversation keeps appending.
std::vector<std::string> TLog::DeviceTypeRequestsCopy() const
{
    std::lock_guard<std::mutex> g(Lock);
    return DeviceTypeRequests;
}

std::vector<std::string> TLog::FunctionMessagesCopy() const
{
    std::lock_guard<std::mutex> g(Lock);
    return FunctionMessages;
}

std::vector<TInput> TLog::InputsCopy() const
{
    std::lock_guard<std::mutex> g(Lock);
    return Inputs;
}

std::vector<std::string> TLog::ErrorsCopy() const
{
    std::lock_guard<std::mutex> g(Lock);
    return Errors;
}

// ---------------------------------------------------------------------------------------
// The conversation

TTn3270Conversation::TTn3270Conversation(TOptions Options, std::shared_ptr<TLog> Log)
    : FOptions(std::move(Options)), FLog(std::move(Log))
{
}

bool TTn3270Conversation::Negotiate(TFakeConnection& C, std::string& Why)
{
    // FOptions.Tn3270E alone decides which negotiation runs; FTn3270E is set by the path that
    // succeeds.
    return FOptions.Tn3270E ? NegotiateTn3270E(C, Why) : NegotiatePlain(C, Why);
}

bool TTn3270Conversation::NegotiatePlain(TFakeConnection& C, std::string& Why)
{
    // The WILL must be the very next thing on the wire, which Expect checks.
    C.Send(Cmd(DO, TERMINAL_TYPE));
    if (!C.Expect(Cmd(WILL, TERMINAL_TYPE), 5000, Why))
        return false;
    // TERMINAL-TYPE SEND (1); the client must answer IS (0) followed by the name, which is logged
    // without those two bytes.
    C.Send(Sub(std::string{TERMINAL_TYPE, '\x01'}));
    const std::optional<std::string> tt = C.NextSubNegotiation(5000);
    if (!tt || tt->size() < 2 || (*tt)[0] != TERMINAL_TYPE || (*tt)[1] != '\x00') {
        Why = "no TERMINAL-TYPE IS";
        return false;
    }
    {
        std::lock_guard<std::mutex> g(FLog->Lock);
        FLog->TerminalType = tt->substr(2);
    }
    // All four offers go out at once, and each expected answer is then checked with
    // ExpectSomewhere in the listed order, every check waiting up to 5 s.
    C.Send(Cmd(DO, EOR_OPT) + Cmd(WILL, EOR_OPT) + Cmd(DO, BINARY) + Cmd(WILL, BINARY));
    for (const std::string& answer : {Cmd(WILL, EOR_OPT), Cmd(DO, EOR_OPT), Cmd(WILL, BINARY), Cmd(DO, BINARY)})
        if (!C.ExpectSomewhere(answer, 5000, Why))
            return false;
    FTn3270E = false;
    return true;
}

bool TTn3270Conversation::FunctionsAgreed(const std::string& Functions) const
{
    // True only when every function in the list is one the options allow; an empty list also gives
    // true.
    return std::all_of(Functions.begin(), Functions.end(), [this](char f) { return FOptions.Functions.find(f) != std::string::npos; });
}

bool TTn3270Conversation::NegotiateTn3270E(TFakeConnection& C, std::string& Why)
{
    C.Send(Cmd(DO, TN3270E));
    if (!C.ExpectSomewhere(Cmd(WILL, TN3270E), 5000, Why))
        return false;
    // Counts the REJECTs without reason sent so far, compared with FOptions.RejectWithoutReason.
    int bareRejects = 0;
    C.Send(Sub(std::string{TN3270E, TE_SEND, TE_DEVICE_TYPE}));
    for (;;) {
        const std::optional<std::string> req = C.NextSubNegotiation(5000);
        // After at least one bare REJECT, silence followed by the client closing within 1 s counts
        // as the client giving up, and negotiation returns true.
        if (!req && bareRejects > 0 && C.WaitClientClose(1000)) {
            std::lock_guard<std::mutex> g(FLog->Lock);
            FLog->ClientGaveUp = true;
            return true;
        }
        if (!req || req->size() < 3 || (*req)[0] != TN3270E || (*req)[1] != TE_DEVICE_TYPE || (*req)[2] != TE_REQUEST) {
            Why = "no DEVICE-TYPE REQUEST: " + (req ? Hexed(*req) : std::string("nothing"));
            return false;
        }
        const std::string body = req->substr(3);
        {
            std::lock_guard<std::mutex> g(FLog->Lock);
            FLog->DeviceTypeRequests.push_back(body);
        }
        // The host refuses TN3270E after the request, waits for WONT and finishes with plain
        // TN3270 negotiation.
        if (FOptions.WithdrawTn3270E) {
            C.Send(Cmd(DONT, TN3270E));
            if (!C.Expect(Cmd(WONT, TN3270E), 5000, Why))
                return false;
            return NegotiatePlain(C, Why);
        }
        if (FOptions.RejectReason >= 0) {
            C.Send(Sub(std::string{TN3270E, TE_DEVICE_TYPE, TE_REJECT, TE_REASON, static_cast<char>(FOptions.RejectReason)}));
            // The client gives up.
            if (!C.WaitClientClose(5000)) {
                Why = "the client stayed after REJECT REASON";
                return false;
            }
            std::lock_guard<std::mutex> g(FLog->Lock);
            FLog->ClientGaveUp = true;
            return true;
        }
        // Sends a bare REJECT and waits for the next DEVICE-TYPE REQUEST instead of confirming.
        if (bareRejects < FOptions.RejectWithoutReason) {
            // The client asks again without a device name, or gives up.
            ++bareRejects;
            C.Send(Sub(std::string{TN3270E, TE_DEVICE_TYPE, TE_REJECT}));
            continue;
        }
        // CONNECT (1) names the device to connect to; ASSOCIATE (0) names a display
        // session, whose printer the host assigns.
        const size_t verb = body.find_first_of(std::string{TE_ASSOCIATE, TE_CONNECT});
        // Example: body "IBM-3278-2-E", 0x01, "LU1" gives type "IBM-3278-2-E" and name "LU1". With
        // no verb byte, substr(0, npos) takes the whole body as the type and the name comes from
        // DeviceName. ConfirmType, when set, replaces the type.
        const std::string type = FOptions.ConfirmType.empty() ? body.substr(0, verb) : FOptions.ConfirmType;
        const std::string name = verb == std::string::npos || body[verb] == TE_ASSOCIATE ? FOptions.DeviceName : body.substr(verb + 1);
        // The confirmation always says CONNECT, even when the request was ASSOCIATE.
        C.Send(Sub(std::string{TN3270E, TE_DEVICE_TYPE, TE_IS} + type + std::string{TE_CONNECT} + name));
        break;
    }
    // The FUNCTIONS REQUEST must directly follow the device-type confirmation.
    const std::optional<std::string> fr = C.NextSubNegotiation(5000);
    if (!fr || fr->size() < 3 || (*fr)[0] != TN3270E || (*fr)[1] != TE_FUNCTIONS || (*fr)[2] != TE_REQUEST) {
        Why = "no FUNCTIONS REQUEST: " + (fr ? Hexed(*fr) : std::string("nothing"));
        return false;
    }
    std::string asked = fr->substr(3);
    {
        std::lock_guard<std::mutex> g(FLog->Lock);
        FLog->FunctionMessages.push_back(fr->substr(2));
    }
    // Keeps the asked functions that the options allow, in the client's order.
    std::string agreed;
    for (char f : asked)
        if (FOptions.Functions.find(f) != std::string::npos)
            agreed.push_back(f);
    std::string proposal = FOptions.CounterFunctions ? *FOptions.CounterFunctions : agreed;
    // A plain IS is sent only when no function was dropped and no counter list is set; otherwise
    // the host makes its own proposal below.
    if (!FOptions.CounterFunctions && agreed == asked) {
        C.Send(Sub(std::string{TN3270E, TE_FUNCTIONS, TE_IS} + agreed));
    } else {
        // A proposal of the host's own; the client agrees (IS) or proposes again (REQUEST).
        for (int round = 0;; ++round) {
            C.Send(Sub(std::string{TN3270E, TE_FUNCTIONS, TE_REQUEST} + proposal));
            const std::optional<std::string> answer = C.NextSubNegotiation(5000);
            if (!answer || answer->size() < 3 || (*answer)[1] != TE_FUNCTIONS) {
                Why = "no answer to FUNCTIONS REQUEST";
                return false;
            }
            {
                std::lock_guard<std::mutex> g(FLog->Lock);
                FLog->FunctionMessages.push_back(answer->substr(2));
            }
            const std::string list = answer->substr(3);
            // An IS answer must repeat the host's proposal exactly, byte for byte.
            if ((*answer)[2] == TE_IS) {
                if (list != proposal) {
                    Why = "FUNCTIONS IS " + Hexed(list) + " for a REQUEST of " + Hexed(proposal);
                    return false;
                }
                agreed = list;
                break;
            }
            // A REQUEST answer is confirmed with IS only if all of its functions are allowed;
            // otherwise negotiation fails.
            if (round == 2 || !FunctionsAgreed(list)) {
                Why = "FUNCTIONS never agreed";
                return false;
            }
            agreed = list;
            C.Send(Sub(std::string{TN3270E, TE_FUNCTIONS, TE_IS} + agreed));
            break;
        }
    }
    FTn3270E = true;
    // Responses are requested only when the client agreed to that function and the options ask for
    // them.
    FResponses = agreed.find(F_RESPONSES) != std::string::npos && FOptions.AskResponses;
    std::lock_guard<std::mutex> g(FLog->Lock);
    FLog->Tn3270E = true;
    FLog->Functions = agreed;
    return true;
}

// Sends a TN3270E record of the given data type with zero request and response flags and the next
// big-endian sequence number. Its number is not added to FOwed, so it is never owed a response.
void TTn3270Conversation::SendTyped(TFakeConnection& C, uint8_t DataType, const std::string& Data)
{
    ++FSeq;
    const std::string header{static_cast<char>(DataType), '\0', '\0', static_cast<char>(FSeq >> 8), static_cast<char>(FSeq & 0xFF)};
    C.Send(Record(header + Data));
    std::lock_guard<std::mutex> g(FLog->Lock);
    FLog->Seq = FSeq;
}

bool TTn3270Conversation::Send(TFakeConnection& C, const std::string& Data, std::string& Why)
{
    // Plain TN3270 carries the data bare in an EOR record, with no header and no sequence number.
    if (!FTn3270E) {
        C.Send(Record(Data));
        return true;
    }
    ++FSeq;
    // Flag 0x02 asks for a response, and the sequence number is kept in FOwed for NextInput to
    // match. Sequence 0x0102 is sent as the bytes 01 02.
    const char response = FResponses ? '\x02' : '\x00';
    const std::string header{'\0', '\0', response, static_cast<char>(FSeq >> 8), static_cast<char>(FSeq & 0xFF)};
    C.Send(Record(header + Data));
    if (FResponses)
        FOwed.push_back(FSeq);
    std::lock_guard<std::mutex> g(FLog->Lock);
    FLog->Seq = FSeq;
    return true;
}

std::optional<TInput> TTn3270Conversation::NextInput(TFakeConnection& C, int TimeoutMs, std::string& Why)
{
    // Loops past response records and unexpected data types, returning only the first record that
    // holds 3270 data; a timeout ends the loop with nullopt.
    for (;;) {
        const std::optional<std::string> r = C.NextRecord(TimeoutMs);
        if (!r) {
            Why = "no record from the client";
            return std::nullopt;
        }
        std::string data = *r;
        if (FTn3270E) {
            if (data.size() < 5) {
                Why = "record shorter than its header";
                return std::nullopt;
            }
            const uint8_t type = static_cast<uint8_t>(data[0]);
            const uint16_t seq = static_cast<uint16_t>((static_cast<uint8_t>(data[3]) << 8) | static_cast<uint8_t>(data[4]));
            // A positive response is accepted only if it is exactly six bytes, has flag 0, ends in
            // a zero byte and echoes an owed number. The matched number is erased, so a second
            // response to the same record is logged as an error.
            if (type == 0x02) {
                std::lock_guard<std::mutex> g(FLog->Lock);
                FLog->Responses.push_back(data);
                // A positive response echoes the sequence number of a record that asked for one.
                const auto owed = std::find(FOwed.begin(), FOwed.end(), seq);
                if (owed == FOwed.end() || data[2] != '\0' || data.size() != 6 || data[5] != '\0')
                    FLog->Errors.push_back("unexpected response " + Hexed(data));
                else
                    FOwed.erase(owed);
                continue;
            }
            // Types 0 and 7 are parsed as inbound data; any other type is logged and skipped
            // without ending the wait.
            if (type != 0x00 && type != 0x07) {
                std::lock_guard<std::mutex> g(FLog->Lock);
                FLog->Errors.push_back("record of data type " + std::to_string(type));
                continue;
            }
            // Drops the five-byte TN3270E header so ParseInput sees the AID first.
            data = data.substr(5);
        }
        TInput in = ParseInput(data);
        std::lock_guard<std::mutex> g(FLog->Lock);
        FLog->Inputs.push_back(in);
        return in;
    }
}

std::vector<std::string> QueryReplies(std::string_view Data)
{
    std::vector<std::string> replies;
    // Query replies come back with AID 0x88; any other first byte yields an empty list.
    if (Data.empty() || static_cast<uint8_t>(Data[0]) != 0x88)
        return replies;
    size_t p = 1;
    while (p < Data.size()) {
        if (p + 4 > Data.size())
            return {};
        // Each structured field starts with a two-byte big-endian length that counts itself, so a
        // length of 0x0017 moves p forward by 23 bytes.
        const size_t len = (static_cast<uint8_t>(Data[p]) << 8) | static_cast<uint8_t>(Data[p + 1]);
        // A field shorter than 4 bytes, one running past the end, or one not marked 0x81 makes the
        // whole result empty instead of keeping the replies read so far.
        if (len < 4 || p + len > Data.size() || Data[p + 2] != '\x81')
            return {};
        replies.emplace_back(Data.substr(p, len));
        p += len;
    }
    return replies;
}

int QueryReplyCode(std::string_view Reply)
{
    // The fourth byte of a reply, or -1 when the reply is too short to have one.
    return Reply.size() >= 4 ? static_cast<uint8_t>(Reply[3]) : -1;
}

std::string ReadPartitionQuery()
{
    // The explicit length keeps the embedded 0x00 byte, which the C-string constructor would treat
    // as the end of the string.
    return std::string("\xF3\x00\x05\x01\xFF\x02", 6);
}

// ---------------------------------------------------------------------------------------
// Scripts

TFakeScript QueryScript(TOptions Options, std::shared_ptr<TLog> Log, std::vector<std::string> Queries)
{
    // Both steps capture the same conversation, so the second step sees the mode and sequence
    // number set by negotiation.
    auto conv = std::make_shared<TTn3270Conversation>(std::move(Options), std::move(Log));
    TFakeScript s;
    s.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
    s.Do(
        [conv, Queries](TFakeConnection& c, std::string& why) {
            // Each query must draw one input within 10 s before the next query goes out; after the
            // last one the host closes the connection.
            for (const std::string& q : Queries)
                if (!conv->Send(c, q, why) || !conv->NextInput(c, 10000, why))
                    return false;
            c.Close();
            return true;
        },
        "queries");
    return s;
}

TFakeScript NegotiationScript(TOptions Options, std::shared_ptr<TLog> Log)
{
    auto conv = std::make_shared<TTn3270Conversation>(std::move(Options), std::move(Log));
    TFakeScript s;
    s.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
    return s;
}

TFakeScript RepeatedScreen(TOptions Options, std::shared_ptr<TLog> Log, std::string Screen)
{
    auto conv = std::make_shared<TTn3270Conversation>(std::move(Options), std::move(Log));
    TFakeScript s;
    s.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
    s.Do(
        [conv, Screen](TFakeConnection& c, std::string& why) {
            if (!conv->Send(c, Screen, why))
                return false;
            // Sends the screen again after every input until none arrives for 60 s; the step
            // succeeds only if the client has closed by then.
            while (conv->NextInput(c, 60000, why))
                if (!conv->Send(c, Screen, why))
                    return false;
            return c.ClientClosed();
        },
        "repeated screen");
    return s;
}

std::string LogonScreen(const std::string& Message)
{
    TScreen s;
    s.At(1, 2).Field(ProtectedHigh).Text("ORVKIT DEMO HOST");
    s.At(3, 2).Field(Protected).Text("Please log on.");
    s.At(6, 2).Field(Protected).Text("User ID  . . . :");
    // The unprotected field ends at the attribute in column 30, leaving input cells in columns 22
    // to 29.
    s.At(6, 21).Field(Unprotected).Cursor();
    s.At(6, 30).Field(Protected);
    s.At(7, 2).Field(Protected).Text("Password . . . :");
    // Same width as the user field, with a hidden attribute so the password is not shown.
    s.At(7, 21).Field(UnprotectedHidden);
    s.At(7, 30).Field(Protected);
    s.At(24, 2).Field(ProtectedHigh).Text(Message);
    return s.Data();
}

std::string MenuScreen(const std::string& User, const std::string& Message)
{
    TScreen s;
    s.At(1, 2).Field(ProtectedHigh).Text("ORVKIT DEMO MENU");
    s.At(3, 2).Field(Protected).Text("Welcome, " + User + ".");
    s.At(5, 4).Field(Protected).Text("1  Browse");
    s.At(6, 4).Field(Protected).Text("2  Edit");
    s.At(7, 4).Field(Protected).Text("3  Exit");
    s.At(21, 2).Field(Protected).Text("Option");
    // Option input runs from column 12 to column 13, ending at the protected attribute in column
    // 14.
    s.At(21, 11).Field(Unprotected).Cursor();
    s.At(21, 14).Field(Protected);
    s.At(23, 2).Field(Protected).Text(Message);
    s.At(24, 2).Field(Protected).Text("F3=Exit");
    return s.Data();
}

namespace {

std::string Trimmed(std::string S)
{
    // Removes trailing blanks and nulls but only leading blanks, so "  3" followed by two nulls
    // becomes "3".
    while (!S.empty() && (S.back() == ' ' || S.back() == '\0'))
        S.pop_back();
    size_t i = 0;
    while (i < S.size() && S[i] == ' ')
        ++i;
    return S.substr(i);
}

} // namespace

TFakeScript DemoDialogue(TOptions Options, std::shared_ptr<TLog> Log)
{
    auto conv = std::make_shared<TTn3270Conversation>(std::move(Options), std::move(Log));
    TFakeScript s;
    s.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
    s.Do(
        [conv](TFakeConnection& c, std::string& why) {
            // AID bytes for Enter, Clear and PF3.
            constexpr uint8_t enter = 0x7D, clear = 0x6D, pf3 = 0xF3;
            enum { Logon, Menu } state = Logon;
            std::string user;
            if (!conv->Send(c, LogonScreen(""), why))
                return false;
            for (;;) {
                const std::optional<TInput> in = conv->NextInput(c, 60000, why);
                if (!in)
                    return c.ClientClosed();
                // PF3 ends the dialogue on either screen; option "3" ends it only when entered
                // with Enter on the menu.
                if (in->Aid == pf3 || (state == Menu && in->Aid == enter && Trimmed(in->FieldAt(DemoOptionField)) == "3")) {
                    TScreen bye;
                    bye.At(1, 2).Field(ProtectedHigh).Text("Goodbye.");
                    conv->Send(c, bye.Data(), why);
                    // Let the client take the last screen before the connection ends.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    c.Close();
                    return true;
                }
                // Clear redraws the current screen with no message and keeps the state.
                if (in->Aid == clear) {
                    conv->Send(c, state == Logon ? LogonScreen("") : MenuScreen(user, ""), why);
                    continue;
                }
                if (state == Logon) {
                    user = Trimmed(in->FieldAt(DemoUserField));
                    // Any AID other than Enter, or an empty user ID, redraws the logon screen with
                    // a prompt.
                    if (in->Aid == enter && !user.empty()) {
                        state = Menu;
                        conv->Send(c, MenuScreen(user, ""), why);
                    } else {
                        conv->Send(c, LogonScreen("Enter your user ID."), why);
                    }
                    continue;
                }
                const std::string option = Trimmed(in->FieldAt(DemoOptionField));
                // Every menu option other than "3" is only echoed back in the message line.
                conv->Send(c, MenuScreen(user, option.empty() ? "Type an option." : "Option " + option + " is only a demo."), why);
            }
        },
        "demo dialogue");
    return s;
}

// ---------------------------------------------------------------------------------------
// The printer mode

std::string PrinterFunctions()
{
    // Function codes 2 (responses, as F_RESPONSES) and 3.
    return std::string{'\x02', '\x03'};
}

std::string ScsText(std::string_view Text)
{
    std::string r;
    for (char c : Text) {
        // A newline becomes 0x15 and a form feed 0x0C; every other character goes through the
        // CP037 table.
        if (c == '\n')
            r.push_back('\x15');
        else if (c == '\f')
            r.push_back('\x0C');
        else
            r += Ebcdic(std::string_view(&c, 1));
    }
    return r;
}

std::string PrinterRecord(uint8_t DataType, uint8_t ResponseFlag, uint16_t Seq, const std::string& Data)
{
    // TN3270E header of data type, request flag 0, response flag and big-endian sequence number,
    // followed by the data.
    return std::string{static_cast<char>(DataType), '\0', static_cast<char>(ResponseFlag), static_cast<char>(Seq >> 8),
                       static_cast<char>(Seq & 0xFF)} +
           Data;
}

std::string PositiveResponse(uint16_t Seq)
{
    // Response flag 0 with one zero byte, the same form NextInput accepts as a positive response.
    return PrinterRecord(RESPONSE, 0, Seq, std::string(1, '\0'));
}

std::string NegativeResponse(uint16_t Seq, uint8_t Code)
{
    // Response flag 1 followed by the code byte.
    return PrinterRecord(RESPONSE, 1, Seq, std::string(1, static_cast<char>(Code)));
}

TPrintRecord ScsRecord(uint16_t Seq, uint8_t ResponseFlag, std::string_view Text, int PauseMs)
{
    TPrintRecord r{SCS_DATA, ResponseFlag, Seq, ScsText(Text), std::nullopt, PauseMs};
    // Only an ALWAYS_RESPONSE record gets an expected answer, which echoes its own sequence
    // number.
    if (ResponseFlag == ALWAYS_RESPONSE)
        r.Answer = PositiveResponse(Seq);
    return r;
}

TPrintRecord EojRecord(uint16_t Seq, uint8_t ResponseFlag, int PauseMs)
{
    TPrintRecord r{PRINT_EOJ, ResponseFlag, Seq, std::string(), std::nullopt, PauseMs};
    if (ResponseFlag == ALWAYS_RESPONSE)
        r.Answer = PositiveResponse(Seq);
    return r;
}

namespace {

// The end of a printer script: QuietMs without a byte from the client, then Log->Played.
void EndPlayed(TFakeScript& S, const std::shared_ptr<TLog>& Log, int QuietMs)
{
    // Played is set only after QuietMs pass with nothing from the client, so a test can check it
    // to see that the whole script ran.
    S.ExpectNothing(QuietMs);
    S.Do(
        [Log](TFakeConnection&, std::string&) {
            std::lock_guard<std::mutex> g(Log->Lock);
            Log->Played = true;
            return true;
        },
        "played");
}

} // namespace

TFakeScript PlainPrinterScript(std::shared_ptr<TLog> Log, std::vector<std::string> Writes, int QuietMs)
{
    TOptions o;
    // Forces plain TN3270, so the writes go out without a TN3270E header.
    o.Tn3270E = false;
    auto conv = std::make_shared<TTn3270Conversation>(std::move(o), std::move(Log));
    TFakeScript s;
    s.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
    for (const std::string& w : Writes)
        s.SendRecord(w);
    EndPlayed(s, conv->Log(), QuietMs);
    return s;
}

TFakeScript PrinterScript(TOptions Options, std::shared_ptr<TLog> Log, std::vector<TPrintRecord> Records, int QuietMs)
{
    auto conv = std::make_shared<TTn3270Conversation>(std::move(Options), std::move(Log));
    TFakeScript s;
    s.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
    for (const TPrintRecord& r : Records) {
        // Records go out in list order, and each one's answer and pause are handled before the
        // next record is sent.
        s.SendRecord(PrinterRecord(r.DataType, r.ResponseFlag, r.Seq, r.Data));
        // The answer is the next thing on the wire, as it goes there (0xFF doubled).
        if (r.Answer)
            s.Expect(Record(*r.Answer));
        if (r.PauseMs > 0)
            s.Pause(r.PauseMs);
    }
    EndPlayed(s, conv->Log(), QuietMs);
    return s;
}

} // namespace FakeTn3270
