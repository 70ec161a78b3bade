#pragma once
// The settings of an IND$FILE transfer: what the transfer component keeps as a profile
// record, and the IND$FILE command line built from them.

#include <cstdint>
#include <string>

class TReader;
class TStream;
class TWriter;

enum THostKind { hVM, hTSO, hCics };
enum TRecordFmt { rfDefault, rfFixed, rfVariable, rfUndefined };
enum TUnits { uDefault, uTracks, uCylinders, uAvBlock };
enum TFtDirection { ftSend, ftReceive };
enum TFtState : uint8_t { stNone, stAwaitAck, stRunning, stAbortWait, stAbortSent };
// Which direction the settings dialog offers.
enum TFtFilter { fiNone, fiSend, fiReceive };

struct TOrvFtSettings {
    static constexpr int RecordVersion = 257;
    static constexpr int MinBufSize = 1024;
    static constexpr int MaxBufSize = 8192;
    // Buffer of the value-stream writer and reader of the record.
    static constexpr int RecordBufSize = 512;

    std::string FtCommand = "IND$FILE";
    std::string LocalFilename;
    std::string HostFileName;
    TFtDirection Direction = ftSend;
    bool Ascii = true;
    bool CrLf = true;
    bool Append = false;
    THostKind HostKind = hVM;
    TRecordFmt Recfm = rfFixed;
    int LRecl = 80;
    int PrimSpace = 0;
    int BlkSize = 0;
    int SecSpace = 0;
    TUnits Units = uDefault;
    // The first follows the session's display code page; the second is only kept.
    std::string CodePage = "CP037";
    std::string CodePage2 = "CP037";
    int TimeOut = 30;
    int BufSize = MaxBufSize;
    // Kept in the record; nothing reads it.
    bool Spare = false;

    // Exception "Value out of range" outside 1024..8192.
    void SetBufSize(int Value);

    // "IND$FILE PUT name (options", as the host's transfer program takes it.
    std::string BuildParams() const;

    void WriteToWriter(TWriter& Writer) const;
    // Fields 1-16 must be there (EReadError otherwise, nothing changed); of the rest, what
    // the record holds is taken in order until it ends or a value does not fit.
    void ReadFromReader(TReader& Reader);
    void SaveToStream(TStream& Stream) const;
    void LoadFromStream(TStream& Stream);
};
