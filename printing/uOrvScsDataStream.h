#pragma once
// SCS print data to plain text: display-code characters, lines ended by CR LF, pages
// padded with blank lines (no form-feed character is ever written). The formatting state
// (line width, page length, margins, tab stops) lives on between calls until InitScs.
//
// Each interpreter translates EBCDIC through its own table, handed over by its print
// stream, so two printer sessions with different code pages never share one. One thread
// runs ProcessScs at a time; SetEbc2Asc may come from any thread.

#include "Stream.h"
#include "uOrvCodePage.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class TOrvDataStreamProcessor {
public:
    virtual ~TOrvDataStreamProcessor() = default;
    // Interprets Input from Start to its end and returns the text of this call, positioned
    // at 0; the base has nothing to give.
    virtual TMemoryStream* ProcessScs(TStream& Input, int64_t Start) { return nullptr; }
};

class TOrvScsDataStream : public TOrvDataStreamProcessor {
public:
    static constexpr int MaxPrintPos = 132;
    static constexpr int MaxPageLines = 108;

    explicit TOrvScsDataStream(const TCodeTable& Ebc2Asc);

    // The output stream belongs to the interpreter and is emptied by the next call. An
    // incomplete control sequence at the end of Input is left unread: Input stays on it.
    TMemoryStream* ProcessScs(TStream& Input, int64_t Start) override;

    // Hosts cut print data into records anywhere: while a line is held, a call leaves its
    // unfinished last line (and the column) for the next call instead of ending it.
    void SetHoldLine(bool Hold) { FHoldLine = Hold; }
    // Ends the line a call left unfinished: its text and CR LF, or nothing without one.
    std::string EndHeldLine();

    void InitScs();
    void InitScsHoriz();
    void InitScsVert();
    // Bottom margin := Lines when 0 < Lines <= MPL, else MPL.
    void SetBm(int Lines);
    void SetEbc2Asc(const TCodeTable& Ebc2Asc);

    // Steps of the interpretation.
    void AddScs(uint8_t Ch);
    void DumpScsLine(bool ResetColumn);
    void ScsFormfeed();
    void stash(uint8_t Ch);
    uint8_t ebc2asc(uint8_t Ch) const { return (*FTable)[Ch]; }

    // The formatting state, 1-based.
    int Mpp() const { return FMpp; }
    int LeftMargin() const { return FLeftMargin; }
    int Mpl() const { return FMpl; }
    int TopMargin() const { return FTopMargin; }
    int BottomMargin() const { return FBottomMargin; }
    int Column() const { return FColumn; }
    int64_t Line() const { return FLine; }

private:
    // Reads the control sequence that starts with Code; false when it runs past the end.
    bool Control(uint8_t Code);
    bool FormatGroup();
    bool PresentationPosition();
    // Next parameter byte, or false at the end of the input.
    bool Param(uint8_t& Value);
    bool Params(int Count, std::string& Values);
    void StashNewLine();
    void Blanks(int Count);
    void NewLines(int64_t Count);

    std::array<uint8_t, MaxPrintPos + 1> FLineBuf{};
    std::array<bool, MaxPrintPos + 1> FHorizTabs{};
    std::array<bool, MaxPageLines + 1> FVertTabs{};
    int FMpp = MaxPrintPos;
    int FLeftMargin = 1;
    int FMpl = 1;
    int FTopMargin = 1;
    int FBottomMargin = 1;
    int FColumn = 1;
    int64_t FLine = 1;
    bool FLineHasText = false;
    bool FHoldLine = false;

    TMemoryStream FOutput;
    std::string FOutBuf;
    // The input of the running call, as read once, and the offset of the next byte in it.
    std::string FInput;
    size_t FInPos = 0;

    std::mutex FTableLock;
    std::shared_ptr<const TCodeTable> FNextTable;
    std::shared_ptr<const TCodeTable> FTable; // the table of the running call
};
