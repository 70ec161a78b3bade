/*
 * Handles the host's structured-field requests of an IND$FILE transfer. DftData takes a request,
 * dispatches it by type under FLock, builds the reply in FOut and copies it out only if it fits,
 * then fires the owner's events once the lock is released. The file side is a borrowed stream, an
 * owned stream, or a receive file that FinishStream commits only on success; received text is
 * converted block by block, with a trailing CR held over to the next block. After DftAbort,
 * requests in stAbortSent get only error replies, and no data is written or read.
 */
#include "uOrvDft.h"

#include "ByteString.h"
#include "CLocale.h"
#include "Exception.h"
#include "Stream.h"
#include "uOrv3270Stream.h"
#include "uOrvFtText.h"
#include "uOrvLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The AID that DftOutStart puts first in every reply.
constexpr uint8_t AidStructuredField = 0x88;
// Anything shorter is rejected by Dispatch; DftData reads the request type from bytes 3 and 4.
constexpr int RequestHeader = 5; // length, 0xD0, request type
const char* const kCancelled = "cancelled by user.";
const char* const kWriteError = "error writing file";
const char* const kReadError = "error reading file";
const char* const kBadRequest = "invalid request from host.";

// A steady clock, so changes to the wall clock never shift the idle time.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// What the handler decided under the lock, carried out after it is released.
struct TOrvDft::TAfter {
    // DftData raises DftOpened with DataFile after the lock is released.
    bool Opened = false;
    bool DataFile = false;
    bool Progress = false;
    bool Aborting = false;
    // Complete fires DftComplete with Message; DftDataInsert leaves Message empty when the host
    // reports TRANS03.
    bool Complete = false;
    std::string Message;
};

// A view over the input buffer: At and Word do no bounds checks, so callers test Length first.
// Word reads big-endian, so bytes 0x12 0x34 give 0x1234.
struct TOrvDft::TRequest {
    const uint8_t* Data;
    int Length;
    uint16_t Type;
    uint8_t At(int I) const { return Data[I]; }
    int Word(int I) const { return (Data[I] << 8) | Data[I + 1]; }
};

// Touching at construction makes IdleSeconds count from creation until the first request.
TOrvDft::TOrvDft(TOrvDftOwner& Owner) : FOwner(Owner) { Touch(); }

TOrvDft::~TOrvDft() = default;

// DftData drops any reply longer than this instead of truncating it.
int TOrvDft::OutBufferSize() { return TOrv3270stream::ReplyBufferSize; }

// Moves to To only while the current state is one of From. On failure compare_exchange_weak
// reloads s, so the loop retries only while s is still in From, and it returns false once another
// thread has moved the state elsewhere.
bool TOrvDft::ChangeState(std::initializer_list<TFtState> From, TFtState To)
{
    TFtState s = FState.load();
    while (std::find(From.begin(), From.end(), s) != From.end())
        if (FState.compare_exchange_weak(s, To))
            return true;
    return false;
}

std::string TOrvDft::FtMessage() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FFtMessage;
}

void TOrvDft::SetFtMessage(const std::string& Value)
{
    std::lock_guard<std::mutex> g(FLock);
    FFtMessage = Value;
}

void TOrvDft::Touch() { FLastActivity.store(NowMs()); }

// Whole seconds, truncated: 2999 ms of idling gives 1.
int64_t TOrvDft::IdleSeconds() const { return (NowMs() - FLastActivity.load()) / 1000; }

// A borrowed stream: dropping FOwnedStream makes FinishStream return at once, so nothing is
// committed.
void TOrvDft::SetStream(TStream* Stream)
{
    std::lock_guard<std::mutex> g(FLock);
    FOwnedStream.reset();
    FReceiveFile = nullptr;
    FStream = Stream;
}

// Owned but not a receive file, so FinishStream releases it without a commit.
void TOrvDft::SetOwnedStream(std::unique_ptr<TStream> Stream)
{
    std::lock_guard<std::mutex> g(FLock);
    FOwnedStream = std::move(Stream);
    FStream = FOwnedStream.get();
    FReceiveFile = nullptr;
}

// The raw pointer is taken before the move, so FReceiveFile points into the object that
// FOwnedStream now holds. Text conversion stays off until SetTextFile.
void TOrvDft::SetReceiveFile(std::unique_ptr<TReplacingFileStream> File)
{
    std::lock_guard<std::mutex> g(FLock);
    FReceiveFile = File.get();
    FOwnedStream = std::move(File);
    FStream = FOwnedStream.get();
    FReceiveText.reset();
    FPendingCr = false;
}

// For a receive file this only records the CR LF choice used by WriteLocked. For an owned send
// stream it converts the whole content to host text and swaps in a memory stream. It returns an
// error text, or an empty string on success or when no stream is owned.
std::string TOrvDft::SetTextFile(bool CrLf, const TCodeTable& AscToEbc, const TCodeTable& EbcToAsc)
{
    std::lock_guard<std::mutex> g(FLock);
    if (!FOwnedStream)
        return std::string();
    if (FReceiveFile) {
        FReceiveText = CrLf;
        return std::string();
    }
    try {
        // Converts from the start whatever the stream's position was.
        FOwnedStream->SetPosition(0);
        const std::string text = FtTextToHost(FOwnedStream->ReadRest(), CrLf, AscToEbc, EbcToAsc);
        FOwnedStream = std::make_unique<TMemoryStream>(text);
        FStream = FOwnedStream.get();
        return std::string();
    } catch (const std::exception& e) {
        return ExceptionBytes(e);
    }
}

bool TOrvDft::HasStream() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FStream != nullptr;
}

// Fn runs under FLock, which is not recursive: Fn must not call any member of this class that
// locks it.
bool TOrvDft::UseStream(const std::function<void(TStream&)>& Fn)
{
    std::lock_guard<std::mutex> g(FLock);
    if (!FStream)
        return false;
    Fn(*FStream);
    return true;
}

std::string TOrvDft::WriteReceived(const void* Data, int Count)
{
    std::lock_guard<std::mutex> g(FLock);
    return WriteLocked(static_cast<const uint8_t*>(Data), Count);
}

// The caller holds FLock. Returns an empty string on success, otherwise a message.
std::string TOrvDft::WriteLocked(const uint8_t* Data, int Count)
{
    if (!FStream)
        return "no file";
    try {
        std::string text;
        const void* bytes = Data;
        int64_t size = Count;
        if (FReceiveText) {
            // A CR that ends this block may begin a CR LF that the next one ends.
            text.assign(FPendingCr ? "\r" : "");
            text.append(reinterpret_cast<const char*>(Data), static_cast<size_t>(Count));
            // Only in CR LF mode: block "ab\r" writes "ab", and the next block "\ncd" becomes
            // "\r\ncd".
            FPendingCr = *FReceiveText && !text.empty() && text.back() == '\r';
            if (FPendingCr)
                text.pop_back();
            text = FtTextFromHost(text, *FReceiveText);
            bytes = text.data();
            size = static_cast<int64_t>(text.size());
        }
        // Cleared so that a short write which sets no errno is reported as EIO.
        errno = 0;
        if (FStream->Write(bytes, size) == size)
            return std::string();
        return SystemErrorText(errno ? errno : EIO);
    } catch (const std::exception& e) {
        return ExceptionBytes(e);
    }
}

// Detaches the stream under the lock, then commits outside it. Only a receive file on success gets
// the held CR and a Commit.
std::string TOrvDft::FinishStream(bool Success)
{
    std::unique_ptr<TStream> owned;
    TReplacingFileStream* file = nullptr;
    bool pendingCr = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (!FOwnedStream)
            return std::string();
        owned = std::move(FOwnedStream);
        file = std::exchange(FReceiveFile, nullptr);
        pendingCr = std::exchange(FPendingCr, false);
        FReceiveText.reset();
        FStream = nullptr;
    }
    if (!Success || !file)
        return std::string();
    try {
        if (pendingCr)
            file->WriteBuffer("\r", 1);
        file->Commit();
        return std::string();
    } catch (const std::exception& e) {
        MsgLog(1, std::string("Received file not saved: ") + e.what());
        return kWriteError;
    }
}

// Keeps the stream and the state; only the counters and the message go.
void TOrvDft::Reset()
{
    std::lock_guard<std::mutex> g(FLock);
    FFtLength.store(0);
    FFtMessage.clear();
}

// ---------------------------------------------------------------------------------------
// The reply

void TOrvDft::DftOutStart()
{
    FOut.clear();
    DftOutB(AidStructuredField);
}

void TOrvDft::DftOutB(uint8_t Value) { FOut.push_back(Value); }

// Big-endian, high byte first.
void TOrvDft::DftOutW(uint16_t Value)
{
    DftOutB(static_cast<uint8_t>(Value >> 8));
    DftOutB(static_cast<uint8_t>(Value & 0xFF));
}

void TOrvDft::DftOutL(uint32_t Value)
{
    DftOutW(static_cast<uint16_t>(Value >> 16));
    DftOutW(static_cast<uint16_t>(Value & 0xFFFF));
}

// The length word counts itself but not the AID: 2+1+1+1+2+2 = 9. Only the high byte of the
// request type is echoed.
void TOrvDft::DftErrorReply(uint16_t Code)
{
    DftOutStart();
    DftOutW(0x0009);
    DftOutB(0xD0);
    DftOutB(static_cast<uint8_t>(Code >> 8));
    DftOutB(0x08);
    DftOutW(0x6904);
    DftOutW(0x0100);
    DftOutEnd();
}

// ---------------------------------------------------------------------------------------
// The requests

void TOrvDft::DftData(char* IBuf, char* OBuf, int& Len)
{
    // Counts calls in progress on FInFlight and decrements on every exit, including early returns
    // and exceptions.
    struct TCount {
        const std::shared_ptr<std::atomic<int>> N;
        explicit TCount(std::shared_ptr<std::atomic<int>> Count) : N(std::move(Count)) { ++*N; }
        ~TCount() { --*N; }
    } count(FInFlight);

    const int length = Len;
    // Len stays 0, meaning no reply, on every early exit and for dropped replies.
    Len = 0;
    Touch();
    TAfter after;
    {
        std::lock_guard<std::mutex> g(FLock);
        const TFtState state = FState.load();
        // No transfer is running, so the request is ignored.
        if (state == stNone)
            return;
        FOut.clear();
        // Type 0 for a short request; Dispatch then aborts or sends an error reply.
        const TRequest rq{reinterpret_cast<const uint8_t*>(IBuf), length,
                          length >= RequestHeader ? static_cast<uint16_t>((static_cast<uint8_t>(IBuf[3]) << 8) | static_cast<uint8_t>(IBuf[4]))
                                                  : uint16_t{0}};
        Dispatch(rq, state, after);
        // An oversized reply is silently discarded and Len remains 0.
        if (!FOut.empty() && static_cast<int>(FOut.size()) <= OutBufferSize()) {
            std::memcpy(OBuf, FOut.data(), FOut.size());
            Len = static_cast<int>(FOut.size());
        }
    }
    // The events run after the lock is released, so the owner may call back into locked members.
    // Their order is opened, progress, aborting, complete.
    if (after.Opened)
        FOwner.DftOpened(after.DataFile);
    if (after.Progress)
        FOwner.DftProgress();
    if (after.Aborting)
        FOwner.DftAborting();
    if (after.Complete)
        FOwner.DftComplete(after.Message);
}

void TOrvDft::Dispatch(const TRequest& Rq, TFtState State, TAfter& After)
{
    // Once the abort is out, a bad request gets only an error reply, so FFtMessage keeps the first
    // reason.
    if (Rq.Length < RequestHeader || Rq.At(TDftDataBuffer::Id) != 0xD0) {
        if (State == stAbortSent)
            DftErrorReply(Rq.Type);
        else
            DftAbort(kBadRequest, Rq.Type, After);
        return;
    }
    switch (Rq.Type) {
    case rqOpen:
        return DftOpenRequest(Rq, After);
    case rqClose:
        return DftCloseRequest();
    case rqSetCursor:
        return DftSetCurReq();
    case rqInsertRequest:
        return DftInsertRequest();
    case rqDataInsert:
        return DftDataInsert(Rq, State, After);
    case rqGet:
        return DftGetRequest(Rq, State, After);
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "Unsupported(0x%.4x)", Rq.Type);
        // The exception leaves DftData with the lock released and the count decremented, but none
        // of the events fire.
        throw Exception(text);
    }
    }
}

void TOrvDft::DftOpenRequest(const TRequest& Rq, TAfter& After)
{
    if (Rq.Length < TDftOpenBuffer::ShortLength) {
        DftAbort(kBadRequest, Rq.Type, After);
        return;
    }
    // The name offset depends on whether this is a long or a short open buffer; the name is always
    // NameLength bytes.
    const int name = 3 + (Rq.Length >= TDftOpenBuffer::LongLength ? TDftOpenBuffer::LongName : TDftOpenBuffer::ShortName);
    const std::string file(reinterpret_cast<const char*>(Rq.Data + name), TDftOpenBuffer::NameLength);
    // "FT:MSG " opens the host's message file, not data, so DataFile is false.
    FMessageMode = SameText(file, "FT:MSG ");
    FEof = false;
    // Each open restarts the record count at 1 and clears EOF.
    FRecordNumber = 1;
    After.Opened = true;
    After.DataFile = !FMessageMode;
    DftOutStart();
    DftOutW(0x0005);
    DftOutB(0xD0);
    DftOutW(0x0009);
    DftOutEnd();
}

void TOrvDft::DftCloseRequest()
{
    DftOutStart();
    DftOutW(0x0005);
    DftOutB(0xD0);
    DftOutW(0x4109);
    DftOutEnd();
}

void TOrvDft::DftDataInsert(const TRequest& Rq, TFtState State, TAfter& After)
{
    // A user cancel waits for the next insert, which is answered by the abort.
    if (State == stAbortWait) {
        DftAbort(kCancelled, Rq.Type, After);
        return;
    }
    // The data must lie inside the field and within the largest insert.
    const int dataLength = Rq.Length >= TDftDataBuffer::Data ? Rq.Word(TDftDataBuffer::DataLength) : -1;
    // dataLength includes a 5-byte header: 105 means 100 data bytes, which must end within
    // Rq.Length.
    if (dataLength < 5 || dataLength > MaxInsertLength || TDftDataBuffer::Data + dataLength - 5 > Rq.Length) {
        if (State == stAbortSent)
            DftErrorReply(Rq.Type);
        else
            DftAbort(kBadRequest, Rq.Type, After);
        return;
    }
    const uint8_t* data = Rq.Data + TDftDataBuffer::Data;
    int n = dataLength - 5;
    if (FMessageMode) {
        std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
        // Keeps the text up to the first '$', or all of it when there is none.
        text = text.substr(0, text.find('$'));
        After.Complete = true;
        // TRANS03 means success (empty message). After an abort from this side, the local reason
        // takes precedence over the host's text.
        if (text.compare(0, 7, "TRANS03") == 0)
            After.Message.clear();
        else if (State == stAbortSent && !FFtMessage.empty())
            After.Message = FFtMessage;
        else
            After.Message = text;
    } else if (State == stAbortSent) {
        // Aborted on this side already: the host is told again, nothing is written.
        DftErrorReply(Rq.Type);
        return;
    } else if (n > 0) {
        // Only the last byte of each insert is checked; n may drop to 0, and then nothing is
        // written.
        if (FAscii.load() && data[n - 1] == 0x1A)
            --n;
        const std::string failure = WriteLocked(data, n);
        if (!failure.empty()) {
            MsgLog(1, "Received data not written: " + failure);
            DftAbort(kWriteError, Rq.Type, After);
            return;
        }
        // Counts the bytes received, before any text conversion.
        FFtLength += n;
        After.Progress = true;
    }
    // Message inserts are acknowledged too; every acknowledgement carries the current record
    // number, which then advances.
    DftOutStart();
    DftOutW(0x000B);
    DftOutB(0xD0);
    DftOutW(0x4705);
    DftOutW(0x6306);
    DftOutL(FRecordNumber);
    DftOutEnd();
    ++FRecordNumber;
}

void TOrvDft::DftGetRequest(const TRequest& Rq, TFtState State, TAfter& After)
{
    // In message mode a cancel does not interrupt a get.
    if (!FMessageMode && State == stAbortWait) {
        DftAbort(kCancelled, Rq.Type, After);
        return;
    }
    if (State == stAbortSent) {
        DftErrorReply(Rq.Type);
        return;
    }
    // A get after a short read gets this end-of-file reply instead of data.
    if (FEof) {
        DftOutStart();
        DftOutW(0x0009);
        DftOutB(0xD0);
        DftOutB(0x46);
        DftOutB(0x08);
        DftOutW(0x6904);
        DftOutW(0x2200);
        DftOutEnd();
        return;
    }
    // A reply never exceeds the buffer size, the size the session announced, nor the
    // session's output buffer.
    const int limit = std::min({FBufSize.load(), FReplyLimit.load(), OutBufferSize(), TOrvFtSettings::MaxBufSize});
    // Never negative, even when the limit is smaller than the header.
    const int room = std::max(limit - GetReplyHeader, 0);
    DftOutStart();
    DftOutW(0); // filled in below
    DftOutB(0xD0);
    DftOutW(0x4605);
    DftOutW(0x6306);
    DftOutL(FRecordNumber);
    DftOutW(0xC080);
    DftOutB(0x61);
    DftOutW(0); // data length + 5, below
    const size_t header = FOut.size();
    FOut.resize(header + static_cast<size_t>(room));
    int64_t got = -1;
    std::string why = kReadError;
    if (FStream) {
        try {
            got = FStream->Read(FOut.data() + header, room);
        } catch (const std::exception& e) {
            why = ExceptionBytes(e);
            got = -1;
        }
    }
    if (got < 0) {
        DftAbort(why, Rq.Type, After);
        return;
    }
    FOut.resize(header + static_cast<size_t>(got));
    // A read that fills room exactly leaves EOF unset. The next get then reads 0 bytes, sends an
    // empty data reply and sets EOF, and only the get after that receives the EOF reply.
    if (got < room)
        FEof = true;
    FFtLength += got;
    After.Progress = true;
    // With 100 bytes read, the header is 17 bytes and FOut holds 117. The length word is 116 (AID
    // excluded) and the data length is 105.
    const uint16_t size = static_cast<uint16_t>(FOut.size() - 1);
    FOut[1] = static_cast<uint8_t>(size >> 8);
    FOut[2] = static_cast<uint8_t>(size & 0xFF);
    FOut[header - 2] = static_cast<uint8_t>((got + 5) >> 8);
    FOut[header - 1] = static_cast<uint8_t>((got + 5) & 0xFF);
    DftOutEnd();
    ++FRecordNumber;
}

// Does not change FState; the caller or the owner handles that after DftAborting.
void TOrvDft::DftAbort(const std::string& Message, uint16_t Code, TAfter& After)
{
    FFtMessage = Message;
    DftErrorReply(Code);
    After.Aborting = true;
}
