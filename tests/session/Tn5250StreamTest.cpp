// The 5250 data stream against byte tables: Write To Display, control characters,
// orders, start fields, save and restore, the query reply and hostile records.

#include "Tn5250Helpers.h"
#include "uOrv5250Consts.h"
#include "uOrv5250Field.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

namespace {

// A screen with three input fields on row 2: 1 modified (A), 2 not modified (B), 3 a
// modified bypass field (C), each of length 3 and holding three letters.
void ThreeFields(T5250Rig& R)
{
    R.Put(0x03, "04 40 04 11 00 08"
                " 11 02 01 1D 48 00 20 00 03 C1 C1 C1"
                " 11 02 0A 1D 40 00 20 00 03 C2 C2 C2"
                " 11 02 14 1D 68 00 20 00 03 C3 C3 C3");
}

} // namespace

TEST(Tn5250Stream, ClearUnitAndStartFieldMakeOneFieldAndUnlock)
{
    T5250Rig r;
    EXPECT_EQ(r.S.GetStatus(), "WAITING");
    r.Put(0x03, "04 40 04 11 00 08 11 01 01 1D 40 00 24 00 05");
    TOrv5250display& d = r.D();
    EXPECT_EQ(d.CharPlane[0], 1);
    EXPECT_EQ(d.ExtPlane[0], 0x24);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(d.FieldNumAt(i), 1) << i;
    EXPECT_EQ(d.CharPlane[6], 1);
    EXPECT_EQ(d.ExtPlane[6], 0x20);
    EXPECT_EQ(d.FieldNumAt(6), 0);
    const TField5250* f = d.Field(1);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->StartRow, 1);
    EXPECT_EQ(f->StartCol, 2);
    EXPECT_EQ(f->Length, 5);
    EXPECT_EQ(f->EndCol, 6);
    EXPECT_EQ(d.CursorPosition(), 1);
    EXPECT_EQ(r.S.GetStatus(), "");
    EXPECT_TRUE(r.S.Invited());
    EXPECT_TRUE(r.S.MaySend());
    EXPECT_TRUE(r.Out.empty());
}

TEST(Tn5250Stream, ControlCharacterOneResetsAndNullsFields)
{
    struct TCase {
        const char* Cc1;
        bool Mdt1, Mdt2, Mdt3;           // after
        const char *Text1, *Text2, *Text3; // after
    };
    const TCase cases[] = {
        {"00", true, false, true, "AAA", "BBB", "CCC"},
        {"20", true, false, true, "AAA", "BBB", "CCC"}, // lock only
        {"40", false, false, true, "AAA", "BBB", "CCC"},
        {"60", false, false, false, "AAA", "BBB", "CCC"},
        {"80", true, false, true, "...", "BBB", "CCC"},
        {"A0", false, false, true, "...", "...", "CCC"},
        {"C0", false, false, true, "...", "BBB", "CCC"},
        {"E0", false, false, false, "...", "...", "CCC"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Cc1);
        T5250Rig r;
        ThreeFields(r);
        ASSERT_EQ(r.D().getcountFldList(), 3);
        r.Put(0x03, std::string("04 11 ") + c.Cc1 + " 00");
        EXPECT_EQ(bool(r.D().Field(1)->Mdt), c.Mdt1);
        EXPECT_EQ(bool(r.D().Field(2)->Mdt), c.Mdt2);
        EXPECT_EQ(bool(r.D().Field(3)->Mdt), c.Mdt3);
        EXPECT_EQ(r.Cells(81, 3), c.Text1);
        EXPECT_EQ(r.Cells(90, 3), c.Text2);
        EXPECT_EQ(r.Cells(100, 3), c.Text3);
        EXPECT_EQ(r.S.GetStatus(), std::string(c.Cc1) == "00" ? "" : "WAITING");
    }
}

TEST(Tn5250Stream, RepeatToAddressIncludesTheTarget)
{
    T5250Rig r;
    r.Put(0x03, "04 40 04 11 00 00 11 01 01 02 01 0A C1 C2");
    EXPECT_EQ(r.Cells(0, 11), "AAAAAAAAAAB");
    // To the end of the screen across rows.
    r.Put(0x03, "04 11 00 00 11 18 4E 02 18 50 C3");
    EXPECT_EQ(r.Cells(23 * 80 + 77, 3), "CCC");
    EXPECT_EQ(r.Cells(0, 1), "A");
}

// A target off the screen or behind the current address refuses the record as a bad
// buffer address does; the cells before the order keep what was written.
TEST(Tn5250Stream, RepeatToABadAddressGetsANegativeResponse)
{
    struct TCase {
        const char* Orders; // after SBA row 2, column 5 and the letter X
        const char* Sense;
    };
    const TCase cases[] = {
        {"02 00 0A C1", "10 05 01 22"}, // row 0
        {"02 19 01 C1", "10 05 01 22"}, // row past the last
        {"02 02 00 C1", "10 05 01 22"}, // column 0
        {"02 02 51 C1", "10 05 01 22"}, // column past the last
        {"02 FE FE C1", "10 05 01 22"},
        {"02 02 05 C1", "10 05 01 23"}, // the cell just written
        {"02 01 50 C1", "10 05 01 23"}, // an earlier row
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Orders);
        T5250Rig r;
        r.Put(0x03, std::string("04 40 04 11 00 08 11 02 05 E7 ") + c.Orders + " C2 C3");
        ASSERT_EQ(r.Out.size(), 1u);
        EXPECT_EQ(r.LastHex(), std::string("00 0E 12 A0 00 00 04 80 00 00 ") + c.Sense);
        EXPECT_EQ(r.Cells(84, 3), "X..");
        EXPECT_EQ(r.Cells(1900, 20), std::string(20, '.'));
        EXPECT_EQ(r.S.GetStatus(), "WAITING");
    }
    // The next cell, the last cell and the row FF form stay valid.
    const struct {
        const char* Orders;
        int From;
        const char* Cells;
    } valid[] = {
        {"02 02 06 C1 C2", 84, "XAB"},
        {"02 18 50 C1", 1918, "AA"},
        {"02 FF 00 C1", 0, "A"}, // nulls to the end, then the next cell is the first
    };
    for (const auto& v : valid) {
        SCOPED_TRACE(v.Orders);
        T5250Rig r;
        r.Put(0x03, std::string("04 40 04 11 00 08 11 02 05 E7 ") + v.Orders);
        EXPECT_TRUE(r.Out.empty());
        EXPECT_EQ(r.Cells(v.From, static_cast<int>(std::strlen(v.Cells))), v.Cells);
        EXPECT_EQ(r.S.GetStatus(), "");
    }
}

// Text is written in runs; the rows and columns the window and the column marks report
// must be those of every cell written, across row ends and the screen's end too.
TEST(Tn5250Stream, WrittenTextMarksEveryRowAndColumnItTouches)
{
    auto text = [](int N) {
        std::string h;
        for (int i = 0; i < N; ++i)
            h += " C1";
        return h;
    };
    struct Case {
        const char* Name;
        std::string Orders;
        int Top, Bottom, Left, Right;
        std::vector<int> Cols; // 0-based columns marked
    };
    std::vector<int> all(80);
    for (int c = 0; c < 80; ++c)
        all[static_cast<size_t>(c)] = c;
    auto span = [](std::initializer_list<std::pair<int, int>> Ranges) {
        std::vector<int> v;
        for (auto [a, b] : Ranges)
            for (int c = a; c <= b; ++c)
                v.push_back(c);
        return v;
    };
    const Case cases[] = {
        {"over a row end", " 11 02 46" + text(20), 1, 2, 0, 79, span({{0, 8}, {69, 79}})},
        {"over the screen end", " 11 18 4B" + text(10), 0, 23, 0, 79, span({{0, 3}, {74, 79}})},
        {"over whole rows", " 11 05 0A" + text(180), 4, 6, 0, 79, all},
        {"around an attribute", " 11 03 05 C1 C2 22 C3 11 04 14 C4", 2, 3, 4, 19, span({{4, 7}, {19, 19}})},
        {"one row's width from mid-row", " 11 02 0B" + text(80), 1, 2, 0, 79, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        T5250Rig r;
        r.Put(0x03, "04 40 04 11 00 00" + c.Orders);
        EXPECT_EQ(r.D().WinTop(), c.Top);
        EXPECT_EQ(r.D().WinBottom(), c.Bottom);
        EXPECT_EQ(r.D().WinLeft(), c.Left);
        EXPECT_EQ(r.D().WinRight(), c.Right);
        std::vector<int> marked;
        for (int col = 0; col < 132; ++col)
            if (r.D().ColumnMarks[static_cast<size_t>(col)])
                marked.push_back(col);
        EXPECT_EQ(marked, c.Cols);
    }
}

TEST(Tn5250Stream, InvalidSetBufferAddressGetsANegativeResponse)
{
    for (const char* sba : {"00 05", "05 00", "19 01", "01 51", "FF FF"}) {
        SCOPED_TRACE(sba);
        T5250Rig r;
        r.Put(0x03, std::string("04 40 04 11 00 08 11 ") + sba + " C1 C2");
        ASSERT_EQ(r.Out.size(), 1u);
        EXPECT_EQ(r.LastHex(), "00 0E 12 A0 00 00 04 80 00 00 10 05 01 22");
        // The rest of the record is dropped: nothing written, the keyboard stays locked.
        EXPECT_EQ(r.Cells(0, 2), "..");
        EXPECT_EQ(r.S.GetStatus(), "WAITING");
    }
    // Row 1, column 0 right before a start field is the field at the screen's start.
    T5250Rig r;
    r.Put(0x03, "04 40 04 11 00 08 11 01 00 1D 40 00 20 00 03");
    EXPECT_TRUE(r.Out.empty());
    EXPECT_EQ(r.D().getcountFldList(), 1);
}

TEST(Tn5250Stream, StartFieldWithoutFfwAndWithControlWords)
{
    T5250Rig r;
    // An output-only field, a field with a resequencing FCW, a second field with the same
    // FCW (dropped) and a field with a self-check FCW in front of the resequencing one.
    r.Put(0x03, "04 40 04 11 00 08"
                " 11 01 01 1D 24 00 05"
                " 11 02 01 1D 40 00 81 00 20 00 04"
                " 11 03 01 1D 40 00 81 00 20 00 04"
                " 11 04 01 1D 40 00 B1 A0 88 00 22 00 06");
    TOrv5250display& d = r.D();
    ASSERT_EQ(d.getcountFldList(), 4);
    const TField5250* out = d.Field(1);
    EXPECT_EQ(out->Ffw1, 0);
    EXPECT_EQ(out->Attr, 0x24);
    EXPECT_EQ(out->Length, 5);
    const TField5250* seq = d.Field(2);
    EXPECT_EQ(seq->Fcw1, 0x81);
    EXPECT_EQ(seq->Seq, 1);
    EXPECT_EQ(seq->Length, 4);
    const TField5250* again = d.Field(3);
    EXPECT_EQ(again->Fcw1, 0);
    EXPECT_EQ(again->Seq, 0);
    const TField5250* check = d.Field(4);
    EXPECT_EQ(check->Fcw1, 0xB1);
    EXPECT_EQ(check->Fcw2, 0xA0);
    EXPECT_EQ(check->Attr, 0x22);
    EXPECT_EQ(check->Length, 6);
    EXPECT_EQ(check->StartRow, 4);
    EXPECT_EQ(check->StartCol, 2);
}

TEST(Tn5250Stream, CursorOnUnlock)
{
    {
        SCOPED_TRACE("insert cursor");
        T5250Rig r;
        r.Put(0x03, "04 40 04 11 00 08 11 02 01 1D 40 00 20 00 05 13 05 0A");
        EXPECT_EQ(r.D().CursorPosition(), 4 * 80 + 9);
        // A later read command keeps it.
        r.Put(0x03, "04 52 00 08");
        EXPECT_EQ(r.D().CursorPosition(), 4 * 80 + 9);
    }
    {
        SCOPED_TRACE("first input field, skipping bypass fields");
        T5250Rig r;
        r.Put(0x03, "04 40 04 11 00 08 11 02 01 1D 60 00 20 00 05 11 03 01 1D 40 00 20 00 05");
        EXPECT_EQ(r.D().CursorPosition(), 2 * 80 + 1);
    }
    {
        SCOPED_TRACE("insert cursor at row 1, column 1");
        T5250Rig r;
        r.Put(0x03, "04 40 04 11 00 08 11 02 01 1D 40 00 20 00 05 13 01 01");
        EXPECT_EQ(r.D().CursorPosition(), 0);
    }
    {
        SCOPED_TRACE("cursor stays");
        T5250Rig r;
        r.Put(0x03, "04 40 04 11 00 08 11 02 01 1D 40 00 20 00 05");
        r.D().SetCursorPosition(1000);
        r.Put(0x03, "04 11 00 48 11 05 01 C1");
        EXPECT_EQ(r.D().CursorPosition(), 1000);
        EXPECT_EQ(r.S.GetStatus(), "");
    }
}

TEST(Tn5250Stream, ReadCommandsTakeBothControlCharactersAndUnlock)
{
    for (const char* cmd : {"42", "52", "82"}) {
        SCOPED_TRACE(cmd);
        T5250Rig r;
        r.Put(0x03, "04 40 04 11 00 00 11 02 01 1D 40 00 20 00 05");
        EXPECT_EQ(r.S.GetStatus(), "WAITING");
        // CC1 00 and CC2 00: the bytes after them are the next command, not order data.
        r.Put(0x01, std::string("04 ") + cmd + " 00 00 04 11 00 00 11 05 01 C1");
        EXPECT_EQ(r.S.GetStatus(), "");
        EXPECT_EQ(r.D().CursorPosition(), 81);
        EXPECT_EQ(r.Cells(4 * 80, 1), "A");
        EXPECT_TRUE(r.S.Invited());
        const TNextReadCommand want = std::string(cmd) == "42" ? rcReadInputFields
                                      : std::string(cmd) == "52" ? rcReadMDTFields
                                                                 : rcReadMDTAlternate;
        EXPECT_EQ(r.S.ReadMode(), want);
    }
}

TEST(Tn5250Stream, UnimplementedItemsConsumeTheirOperands)
{
    // Each unimplemented order carries an operand 04 that must not end the Write To Display.
    const char* orders[] = {
        "12 04 21",             // WEA: type, attribute
        "03 01 04 02 04",       // EA: row, column, length, one attribute type
        "10 00 02 04 04",       // TD: length, data
        "15 00 06 D9 04 04 04", // WDSF: length (itself included), class, type, data
    };
    for (const char* o : orders) {
        SCOPED_TRACE(o);
        T5250Rig r;
        r.Put(0x03, std::string("04 40 04 11 00 00 11 01 01 ") + o + " C1");
        EXPECT_EQ(r.Cells(0, 1), "A");
    }
    // Commands with operands: Roll, Write Error Code To Window, Clear Unit Alternate.
    T5250Rig r;
    r.Put(0x03, "04 23 04 04 04 04 20 00 04 11 00 00 11 01 01 C1");
    EXPECT_EQ(r.D().Cols(), 80); // the alternate size of a 24 x 80 stream
    EXPECT_EQ(r.Cells(0, 1), "A");
}

TEST(Tn5250Stream, RecordLengthIsCheckedAgainstTheBytesReceived)
{
    T5250Rig r;
    std::string rec = Rec5250(0x03, "04 40 04 11 00 00 11 01 01 C1");
    std::string longer = rec;
    longer[1] = static_cast<char>(longer[1] + 5); // announces more than arrived
    r.Feed(longer);
    EXPECT_EQ(r.Cells(0, 1), ".");
    std::string shorter = rec;
    shorter[1] = static_cast<char>(shorter[1] - 1); // the last byte lies beyond the record
    r.Feed(shorter);
    EXPECT_EQ(r.Cells(0, 1), ".");
    r.Feed(rec);
    EXPECT_EQ(r.Cells(0, 1), "A");
    r.Feed(Hex("00 05 12"));
    r.Feed(std::string());
}

TEST(Tn5250Stream, RecordOfLength0DxxIsADataStream)
{
    T5250Rig r;
    // 3344 bytes: 0D 10 as its length.
    std::string data = "04 40 04 11 00 00 11 01 01";
    std::string payload = Hex(data) + std::string(3344 - 10 - 9, '\xC1');
    std::string rec = Hex("0D 10 12 A0 00 00 04 00 00 03") + payload;
    ASSERT_EQ(rec.size(), 3344u);
    r.Feed(rec);
    EXPECT_EQ(r.Cells(0, 3), "AAA");
    // Host text in front of a record still lands in the first cells.
    T5250Rig t;
    t.Feed(std::string("\x0DHi") + Rec5250(0x03, "04 11 00 00 11 02 01 C1"));
    EXPECT_EQ(t.Cells(0, 3), "\x0DHi");
    EXPECT_EQ(t.Cells(80, 1), "A");
}

TEST(Tn5250Stream, StartFieldsStayInsideTheScreen)
{
    T5250Rig r;
    // Attribute in the last cell: the field would start beyond the screen.
    r.Put(0x03, "04 40 04 11 00 08 11 18 50 1D 40 00 20 00 10");
    EXPECT_EQ(r.D().getcountFldList(), 0);
    // A length past the end is cut at the last cell.
    r.Put(0x03, "04 11 00 08 11 18 46 1D 40 00 20 FF FF");
    ASSERT_EQ(r.D().getcountFldList(), 1);
    EXPECT_EQ(r.D().Field(1)->Length, 10);
    EXPECT_EQ(r.D().Field(1)->EndCol, 80);
    // A new field over the data of an old one replaces it.
    r.Put(0x03, "04 11 00 08 11 18 48 1D 40 00 20 00 02");
    ASSERT_EQ(r.D().getcountFldList(), 1);
    EXPECT_EQ(r.D().Field(1)->StartCol, 73);
    EXPECT_EQ(r.D().Field(1)->Length, 2);
    EXPECT_EQ(r.D().FieldNumAt(23 * 80 + 79), 0);
}

TEST(Tn5250Stream, FieldNumberPlaneHoldsField256)
{
    T5250Rig r(27, 132);
    std::string orders = "04 20 00 04 11 00 08";
    char buf[64];
    for (int n = 0; n < 257; ++n) {
        const int pos = n * 13;
        std::snprintf(buf, sizeof buf, " 11 %02X %02X 1D 40 00 20 00 0B", pos / 132 + 1, pos % 132 + 1);
        orders += buf;
    }
    r.Put(0x03, orders);
    TOrv5250display& d = r.D();
    EXPECT_EQ(d.getcountFldList(), 256);
    const TField5250* last = d.Field(256);
    ASSERT_TRUE(last);
    EXPECT_EQ(d.FieldNumAt(d.FirstDataPos(*last)), 256);
}

TEST(Tn5250Stream, SaveAndRestoreRoundTripAtWorstCase)
{
    T5250Rig r(27, 132);
    std::string orders = "04 20 00 04 11 00 08";
    char buf[64];
    for (int n = 0; n < 256; ++n) {
        const int pos = n * 13;
        std::snprintf(buf, sizeof buf, " 11 %02X %02X 1D %02X 00 %02X 00 0B", pos / 132 + 1, pos % 132 + 1,
                      n % 3 ? 0x40 : 0x48, 0x20 + n % 32);
        orders += buf;
    }
    orders += " 13 05 07";
    r.Put(0x03, orders);
    TOrv5250display& d = r.D();
    ASSERT_EQ(d.getcountFldList(), 256);
    // No two neighbouring cells alike: every run is one cell long.
    std::mt19937 rng(7);
    const int size = d.GetSize();
    for (int i = 0; i < size; ++i) {
        uint8_t& c = d.CharPlane[static_cast<size_t>(i)];
        if (c == 1)
            continue;
        c = static_cast<uint8_t>(2 + (i % 2) + 2 * (rng() % 100));
        if (!d.FieldNumAt(i) && i > 0 && d.CharPlane[static_cast<size_t>(i - 1)] != 1) {
            d.FlagPlane[static_cast<size_t>(i)] = static_cast<uint8_t>(0x30 + i % 2);
            d.ExtPlane[static_cast<size_t>(i)] = static_cast<uint8_t>(0x20 + i % 2);
        }
    }
    for (int n = 1; n <= 256; ++n) {
        TField5250* f = d.Field(n);
        const int first = d.FirstDataPos(*f);
        for (int i = 0; i < f->Length; ++i)
            f->Data[static_cast<size_t>(i)] = d.CharPlane[static_cast<size_t>(first + i)];
    }
    d.SetWinTop(2);
    d.SetWinLeft(3);
    d.SetWinBottom(20);
    d.SetWinRight(100);
    const auto chars = d.CharPlane;
    const auto flags = d.FlagPlane;
    const auto ext = d.ExtPlane;
    std::vector<TField5250> fields;
    for (int n = 1; n <= 256; ++n)
        fields.push_back(*d.Field(n));
    const int cursor = d.CursorPosition();

    r.Put(0x03, "04 02");
    ASSERT_EQ(r.Out.size(), 1u);
    const std::string save = r.Out.back();
    // Nothing in it is 0xFF doubled in this fixture's way; the length is the record's.
    const std::string& rec = save;
    const int ll = (static_cast<uint8_t>(rec[0]) << 8) | static_cast<uint8_t>(rec[1]);
    EXPECT_LE(ll, TOrv5250stream::MaxSaveSize() + 10);
    EXPECT_EQ(static_cast<uint8_t>(rec[9]), 0x04);
    EXPECT_EQ(ToHex(rec.substr(10, 3)), "04 12 FF");

    // Undo the telnet doubling, then send the saved data back after a clear.
    std::string body;
    for (size_t i = 10; i < rec.size(); ++i) {
        body.push_back(rec[i]);
        if (static_cast<uint8_t>(rec[i]) == 0xFF && i + 1 < rec.size() && static_cast<uint8_t>(rec[i + 1]) == 0xFF)
            ++i;
    }
    r.Put(0x03, "04 40");
    ASSERT_EQ(d.getcountFldList(), 0);
    r.Feed(Rec5250(0x03, ToHex(body)));

    EXPECT_EQ(d.Rows(), 27);
    EXPECT_EQ(d.Cols(), 132);
    EXPECT_EQ(d.CursorPosition(), cursor);
    EXPECT_EQ(d.WinTop(), 2);
    EXPECT_EQ(d.WinRight(), 100);
    int diff = -1;
    for (int i = 0; i < size && diff < 0; ++i)
        if (d.CharPlane[static_cast<size_t>(i)] != chars[static_cast<size_t>(i)] ||
            (d.FlagPlane[static_cast<size_t>(i)] & ~0x08) != (flags[static_cast<size_t>(i)] & ~0x08) ||
            d.ExtPlane[static_cast<size_t>(i)] != ext[static_cast<size_t>(i)])
            diff = i;
    EXPECT_EQ(diff, -1);
    ASSERT_EQ(d.getcountFldList(), 256);
    for (int n = 1; n <= 256; ++n) {
        const TField5250* f = d.Field(n);
        ASSERT_TRUE(f) << n;
        const TField5250& o = fields[static_cast<size_t>(n - 1)];
        EXPECT_EQ(f->StartRow, o.StartRow);
        EXPECT_EQ(f->StartCol, o.StartCol);
        EXPECT_EQ(f->Length, o.Length);
        EXPECT_EQ(f->Attr, o.Attr);
        EXPECT_EQ(f->Mdt, o.Mdt);
        EXPECT_EQ(f->Data, o.Data) << n;
        EXPECT_EQ(d.FieldNumAt(d.FirstDataPos(*f)), n);
    }
}

TEST(Tn5250Stream, RestoreRefusesSizesAndFieldsOffTheScreen)
{
    const char* bad[] = {
        "04 12 FF 28 84",                                           // 40 x 132 cells
        "04 12 FF 18 00",                                           // no columns
        "04 12 FF 18 50 00 00 00 00 00 00 18 02 FF 00",             // short planes, no fields
        "04 12 FF 18 50 00 00 00 00 00 00 18 00 01 40 00 00 00 20 19 01 19 05 00 05 01 00 FF 00 01",
    };
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        T5250Rig r;
        r.Put(0x03, b);
        EXPECT_EQ(r.D().Rows(), 24);
        EXPECT_EQ(r.D().Cols(), 80);
        EXPECT_EQ(r.D().getcountFldList(), 0);
    }
}

TEST(Tn5250Stream, QueryReplyForEachTerminalType)
{
    struct TCase {
        const char* Type;
        int Rows, Cols;
        bool Mono;
        const char* Device; // device type and model, EBCDIC
        uint8_t Capability;
    };
    const TCase cases[] = {
        {"IBM-5211-2", 24, 80, true, "F5 F2 F1 F1 F0 F0 F2", 0x10},
        {"IBM-3179-2", 24, 80, false, "F3 F1 F7 F9 F0 F0 F2", 0x11},
        {"IBM-3477-FC", 27, 132, false, "F3 F4 F7 F7 40 C6 C3", 0x21},
        {"IBM-3180-2", 27, 132, true, "F3 F1 F8 F0 F0 F0 F2", 0x20},
        {"IBM-3477-FG", 27, 132, true, "F3 F4 F7 F7 40 C6 C7", 0x20},
        {"IBM-3196-A1", 24, 80, true, "F3 F1 F9 F6 40 C1 F1", 0x10},
        {"IBM-5292-2", 24, 80, false, "F5 F2 F9 F2 F0 F0 F2", 0x11},
        {"IBM-5291-1", 24, 80, true, "F5 F2 F9 F1 F0 F0 F1", 0x10},
        {"IBM-5251-11", 24, 80, true, "F5 F2 F5 F1 40 F1 F1", 0x10},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Type);
        T5250Rig r(c.Rows, c.Cols, c.Mono);
        r.S.SetTermTypeText(c.Type);
        r.Put(0x00, "04 F3 00 05 D9 70 00");
        ASSERT_EQ(r.Out.size(), 1u);
        const std::string& q = r.Out.back();
        ASSERT_EQ(q.size(), 71u);
        EXPECT_EQ(ToHex(q.substr(0, 10)), "00 47 12 A0 00 00 04 00 00 00");
        EXPECT_EQ(ToHex(q.substr(10, 13)), "00 00 88 00 3A D9 70 80 06 00 01 01 00");
        EXPECT_EQ(q.substr(23, 16), std::string(16, '\0'));
        EXPECT_EQ(static_cast<uint8_t>(q[39]), 0x01);
        EXPECT_EQ(ToHex(q.substr(40, 7)), c.Device);
        EXPECT_EQ(ToHex(q.substr(47, 13)), "02 00 00 00 61 50 00 01 00 00 00 00 00");
        EXPECT_EQ(static_cast<uint8_t>(q[60]), c.Capability);
        EXPECT_EQ(q.substr(61), std::string(10, '\0'));
        // The structured field's length runs from its length bytes to the end.
        EXPECT_EQ(q.size() - 10 - 3, 0x3Au);
    }
}

TEST(Tn5250Stream, StartupResponseBecomesTheMessage)
{
    T5250Rig r;
    // 90 00 05 60 06 00 20 C0 00 3D 00 00, then I902, the system and the object names.
    std::string data = "20 C0 00 3D 00 00 C9 F9 F0 F2 E2 E8 E2 F1 40 40 40 40 D8 D7 C1 C4 C5 E5 F0 F0 F1 40";
    std::string rec = Rec5250(0x00, data, 0x90);
    r.Feed(rec);
    EXPECT_EQ(r.S.MessageText(), "I902 - Session successfully started. System: SYS1 Object: QPADEV001");
    r.Feed(Rec5250(0x00, "20 C0 00 3D 00 00 F8 F9 F3 F7", 0x90));
    EXPECT_EQ(r.S.MessageText(), "8937 - Automatic sign-on rejected. System:  Object: ");
}

TEST(Tn5250Stream, WriteErrorCodeSetsTheMessageAndMovesTheCursor)
{
    T5250Rig r;
    r.Put(0x03, "04 40 04 21 22 C5 99 99 96 99 40 13 03 04 20 04 11 00 00");
    EXPECT_EQ(r.S.MessageText(), "Error");
    EXPECT_EQ(r.D().CursorPosition(), 2 * 80 + 3);
    EXPECT_EQ(r.S.GetStatus(), "");
}

TEST(Tn5250Stream, CancelInviteIsAcknowledged)
{
    T5250Rig r;
    r.Put(0x01, "");
    EXPECT_TRUE(r.S.Invited());
    r.Put(0x0A, "");
    EXPECT_FALSE(r.S.Invited());
    EXPECT_EQ(r.LastHex(), "00 0A 12 A0 00 00 04 00 00 0A");
}

// Attention and system request go out from the application thread while the reader
// applies records that queue their own replies and statuses; every record leaves whole
// and none is lost or sent twice.
TEST(Tn5250StreamThreads, AttentionAndSysReqWhileRecordsAreApplied)
{
    T5250Rig r;
    r.Put(0x03, "04 40 04 11 00 08 11 01 01 1D 40 00 20 00 05");
    r.Out.clear();
    constexpr int Rounds = 200;
    std::atomic<bool> go{false};
    std::thread reader([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < Rounds; ++i) {
            r.Put(0x03, "04 11 00 08 11 03 01 C1 C2 02 03 0A C3");
            r.Put(0x03, "04 11 00 00 11 00 05 C1");       // refused: bad row
            r.Put(0x03, "04 11 00 00 11 05 05 02 02 01 C1"); // refused: repeat backwards
            r.Put(0x03, "04 62");                          // read screen
            r.Put(0x02, "04 11 00 00 11 04 01 C4");         // output only
        }
    });
    go.store(true);
    for (int i = 0; i < Rounds; ++i) {
        r.S.SetAidByte(orv5250::AidAttention);
        r.S.readModifiedCommand();
        r.S.SendSysReq();
    }
    reader.join();

    int attn = 0, sysreq = 0, refused = 0, screens = 0;
    for (const std::string& o : r.Out) {
        ASSERT_GE(o.size(), 10u);
        ASSERT_EQ((static_cast<uint8_t>(o[0]) << 8) | static_cast<uint8_t>(o[1]), static_cast<int>(o.size()));
        const uint8_t flags = static_cast<uint8_t>(o[7]);
        const uint8_t op = static_cast<uint8_t>(o[9]);
        if (flags == orv5250::FlagAttention && op == orv5250::opNoOperation)
            ++attn;
        else if (flags == orv5250::FlagSysReq && op == orv5250::opNoOperation)
            ++sysreq;
        else if (flags == orv5250::FlagError)
            ++refused;
        else if (op == orv5250::opReadScreen)
            ++screens;
        else
            ADD_FAILURE() << ToHex(o.substr(0, 10));
    }
    EXPECT_EQ(attn, Rounds);
    EXPECT_EQ(sysreq, Rounds);
    EXPECT_EQ(refused, 2 * Rounds);
    EXPECT_EQ(screens, Rounds);
    EXPECT_EQ(r.Cells(160, 10), "ABCCCCCCCC");
}
