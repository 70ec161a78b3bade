#pragma once
// Data-stream bases between the telnet transport and the protocol engines.
//
// TOrvStreamBase is what the transport knows of any data stream: size, status, the
// code-page pair, the record hand-over and three callbacks into the session (output,
// event, status change) that exist only while the session is connected. The printer
// streams derive from it directly.
//
// TOrvStream adds what the 3270 and 5250 display engines share: the owned display, the
// record and output buffers, the status text, the AID byte, the primary and alternate
// sizes and the framing of outbound records (0xFF doubling in HostWrite).
//
// Threads: the session's reader thread hands records over (AddBuffer, ProcessData,
// clear, ClearOutput); the thread that sends an AID calls HostWrite. The callbacks, the
// status text and the output buffer are guarded here, so both threads may use them; the
// record buffer belongs to the reader alone.

#include "Delegate.h"
#include "uOrvCodePage.h"
#include "uOrvDisplay.h"
#include "uOrvLog.h"

#include "uOrvTypes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The transport's output callback: one finished record, to which it appends IAC EOR.
using TOrvOutputEvent = TMethod<void(const uint8_t* Buf, int Len)>;

class TOrvStreamBase {
public:
    TOrvStreamBase();
    virtual ~TOrvStreamBase();

    TOrvStreamBase(const TOrvStreamBase&) = delete;
    TOrvStreamBase& operator=(const TOrvStreamBase&) = delete;

    virtual int GetDsLen() = 0;
    virtual TNotifyEvent GetOnStatusChange();
    virtual void SetOnStatusChange(const TNotifyEvent& Handler);
    virtual void ClearOutput() = 0;
    virtual int GetCols();
    virtual int GetRows();
    virtual void clear() = 0;
    virtual std::string GetStatus();
    virtual void AddBuffer(const uint8_t* Buf, int Len) = 0;
    virtual void ProcessData() = 0;
    // Drops the record being collected without interpreting it: a plain-text record, or
    // one whose processing failed. Streams that collect records override it.
    virtual void DiscardRecord() {}

    // ---- what the session asks of any stream, whatever its kind ----------------------
    // Shows a record that came while binary transmission was off (plain text); true when
    // the screen changed. Streams without a screen show nothing.
    virtual bool ShowPlainText(const uint8_t* Buf, int Len) { return false; }
    // Whether the last records changed the screen; the flag is cleared.
    virtual bool TakeScreenUpdated() { return false; }
    // The status the session reports and derives the keyboard lock from: the display's
    // for a stream with one, else the stream's own text.
    virtual std::string DisplayStatus() { return GetStatus(); }
    // The keyboard status (lock reasons, operator error, insert mode) lives in the display
    // of a stream with one, which then keeps it; without one the setters change nothing.
    virtual bool KeepsKeyboardStatus() const { return false; }
    virtual TOrvOperatorStatus OperatorStatus();
    virtual void SetOperatorError(int Code) {}
    virtual void ResetOperatorError() {}
    virtual void SetInsertMode(bool Value) {}
    // After the host fell silent: the display takes the stream's status.
    virtual void SettleStatus() {}

    // The non-display ranges of the record being handed to the output callback on this
    // thread (offsets in the bytes the callback gets), for whoever dumps or traces it.
    static const std::vector<TLogMask>& CurrentOutputMasks();
    // Loads an ini table file into the pair (a missing file changes nothing) and keeps the name.
    void SetTableName(const std::string& FileName);
    std::string TableName() const;

    bool Ebcdic() const { return FEbcdic.load(); }
    void SetEbcdic(bool Value) { FEbcdic.store(Value); }

    // The transport wires these while connected and clears them at the end of a connection.
    void SetOnOutput(const TOrvOutputEvent& Handler);
    TOrvOutputEvent GetOnOutput() const;
    void SetOnEvent(const TOrvNotifyEvent& Handler);
    TOrvNotifyEvent GetOnEvent() const;

    // Calls the output callback when one is wired; false when nothing was sent.
    bool Output(const uint8_t* Buf, int Len);
    // Raises a session event through the event callback when one is wired.
    void RaiseEvent(TCallBackEvent Event);

    // EBCDIC to the display code page, and back. The reader translates with them while it
    // holds LockTables(); anyone else changes or reads them through ChangeTables/ReadTables.
    TCodeTable EbcToAsc{};
    TCodeTable AscToEbc{};

    // The lock the parser holds while it translates: the display's for a stream with one.
    virtual std::unique_lock<std::recursive_mutex> LockTables();
    // Change works on copies outside the lock (it may read files); they are put in place
    // under it, so a record is never translated with half a table.
    void ChangeTables(const std::function<void(TCodeTable& AscToEbc, TCodeTable& EbcToAsc)>& Change);
    // A consistent copy of the pair.
    std::pair<TCodeTable, TCodeTable> ReadTables();

protected:
    int FRows = 24;
    int FCols = 80;

private:
    std::recursive_mutex FTableLock; // for streams without a display
    mutable std::mutex FCallbackLock;
    std::atomic<bool> FEbcdic{false};
    std::string FTableName;
    TOrvOutputEvent FOnOutput;
    TOrvNotifyEvent FOnEvent;
    TNotifyEvent FOnStatusChange;
};

class TOrvStream : public TOrvStreamBase {
public:
    // Initial size of the record and output buffers. Both grow for longer records (the
    // transport hands records over in pieces of up to 8192 bytes) and for 0xFF doubling.
    static constexpr int BufferSize = 8213;
    // A record beyond this is cut here; the rest is dropped and RecordTruncated() is set.
    static constexpr int MaxRecordSize = 1 << 20;

    TOrvStream(int Rows, int Cols, bool Mono);
    ~TOrvStream() override;

    // Takes Display (owned), freeing the one held so far.
    void SetDisplay(TOrvdisplay* Display);
    TOrvdisplay* Display() const { return FDisplay.get(); }
    std::unique_lock<std::recursive_mutex> LockTables() override;

    bool ShowPlainText(const uint8_t* Buf, int Len) override;
    bool TakeScreenUpdated() override;
    std::string DisplayStatus() override;
    bool KeepsKeyboardStatus() const override { return FDisplay != nullptr; }
    TOrvOperatorStatus OperatorStatus() override;
    void SetOperatorError(int Code) override;
    void ResetOperatorError() override;
    void SetInsertMode(bool Value) override;
    void SettleStatus() override;

    int GetDsLen() override;
    TNotifyEvent GetOnStatusChange() override;
    void SetOnStatusChange(const TNotifyEvent& Handler) override;
    void ClearOutput() override;
    int GetCols() override;
    int GetRows() override;
    void clear() override;
    std::string GetStatus() override;
    void AddBuffer(const uint8_t* Buf, int Len) override;
    void ProcessData() override;
    void DiscardRecord() override;

    virtual void eraseUnprotectedCharacter(int From, int To) = 0;
    // Doubles 0xFF bytes into the output buffer and hands it to the output callback, with
    // the non-display ranges as CurrentOutputMasks; without a callback nothing is sent.
    virtual void HostWrite(const uint8_t* Buf, int Len);
    virtual void readModifiedCommand() = 0;
    virtual void resetModifiedDataTab() = 0;

    // The stream's own lock reasons (lrWaiting at creation; the engines set lrSystem,
    // lrSending or 0), which the display takes when the host falls silent. GetStatus is
    // their text; the display's status is what the session reports.
    void SetStreamLock(uint32_t Reasons) { FStreamLock.store(Reasons); }
    uint32_t StreamLock() const { return FStreamLock.load(); }

    uint8_t AidByte() const { return FAid.load(); }
    void SetAidByte(uint8_t Value) { FAid.store(Value); }

    bool Mono() const { return FMono; }
    bool RecordTruncated() const { return FRecordTruncated; }

    // The last record handed to the output callback (after doubling), for tests and traces,
    // and its non-display ranges.
    std::vector<uint8_t> LastOutput() const;
    std::vector<TLogMask> LastOutputMasks() const;

protected:
    // Where secret (non-display) field contents sit in an outbound record (before
    // doubling). Engines that know their replies say so here.
    virtual std::vector<TLogMask> NonDisplayRanges(const uint8_t* Buf, int Len);
    // Writes text into the character plane from the first cell: CR goes to the next row,
    // LF is skipped, the last cell ends it; the rest of the screen is cleared.
    void WritePlainText(const uint8_t* Text, int Len, int& Lines);

    std::unique_ptr<TOrvdisplay> FDisplay;
    std::atomic<uint8_t> FAid{0};
    // The inbound record: FRecBuf[0 .. FRecLen-1]. Reader thread only.
    std::vector<uint8_t> FRecBuf;
    int FRecLen = 0;
    bool FRecordTruncated = false;
    uint8_t FPrimRows = 0;
    uint8_t FPrimCols = 0;
    uint8_t FAltRows = 0;
    uint8_t FAltCols = 0;
    std::string FTermType;
    bool FMono = false;

private:
    mutable std::mutex FOutputLock;
    std::vector<uint8_t> FOutBuf;
    int FOutLen = 0;
    std::vector<TLogMask> FOutMasks;
    std::atomic<uint32_t> FStreamLock{lrWaiting};
};
