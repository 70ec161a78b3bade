/*
 * Implements a TN5250E printer session. NewEnvironIs builds the NEW-ENVIRON reply from a
 * TPrinterEnviron snapshot. The stream takes one record per ProcessData: a start-up response is
 * decoded and stored, and a job record has its data appended to the job buffer and the new part
 * interpreted as SCS, then is acknowledged; an end-of-job record prints the whole job and ends its
 * document. The session keeps the printer description under FDataLock, fills it from
 * connection-string items, answers terminal-type and NEW-ENVIRON requests, and creates the stream
 * once and ends its document on disconnect.
 */
#include "uOrv3812.h"

#include "platform/ByteString.h"
#include "OwnerFreed.h"
#include "uOrvCodePage.h"
#include "uOrvLog.h"
#include "uOrvPrintConst.h"
#include "uOrvTelnetParser.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>

using namespace OrvTelnetWire;
using namespace Orv3812;

namespace {

// The RFC 1572 codes for VALUE, ESC and USERVAR.
constexpr uint8_t ENV_VALUE = 1, ENV_ESC = 2, ENV_USERVAR = 3;

// The byte a TN5250E variable holds for "none" (0xFF 0xFF on the wire).
const std::string kNone(1, '\xFF');

// Two upper-case hex digits for log text, e.g. 0x1A gives "1A".
std::string Hex2(uint8_t B)
{
    char hex[3];
    std::snprintf(hex, sizeof hex, "%.2X", B);
    return hex;
}

// The bytes a printer-table value stands for. The tables hold the values as they go on
// the wire (0xFF doubled, ESC before a control byte), but for a bare 0x00.
std::string TableBytes(const std::string& Wire)
{
    std::string bytes;
    for (size_t i = 0; i < Wire.size(); ++i) {
        const auto c = static_cast<uint8_t>(Wire[i]);
        // An ESC before a byte, or the first of two IACs, is dropped and the next byte kept:
        // "\x02\x01" gives "\x01" and "\xFF\xFF" gives "\xFF"; an ESC as the last byte stays.
        if (i + 1 < Wire.size() && (c == ENV_ESC || (c == IAC && static_cast<uint8_t>(Wire[i + 1]) == IAC)))
            ++i;
        bytes.push_back(Wire[i]);
    }
    return bytes;
}

// The value of a paper or envelope name: its number in Names (any case) gives the table
// value ("*NONE" is number 0, none); another name gives an empty value. The connection
// dialog offers "*MFRTTYPMDL" for the printer's own setting "*MFRTYPMDL".
template <size_t N>
std::string TableValue(const std::string& Name, const std::array<const char*, N>& Names, std::string (*Value)(int))
{
    const std::string name = SameText(Name, "*MFRTTYPMDL") ? std::string("*MFRTYPMDL") : Name;
    // The first name that matches wins, and its index is the number passed to Value.
    for (size_t i = 0; i < N; ++i)
        if (SameText(name, Names[i]))
            return TableBytes(Value(static_cast<int>(i)));
    // An unknown name gives an empty value, which var still sends when the host asks for the
    // variable.
    return std::string();
}

uint16_t RecordLength(const std::string& Record)
{
    // Big-endian: bytes 0x00 0x2A give 42. The caller checks the size first, so both bytes exist.
    return static_cast<uint16_t>((static_cast<uint8_t>(Record[LengthAt]) << 8) | static_cast<uint8_t>(Record[LengthAt + 1]));
}

} // namespace

// =======================================================================================
// NEW-ENVIRON

std::vector<uint8_t> Orv3812::NewEnvironIs(const TPrinterEnviron& Printer, const Orv5250::TEnvRequest& Asked)
{
    std::vector<uint8_t> m = {IAC, SB, NEW_ENVIRON, IS};
    // The IBM variables are user variables (RFC 4777); a host may pass over them otherwise.
    const auto var = [&](const char* Name, std::string_view Value) {
        // A variable the host did not ask for is left out entirely.
        if (!Asked.WantsUserVar(Name))
            return;
        m.push_back(ENV_USERVAR);
        Orv5250::AppendEnvText(m, Name);
        m.push_back(ENV_VALUE);
        Orv5250::AppendEnvText(m, Value);
    };
    // "*NONE" in any case becomes kNone; any other queue name goes as given.
    const auto queue = [](const std::string& Value) { return SameText(Value, "*NONE") ? kNone : Value; };
    // An empty device name sends no DEVNAME at all.
    if (!Printer.DeviceName.empty())
        var("DEVNAME", Printer.DeviceName);
    if (!Printer.MsgQueueName.empty())
        var("IBMMSGQNAME", queue(Printer.MsgQueueName));
    if (!Printer.MsgQueueLib.empty())
        var("IBMMSGQLIB", queue(Printer.MsgQueueLib));
    var("IBMTRANSFORM", "0");
    if (!Printer.MfrTypMdl.empty()) {
        var("IBMMFRTYPMDL", Printer.MfrTypMdl);
        // Exact, case-sensitive match, unlike the SameText comparisons elsewhere; the WSCST name
        // and library go only with "*WSCST".
        if (Printer.MfrTypMdl == "*WSCST") {
            var("IBMWSCSTNAME", Printer.WscstName);
            var("IBMWSCSTLIB", Printer.WscstLib);
        }
    }
    var("IBMFONT", "12");
    var("IBMFORMFEED", "C");
    var("IBMPPRSRC1", TableValue(Printer.PaperSource1, aPICPapers, PaperValue));
    // The second paper source is always sent as none.
    var("IBMPPRSRC2", kNone);
    var("IBMENVELOPE", TableValue(Printer.Envelope, aPICEnvelops, EnvValue));
    m.push_back(IAC);
    m.push_back(SE);
    return m;
}

// =======================================================================================
// TOrv3812PrintStream

TOrv3812PrintStream::TOrv3812PrintStream() = default;

void TOrv3812PrintStream::ProcessData()
{
    // TakeRecord runs outside the try, so its exceptions reach the caller.
    const std::string record = TakeRecord();
    try {
        // The step serialises this record with the property reads and reprints on other threads.
        TJobStep step(*this);
        // An acknowledgement copies bytes 2-3, so a record shorter than 4 bytes cannot be answered
        // and is dropped unanswered.
        if (record.size() < TypeAt + 2) {
            MsgLog(1, "5250 print record of " + std::to_string(record.size()) + " bytes, too short to acknowledge, dropped.");
            return;
        }
        // Needs the 10-byte fixed header and a length field equal to the real size.
        const bool lengthFits = record.size() >= FixedHeaderSize && RecordLength(record) == record.size();
        // A start-up response is recognised before the length check and is never acknowledged; it
        // must hold at least 28 bytes to reach the device name.
        if (record.size() > FlagsAt && static_cast<uint8_t>(record[FlagsAt]) == StartUpResponse) {
            if (!lengthFits || record.size() < DeviceNameAt) {
                MsgLog(1, "Start-up response record of " + std::to_string(record.size()) + " bytes malformed, dropped.");
                return;
            }
            TakeStartUpResponse(record);
            return;
        }
        // A bad length still gets a failed acknowledgement, so the host is not left waiting.
        if (!lengthFits) {
            MsgLog(1, "5250 print record of " + std::to_string(record.size()) + " bytes does not match its length field.");
            Acknowledge(record, true);
            return;
        }
        const auto flags = static_cast<uint8_t>(record[FlagsAt]);
        // Only these four flag values are job records (JobWhole is begin and end together); any
        // other record is logged and gets no acknowledgement.
        switch (flags) {
        case JobBegins:
        case JobContinues:
        case JobEnds:
        case JobWhole:
            JobRecord(record, flags);
            return;
        default:
            MsgLog(4, "5250 print record with job flags $" + Hex2(flags) + " ignored.");
            return;
        }
    } catch (const std::exception& e) {
        MsgLog(1, std::string("Exception in TOrv3812PrintStream.ProcessData. ERROR: ") + e.what());
    }
}

void TOrv3812PrintStream::JobRecord(const std::string& Record, uint8_t Flags)
{
    bool failed = false;
    // Counted from byte 6: a length of 4 on a 12-byte record puts the data at bytes 10-11.
    const size_t headerLength = static_cast<uint8_t>(Record[HeaderLengthAt]);
    // The variable header holds at least the flags and the operation code.
    if (HeaderLengthAt + headerLength < FixedHeaderSize || HeaderLengthAt + headerLength > Record.size()) {
        MsgLog(1, "5250 print record with a header length of " + std::to_string(headerLength) + " outside its " +
                      std::to_string(Record.size()) + " bytes.");
        failed = true;
    } else {
        try {
            if (Flags == JobBegins)
                BeginDoc();
            DataStep(Record);
        } catch (const std::exception& e) {
            MsgLog(1, std::string("Exception in TOrv3812PrintStream.ProcessData. ERROR: ") + e.what());
            failed = true;
        }
    }
    // The host waits for every record's acknowledgement, a failed one's too; the job's end
    // comes after it, whatever happens to the acknowledgement.
    std::exception_ptr notSent;
    // An acknowledgement failure is saved so that the job can still end before it is rethrown.
    try {
        Acknowledge(Record, failed);
    } catch (const EOwnerFreed&) {
        // The session is gone, so the job's end is skipped as well.
        throw;
    } catch (...) {
        notSent = std::current_exception();
    }
    // True for both JobEnds and JobWhole, even when the record failed.
    if (Flags & JobEnds)
        EndOfJob();
    if (notSent)
        std::rethrow_exception(notSent);
}

void TOrv3812PrintStream::DataStep(const std::string& Record)
{
    const size_t start = HeaderLengthAt + static_cast<uint8_t>(Record[HeaderLengthAt]);
    FOutput.Seek(0, soEnd);
    // The new record's data begins where the job's buffer ended.
    int64_t from = FOutput.Position();
    FOutput.WriteBuffer(Record.data() + start, static_cast<int64_t>(Record.size() - start));
    FScs.SetBm(GetOrvPrinter()->GetLines());
    // A record after the job's first is read from two bytes into its data.
    if (from != 0)
        from = std::min<int64_t>(from + 2, FOutput.Size());
    FScs.SetEbc2Asc(EbcdicTable());
    FScs.ProcessScs(FOutput, from);
}

void TOrv3812PrintStream::EndOfJob()
{
    // The document ends whatever the job held and however printing went, so no job's
    // data stays behind for the next one.
    try {
        // Interprets the whole job; FLastText is what GetOutputStr and PrintText use afterwards.
        FLastText = WholeJobText(true);
        const std::string text = FLastText;
        PrintBuffer(text.data(), static_cast<int>(text.size()));
    } catch (const EOwnerFreed&) {
        // Any other failure still ends the document before it propagates.
        throw; // the session is gone: no document to end
    } catch (...) {
        EndDoc();
        throw;
    }
    EndDoc();
    MsgLog(1, "Closing print. Clearing output file");
}

void TOrv3812PrintStream::Acknowledge(const std::string& Record, bool Failed)
{
    // A record that failed is shown once more in its ASCII form, beside the answer that
    // reports it.
    if (Failed)
        DumpLog(6, TOrvTelnet::DumpTitle(TOrvTelnet::DumpTnReceivedAscii, Record.size()), Record);
    // A failure sets 0x81 in both status bytes, success leaves them 0.
    const char flag = Failed ? '\x81' : '\0';
    // Ten bytes: length 0x000A, the request's record type, then fixed bytes with the status. It
    // needs only bytes 2-3 of Record.
    const std::string ack = {'\0', '\x0A', Record[TypeAt], Record[TypeAt + 1], '\x01', '\x02', '\x04', flag, flag, '\x01'};
    HostWrite(reinterpret_cast<const uint8_t*>(ack.data()), static_cast<int>(ack.size()));
}

std::string TOrv3812PrintStream::Translate(std::string_view Ebcdic)
{
    // Each EBCDIC byte is mapped through the stream's current code table.
    const TCodeTable table = EbcdicTable();
    std::string text;
    text.reserve(Ebcdic.size());
    for (char c : Ebcdic)
        text.push_back(static_cast<char>(table[static_cast<uint8_t>(c)]));
    return text;
}

void TOrv3812PrintStream::TakeStartUpResponse(const std::string& Record)
{
    const std::string_view r(Record);
    // The device name ends at the first NUL from byte 28 or at the record's end; the caller has
    // ensured at least 28 bytes.
    const size_t nameEnd = std::min(r.find('\0', DeviceNameAt), r.size());
    // System name from bytes 20-27, code from 16-19.
    FSystemName = Translate(r.substr(SystemNameAt, DeviceNameAt - SystemNameAt));
    FAssignedName = Translate(r.substr(DeviceNameAt, nameEnd - DeviceNameAt));
    SetResponseCode(Translate(r.substr(ResponseCodeAt, SystemNameAt - ResponseCodeAt)));
}

std::string TOrv3812PrintStream::HostSystemName()
{
    // The step keeps this read from meeting a start-up response being stored.
    TJobStep step(*this);
    return FSystemName;
}

std::string TOrv3812PrintStream::AssignedDeviceName()
{
    TJobStep step(*this);
    return FAssignedName;
}

// =======================================================================================
// TOrv3812

// Print records and their acknowledgements are dumped as telnet traffic.
TOrv3812::TOrv3812(TComponent* AOwner) : TOrvTelnet(AOwner, {DumpTnReceived, DumpTnSent})
{
    SetSessionKind("TN3812");
    SetXLockDelay(0);
    SetCodePage("United States [CP037/2]");
    // The stream is made last, after the code page it loads its tables from is set.
    CreateTnStream();
}

TOrv3812::~TOrv3812()
{
    // The connection is shut down before the stream is detached, so no reader-thread step runs
    // against a half-destroyed session. PrintStream() hands out the shared stream, so it may
    // outlive the session.
    MarkDestroying();
    ShutdownConnection();
    FPrintStream->SetParent(nullptr);
}

std::string TOrv3812::GetTermType()
{
    return TermType;
}

void TOrv3812::CreateTnStream()
{
    // A second call keeps the existing stream, which stays bound to this session.
    if (FPrintStream)
        return; // the stream lives as long as the session: its events are published here
    auto s = std::make_shared<TOrv3812PrintStream>();
    // The translation tables come from the code page in force when the stream is made.
    LoadTable(CodePage(), s->AscToEbc, s->EbcToAsc);
    s->SetParent(this);
    FPrintStream = s;
    SetStream(s);
}

// ---- properties ---------------------------------------------------------------------------

std::string TOrv3812::Field(std::string TPrinterEnviron::*Member) const
{
    // Each field is copied under the lock, since the reader thread reads the description during
    // negotiation.
    std::lock_guard<std::mutex> g(FDataLock);
    return FEnviron.*Member;
}

void TOrv3812::SetField(std::string TPrinterEnviron::*Member, const std::string& Value)
{
    std::lock_guard<std::mutex> g(FDataLock);
    FEnviron.*Member = Value;
}

std::string TOrv3812::GetDeviceName() const
{
    return Field(&TPrinterEnviron::DeviceName);
}

void TOrv3812::SetDeviceName(const std::string& Name)
{
    SetField(&TPrinterEnviron::DeviceName, Name);
}

std::string TOrv3812::MsgQueueName() const
{
    return Field(&TPrinterEnviron::MsgQueueName);
}

void TOrv3812::SetMsgQueueName(const std::string& Name)
{
    SetField(&TPrinterEnviron::MsgQueueName, Name);
}

std::string TOrv3812::MsgQueueLib() const
{
    return Field(&TPrinterEnviron::MsgQueueLib);
}

void TOrv3812::SetMsgQueueLib(const std::string& Name)
{
    SetField(&TPrinterEnviron::MsgQueueLib, Name);
}

Orv3812::TPrinterEnviron TOrv3812::Environ() const
{
    std::lock_guard<std::mutex> g(FDataLock);
    // A whole copy lets NewEnvironIs work without holding the lock.
    return FEnviron;
}

QString TOrv3812::DeviceNameProperty() const
{
    return BytesToQString(GetDeviceName());
}

void TOrv3812::SetDeviceNameProperty(const QString& Value)
{
    SetDeviceName(QStringToBytes(Value));
}

QString TOrv3812::MsgQueueNameProperty() const
{
    return BytesToQString(MsgQueueName());
}

void TOrv3812::SetMsgQueueNameProperty(const QString& Value)
{
    SetMsgQueueName(QStringToBytes(Value));
}

QString TOrv3812::MsgQueueLibProperty() const
{
    return BytesToQString(MsgQueueLib());
}

void TOrv3812::SetMsgQueueLibProperty(const QString& Value)
{
    SetMsgQueueLib(QStringToBytes(Value));
}

// ---- connection string ----------------------------------------------------------------------

void TOrv3812::SetConnString(const std::string& Value)
{
    ReadConnString(Value, TConnKind::Tn3812);
}

void TOrv3812::ApplyConnDefaults(const TConnDefaults& Defaults)
{
    TOrvTelnet::ApplyConnDefaults(Defaults);
    // Only the device name is cleared; the other printer fields keep their values.
    if (Defaults.ClearDeviceName)
        SetDeviceName("");
}

bool TOrv3812::ApplyConnItem(TConnKey Key, const std::string& Value)
{
    std::string TPrinterEnviron::*field = nullptr;
    switch (Key) {
    // TRM is accepted and ignored: the terminal type is fixed.
    case TConnKey::TRM: return true;
    case TConnKey::DEV: field = &TPrinterEnviron::DeviceName; break;
    case TConnKey::MSGQNAME: field = &TPrinterEnviron::MsgQueueName; break;
    case TConnKey::MSGQLIB: field = &TPrinterEnviron::MsgQueueLib; break;
    case TConnKey::WSCSTLIB: field = &TPrinterEnviron::WscstLib; break;
    case TConnKey::MFRTYPMDL: field = &TPrinterEnviron::MfrTypMdl; break;
    case TConnKey::PPRSRC1: field = &TPrinterEnviron::PaperSource1; break;
    case TConnKey::ENVELOPE: field = &TPrinterEnviron::Envelope; break;
    default: return TOrvTelnet::ApplyConnItem(Key, Value);
    }
    // Values are stored as given; paper and envelope names are resolved only when NEW-ENVIRON is
    // sent.
    SetField(field, Value);
    return true;
}

// ---- negotiation and the session's end ------------------------------------------------------

void TOrv3812::NegociateSubOption(const uint8_t* Data, int Len)
{
    // A null or empty sub-negotiation is ignored.
    if (!Data || Len < 1)
        return;
    const uint8_t option = Data[0];
    // Only a SEND request is answered; IS or other sub-commands are dropped.
    const bool send = Len >= 2 && Data[1] == SEND;
    switch (option) {
    case TERMINAL_TYPE:
        // Asked again, the printer says the same: it has no other type to offer.
        if (send) {
            std::string msg{char(IAC), char(SB), char(TERMINAL_TYPE), char(IS)};
            msg += TermType;
            msg += {char(IAC), char(SE)};
            SendTelnet(msg.data(), static_cast<int>(msg.size()));
        }
        return;
    case NEW_ENVIRON:
        if (send) {
            // Only the variables the request names are included.
            const std::vector<uint8_t> is = NewEnvironIs(Environ(), Orv5250::EnvRequestOf(Data, Len));
            SendTelnet(is.data(), static_cast<int>(is.size()));
        }
        return;
    case GATEWAY:
        // The connection string's gateway is served as in every session.
        TOrvTelnet::NegociateSubOption(Data, Len);
        return;
    default:
        // Any other option is logged and refused with WONT.
        MsgLog(1, "WARNING: Negociate option is ignored: $" + Hex2(option) + ".");
        SendOption(WONT, option);
        return;
    }
}

void TOrv3812::NotifyEvent(TCallBackEvent Event)
{
    // The base handles the event first; a disconnect then ends any open document.
    TOrvTelnet::NotifyEvent(Event);
    if (Event == ceSessionDisconnected)
        FPrintStream->EndDoc();
}
