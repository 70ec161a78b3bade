/*
 * Builds a fake IND$FILE host on top of the fake TN3270 conversation: a script that negotiates,
 * shows a command screen, and parses IND$FILE PUT and GET commands typed into it. Each command
 * runs in a TRun, either as DFT structured-field exchanges or as CUT screen frames, depending on
 * TOptions. Host files live in a shared THostFiles. The shared TLog records every screen message,
 * every AID, each finished TTransfer and any protocol fault, all under its lock, so the test
 * thread can read them while the host runs.
 */
#include "FakeIndFileHost.h"

#include "support/TestSupport.h"
#include "uOrvCut.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

namespace FakeIndFile {

using FakeTn3270::TInput;
using FakeTn3270::TScreen;
using FakeTn3270::TTn3270Conversation;

void THostFiles::Put(const std::string& Name, std::string Bytes)
{
    std::lock_guard<std::mutex> g(Lock);
    Files[Name] = std::move(Bytes);
}

std::optional<std::string> THostFiles::Get(const std::string& Name) const
{
    std::lock_guard<std::mutex> g(Lock);
    const auto it = Files.find(Name);
    if (it == Files.end())
        return std::nullopt;
    return it->second;
}

std::vector<TTransfer> TLog::TransfersCopy() const
{
    std::lock_guard<std::mutex> g(Lock);
    return Transfers;
}

std::vector<std::string> TLog::ErrorsCopy() const
{
    std::lock_guard<std::mutex> g(Lock);
    return Errors;
}

std::vector<uint8_t> TLog::AidsCopy() const
{
    std::lock_guard<std::mutex> g(Lock);
    return Aids;
}

// ---------------------------------------------------------------------------------------
// DFT messages

std::string Word(int V) { return std::string{static_cast<char>((V >> 8) & 0xFF), static_cast<char>(V & 0xFF)}; }
// Both helpers are big-endian: Word(0x1234) gives bytes 12 34, and Long(0x00010002) gives 00 01 00
// 02.
std::string Long(uint32_t V) { return Word(static_cast<int>(V >> 16)) + Word(static_cast<int>(V & 0xFFFF)); }

// The length word counts itself: a 3-byte body gets length 5.
std::string Sf(const std::string& Body) { return Word(static_cast<int>(Body.size()) + 2) + Body; }
std::string Wsf(const std::string& Fields) { return "\xF3" + Fields; }

// A DFT field is D0, the 16-bit type, then its parameters, all wrapped in a length-prefixed field.
std::string Dft(int Type, const std::string& Rest) { return Sf("\xD0" + Word(Type) + Rest); }

// The data and message opens differ only in the 7-character name ("FT:MSG " is padded to match
// "FT:DATA"), and LongForm adds one more parameter group.
std::string OpenSf(bool Message, bool LongForm)
{
    std::string params = std::string("\x01\x06\x01\x01\x04\x03", 6) + std::string("\x0A\x0A\x00\x00\x00\x00\x11\x01\x01\x00", 10) +
                         std::string("\x50\x05\x52\x03\xF0", 5);
    if (LongForm)
        params += std::string("\x08\x06\x00\x00\x20\x00", 6);
    params += std::string("\x03\x09", 2) + (Message ? "FT:MSG " : "FT:DATA");
    return Dft(0x0012, params);
}
std::string CloseSf() { return Dft(0x4112, ""); }
std::string SetCursorSf() { return Dft(0x4511, std::string("\x01\x05\x00\x06\x00\x09\x05\x01\x03\x00", 10)); }
std::string InsertRequestSf() { return Dft(0x4711, std::string("\x01\x05\x00\x06\x00\x09\x05\x01\x03\x00", 10)); }
std::string GetSf() { return Dft(0x4611, std::string("\x01\x04\x00\x80", 4)); }
// The insert's own length word is the data length plus 5, so 100 data bytes give 105.
std::string InsertSf(const std::string& Data) { return Dft(0x4704, std::string("\xC0\x80\x61", 3) + Word(static_cast<int>(Data.size()) + 5) + Data); }

std::string OpenReply() { return std::string("\x88\x00\x05\xD0\x00\x09", 6); }
std::string CloseReply() { return std::string("\x88\x00\x05\xD0\x41\x09", 6); }
std::string InsertReply(uint32_t Record) { return std::string("\x88\x00\x0B\xD0\x47\x05\x63\x06", 8) + Long(Record); }
std::string EofReply() { return std::string("\x88\x00\x09\xD0\x46\x08\x69\x04\x22\x00", 10); }
// An error reply is 10 bytes long. Byte 4, which comes after D0, is not compared, so an error to
// any request matches.
bool IsErrorReply(const std::string& R)
{
    return R.size() == 10 && R.compare(0, 4, std::string("\x88\x00\x09\xD0", 4)) == 0 &&
           R.compare(5, 5, std::string("\x08\x69\x04\x01\x00", 5)) == 0;
}

// ---------------------------------------------------------------------------------------
// CUT frames

std::string CutScreen(const std::string& Frame, bool AbortField)
{
    // Both attributes carry the modified flag, so Read Modified always brings their cells.
    constexpr uint8_t Autoskip = 0xF1, Input = 0xC1;
    // Every frame fills exactly 1919 cells, cut or padded with blanks, because the field attribute
    // takes the 1920th.
    std::string cells = Frame.substr(0, 1919);
    cells.resize(1919, ' ');
    TScreen s;
    // In the last cell the field wraps round to start in the first.
    s.At(24, 80).Field(Autoskip);
    // In a data request ('B'), cell 1 becomes the input field's attribute. frame[1] is therefore
    // never shown, and the text resumes at cell 2.
    if (cells[0] == 'B')
        s.Text(cells.substr(0, 1)).Field(Input).Text(cells.substr(2));
    else {
        s.Text(cells);
        // (A data request's input field holds these cells already.)
        if (AbortField)
            s.At(1 + (CutAbortAnswer - 1) / 80, 1 + (CutAbortAnswer - 1) % 80).Field(Input);
    }
    return s.Data();
}

// A control frame is 'C', the sequence character, the two bytes of Code converted to local
// characters, then the message text.
std::string CutControl(char Seq, uint16_t Code, const std::string& Message)
{
    const std::string code = FakeTn3270::Ascii(std::string{static_cast<char>(Code >> 8), static_cast<char>(Code & 0xFF)});
    return std::string("C") + Seq + code + Message;
}

// XORs the EBCDIC form of the characters and keeps the low 6 bits as an index into table6.
char CutChecksum(const std::string& Chars)
{
    const std::string e = FakeTn3270::Ebcdic(Chars);
    uint8_t sum = 0;
    for (char c : e)
        sum ^= static_cast<uint8_t>(c);
    return TOrvCut::table6[sum & 0x3F];
}

namespace {

char Selector(int Q) { return FakeTn3270::Ascii(std::string(1, static_cast<char>(TOrvCut::conv[Q].Selector)))[0]; }

// The place of Byte in quadrant Q, or -1 (the null byte never counts).
int Place(int Q, uint8_t Byte)
{
    if (Byte == 0)
        return -1;
    for (int i = 0; i < TOrvCut::AlphaCount; ++i)
        if (TOrvCut::conv[Q].Entries[i] == Byte)
            return i;
    return -1;
}

} // namespace

// Quadrant carries state across calls, and -1 means no quadrant is chosen yet. A byte stays in the
// current quadrant when it has a place there. Otherwise the first quadrant from 0 to 3 that holds
// it is chosen, and a selector character is written before it. The null byte is coded only as
// quadrant 2, place 1.
std::string CutEncode(const std::string& Bytes, int& Quadrant)
{
    std::string out;
    for (char ch : Bytes) {
        const uint8_t b = static_cast<uint8_t>(ch);
        int q = Quadrant;
        int at = b == 0 ? (q == 2 ? 1 : -1) : (q >= 0 ? Place(q, b) : -1);
        if (b == 0 && at < 0) {
            q = 2;
            at = 1;
        }
        for (int k = 0; at < 0 && k < 4; ++k)
            if ((at = Place(k, b)) >= 0)
                q = k;
        if (q != Quadrant)
            out += Selector(q);
        Quadrant = q;
        out += TOrvCut::alphas[at];
    }
    return out;
}

// A selector switches the quadrant; every other character must be in alphas and needs a quadrant
// chosen earlier. A null found at any place except quadrant 2, place 1 fails. On failure Bytes
// keeps what was decoded before it.
bool CutDecode(const std::string& Chars, int& Quadrant, std::string& Bytes)
{
    for (char c : Chars) {
        int q = 0;
        while (q < 4 && Selector(q) != c)
            ++q;
        if (q < 4) {
            Quadrant = q;
            continue;
        }
        const char* p = std::strchr(TOrvCut::alphas, c);
        // The !c test is needed because strchr also finds the terminating null of alphas.
        if (!p || !c || Quadrant < 0)
            return false;
        const int at = static_cast<int>(p - TOrvCut::alphas);
        const uint8_t b = TOrvCut::conv[Quadrant].Entries[at];
        if (b == 0 && !(Quadrant == 2 && at == 1))
            return false;
        Bytes.push_back(static_cast<char>(b));
    }
    return true;
}

namespace {

constexpr uint8_t AidEnter = 0x7D, AidPf2 = 0xF2, AidPf3 = 0xF3, AidSf = 0x88;

int WordAt(const std::string& S, size_t At)
{
    // A big-endian 16-bit value at At, or -1 when fewer than two bytes remain.
    return At + 1 < S.size() ? (static_cast<uint8_t>(S[At]) << 8) | static_cast<uint8_t>(S[At + 1]) : -1;
}

// The only input field starts at row 23, column 6, with the cursor in it; Message goes on row 21.
std::string CommandScreen(const std::string& Message)
{
    TScreen s;
    s.At(1, 1).Field(FakeTn3270::Protected);
    s.At(1, 3).Text("ORVKIT IND$FILE HOST");
    s.At(3, 3).Text("Type IND$FILE PUT or GET and a file name; PF3 ends.");
    s.At(21, 3).Text(Message);
    s.At(23, 2).Text("===>");
    s.At(23, 6).Field(FakeTn3270::Unprotected).Cursor();
    return s.Data();
}

std::vector<std::string> Words(const std::string& Text)
{
    std::vector<std::string> w;
    std::istringstream in(Text);
    std::string one;
    while (in >> one)
        w.push_back(one);
    return w;
}

std::string Upper(std::string S)
{
    for (char& c : S)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return S;
}

bool IsOptionWord(const std::string& Word)
{
    static const char* const kOptions[] = {"ASCII", "CRLF", "NOCRLF", "APPEND", "BINARY", "RECFM", "LRECL", "BLKSIZE",
                                           "SPACE", "TRACKS", "CYLINDERS", "AVBLOCK", "TRACK", "CYLINDER"};
    // Only the part before any '(' is compared, case-insensitively, so "lrecl(80)" counts as
    // LRECL.
    const std::string u = Upper(Word.substr(0, Word.find('(')));
    return std::find_if(std::begin(kOptions), std::end(kOptions), [&](const char* o) { return u == o; }) != std::end(kOptions);
}

// "IND$FILE PUT|GET name [(]options" into the transfer; false when it is no such command.
bool ParseCommand(const std::string& Line, TTransfer& T)
{
    const std::vector<std::string> w = Words(Line);
    if (w.size() < 3 || Upper(w[0]) != "IND$FILE" || (Upper(w[1]) != "PUT" && Upper(w[1]) != "GET"))
        return false;
    T.Command = Line;
    T.Put = Upper(w[1]) == "PUT";
    size_t i = 2;
    std::string name;
    // The name is every word before the first one that opens with '(' or is an option, joined by
    // single spaces. "IND$FILE PUT TEXT UP A (ASCII CRLF" gives the name "TEXT UP A" and the
    // options ASCII and CRLF.
    for (; i < w.size() && w[i][0] != '(' && !IsOptionWord(w[i]); ++i)
        name += (name.empty() ? "" : " ") + w[i];
    T.Name = name;
    for (; i < w.size(); ++i) {
        std::string o = w[i];
        // A '(' is stripped from each option word; a lone "(" becomes empty and is not kept.
        if (!o.empty() && o[0] == '(')
            o.erase(0, 1);
        if (!o.empty())
            T.Options.push_back(Upper(o));
    }
    return !name.empty();
}

bool HasOption(const TTransfer& T, const std::string& Name)
{
    return std::find(T.Options.begin(), T.Options.end(), Name) != T.Options.end();
}

// One transfer's conversation; returns false only when the connection is gone.
class TRun {
public:
    // Holds references only, so the conversation, connection, options, files and log must outlive
    // the run. FGone means the connection is lost; FInterrupted means the terminal sent another
    // AID in mid-transfer.
    TRun(TTn3270Conversation& Conv, TFakeConnection& C, const TOptions& Options, THostFiles& Files, TLog& Log)
        : FConv(Conv), FC(C), FOptions(Options), FFiles(Files), FLog(Log)
    {
    }

    // The transfer; Message is what the command screen shows afterwards.
    bool Run(TTransfer& T, std::string& Message)
    {
        // CUT mode skips the query, so InboundLimit and OutboundLimit keep their defaults.
        if (FOptions.Cut)
            return RunCut(T, Message);
        std::string why;
        if (!FConv.Send(FC, FakeTn3270::ReadPartitionQuery(), why))
            return false;
        std::string reply;
        if (!Reply(reply))
            return false;
        // The query reply with code 0x95 gives the terminal's inbound limit at offset 6 and its
        // outbound limit at offset 8.
        for (const std::string& q : FakeTn3270::QueryReplies(reply))
            if (FakeTn3270::QueryReplyCode(q) == 0x95 && q.size() >= 10) {
                T.InboundLimit = WordAt(q, 6);
                T.OutboundLimit = WordAt(q, 8);
            }
        // Without that reply the inbound limit stays 0, and the command screen reports that DFT is
        // missing instead of transferring.
        if (T.InboundLimit == 0) {
            Message = "The terminal has no DFT.";
            return true;
        }
        const bool ok = T.Put ? Put(T) : Get(T);
        if (!ok)
            return false;
        // Put and Get can return true after a failed reply or a dropped line, so the loss is
        // checked here as well.
        if (FGone)
            return false;
        Message = FInterrupted ? "Transfer interrupted." : T.Message;
        return true;
    }

    bool Interrupted() const { return FInterrupted; }

private:
    void Fault(const std::string& Text)
    {
        std::lock_guard<std::mutex> g(FLog.Lock);
        FLog.Errors.push_back(Text);
    }

    // The terminal's next inbound record (AIDs other than 0x88 interrupt the transfer).
    bool Reply(std::string& R)
    {
        std::string why;
        // Waits up to 30 s. No input marks the connection as gone; an AID other than the
        // structured-field one is logged and ends the transfer as interrupted.
        const std::optional<TInput> in = FConv.NextInput(FC, 30000, why);
        if (!in) {
            FGone = true;
            return false;
        }
        R = in->Raw;
        if (in->Aid != AidSf) {
            std::lock_guard<std::mutex> g(FLog.Lock);
            FLog.Aids.push_back(in->Aid);
            FInterrupted = true;
            return false;
        }
        return true;
    }

    bool Send(const std::string& Fields)
    {
        std::string why;
        return FConv.Send(FC, Wsf(Fields), why);
    }

    // Sends Fields and checks that the answer is Expected; an error reply cancels.
    bool Exchange(const std::string& Fields, const std::string& Expected, const char* What, TTransfer& T)
    {
        if (!Send(Fields))
            return false;
        std::string r;
        if (!Reply(r))
            return false;
        // An error reply is the terminal cancelling, so no fault is recorded; a reply that is
        // merely different is a fault.
        if (IsErrorReply(r)) {
            T.Cancelled = true;
            return false;
        }
        if (r != Expected) {
            Fault(std::string(What) + ": [" + ToHex(r) + "] instead of [" + ToHex(Expected) + "]");
            return false;
        }
        return true;
    }

    // Goes quiet or drops the line when the options say so after Records data records;
    // true when the transfer goes on.
    bool Goes(int Records)
    {
        // With DropAfterRecords, the host closes the line exactly when that many records have
        // passed. With StallAfterRecords, it sends nothing further and waits for the terminal to
        // give up with an AID.
        if (Records == FOptions.DropAfterRecords) {
            FC.Close();
            FGone = true;
            return false;
        }
        if (Records == FOptions.StallAfterRecords) {
            std::string r;
            Reply(r); // waits for the terminal's AID (or the end)
            return false;
        }
        return true;
    }

    // The message file: open, set cursor, insert request and the text, close.
    bool Conclude(const std::string& Text, TTransfer& T)
    {
        T.Message = Text;
        if (!Exchange(OpenSf(true, FOptions.LongOpen), OpenReply(), "message open", T))
            return false;
        // The message text ends in '$'. One insert is answered with record number 1.
        if (!Exchange(SetCursorSf() + InsertRequestSf() + InsertSf(Text + "$"), InsertReply(1), "message insert", T))
            return false;
        // Terminals differ on answering this close (s3270 has ended the transfer with the
        // message); the command screen takes the reply when one comes.
        return Send(CloseSf());
    }

    bool Put(TTransfer& T)
    {
        // A failed open still goes through Cancel, which writes the cancel message unless the
        // terminal interrupted or the line is gone.
        if (!Exchange(OpenSf(false, FOptions.LongOpen), OpenReply(), "data open", T))
            return Cancel(T);
        std::string data;
        for (uint32_t record = 1;; ++record) {
            if (!Goes(T.Records))
                return true;
            if (!Send(GetSf()))
                return false;
            std::string r;
            // A missing reply ends the transfer; Run then reports a lost line or an interrupt from
            // FGone and FInterrupted.
            if (!Reply(r))
                return true;
            if (IsErrorReply(r)) {
                T.Cancelled = true;
                return Cancel(T);
            }
            if (r == EofReply())
                break;
            // 88, length, D0 46 05, 63 06, record number, C0 80, 61, data length + 5, data.
            if (r.size() < 17 || r.compare(3, 5, std::string("\xD0\x46\x05\x63\x06", 5)) != 0 ||
                r.compare(12, 3, std::string("\xC0\x80\x61", 3)) != 0) {
                Fault("get reply [" + ToHex(r.substr(0, 20)) + "]");
                return Cancel(T);
            }
            // These checks only record faults and still take the data. For 100 data bytes the
            // reply is 117 bytes long, with 116 at offset 1 and 105 at offset 15.
            if (WordAt(r, 1) != static_cast<int>(r.size()) - 1 || WordAt(r, 15) != static_cast<int>(r.size()) - 12)
                Fault("get reply lengths wrong in record " + std::to_string(record));
            // The record number is read from offsets 8 and 10 and must match the request count,
            // which starts at 1.
            if (static_cast<uint32_t>((WordAt(r, 8) << 16) | WordAt(r, 10)) != record)
                Fault("get reply record number " + std::to_string(WordAt(r, 10)) + " for " + std::to_string(record));
            if (static_cast<int>(r.size()) > T.InboundLimit)
                Fault("get reply of " + std::to_string(r.size()) + " bytes beyond the announced " + std::to_string(T.InboundLimit));
            data += r.substr(17);
            ++T.Records;
        }
        if (!Exchange(CloseSf(), CloseReply(), "data close", T))
            return Cancel(T);
        // APPEND adds to an existing file, or to nothing when there is none; otherwise the file is
        // replaced.
        std::string stored = HasOption(T, "APPEND") ? FFiles.Get(T.Name).value_or("") + data : data;
        FFiles.Put(T.Name, std::move(stored));
        Conclude(CompleteText, T);
        return !FGone;
    }

    bool Get(TTransfer& T)
    {
        std::optional<std::string> file = FFiles.Get(T.Name);
        if (!file) {
            Conclude("TRANS34 Host file not found: file transfer canceled", T);
            return !FGone;
        }
        // With CtrlZ set, an ASCII download gets a trailing 0x1A the terminal is expected to drop.
        if (HasOption(T, "ASCII") && FOptions.CtrlZ)
            file->push_back('\x1A');
        if (!Exchange(OpenSf(false, FOptions.LongOpen), OpenReply(), "data open", T))
            return Cancel(T);
        // The whole record (command, set cursor and insert request, the insert's header)
        // stays within what the terminal takes.
        int chunk = T.OutboundLimit - 1 - 2 * 15 - 10;
        if (FOptions.MaxInsert > 0)
            chunk = std::min(chunk, FOptions.MaxInsert);
        uint32_t record = 1;
        for (size_t at = 0; at < file->size(); at += static_cast<size_t>(chunk), ++record) {
            if (!Goes(T.Records))
                return true;
            if (!Exchange(SetCursorSf() + InsertRequestSf() + InsertSf(file->substr(at, static_cast<size_t>(chunk))),
                          InsertReply(record), "data insert", T))
                return FInterrupted ? true : Cancel(T);
            ++T.Records;
        }
        if (!Exchange(CloseSf(), CloseReply(), "data close", T))
            return Cancel(T);
        Conclude(CompleteText, T);
        return !FGone;
    }

    // The terminal refused: the host closes the data file and reports it in the message file.
    bool Cancel(TTransfer& T)
    {
        // A lost line ends everything. An interrupt returns without a message file, because the
        // terminal has left the transfer.
        if (FGone)
            return false;
        if (FInterrupted)
            return true;
        Conclude("TRANS13 File transfer canceled by the workstation", T);
        return !FGone;
    }

    // ---- CUT ----------------------------------------------------------------------------

    // Writes a frame and reads the terminal's answer: its AID and the 1920 cells.
    bool CutExchange(const std::string& Frame, uint8_t& Aid, std::string& Cells, TTransfer& T)
    {
        std::string why;
        // Each frame takes the next table6 character as its sequence, wrapping after 64. Frames
        // longer than one character carry it in position 1, which overwrites whatever the caller
        // put there.
        FSeq = TOrvCut::table6[(TOrvCut::From6(FSeq) + 1) & 0x3F];
        std::string frame = Frame;
        if (frame.size() > 1)
            frame[1] = FSeq;
        if (!FConv.Send(FC, CutScreen(frame, FOptions.CutAbortField), why))
            return !(FGone = true);
        const std::optional<TInput> in = FConv.NextInput(FC, 30000, why);
        if (!in)
            return !(FGone = true);
        Aid = in->Aid;
        Cells.assign(1920, ' ');
        for (const auto& [at, text] : in->Fields)
            for (size_t i = 0; i < text.size(); ++i)
                Cells[(static_cast<size_t>(at) + i) % 1920] = text[i] ? text[i] : ' ';
        T.CutAnswers.push_back(Cells);
        if (Aid == AidPf2) {
            T.Cancelled = true;
            const int at = CutAbortAnswer;
            std::string answer = Cells.substr(at, 4);
            char seq = FSeq;
            if (frame[0] == 'B') {
                // Cell 1 holds the input field's attribute, so there is no sequence to
                // echo: a blank, or a null that Read Modified drops (s3270 leaves one).
                seq = ' ';
                // When the null was dropped, the four cells read as marker, code, code, next cell;
                // inserting a blank restores marker, blank, code, code.
                if (answer[1] != ' ')
                    answer = answer.substr(0, 1) + ' ' + answer.substr(1, 2);
            }
            if (answer[0] != FakeTn3270::Ascii("\xC3")[0] || answer[1] != seq)
                Fault("abort answer [" + Cells.substr(at, 4) + "] for sequence " + std::string(1, seq));
            // The two code characters, in EBCDIC, give the abort code as a big-endian 16-bit
            // value.
            const std::string code = FakeTn3270::Ebcdic(answer.substr(2, 2));
            T.CutAbortCode = static_cast<uint16_t>((static_cast<uint8_t>(code[0]) << 8) | static_cast<uint8_t>(code[1]));
        } else if (Aid != AidEnter) {
            std::lock_guard<std::mutex> g(FLog.Lock);
            FLog.Aids.push_back(Aid);
            FInterrupted = true;
        }
        return true;
    }

    // A control frame the terminal must acknowledge with Enter.
    bool CutEnd(uint16_t Code, const std::string& Message, TTransfer& T)
    {
        // T.Message keeps the text up to its '$' terminator, which is what the command screen
        // shows.
        T.Message = Message.substr(0, Message.find('$'));
        uint8_t aid = 0;
        std::string cells;
        if (!CutExchange(CutControl(' ', Code, Message), aid, cells, T))
            return false;
        if (aid != AidEnter)
            Fault("control frame answered with AID " + std::to_string(aid));
        return true;
    }

    // The terminal's abort answer: the host confirms with its own abort frame.
    bool CutCancelled(TTransfer& T) { return CutEnd(CutAbortFile, "TRANS13 File transfer canceled by the workstation$", T); }

    bool RunCut(TTransfer& T, std::string& Message)
    {
        uint8_t aid = 0;
        std::string cells;
        std::optional<std::string> file;

        // A missing host file for GET gets the abort frame at once, without the start frame.
        if (!T.Put && !(file = FFiles.Get(T.Name))) {
            if (!CutEnd(CutAbortFile, "TRANS34 Host file not found: file transfer canceled$", T))
                return false;
            Message = T.Message;
            return true;
        }
        if (!CutExchange(CutControl(' ', CutStart, ""), aid, cells, T))
            return false;
        // The outcome of the transfer itself is not used; Run reads FGone, FInterrupted and
        // T.Message instead.
        if (aid == AidPf2)
            CutCancelled(T);
        else if (aid == AidEnter)
            T.Put ? CutPut(T) : CutGet(T, *file);
        if (FGone)
            return false;
        Message = FInterrupted ? "Transfer interrupted." : T.Message;
        return true;
    }

    // True when the host gives up here (after its abort frame).
    bool CutHostAborts(TTransfer& T)
    {
        if (T.Records != FOptions.CutHostAbortAfter)
            return false;
        T.HostAborted = true;
        CutEnd(CutAbortXmit, CutHostAbortText, T);
        return true;
    }

    bool CutPut(TTransfer& T)
    {
        std::string data;
        int quadrant = -1;
        for (;;) {
            if (CutHostAborts(T))
                return true;
            uint8_t aid = 0;
            std::string c;
            // The echo character depends on the record count, which changes by 7 places in table6
            // per record, so the terminal's echo proves it answered this request.
            const char echo = TOrvCut::table6[(T.Records * 7) & 0x3F];
            if (!CutExchange(std::string("B  ") + echo, aid, c, T))
                return false;
            if (aid == AidPf2)
                return CutCancelled(T);
            if (aid != AidEnter)
                return true;
            // The answer carries its length as two 6-bit digits in cells 5 and 6, so digits 1 and
            // 2 mean 66 characters; the data begins at cell 7.
            const int n = TOrvCut::From6(c[5]) * 64 + TOrvCut::From6(c[6]);
            const std::string chars = c.substr(7, static_cast<size_t>(std::min(n, CutAnswerLimit)));
            if (c[0] != 'B' || c[3] != echo || n > CutAnswerLimit || c[4] != CutChecksum(chars)) {
                Fault("data answer [" + c.substr(0, 12) + "] of length " + std::to_string(n));
                return CutEnd(CutAbortXmit, "TRANS99 Bad answer$", T);
            }
            // "*z" is the terminal's end-of-file frame.
            if (chars == "*z")
                break;
            // The quadrant is kept from frame to frame, so a frame may rely on a selector sent in
            // an earlier one.
            if (!CutDecode(chars, quadrant, data)) {
                Fault("data characters that fit no quadrant");
                return CutEnd(CutAbortXmit, "TRANS99 Bad data$", T);
            }
            ++T.Records;
        }
        FFiles.Put(T.Name, HasOption(T, "APPEND") ? FFiles.Get(T.Name).value_or("") + data : data);
        return CutEnd(CutComplete, std::string(CompleteText) + "$", T);
    }

    bool CutGet(TTransfer& T, std::string File)
    {
        if (HasOption(T, "ASCII") && FOptions.CtrlZ)
            File.push_back('\x1A');
        int quadrant = -1;
        // The frame size is clamped to at least 2, so a selector plus its character or the "*z"
        // marker always fits.
        const int limit = std::clamp(FOptions.CutFrameChars, 2, CutFrameLimit - 1);
        size_t at = 0;
        for (bool eof = false; !eof;) {
            if (CutHostAborts(T))
                return true;
            std::string chars;
            while (at < File.size()) {
                int q = quadrant;
                // Each byte is encoded on a copy of the quadrant, and the copy is kept only when
                // the byte fits. A byte that would overflow the frame starts the next frame with
                // the quadrant unchanged.
                const std::string one = CutEncode(File.substr(at, 1), q);
                if (static_cast<int>(chars.size() + one.size()) > limit)
                    break;
                quadrant = q;
                chars += one;
                ++at;
            }
            // A frame with no bytes left becomes the "*z" end-of-file frame, which is not counted
            // as a record.
            if (chars.empty()) {
                chars = "*z";
                eof = true;
            }
            const int n = static_cast<int>(chars.size());
            // 'A', a placeholder for the sequence, the checksum, the length as two table6 digits,
            // then the characters.
            std::string frame = std::string("A ") + CutChecksum(chars) + TOrvCut::table6[n >> 6] + TOrvCut::table6[n & 0x3F] + chars;
            uint8_t aid = 0;
            std::string c;
            if (!CutExchange(frame, aid, c, T))
                return false;
            if (aid == AidPf2)
                return CutCancelled(T);
            if (aid != AidEnter)
                return true;
            if (!eof)
                ++T.Records;
        }
        return CutEnd(CutComplete, std::string(CompleteText) + "$", T);
    }

    TTn3270Conversation& FConv;
    TFakeConnection& FC;
    char FSeq = 'a';
    const TOptions& FOptions;
    THostFiles& FFiles;
    TLog& FLog;
    bool FGone = false;
    bool FInterrupted = false;
};

} // namespace

TFakeScript Dialogue(TOptions Options, std::shared_ptr<THostFiles> Files, std::shared_ptr<TLog> Log,
                     std::shared_ptr<FakeTn3270::TLog> TnLog)
{
    if (!TnLog)
        TnLog = std::make_shared<FakeTn3270::TLog>();
    // The conversation is shared by both steps through the lambdas' captures, so the negotiation
    // state carries over into the dialogue.
    auto conv = std::make_shared<TTn3270Conversation>(Options.Tn, TnLog);
    TFakeScript s;
    s.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
    s.Do(
        [conv, Options, Files, Log](TFakeConnection& c, std::string& why) {
            std::string message;
            bool show = true;
            for (;;) {
                // Each showing of the command screen logs its message; the test counts these to
                // know when the host is ready again.
                if (show) {
                    std::lock_guard<std::mutex> g(Log->Lock);
                    Log->Screens.push_back(message);
                }
                if (show && !conv->Send(c, CommandScreen(message), why))
                    return false;
                show = true;
                const std::optional<TInput> in = conv->NextInput(c, 120000, why);
                // No input within 120 s ends the step; this counts as a success only if the client
                // closed.
                if (!in)
                    return c.ClientClosed();
                // This is the answer to the message file's close, which Conclude does not wait
                // for; it is swallowed without showing the screen again.
                if (in->Aid == AidSf && in->Raw == CloseReply()) {
                    show = false;
                    continue;
                }
                {
                    std::lock_guard<std::mutex> g(Log->Lock);
                    Log->Aids.push_back(in->Aid);
                }
                if (in->Aid == AidPf3) {
                    c.Close();
                    return true;
                }
                if (in->Aid != AidEnter) {
                    message = "";
                    continue;
                }
                // The command line runs over two rows; the terminal may send it in pieces.
                std::string line;
                // Every field from CommandField onward is joined, and nulls are removed, because
                // the terminal may split the command line or send it padded.
                for (const auto& [at, text] : in->Fields)
                    if (at >= CommandField)
                        line += text;
                line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
                TTransfer t;
                if (!ParseCommand(line, t)) {
                    message = line.empty() ? "" : "Unknown command.";
                    continue;
                }
                TRun run(*conv, c, Options, *Files, *Log);
                const bool alive = run.Run(t, message);
                {
                    std::lock_guard<std::mutex> g(Log->Lock);
                    Log->Transfers.push_back(t);
                }
                // A lost connection ends the script as a success, so a test that drops the line
                // records no failure.
                if (!alive)
                    return true;
            }
        },
        "IND$FILE dialogue");
    return s;
}

} // namespace FakeIndFile
