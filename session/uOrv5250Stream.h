#pragma once
// The 5250 data stream: interprets each TN5250 record (the 10-byte record header, the
// host's start-up response, the escape commands and the Write To Display orders) into a
// TOrv5250display, and builds every record the workstation sends: the AID replies that the
// read commands prepare, the immediate replies (Save Screen, Read Screen, Read Immediate,
// the query reply), the attention, system-request and help records, the Cancel Invite
// acknowledgement and negative responses.
//
// Threads: the session's reader thread calls ProcessData; the thread that sends an AID
// calls readModifiedCommand, and attention and system request may come from it at any
// time, while a record is being applied too. Both work on the display under its lock, and
// neither holds it while a record goes out or while the display's status changes (which
// raises session events that may wait for the GUI thread). Only the thread applying a
// record defers its sends and statuses until it unlocks the display; any other thread
// sends at once.

#include "uOrv5250Display.h"
#include "uOrvStream.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

enum TNextReadCommand { rcReadMDTFields, rcReadMDTAlternate, rcReadInputFields };

class TOrv5250stream : public TOrvStream {
public:
    TOrv5250stream(int Rows, int Cols, bool Mono);
    ~TOrv5250stream() override;

    std::string GetStatus() override;
    void ProcessData() override;
    void eraseUnprotectedCharacter(int From, int To) override {}
    // The reply to the AID key in AidByte(): cursor, AID and the fields the last read
    // command asked for. Refused (logged) while the host has not invited the workstation.
    void readModifiedCommand() override;
    void resetModifiedDataTab() override;

    TOrv5250display* Display5250() const { return static_cast<TOrv5250display*>(FDisplay.get()); }

    // Frames Data (Len bytes, may be null when Len is 0) with a record header and sends it.
    void SendPacket(int Len, uint8_t Flags7, uint8_t Flags8, uint8_t Opcode, const uint8_t* Data);
    // The system-request record; the session sends it directly for its SysReq key.
    // The system request, carrying the command typed on the system request line (in the
    // display code page; at most a row of it).
    void SendSysReq(const std::string& Command = {});

    // Immediate replies.
    void SaveScreen();
    void ReadScreen();
    void ReadImmediate(bool ModifiedOnly);

    void ClearMessageStr();
    void SetUseMessage(bool Value) { FMessageMode.store(Value); }
    // Shows the lines of a plain-text record (CR LF between them) from the first row.
    void ShowPlainLines(const std::string& Text);
    std::string MessageText() const;
    void SetMessageText(const std::string& Text);
    void SetTermTypeText(const std::string& Text);
    std::string TermTypeText() const;

    bool Invited() const { return FInvited.load(); }
    bool MaySend() const { return FMaySend.load(); }
    void SetMaySend(bool Value) { FMaySend.store(Value); }
    bool MessageLight() const { return FMessageLight.load(); }
    bool AidSent() const { return FAidSent.load(); }
    int ErrorRow() const { return FErrorRow.load(); }
    TNextReadCommand ReadMode() const { return FReadMode.load(); }
    // Start-of-header bytes 1-7 (index 0 unused).
    std::array<uint8_t, 8> StartOfHeader() const;

    // The largest record a Save Screen reply can make (for any screen and field table).
    static int MaxSaveSize();

protected:
    std::vector<TLogMask> NonDisplayRanges(const uint8_t* Buf, int Len) override;

private:
    struct TReader;

    // All of these run with the display locked.
    void ProcessRecord(const uint8_t* Rec, int Len);
    void StartupResponse(const uint8_t* Rec, int Len);
    bool Command(TReader& R);
    void ClearScreen();
    void ApplyCC1(uint8_t CC1);
    void Unlock(uint8_t CC2);
    void MessageLightFromCC2(uint8_t CC2);
    void ReadCommand(TReader& R, TNextReadCommand Mode);
    void WriteToDisplay(TReader& R);
    bool StartField(TReader& R);
    void RepeatToAddress(int Row, int Col, uint8_t Char, bool ToEnd);
    void WriteErrorCode(TReader& R);
    void RestoreScreen(TReader& R);
    void WriteStructuredField(TReader& R);
    void QueryReply();
    void NegativeResponse(const std::array<uint8_t, 4>& Sense);
    void Mark(int Pos);
    void WriteCell(uint8_t Byte);
    // A run of plain characters (0x40-0xFE) from R, as WriteCell would write them.
    void WriteText(TReader& R);
    // Mark for Count cells from Start, wrapping at the screen's end.
    void MarkRun(int Start, int Count);
    uint8_t ToHost(uint8_t C) const;
    // One field's data for a reply; masks cover non-display field data.
    // The fields a read of this kind returns: every input field once any is modified
    // (Read Input Fields), or the modified ones with their addresses. Display locked.
    void AppendReadFields(std::vector<uint8_t>& Out, TNextReadCommand Mode, std::vector<std::pair<int, int>>& Masks);
    void AppendField(std::vector<uint8_t>& Out, const TField5250& F, TNextReadCommand Mode, bool Intro,
                     std::vector<std::pair<int, int>>& Masks) const;
    // The Save Screen reply; Masks get the ranges of non-display data in it.
    std::vector<uint8_t> BuildSave(std::vector<std::pair<int, int>>& Masks) const;
    int FirstInputPos() const;
    void QueueLock(uint32_t Reasons)
    {
        std::lock_guard<std::mutex> g(FPendingLock);
        FDisplayLocks.push_back(Reasons);
    }
    // True on the thread that is applying a record (and so holds the display lock).
    bool InRecord() const { return FRecordThread.load() == std::this_thread::get_id(); }
    void Send(std::vector<uint8_t> Record, std::vector<std::pair<int, int>> Masks, bool SavedScreen = false);
    void FlushSends();

    std::atomic<bool> FInvited{false};
    std::atomic<bool> FMessageLight{false};
    std::atomic<bool> FMaySend{false};
    std::atomic<bool> FAidSent{false};
    std::atomic<bool> FMessageMode{true};
    std::atomic<int> FErrorRow{24};
    std::atomic<TNextReadCommand> FReadMode{rcReadMDTFields};

    mutable std::mutex FTextLock;
    std::string FMessageText;
    std::array<uint8_t, 8> FSoh{};

    // Record state (display locked).
    bool FFormatSeen = false;
    bool FWritten = false;
    bool FAbort = false;
    bool FIcFlag = false;
    int FIcAddr = 0;
    int FAddr = 0;
    // The screen size while a record is applied (the display is locked then).
    int FSizeC = 1920, FColsC = 80;
    // Row and column of every cell for that size, so marking a cell needs no division.
    std::array<uint16_t, TOrvdisplay::PlaneSize> FRowOf{}, FColOf{};
    void CacheSize();
    uint8_t FCurAttr = 0x20;
    uint8_t FLastAttr = 0;
    int FSeq = 0;
    int FPendTop = 0, FPendLeft = 0, FPendBottom = 0, FPendRight = 0;
    std::array<uint8_t, 132> FColMarks{};
    std::set<uint16_t> FFcwList;

    // What a record or a reply does once the display is unlocked again. FPendingLock is
    // taken last and never held while sending or raising events.
    std::atomic<std::thread::id> FRecordThread{};
    std::mutex FPendingLock;
    std::vector<uint32_t> FDisplayLocks;
    std::vector<std::pair<std::vector<uint8_t>, std::vector<std::pair<int, int>>>> FPendingSends;
    int FPendingSave = -1; // the queued Save Screen reply, if any

    // Log masks of the record being sent (offset, length).
    std::mutex FSendLock;
    std::vector<std::pair<int, int>> FSendMasks;
};

// Once per written cell, so kept inline.
inline void TOrv5250stream::Mark(int Pos)
{
    if (Pos < 0 || Pos >= FSizeC)
        return;
    const int row = FRowOf[static_cast<size_t>(Pos)];
    const int col = FColOf[static_cast<size_t>(Pos)];
    if (col < static_cast<int>(FColMarks.size()))
        FColMarks[static_cast<size_t>(col)] = 1;
    FPendTop = std::min(FPendTop, row);
    FPendBottom = std::max(FPendBottom, row);
    FPendLeft = std::min(FPendLeft, col);
    FPendRight = std::max(FPendRight, col);
}
