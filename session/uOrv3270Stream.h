#pragma once
// The 3270 data stream: interprets each record the telnet transport hands over (the
// TN3270E header, the 3270 commands, orders and structured fields, BIND, UNBIND and
// SSCP-LU data) into its TOrv3270display, and builds the replies (Read Buffer, Read
// Modified, query replies, TN3270E responses).
//
// Threads: the reader thread calls ProcessData; the thread that sends an AID calls
// readModifiedCommand (after putting the typed fields into the display). Both work under
// the display lock. Session events (ceSessionState) and the display's status text (whose
// change raises ceKbdLocked / ceKbdUnLocked) are handed on only after that lock is
// released, so no handler that waits for the GUI thread runs under it.

#include "uOrv3270Display.h"
#include "uOrvStream.h"
#include "uOrvTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TOrv3270stream : public TOrvStream {
public:
    static constexpr int ReplyBufferSize = 8213;

    TOrv3270stream(int Rows, int Cols, bool Mono);
    ~TOrv3270stream() override;

    TOrv3270display* Display3270() const { return static_cast<TOrv3270display*>(FDisplay.get()); }

    // Interprets the record collected so far, then empties it. A malformed record raises
    // Exception with the text of its fault; what came before the fault stays applied.
    void ProcessData() override;
    void eraseUnprotectedCharacter(int From, int To) override;
    // In TN3270E mode puts the header of the reply data type in front.
    void HostWrite(const uint8_t* Buf, int Len) override;
    // Builds and sends the Read Modified reply for the current AID byte.
    void readModifiedCommand() override;
    void resetModifiedDataTab() override;
    virtual void ProcessSCSData();
    virtual void ProcessEndOfJob();

    void readBufferCommand();
    void readModifiedAll();
    // A positive TN3270E response to the record with sequence number Seq (no header
    // outside TN3270E mode: nothing is sent then).
    void SendPositiveResponse(uint16_t Seq);
    void InqRsp();

    // UNBIND: back to the SSCP-LU state, display cleared to the primary size.
    void ProcessUnBind();

    // ---- session side -------------------------------------------------------------------
    bool TN3270EMode() const { return FTN3270E.load(); }
    void SetTN3270EMode(bool Value) { FTN3270E.store(Value); }
    TSessionState SessionState() const { return FSessionState.load(); }
    // Raises ceSessionState (after the display lock is released) when the state changes.
    void SetSessionState(TSessionState State);
    // Sequence numbers start again with each connection.
    void ResetSequence();
    uint16_t SequenceNumber() const;
    uint8_t ReplyDataType() const;
    bool FormattedWrite() const;
    int UnformattedReadStart() const;
    int FtBufSize() const { return FFtBufSize.load(); }
    void SetFtBufSize(int Size) { FFtBufSize.store(Size); }
    void SetOnFtData(const TOrvOnFtData& Hook);
    TOrvOnFtData OnFtData() const;
    uint8_t ReplyMode() const;

    // The largest screen of the terminal model: the alternate size and the limit for a
    // BIND. The session sets it when the host confirms another model than it asked for.
    void SetModel(int Rows, int Cols);
    int PrimaryRows() const;
    int PrimaryCols() const;
    int AlternateRows() const;
    int AlternateCols() const;

    // The query reply: all of it, or (Codes not null) the query reply codes listed there
    // that this terminal has. The transfer reply only while a transfer hook is assigned.
    std::vector<uint8_t> BuildQueryReply(const std::vector<uint8_t>* Codes = nullptr) const;

protected:
    std::vector<TLogMask> NonDisplayRanges(const uint8_t* Buf, int Len) override;

private:
    using TLock = std::unique_lock<std::recursive_mutex>;

    // Record handlers; the display lock is held.
    void Process3270Data(const uint8_t* Buf, int Len);
    void Dispatch3270(const uint8_t* Buf, int Len);
    void ProcessBindImage(const uint8_t* Buf, int Len);
    void UnBindLocked();
    void ProcessSSCP_LUData(const uint8_t* Buf, int Len);
    void WriteOperation(const uint8_t* Buf, int Len);
    void WriteCommand(const uint8_t* Buf, int Len);
    void WriteStructuredField(const uint8_t* Buf, int Len);
    void EraseAllUnprotectedCommand();
    void EraseCharacters(int From, int To);
    int ProgramTab(int Pos, bool AfterOrder);
    int RepeatToAddress(TOrv3270display::TBatch& W, int Pos, int Address, uint8_t Char, uint8_t EAB);
    int StartField(TOrv3270display::TBatch& W, int Pos, uint8_t FA, bool& CursorSet, int& Cursor);
    int CheckedAddress(uint8_t B1, uint8_t B2);
    uint8_t DataChar(uint8_t B) const;
    void WriteStatus();
    void ReadStatus();
    // The sending status, shown (and its event raised) before an AID's reply is built.
    void LockForReply();

    // Replies; the display lock is held.
    void ReadBufferLocked();
    void ReadModifiedLocked(bool All);
    void AppendField(std::vector<uint8_t>& R, int From, bool NonDisplay);
    void SendReply(const std::vector<uint8_t>& R);
    void SendResponse(uint16_t Seq, bool Positive, uint8_t Code);
    void SendQueryReply(const std::vector<uint8_t>* Codes);

    // Hands the deferred event and status change on; call without the display lock.
    void FlushPending();
    void SetStateLocked(TSessionState State);
    TLock LockDisplay() const;

    std::atomic<bool> FTN3270E{false};
    std::atomic<TSessionState> FSessionState{ssNoSession};
    std::atomic<int> FFtBufSize{2048};
    mutable std::mutex FHookLock;
    TOrvOnFtData FOnFtData;

    // Under the display lock.
    bool FCursorSet = false;
    bool FFormattedWrite = false;
    uint8_t FReplyDataType = 0;
    int FUnformattedStart = 0;
    uint16_t FSeq = 0;
    uint8_t FModelRows = 24;
    uint8_t FModelCols = 80;
    uint8_t FReplyMode = 0;
    std::vector<uint8_t> FReplyTypes;
    TLock* FHeld = nullptr;

    // Deferred until the display lock is released.
    bool FPendingState = false;
    std::optional<uint32_t> FPendingHostLock;

    // Byte ranges of non-display field data in the reply being sent.
    std::mutex FMaskLock;
    std::vector<std::pair<int, int>> FMasks;
    int FMaskShift = 0;
};
