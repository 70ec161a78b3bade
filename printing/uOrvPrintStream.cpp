#include "uOrvPrintStream.h"

#include "OwnerFreed.h"
#include "uOrvLog.h"
#include "uOrvPrintConst.h"
#include "uOrvTelnet.h"
#include "uOrvTelnetParser.h"

#include <cstring>
#include <utility>

namespace {

std::mutex gEditorLock;
TOrvPrinterSession::TPrinterEditorHook gPrinterEditor;

// The message of Code in Codes/Messages, or null.
template <size_t N>
const char* MessageOf(const std::string& Code, const std::array<const char*, N>& Codes, const std::array<const char*, N>& Messages)
{
    for (size_t i = 0; i < N; ++i)
        if (Code == Codes[i])
            return Messages[i];
    return nullptr;
}

} // namespace

TOrvPrintStream::TOrvPrintStream() : FScs(EbcToAsc) {}

TOrvPrintStream::~TOrvPrintStream()
{
    FParent.store(nullptr);
}

// ---- job steps ----------------------------------------------------------------------------

TOrvPrintStream::TJobStep::TJobStep(TOrvPrintStream& Stream) : FStream(Stream)
{
    if (FStream.FStepOwner.load() != std::this_thread::get_id())
        FStream.LockStep();
    else
        ++FStream.FStepDepth;
    FOwns = true;
}

TOrvPrintStream::TJobStep::TJobStep(TOrvPrintStream& Stream, std::try_to_lock_t) : FStream(Stream)
{
    if (FStream.FStepOwner.load() == std::this_thread::get_id()) {
        ++FStream.FStepDepth;
        FOwns = true;
    } else {
        FOwns = FStream.TryLockStep();
    }
}

TOrvPrintStream::TJobStep::~TJobStep()
{
    if (FOwns && --FStream.FStepDepth == 0)
        FStream.UnlockStep();
}

void TOrvPrintStream::LockStep()
{
    FStepLock.lock();
    FStepOwner.store(std::this_thread::get_id());
    FStepDepth = 1;
    ++FStepsInProgress;
}

bool TOrvPrintStream::TryLockStep()
{
    if (!FStepLock.try_lock())
        return false;
    FStepOwner.store(std::this_thread::get_id());
    FStepDepth = 1;
    ++FStepsInProgress;
    return true;
}

void TOrvPrintStream::UnlockStep()
{
    --FStepsInProgress;
    FStepOwner.store(std::thread::id());
    FStepLock.unlock();
}

void TOrvPrintStream::Deliver(TCallBackEvent Event, const TGuardedEvent<TNotifyEvent>& Handler)
{
    const TNotifyEvent handler = Handler.Get();
    TOrvTelnet* session = GetParent();
    if (!handler || !session)
        return;
    // The events may wait for the GUI thread, whose own steps must not wait for this one.
    const bool held = FStepOwner.load() == std::this_thread::get_id();
    const int depth = held ? FStepDepth : 0;
    if (held) {
        FStepOwner.store(std::thread::id());
        FStepLock.unlock();
    }
    const auto takeStepBack = [&] {
        if (held) {
            FStepLock.lock();
            FStepOwner.store(std::this_thread::get_id());
            FStepDepth = depth;
        }
    };
    // A handler may free the session: the step is taken back all the same, so the step
    // being unwound can let go of it.
    const std::shared_ptr<const std::atomic<bool>> alive = session->AliveFlag();
    try {
        session->NotifyEvent(Event);
        if (alive->load())
            session->Synchronize(handler);
    } catch (const EOwnerFreed&) {
        takeStepBack();
        throw;
    }
    takeStepBack();
}

// ---- the record and the job's data --------------------------------------------------------

int TOrvPrintStream::GetDsLen()
{
    TJobStep step(*this);
    return static_cast<int>(FRecord.size());
}

void TOrvPrintStream::AddBuffer(const uint8_t* Buf, int Len)
{
    if (!Buf || Len <= 0)
        return;
    TJobStep step(*this);
    const size_t room = MaxRecordSize - FRecord.size();
    if (static_cast<size_t>(Len) > room && !FRecordCut) {
        FRecordCut = true;
        MsgLog(1, "Print record longer than " + std::to_string(MaxRecordSize) + " bytes; the rest is dropped.");
    }
    FRecord.append(reinterpret_cast<const char*>(Buf), std::min(static_cast<size_t>(Len), room));
}

std::string TOrvPrintStream::TakeRecord()
{
    TJobStep step(*this);
    std::string record;
    record.swap(FRecord);
    FRecordCut = false;
    return record;
}

void TOrvPrintStream::DiscardRecord()
{
    TakeRecord();
}

void TOrvPrintStream::clear()
{
    TJobStep step(*this);
    FRecord.clear();
    FRecordCut = false;
    FResponseCode.clear();
}

void TOrvPrintStream::ClearOutput()
{
    TJobStep step(*this);
    FOutput.Clear();
}

std::string TOrvPrintStream::OutputData()
{
    TJobStep step(*this);
    return FOutput.Bytes();
}

std::string TOrvPrintStream::LastText()
{
    TJobStep step(*this);
    return FLastText;
}

bool TOrvPrintStream::DocumentOpen()
{
    TJobStep step(*this);
    return FDocOpen;
}

TCodeTable TOrvPrintStream::EbcdicTable()
{
    return ReadTables().second;
}

std::string TOrvPrintStream::WholeJobText(bool PrinterLines)
{
    TJobStep step(*this);
    TOrvScsDataStream whole(EbcdicTable());
    if (PrinterLines)
        whole.SetBm(GetOrvPrinter()->GetLines());
    return whole.ProcessScs(FOutput, 0)->ReadRest();
}

void TOrvPrintStream::HostWrite(const uint8_t* Buf, int Len)
{
    if (!Buf || Len < 0)
        return;
    std::string wire;
    wire.reserve(static_cast<size_t>(Len) + 2);
    for (int i = 0; i < Len; ++i) {
        wire.push_back(static_cast<char>(Buf[i]));
        if (Buf[i] == OrvTelnetWire::IAC)
            wire.push_back(static_cast<char>(Buf[i]));
    }
    Output(reinterpret_cast<const uint8_t*>(wire.data()), static_cast<int>(wire.size()));
}

// ---- printer and response code ------------------------------------------------------------

TOrvPrinter* TOrvPrintStream::GetOrvPrinter()
{
    std::lock_guard<std::mutex> g(FPrinterLock);
    if (!FPrinter) {
        FPrinter = std::make_unique<TOrvPrinter>();
        FPrinter->SetPrintMode(pmText);
    }
    return FPrinter.get();
}

void TOrvPrintStream::SetResponseCode(const std::string& Code)
{
    {
        TJobStep step(*this);
        FResponseCode = Code;
    }
    if (Code.empty())
        return;
    if (const char* m = MessageOf(Code, SuccessResponseCodes, SuccessResponseMessages))
        MsgLog(1, "Start-Up. Success response code: (" + Code + ") " + m);
    else if (const char* e = MessageOf(Code, ErrorResponseCodes, ErrorResponseMessages))
        MsgLog(1, "Start-Up. Error response code: (" + Code + ") " + e);
    else
        MsgLog(1, "Unknow response code in Start-Up: (" + Code + ").");
}

std::string TOrvPrintStream::ResponseCode()
{
    TJobStep step(*this);
    return FResponseCode;
}

// ---- documents ----------------------------------------------------------------------------

void TOrvPrintStream::BeginJob()
{
    TJobStep step(*this);
    if (FJobBegun)
        return;
    FScs.InitScs();
    FJobBegun = true;
}

void TOrvPrintStream::BeginDoc()
{
    TJobStep step(*this);
    if (FDocOpen)
        return;
    BeginJob();
    // Open before the events go out and before the printer starts: a step that runs
    // meanwhile sees the job, and a printer that fails still leaves a document whose end
    // is reported.
    FDocOpen = true;
    Deliver(ceStartDocument, OnStartDocument);
    if (SendToPrinter()) {
        TOrvPrinter* printer = GetOrvPrinter();
        printer->SetTitle(JobTitle);
        printer->BeginDoc();
    }
    if (RefreshOnBeginDoc())
        GetOrvPrinter()->Refresh();
}

void TOrvPrintStream::EndDoc()
{
    TJobStep step(*this);
    if (!FDocOpen) {
        if (std::exchange(FJobBegun, false))
            ClearOutput();
        return;
    }
    FDocOpen = false;
    FJobBegun = false;
    Deliver(ceEndDocument, OnEndDocument);
    {
        // A printer document that is open ends, even when printing was switched off
        // meanwhile; otherwise the next job could not start one.
        std::lock_guard<std::mutex> g(FPrinterLock);
        if (FPrinter)
            FPrinter->EndDoc();
    }
    FResponseCode.clear();
    ClearOutput();
}

void TOrvPrintStream::PrintBuffer(const char* Buffer, int Length)
{
    if (!Buffer || Length <= 0)
        return;
    TJobStep step(*this);
    if (!FDocOpen)
        BeginDoc();
    const size_t len = static_cast<size_t>(Length);
    const std::string_view upToZero(Buffer, strnlen(Buffer, len));
    if (upToZero != FLastText)
        FLastText.assign(Buffer, len);
    Deliver(ceScreenChanged, OnDataAvailable);
    if (SendToPrinter())
        GetOrvPrinter()->SendBuffer(Buffer, Length);
}

void TOrvPrintStream::Reprint(bool EvenWhenEmpty)
{
    TJobStep step(*this);
    const std::string text = FLastText;
    if (text.empty() && !EvenWhenEmpty)
        return;
    try {
        BeginDoc();
        PrintBuffer(text.data(), static_cast<int>(text.size()));
    } catch (const EOwnerFreed&) {
        throw;
    } catch (...) {
        // The document ends even when the printer failed; the caller hears why.
        EndDoc();
        throw;
    }
    EndDoc();
}

// =======================================================================================
// TOrvPrinterSession

QByteArray TOrvPrinterSession::OrvPrinterRecord()
{
    TMemoryStream data;
    Printer()->SaveToStream(data);
    const std::string bytes = data.Bytes();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void TOrvPrinterSession::SetOrvPrinterRecord(const QByteArray& Value)
{
    TMemoryStream data(std::string_view(Value.constData(), static_cast<size_t>(Value.size())));
    Printer()->LoadFromStream(data);
}

void TOrvPrinterSession::SetPrinterEditorHook(TPrinterEditorHook Show)
{
    std::lock_guard<std::mutex> g(gEditorLock);
    gPrinterEditor = std::move(Show);
}

void TOrvPrinterSession::ShowPrinterEditor()
{
    TPrinterEditorHook show;
    {
        std::lock_guard<std::mutex> g(gEditorLock);
        show = gPrinterEditor;
    }
    if (show)
        show(*Printer(), dynamic_cast<TComponent*>(this));
}
