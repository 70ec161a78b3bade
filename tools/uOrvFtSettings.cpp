#include "uOrvFtSettings.h"

#include "Exception.h"
#include "Stream.h"
#include "uOrvValueStream.h"

namespace {

// An enumeration field of the record; a value outside it is a damaged record.
template <class E>
E ReadEnum(TReader& Reader, E Last)
{
    const int32_t v = Reader.ReadInteger();
    if (v < 0 || v > static_cast<int32_t>(Last))
        throw EReadError("Invalid property value");
    return static_cast<E>(v);
}

} // namespace

void TOrvFtSettings::SetBufSize(int Value)
{
    if (Value < MinBufSize || Value > MaxBufSize)
        throw Exception("Value out of range");
    BufSize = Value;
}

std::string TOrvFtSettings::BuildParams() const
{
    std::string o;
    if (Ascii)
        o += " ASCII";
    if (CrLf)
        o += " CRLF";
    if (Direction == ftSend) {
        if (Append)
            o += " APPEND";
        static const char* const kVmRecfm[] = {"", " F", " V", " U"};
        static const char* const kTsoRecfm[] = {"", "(F)", "(V)", "(U)"};
        switch (HostKind) {
        case hVM:
            if (Recfm != rfDefault) {
                o += std::string(" RECFM") + kVmRecfm[Recfm];
                if (LRecl > 0)
                    o += " LRECL " + std::to_string(LRecl);
            }
            break;
        case hTSO:
            if (BlkSize > 0)
                o += " BLKSIZE(" + std::to_string(BlkSize) + ")";
            if (PrimSpace > 0) {
                o += " SPACE(" + std::to_string(PrimSpace);
                o += SecSpace > 0 ? "," + std::to_string(SecSpace) + ")" : std::string(")");
            }
            if (Units == uTracks)
                o += " TRACKS";
            else if (Units == uCylinders)
                o += " CYLINDERS";
            else if (Units == uAvBlock)
                o += " AVBLOCK";
            if (Recfm != rfDefault) {
                o += std::string(" RECFM") + kTsoRecfm[Recfm];
                if (LRecl > 0)
                    o += " LRECL(" + std::to_string(LRecl) + ")";
            }
            break;
        case hCics:
            break;
        }
    }
    // VM/CMS and CICS take their options after an open parenthesis.
    if (HostKind != hTSO && !o.empty())
        o = " (" + o.substr(1);
    return FtCommand + " " + (Direction == ftSend ? "PUT" : "GET") + " " + HostFileName + o;
}

void TOrvFtSettings::WriteToWriter(TWriter& Writer) const
{
    Writer.WriteInteger(RecordVersion);
    Writer.WriteString(FtCommand);
    Writer.WriteString(LocalFilename);
    Writer.WriteString(HostFileName);
    Writer.WriteInteger(static_cast<int32_t>(Direction));
    Writer.WriteBoolean(Ascii);
    Writer.WriteBoolean(CrLf);
    Writer.WriteBoolean(Append);
    Writer.WriteInteger(static_cast<int32_t>(HostKind));
    Writer.WriteInteger(static_cast<int32_t>(Recfm));
    Writer.WriteInteger(LRecl);
    Writer.WriteInteger(PrimSpace);
    Writer.WriteInteger(BlkSize);
    Writer.WriteInteger(SecSpace);
    Writer.WriteInteger(PrimSpace);
    Writer.WriteInteger(static_cast<int32_t>(Units));
    Writer.WriteString(CodePage);
    Writer.WriteString(CodePage2);
    Writer.WriteInteger(TimeOut);
    Writer.WriteInteger(BufSize);
    Writer.WriteBoolean(Spare);
}

void TOrvFtSettings::ReadFromReader(TReader& Reader)
{
    TOrvFtSettings r = *this;
    Reader.ReadInteger(); // the version: every record so far has the same layout
    r.FtCommand = Reader.ReadString();
    r.LocalFilename = Reader.ReadString();
    r.HostFileName = Reader.ReadString();
    r.Direction = ReadEnum(Reader, ftReceive);
    r.Ascii = Reader.ReadBoolean();
    r.CrLf = Reader.ReadBoolean();
    r.Append = Reader.ReadBoolean();
    r.HostKind = ReadEnum(Reader, hCics);
    r.Recfm = ReadEnum(Reader, rfUndefined);
    r.LRecl = Reader.ReadInteger();
    r.PrimSpace = Reader.ReadInteger();
    r.BlkSize = Reader.ReadInteger();
    r.SecSpace = Reader.ReadInteger();
    // The primary space is stored twice; the second one stands.
    r.PrimSpace = Reader.ReadInteger();
    r.Units = ReadEnum(Reader, uAvBlock);
    *this = r;
    // Older records end here; a later field that is missing or damaged keeps its value.
    try {
        CodePage = Reader.ReadString();
        CodePage2 = Reader.ReadString();
        TimeOut = Reader.ReadInteger();
        SetBufSize(Reader.ReadInteger());
        Spare = Reader.ReadBoolean();
    } catch (const std::exception&) {
    }
}

void TOrvFtSettings::SaveToStream(TStream& Stream) const
{
    TWriter w(Stream, RecordBufSize);
    WriteToWriter(w);
}

void TOrvFtSettings::LoadFromStream(TStream& Stream)
{
    TReader r(Stream, RecordBufSize);
    ReadFromReader(r);
}
