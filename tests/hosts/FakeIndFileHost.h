#pragma once
// A fake host with an IND$FILE program, on top of the fake TN3270E host: a command-line
// screen takes "IND$FILE PUT|GET name (options"; the host then asks the terminal for its
// query replies and, when they offer DDM, moves the file in DFT mode: an open of the data
// file, gets (PUT) or data inserts (GET), a close, then an open of the message file and
// the completion text ("TRANS03 ...") or an error text inserted into it. The files live in
// a store the test shares with the host.
//
// In CUT mode (chosen by the test, since a terminal that offers DFT would otherwise get
// it) the host skips the query and talks through screen frames instead. A frame fills the
// screen from the first cell; the last cell holds an autoskip (protected, numeric)
// attribute with its modified flag set, the mark by which a terminal tells a frame from an
// ordinary screen. A data request also makes cell 1 an input field with its modified flag
// set, where the terminal puts its data answer (from cell 3). The host reads the answer
// from the Read Modified that Enter (an answer) or PF2 (the terminal's abort, in cells
// 1915 to 1918) sends.
//
// The host checks what the terminal answers (reply layout, record numbers, sizes against
// the DDM limits it announced) and notes every fault in the log.

#include "FakeTn3270Host.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace FakeIndFile {

// The host's files by name (the name as the command gave it, blanks kept).
struct THostFiles {
    mutable std::mutex Lock;
    std::map<std::string, std::string> Files;

    void Put(const std::string& Name, std::string Bytes);
    // The file, or empty optional when the host has none of that name.
    std::optional<std::string> Get(const std::string& Name) const;
};

struct TOptions {
    FakeTn3270::TOptions Tn;
    // Open requests in the 0x29-byte form (with the record-size field) instead of 0x23.
    bool LongOpen = false;
    // A GET in ASCII mode ends the file with an end-of-file byte 0x1A.
    bool CtrlZ = false;
    // Most data bytes in one insert of a GET (0: as many as the terminal's DDM limit takes).
    int MaxInsert = 0;
    // After this many data records (0: right after the data open) the host goes quiet
    // until the terminal sends an AID, or drops the connection (-1: never).
    int StallAfterRecords = -1;
    int DropAfterRecords = -1;
    // Screen frames instead of DFT.
    bool Cut = false;
    // CUT: data characters in one frame of a GET (at most CutFrameLimit - 1).
    int CutFrameChars = 1900;
    // CUT: after this many data frames the host gives up with an abort frame.
    int CutHostAbortAfter = -1;
    // CUT: the other frames than data requests also make the four cells of the abort
    // answer an input field, for a terminal that puts its answers only into input fields.
    bool CutAbortField = false;
};

// CUT frames as the host writes them into its screen field (display code page), and what
// the terminal answers there.
constexpr int CutFrameLimit = 1910;
// Data characters in one answer of the terminal: they may run to the cell before the
// attribute (s3270 fills them so).
constexpr int CutAnswerLimit = 1919 - 7;
constexpr uint16_t CutStart = 0x8181, CutComplete = 0x8189, CutAbortFile = 0x8194, CutAbortXmit = 0x8198;
// The message of the host's own abort frame (as the host pads it).
constexpr const char* CutHostAbortText = "TRANS99 Host program stopped the transfer$        ";
// The 3270 write of a frame (see above), blanks to the end; AbortField: the cells of the
// abort answer as an input field.
std::string CutScreen(const std::string& Frame, bool AbortField = false);
// Cell of the abort answer's first character.
constexpr int CutAbortAnswer = 1915;
std::string CutControl(char Seq, uint16_t Code, const std::string& Message);
// File bytes to frame characters, the quadrant carried across calls (-1: none yet).
std::string CutEncode(const std::string& Bytes, int& Quadrant);
// Frame characters to file bytes; false when a character fits no quadrant.
bool CutDecode(const std::string& Chars, int& Quadrant, std::string& Bytes);
char CutChecksum(const std::string& Chars);

// What one transfer looked like from the host's side.
struct TTransfer {
    std::string Command;     // the command line as typed
    bool Put = false;
    std::string Name;
    std::vector<std::string> Options; // upper case, "(" taken off
    int InboundLimit = 0;    // DDM limits the terminal announced (0: no DDM reply)
    int OutboundLimit = 0;
    int Records = 0;         // data records moved
    bool Cancelled = false;  // the terminal sent the error reply (CUT: its abort answer)
    uint16_t CutAbortCode = 0; // CUT: the code of the terminal's abort answer
    bool HostAborted = false;  // CUT: the host gave up (CutHostAbortAfter)
    std::vector<std::string> CutAnswers; // CUT: each screen the terminal sent back (1920 cells)
    std::string Message;     // the text inserted into the message file
};

struct TLog {
    mutable std::mutex Lock;
    std::vector<TTransfer> Transfers;
    std::vector<std::string> Errors;  // protocol faults of the terminal
    std::vector<std::string> Screens; // messages shown on the command screen
    std::vector<uint8_t> Aids;        // every AID the terminal sent on the command screen

    std::vector<TTransfer> TransfersCopy() const;
    std::vector<std::string> ErrorsCopy() const;
    std::vector<uint8_t> AidsCopy() const;
};

// Buffer address of the command line's first cell (row 23, column 7); it runs to the end
// of row 24.
constexpr int CommandField = 22 * 80 + 6;
constexpr int CommandFieldLength = 2 * 80 - 6;

// The dialogue: the command screen, transfers on Enter, the end of the connection on PF3.
TFakeScript Dialogue(TOptions Options, std::shared_ptr<THostFiles> Files, std::shared_ptr<TLog> Log,
                     std::shared_ptr<FakeTn3270::TLog> TnLog = nullptr);

// DFT messages as the host sends them: structured fields (length first) and the whole
// Write Structured Field; and the terminal's replies as the host expects them.
std::string Word(int V);
std::string Long(uint32_t V);
std::string Sf(const std::string& Body);
std::string Wsf(const std::string& Fields);
std::string Dft(int Type, const std::string& Rest);
// The open of the data file ("FT:DATA") or the message file ("FT:MSG "), 0x23 bytes or,
// LongForm, 0x29 bytes with a record-size parameter before the name.
std::string OpenSf(bool Message, bool LongForm);
std::string CloseSf();
std::string SetCursorSf();
std::string InsertRequestSf();
std::string GetSf();
std::string InsertSf(const std::string& Data);
std::string OpenReply();
std::string CloseReply();
std::string InsertReply(uint32_t Record);
std::string EofReply();
bool IsErrorReply(const std::string& Reply);

// The completion text the host inserts after a good transfer.
constexpr const char* CompleteText = "TRANS03 File transfer complete";

} // namespace FakeIndFile
