#pragma once
// The screen side of an IND$FILE transfer, for hosts that offer no DFT: the host's
// program writes a coded frame into the screen and unlocks the keyboard; the answer goes
// into the screen's input fields followed by an AID key. File bytes travel as screen
// characters of a 77-character alphabet, in four "quadrants" chosen by selector
// characters.
//
// Threads. Everything here runs on the GUI thread, which owns the edit fields and sends
// the AIDs; the transfer state, length, message and stream are the ones the DFT side
// keeps (TOrvDft), read and written through its own lock.

#include "uOrvCodePage.h"
#include "uOrvDft.h"

#include <cstdint>
#include <string>

class TORVFields;

// What the screen side asks of the transfer component.
class TOrvCutOwner {
public:
    virtual ~TOrvCutOwner() = default;
    // Presses an AID as the component's own.
    virtual void CutSendAid(const std::string& Name) = 0;
    // Puts a screen character into cell Offset, which lies in no input field. The host
    // sends its frames in a protected field with the modified flag set, so the session
    // takes the cell only in such a field: the next AID then carries it.
    virtual void CutPutCell(int Offset, char Screen) = 0;
    // The host acknowledged the command (FtRunning).
    virtual void CutRunning() = 0;
    // Bytes moved (FtUpdateLength).
    virtual void CutProgress() = 0;
    // The abort answer went out; the message is set (FtAborting).
    virtual void CutAborting() = 0;
    // The host ended the transfer: empty for success (FtComplete).
    virtual void CutComplete(const std::string& Message) = 0;
};

class TOrvCut {
public:
    // The screen copy the frames are read from: 24 rows of 80.
    static constexpr int ScreenSize = 1920;
    // Characters of one data frame; the count of a frame must stay below FrameLimit.
    static constexpr int FrameLimit = 1910;
    // Offsets in the screen copy.
    static constexpr int UpData = 7, AbortAnswer = 1915;
    // Control codes.
    static constexpr uint16_t ccHostAck = 0x8181, ccComplete = 0x8189, ccAbortFile = 0x8194, ccAbortXmit = 0x8198;
    // EBCDIC values: the null mark (byte 0 in quadrant 2) and the first character of the
    // abort answer.
    static constexpr uint8_t NullMark = 0xC1, AbortMark = 0xC3;

    static constexpr int AlphaCount = 77;
    static const char alphas[AlphaCount + 1];
    static const char table6[64 + 1];
    struct TQuadrant {
        uint8_t Selector;
        uint8_t Entries[AlphaCount];
    };
    static const TQuadrant conv[4];

    // OwnerAlive, when given, turns false when the owner goes: an owner's event may free
    // it (and this object with it) in the middle of a frame.
    TOrvCut(TOrvDft& Dft, TOrvCutOwner& Owner, std::shared_ptr<const std::atomic<bool>> OwnerAlive = nullptr);

    // The session's code-page tables (screen characters <-> EBCDIC).
    void SetTables(const TCodeTable& AscToEbc, const TCodeTable& EbcToAsc);
    // Drops a last 0x1A of each received frame.
    void SetAscii(bool Value) { FAscii = Value; }
    // The local file's name (UTF-8), named in the message of a failed write or read.
    void SetLocalFilename(const std::string& Value) { FLocalFilename = Value; }

    // A new transfer: no quadrant, every frame answered.
    void Reset();
    // This side gave the transfer up: from now on only the host's control frame is
    // answered, so that the host leaves its program.
    void AbortSent() { FAbortSent = true; }
    bool IsAbortSent() const { return FAbortSent; }

    // The keyboard came free: Fields is the screen, Edit the input fields the answer is
    // typed into (null when the session is not connected). Only a screen whose cell 1919
    // holds a protected numeric attribute is a frame; any other is left alone.
    void FtCutData(const TORVFields* Fields, TORVFields* Edit);
    static bool HasFrameMark(const TORVFields& Fields);

    // Host characters (screen form) to file bytes, in place; -1 after an abort.
    int UploadConvert(char* Buffer, int Length);
    // File bytes to host characters: at most FrameLimit into Target; Remaining drops by
    // the bytes consumed. Returns the characters written.
    int DownloadConvert(const uint8_t* Source, int& Remaining, char* Target);
    // Value is an EBCDIC value unless Raw (then a screen character already). A cell of an
    // input field is typed there, any other goes to the owner's CutPutCell.
    void CtlrAdd(int Offset, uint8_t Value, bool Raw);
    static int From6(char Character);

    int Quadrant() const { return FQuadrant; }
    void SetQuadrant(int Value) { FQuadrant = Value; }
    const char* Screen() const { return FScreen; }

private:
    void BuildScreen(const TORVFields* Fields);
    uint16_t ControlCode() const;
    std::string HostMessage() const;
    void CutData();
    void CutDataRequest();
    void CutControlCode();
    void CutRetransmit();
    void CutAck();
    void CutAbort(const std::string& Message, uint16_t Code);
    // The abort answer in the screen and PF2.
    void PutAbortAnswer(uint16_t Code);
    // The host's frame after this side gave up.
    void AfterAbort();
    uint8_t Ebc(char Screen) const { return FAscToEbc[static_cast<uint8_t>(Screen)]; }
    char Scr(uint8_t Ebcdic) const { return static_cast<char>(FEbcToAsc[Ebcdic]); }
    // table6 at the XOR of the characters' EBCDIC values.
    char Checksum(const char* Data, int Count) const;

    TOrvDft& FDft;
    TOrvCutOwner& FOwner;
    const std::shared_ptr<const std::atomic<bool>> FOwnerAlive;
    TCodeTable FAscToEbc{};
    TCodeTable FEbcToAsc{};
    bool FAscii = true;
    std::string FLocalFilename;
    int FQuadrant = -1;
    bool FAbortSent = false;
    TORVFields* FEdit = nullptr;
    char FScreen[ScreenSize];
};
