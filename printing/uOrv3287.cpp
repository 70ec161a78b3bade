#include "uOrv3287.h"

#include "Exception.h"
#include "OwnerFreed.h"
#include "platform/ByteString.h"
#include "uOrv3270Consts.h"
#include "uOrvCodePage.h"
#include "uOrvLog.h"

#include <algorithm>

using namespace orv3270;
using namespace OrvTelnetWire;
using namespace OrvTn3270E;

namespace {

// The negative response for a record the printer could not print.
constexpr uint8_t NEG_INTERVENTION_REQUIRED = 0x01;

const char* const kNo3270DataPrinting =
    "the host sends 3270 data-stream print records, which this printer session does not print; it prints SCS over TN3270E";

bool ValidDeviceName(const std::string& Name)
{
    return std::all_of(Name.begin(), Name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

void CheckDeviceName(const std::string& Name)
{
    if (!ValidDeviceName(Name))
        throw Exception("Invalid device name");
}

} // namespace

// =======================================================================================
// TOrv3287PrintStream

TOrv3287PrintStream::TOrv3287PrintStream() : FGuiCalls(TOrvComApi::WindowClassName)
{
    FGuiCalls.Acquire();
    // Records print as they come, so a line the host cut between two waits for its rest.
    FScs.SetHoldLine(true);
}

TOrv3287PrintStream::~TOrv3287PrintStream()
{
    StopTimer();
}

// ---- the end-of-job timer -------------------------------------------------------------------

void TOrv3287PrintStream::EnsureTimer()
{
    {
        std::lock_guard<std::mutex> g(FTimerLock);
        if (FTimer || FTimerStopped)
            return;
    }
    // The timer lives on the GUI thread, though the first record comes on the reader's.
    std::unique_ptr<TThreadedTimer> timer;
    const auto make = [&timer] { timer = std::make_unique<TThreadedTimer>(); };
    if (const std::shared_ptr<TGuiCallWindow> window = FGuiCalls.Window())
        window->Send(make);
    else
        make();
    timer->SetOnTimer(TNotifyEvent(this, &TOrv3287PrintStream::OnTimeOut));
    std::unique_ptr<TThreadedTimer> unused;
    {
        std::lock_guard<std::mutex> g(FTimerLock);
        if (FTimer || FTimerStopped)
            unused = std::move(timer);
        else
            FTimer = std::move(timer);
    }
}

void TOrv3287PrintStream::RestartTimer()
{
    std::lock_guard<std::mutex> g(FTimerLock);
    if (!FTimer)
        return;
    FTimer->SetEnabled(false);
    FTimer->SetInterval(FInterval.load());
    FTimer->SetEnabled(true);
}

void TOrv3287PrintStream::DisableTimer()
{
    std::lock_guard<std::mutex> g(FTimerLock);
    if (FTimer)
        FTimer->SetEnabled(false);
}

bool TOrv3287PrintStream::HasTimer()
{
    std::lock_guard<std::mutex> g(FTimerLock);
    return FTimer != nullptr;
}

bool TOrv3287PrintStream::TimerEnabled()
{
    std::lock_guard<std::mutex> g(FTimerLock);
    return FTimer && FTimer->Enabled();
}

void TOrv3287PrintStream::StopTimer()
{
    std::unique_ptr<TThreadedTimer> timer;
    {
        std::lock_guard<std::mutex> g(FTimerLock);
        FTimerStopped = true;
        timer.swap(FTimer);
    }
    // Outside the lock: the destructor waits for a tick on its way, and the tick may
    // disable the timer.
    if (timer)
        timer->SetEnabled(false);
    timer.reset();
}

void TOrv3287PrintStream::OnTimeOut(TObject*)
{
    // A handler of the job's end may free the session, and this stream and its timer with
    // it: the stream stays until the tick is done, and the tick leaves at once.
    TOrvTelnet* session = GetParent();
    const std::shared_ptr<TOrvStreamBase> keep = session ? session->Stream() : nullptr;
    RunCatchingOwnerFreed(this, [this] {
        TJobStep step(*this, std::try_to_lock);
        // Busy: the timer stays on and tries again after another interval.
        if (!step.Owns() || StepInProgress())
            return;
        if (std::chrono::steady_clock::now() - FLastRecord < std::chrono::milliseconds(FInterval.load()))
            return; // a record came while this tick was on its way
        PrintHeldLineOrLog();
        FLastText = FLastRunText;
        EndDoc();
        DisableTimer();
    });
}

// ---- records --------------------------------------------------------------------------------

void TOrv3287PrintStream::ProcessData()
{
    const std::string record = TakeRecord();
    try {
        EnsureTimer();
        TJobStep step(*this);
        FLastRecord = std::chrono::steady_clock::now();
        RestartTimer();
        // Without TN3270E a host has no way to send SCS: its records are 3270 writes.
        if (!TN3270EMode())
            return Refuse3270Data();
        if (record.size() < static_cast<size_t>(HeaderSize)) {
            MsgLog(1, "TN3270E record of " + std::to_string(record.size()) + " bytes, shorter than its header, dropped.");
            return;
        }
        const auto type = static_cast<uint8_t>(record[0]);
        const auto flag = static_cast<uint8_t>(record[2]);
        const auto seq = static_cast<uint16_t>((static_cast<uint8_t>(record[3]) << 8) | static_cast<uint8_t>(record[4]));
        const std::string data = record.substr(HeaderSize);
        switch (type) {
        case DT_SCS_DATA:
            // The document opens with the job's first text: a job without text prints no sheet.
            Answer(flag, seq, [&] { RecordStep(data); });
            break;
        case DT_PRINT_EOJ:
            Answer(flag, seq, [&] {
                RecordStep(data);
                EndOfJob();
            });
            break;
        case DT_3270_DATA:
            // A printer of 3270 data is not what this session is.
            Refuse3270Data();
            Answer(flag, seq, [] { throw Exception("3270 data is not printed by an SCS printer session"); });
            break;
        default:
            MsgLog(4, "TN3270E record of data type " + std::to_string(type) + " ignored.");
            break;
        }
    } catch (const std::exception& e) {
        MsgLog(1, std::string("Exception in TOrv3287PrintStream.ProcessData. ERROR: ") + e.what());
    }
}

void TOrv3287PrintStream::Refuse3270Data()
{
    if (FRefusalReported.exchange(true))
        return;
    MsgLog(1, std::string("Printer session: ") + kNo3270DataPrinting + ".");
    if (TOrvTelnet* session = GetParent()) {
        session->SetLastErrMsg(kNo3270DataPrinting);
        session->NotifyEvent(ceSessionConnectFail);
    }
}

void TOrv3287PrintStream::Answer(uint8_t Flag, uint16_t Seq, const std::function<void()>& Work)
{
    // Outside TN3270E there is no header to answer with.
    const bool asked = TN3270EMode() && (Flag == RSF_ERROR_RESPONSE || Flag == RSF_ALWAYS_RESPONSE);
    try {
        Work();
    } catch (const EPrinter& e) {
        if (asked)
            SendResponse(Seq, false, NEG_INTERVENTION_REQUIRED);
        throw;
    } catch (const std::exception&) {
        if (asked)
            SendResponse(Seq, false, NEG_COMMAND_REJECT);
        throw;
    }
    if (asked && Flag == RSF_ALWAYS_RESPONSE)
        SendResponse(Seq, true, 0);
}

void TOrv3287PrintStream::RecordStep(const std::string& Data)
{
    BeginJob();
    FOutput.Seek(0, soEnd);
    FOutput.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    if (SendToPrinter())
        FScs.SetBm(GetOrvPrinter()->GetLines());
    FScs.SetEbc2Asc(EbcdicTable());
    // From where the last run stopped: a control sequence cut by the record's end is
    // read whole now.
    TMemoryStream* text = FScs.ProcessScs(FOutput, FScsPos);
    FScsPos = FOutput.Position();
    FLastRunText = text->ReadRest();
    const std::string printed = FLastRunText;
    PrintBuffer(printed.data(), static_cast<int>(printed.size()));
}

void TOrv3287PrintStream::PrintHeldLine()
{
    const std::string rest = FScs.EndHeldLine();
    if (rest.empty())
        return;
    FLastRunText += rest;
    PrintBuffer(rest.data(), static_cast<int>(rest.size()));
}

void TOrv3287PrintStream::PrintHeldLineOrLog()
{
    // No host record waits for this end of a job: a failing printer is only logged, and the
    // document still ends.
    try {
        PrintHeldLine();
    } catch (const std::exception& e) {
        MsgLog(1, std::string("Exception in TOrv3287PrintStream ending a job. ERROR: ") + e.what());
    }
}

void TOrv3287PrintStream::EndOfJob()
{
    try {
        PrintHeldLine();
        FLastRunText = WholeJobText(SendToPrinter());
    } catch (const EOwnerFreed&) {
        throw; // the session is gone: no document to end
    } catch (...) {
        EndDoc();
        throw;
    }
    FLastText = FLastRunText;
    EndDoc();
}

void TOrv3287PrintStream::ClearOutput()
{
    TJobStep step(*this);
    TOrvPrintStream::ClearOutput();
    FScsPos = 0;
}

void TOrv3287PrintStream::EndDoc()
{
    DisableTimer();
    TOrvPrintStream::EndDoc();
}

void TOrv3287PrintStream::EndJob()
{
    TJobStep step(*this);
    PrintHeldLineOrLog();
    EndDoc();
}

// ---- replies ----------------------------------------------------------------------------------

void TOrv3287PrintStream::SendResponse(uint16_t Seq, bool Positive, uint8_t Code)
{
    FReplyFlag = Positive ? RSF_POSITIVE : RSF_NEGATIVE;
    FReplySeq = Seq;
    HostWrite(&Code, 1);
}

void TOrv3287PrintStream::HostWrite(const uint8_t* Buf, int Len)
{
    if (!Buf || Len < 0)
        return;
    std::string record;
    if (TN3270EMode())
        record = {char(DT_RESPONSE), 0, char(FReplyFlag), char(FReplySeq >> 8), char(FReplySeq & 0xFF)};
    record.append(reinterpret_cast<const char*>(Buf), static_cast<size_t>(Len));
    TOrvPrintStream::HostWrite(reinterpret_cast<const uint8_t*>(record.data()), static_cast<int>(record.size()));
}

// =======================================================================================
// TOrv3287

// Print records are dumped as telnet traffic; the responses as data stream.
TOrv3287::TOrv3287(TComponent* AOwner) : TOrvTelnet(AOwner, {DumpTnReceived, DumpDataSent})
{
    SetSessionKind("TN3287");
    SetXLockDelay(0);
    SetCodePage("United States [CP037/2]");
    SetExtended(true);
    SetKeepAlive(true);
    CreateTnStream();
}

TOrv3287::~TOrv3287()
{
    MarkDestroying();
    ShutdownConnection();
    // While the session is whole: a tick on its way finishes before the stream can go.
    FPrintStream->StopTimer();
    FPrintStream->SetParent(nullptr);
}

std::string TOrv3287::GetTermType()
{
    return TermType;
}

void TOrv3287::CreateTnStream()
{
    if (FPrintStream)
        return; // the stream lives as long as the session: its events are published here
    auto s = std::make_shared<TOrv3287PrintStream>();
    LoadTable(CodePage(), s->AscToEbc, s->EbcToAsc);
    s->SetParent(this);
    FPrintStream = s;
    SetStream(s);
}

// ---- properties ---------------------------------------------------------------------------

std::string TOrv3287::GetDeviceName() const
{
    std::lock_guard<std::mutex> g(FDataLock);
    return FDeviceName;
}

void TOrv3287::SetDeviceName(const std::string& Name)
{
    CheckDeviceName(Name);
    std::lock_guard<std::mutex> g(FDataLock);
    FDeviceName = Name;
}

std::string TOrv3287::ConnectedDeviceName() const
{
    return FNegotiator.ConnectedName();
}

TOrv3270ExtendedFunctions TOrv3287::Functions() const
{
    return FNegotiator.Functions();
}

QString TOrv3287::DeviceNameProperty() const
{
    return BytesToQString(GetDeviceName());
}

void TOrv3287::SetDeviceNameProperty(const QString& Value)
{
    SetDeviceName(QStringToBytes(Value));
}

// ---- connection string ----------------------------------------------------------------------

void TOrv3287::SetConnString(const std::string& Value)
{
    ForEachConnItem(Value, TConnKind::Tn3287, [](TConnKey Key, const std::string& Item) {
        if (Key == TConnKey::DEV)
            CheckDeviceName(Item);
    });
    ReadConnString(Value, TConnKind::Tn3287);
}

void TOrv3287::ApplyConnDefaults(const TConnDefaults& Defaults)
{
    TOrvTelnet::ApplyConnDefaults(Defaults);
    if (Defaults.ClearDeviceName)
        SetDeviceName("");
}

bool TOrv3287::ApplyConnItem(TConnKey Key, const std::string& Value)
{
    switch (Key) {
    case TConnKey::TRM:
        return true;
    case TConnKey::DEV:
        SetDeviceName(Value);
        return true;
    case TConnKey::EXT:
        SetAttachMode(Value == "Y" ? amAssociate : amDirect);
        return true;
    default:
        return TOrvTelnet::ApplyConnItem(Key, Value);
    }
}

// ---- connecting and negotiation ---------------------------------------------------------------

void TOrv3287::Connect()
{
    if (!AwaitEndingConnection() || HasReader())
        return;
    FPrintStream->SetTN3270EMode(false);
    FPrintStream->NewConnection();
    // Each connection asks for the session's functions afresh.
    FNegotiator.Reset();
    TOrvTelnet::Connect();
}

void TOrv3287::NotifyEvent(TCallBackEvent Event)
{
    TOrvTelnet::NotifyEvent(Event);
    if (Event == ceSessionDisconnected)
        FPrintStream->EndJob();
}

void TOrv3287::Tn3270ESend(const std::string& Message)
{
    SendTelnet(Message.data(), static_cast<int>(Message.size()));
}

void TOrv3287::NegociateOption(uint8_t Verb, uint8_t Option)
{
    TOrvTelnet::NegociateOption(Verb, Option);
    // A host that turns TN3270E off goes on without record headers.
    if (Option == TN3270E && !TN3270EMode())
        FPrintStream->SetTN3270EMode(false);
}

void TOrv3287::NegociateSubOption(const uint8_t* Data, int Len)
{
    TOrvTelnet::NegociateSubOption(Data, Len);
    // TN3270E messages count only while the option is agreed.
    if (Len < 1 || Data[0] != TN3270E || !TN3270EMode())
        return;
    FPrintStream->SetTN3270EMode(true);
    FNegotiator.Negotiate(Data, Len);
}
