/*
 * Builds serialized trace records and field-list screens for tests. Rec fills a record header with
 * a fixed level, session name and thread id, then serializes it with a value. Text and Fields wrap
 * that for text or raw bytes, Screen saves a host field list as bytes, and Entry puts a length in
 * front of a record.
 */
#pragma once
// Records and field-list screens for the trace viewer's tests.

#include "Stream.h"
#include "uOrvFields.h"
#include "uOrvTraceRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tracecases {

inline std::string Rec(int Kind, const TTraceValue& Value, TTraceStamp Stamp = {738000, 1000})
{
    TTraceRecord h;
    h.Stamp = Stamp;
    h.Level = 5;
    h.SessionName = "S";
    h.ThreadId = 7;
    h.Kind = Kind;
    return WriteTraceRecord(h, Value).value();
}
inline std::string Text(int Kind, const std::string& T) { return Rec(Kind, TTraceValue(T)); }

// A screen of Rows x Cols with one field per entry of Fields (row, col, len, data, modified,
// protected).
struct TF {
    int Row, Col, Len;
    std::string Data;
    bool Modified = false;
    bool Protected = false;
};
inline std::string Screen(std::vector<TF> Fields, int Rows = 24, int Cols = 80, int Cursor = 0)
{
    THostFields f;
    // Rows and Cols are cut to 8 bits and the cursor to 16, so sizes up to 255 survive unchanged.
    f.Rows = uint8_t(Rows);
    f.Cols = uint8_t(Cols);
    f.CursorPos = int16_t(Cursor);
    for (const TF& d : Fields) {
        auto* x = new THostBasicField(Cols, Rows);
        x->SetRow(d.Row);
        x->SetCol(d.Col);
        x->SetLen(d.Len);
        x->SetRawData(d.Data);
        x->SetModified(d.Modified);
        if (d.Protected)
            x->SetAttr(x->Attr().Exclude(attUnProtected).Include(attProtected));
        f.Add(x);
    }
    TMemoryStream s;
    f.SaveToStream(s, false);
    return s.Bytes();
}
inline std::string Fields(int Kind, const std::string& Bytes) { return Rec(Kind, TTraceValue::Bytes(Bytes)); }

inline std::string Entry(const std::string& Record)
{
    const auto n = uint32_t(Record.size());
    // The length comes first as four little-endian bytes, e.g. 300 gives 0x2C, 0x01, 0, 0.
    return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + Record;
}

} // namespace tracecases
