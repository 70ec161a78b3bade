#pragma once
// The DFT side of an IND$FILE transfer and the state the transfer component shares with
// it. The host's IND$FILE program drives a DFT transfer with structured fields 0xD0; the
// 3270 session hands each to DftData on its reader thread, which reads from or writes to
// the transfer stream and leaves the reply in the session's output buffer.
//
// Threads. DftData runs on the session's reader thread while the component aborts,
// completes and frees the stream on the GUI thread: the transfer stream, the DFT state and
// the abort message are kept under one lock. The owner's operations (TOrvDftOwner) are
// called after that lock is released, since they raise events that wait for the GUI thread.

#include "uOrvCodePage.h"
#include "uOrvFtSettings.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TReplacingFileStream;
class TStream;

// Offsets of a data insert, from the structured field's first byte (its length).
struct TDftDataBuffer {
    static constexpr int Id = 2, Type = 3, DataLength = 8, Data = 10;
};
// Offsets of an open, from its request type. Hosts send it in two lengths: 0x23 bytes, and
// 0x29 bytes with a record-size field, which moves the file name 6 bytes on.
struct TDftOpenBuffer {
    static constexpr int ShortLength = 0x23, LongLength = 0x29;
    static constexpr int ShortName = 25, LongName = 31, NameLength = 7;
};

// What the DFT side asks of the transfer component.
class TOrvDftOwner {
public:
    virtual ~TOrvDftOwner() = default;
    // The host opened a file; a data file starts the transfer on the PC side.
    virtual void DftOpened(bool DataFile) = 0;
    // Bytes moved (FtLength grew).
    virtual void DftProgress() = 0;
    // The transfer was refused with the error reply; the message is set.
    virtual void DftAborting() = 0;
    // The host's completion text arrived: empty for success, else why it failed.
    virtual void DftComplete(const std::string& Message) = 0;
};

class TOrvDft {
public:
    // Request types.
    static constexpr uint16_t rqOpen = 0x0012, rqClose = 0x4112, rqSetCursor = 0x4511, rqGet = 0x4611,
                              rqDataInsert = 0x4704, rqInsertRequest = 0x4711;
    // A data insert carries at most 8192 bytes; its length field counts 5 more.
    static constexpr int MaxInsertLength = 8197;
    // The get reply's header with its AID byte.
    static constexpr int GetReplyHeader = 17;

    explicit TOrvDft(TOrvDftOwner& Owner);
    ~TOrvDft();

    // The structured-field hook: IBuf holds one structured field of Len bytes; OBuf takes
    // the reply (room for OutBufferSize bytes); Len comes back as the reply's length, 0
    // for none. An unknown request type raises Exception "Unsupported(0x....)".
    void DftData(char* IBuf, char* OBuf, int& Len);
    static int OutBufferSize();

    // ---- the transfer's state ------------------------------------------------------------
    TFtState State() const { return FState.load(); }
    void SetState(TFtState Value) { FState.store(Value); }
    // Atomically: when the state is one of From, it becomes To; true when it did.
    bool ChangeState(std::initializer_list<TFtState> From, TFtState To);

    int64_t FtLength() const { return FFtLength.load(); }
    std::string FtMessage() const;
    void SetFtMessage(const std::string& Value);
    // Host activity: the last request, AID or screen. Whole seconds since then.
    void Touch();
    int64_t IdleSeconds() const;

    // What the handler reads of the settings.
    void SetAscii(bool Value) { FAscii.store(Value); }
    // Gets read at most BufSize - 17 bytes, BufSize limited by ReplyLimit too (the size
    // the session announced).
    void SetBufSize(int Value) { FBufSize.store(Value); }
    void SetReplyLimit(int Value) { FReplyLimit.store(Value); }

    // ---- the transfer stream ---------------------------------------------------------------
    // A stream of the caller's (not owned), or null.
    void SetStream(TStream* Stream);
    // An owned stream a send reads from.
    void SetOwnedStream(std::unique_ptr<TStream> Stream);
    // The file a receive writes to as the bytes come; it replaces its target only when the
    // transfer completes well (FinishStream), so a failed receive leaves the old file.
    void SetReceiveFile(std::unique_ptr<TReplacingFileStream> File);
    bool HasStream() const;
    // Ends the use of the stream: a received file takes its target's place (Success) or
    // goes; an owned stream is freed. Returns the saving's error text, empty when none.
    std::string FinishStream(bool Success);
    // A text transfer of a file (ASCII): the owned stream of a send becomes the text as the
    // host takes it, and the host's text is written to a received file as UTF-8 (see
    // uOrvFtText). Returns the conversion's error text (a component string), empty when
    // none. A caller's stream and binary transfers move byte for byte.
    std::string SetTextFile(bool CrLf, const TCodeTable& AscToEbc, const TCodeTable& EbcToAsc);
    // Received bytes to the transfer stream, converted when it is a text file. Returns why
    // they were not all written, empty when they were.
    std::string WriteReceived(const void* Data, int Count);
    // A new transfer: FtLength 0, no message.
    void Reset();
    void ResetLength() { FFtLength.store(0); }
    void AddLength(int64_t Count) { FFtLength.fetch_add(Count); }
    // Runs Fn on the transfer stream under the lock (the screen protocol's reads); false
    // when there is no stream.
    bool UseStream(const std::function<void(TStream&)>& Fn);

    // Calls of DftData running now (the owner waits for those that do not wait for it
    // before it goes).
    int InFlight() const { return FInFlight->load(); }

private:
    struct TAfter;
    struct TRequest;
    // Request handlers; the lock is held.
    void Dispatch(const TRequest& Rq, TFtState State, TAfter& After);
    void DftOpenRequest(const TRequest& Rq, TAfter& After);
    void DftCloseRequest();
    void DftSetCurReq() {}
    void DftInsertRequest() {}
    void DftDataInsert(const TRequest& Rq, TFtState State, TAfter& After);
    void DftGetRequest(const TRequest& Rq, TFtState State, TAfter& After);
    // The error reply to a request of type Code; then the owner aborts.
    void DftAbort(const std::string& Message, uint16_t Code, TAfter& After);
    void DftErrorReply(uint16_t Code);
    // WriteReceived with the lock held.
    std::string WriteLocked(const uint8_t* Data, int Count);

    // The reply in FOut: the AID, then bytes and big-endian numbers.
    void DftOutStart();
    void DftOutB(uint8_t Value);
    void DftOutW(uint16_t Value);
    void DftOutL(uint32_t Value);
    void DftOutEnd() {}

    TOrvDftOwner& FOwner;
    std::atomic<TFtState> FState{stNone};
    std::atomic<int64_t> FFtLength{0};
    std::atomic<int64_t> FLastActivity{0};
    std::atomic<bool> FAscii{true};
    std::atomic<int> FBufSize{TOrvFtSettings::MaxBufSize};
    std::atomic<int> FReplyLimit{TOrvFtSettings::MaxBufSize};
    // Shared with each running call, which an event may leave after this object went.
    const std::shared_ptr<std::atomic<int>> FInFlight = std::make_shared<std::atomic<int>>(0);

    mutable std::mutex FLock; // everything below
    std::string FFtMessage;
    TStream* FStream = nullptr;
    std::unique_ptr<TStream> FOwnedStream;
    TReplacingFileStream* FReceiveFile = nullptr; // the owned stream of a receive
    std::optional<bool> FReceiveText;             // with CR LF to LF or not
    bool FPendingCr = false; // a text's last CR, held until its LF may follow
    bool FMessageMode = false;
    bool FEof = false;
    uint32_t FRecordNumber = 1;
    std::vector<uint8_t> FOut;
};
