// Record-to-screen and screen-to-reply tables of the 3270 data stream.

#include "uOrv3270Consts.h"
#include "uOrv3270Display.h"
#include "uOrv3270Stream.h"

#include "Exception.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orv3270;

namespace {

class Stream3270 {
public:
    explicit Stream3270(int Rows = 24, int Cols = 80) : S(Rows, Cols, false)
    {
        S.SetOnOutput(TOrvOutputEvent::FromCallable([this](const uint8_t* b, int n) { Sent.emplace_back(reinterpret_cast<const char*>(b), n); }));
        S.SetOnEvent(TOrvNotifyEvent::FromCallable([this](TCallBackEvent e) { Events.push_back(e); }));
    }

    // Processes one record given in hex; the exception text, if any.
    std::string Feed(const std::string& HexText)
    {
        const std::string b = Hex(HexText);
        S.AddBuffer(reinterpret_cast<const uint8_t*>(b.data()), static_cast<int>(b.size()));
        try {
            S.ProcessData();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    TOrv3270display& D() { return *S.Display3270(); }
    // Characters of cells From .. From+Len-1 (nulls as '.', attribute cells as '|').
    std::string Cells(int From, int Len)
    {
        std::string r;
        for (int i = From; i < From + Len; ++i) {
            const uint8_t c = D().CharPlane[i];
            r.push_back(D().AttrCellAt(i) ? '|' : c == 0 ? '.' : static_cast<char>(c));
        }
        return r;
    }
    std::string LastSent() const { return Sent.empty() ? std::string() : ToHex(Sent.back()); }
    void Type(int Pos, const std::string& Text) { D().putField(Pos, static_cast<int>(Text.size()), Text); }

    TOrv3270stream S;
    std::vector<std::string> Sent;
    std::vector<TCallBackEvent> Events;
};

// 12-bit address bytes of a position, as hex text.
std::string Addr(int Pos)
{
    uint8_t b1, b2;
    EncodeAddress(Pos, b1, b2);
    return ToHex(std::string{static_cast<char>(b1), static_cast<char>(b2)});
}

const char* const kQueryColor = "00 16 81 86 00 08 00 F4 F1 F1 F2 F2 F3 F3 F4 F4 F5 F5 F6 F6 F7 F7";
const char* const kQueryHighlight = "00 0D 81 87 04 00 F0 F1 F1 F2 F2 F4 F4";
const char* const kQueryCharSets = "00 10 81 85 00 00 09 10 00 00 00 00 03 00 00 00";

} // namespace

TEST(Tn3270Stream, EraseWriteHello)
{
    Stream3270 t;
    t.S.SetAidByte(AID_ENTER);
    ASSERT_EQ(t.Feed("F5 C3 11 40 40 1D 60 C8 C5 D3 D3 D6"), "");
    EXPECT_EQ(t.D().Rows(), 24);
    EXPECT_EQ(t.D().Cols(), 80);
    EXPECT_EQ(t.Cells(0, 7), "|HELLO.");
    EXPECT_EQ(t.D().getAttr(0), 0x60);
    EXPECT_TRUE(t.D().Formatted());
    // Every cell of the field is protected, its own attribute cell included.
    EXPECT_TRUE(t.D().FlagPlane[0] & TOrv3270display::FlagProtected);
    EXPECT_TRUE(t.D().FlagPlane[1919] & TOrv3270display::FlagProtected);
    EXPECT_EQ(t.D().CursorPosition(), 0);
    EXPECT_EQ(t.S.AidByte(), AID_NONE);
    EXPECT_EQ(t.S.GetStatus(), "");
    EXPECT_EQ(t.S.SessionState(), ssLuLu);
    EXPECT_TRUE(t.Sent.empty());
}

TEST(Tn3270Stream, TwelveAndFourteenBitAddressesMeetTheSameCell)
{
    struct TCase {
        const char* Twelve;
        const char* Fourteen;
        int Pos;
    };
    const TCase cases[] = {{"40 40", "00 00", 0}, {"C1 D1", "00 51", 81}, {"5D 7F", "07 7F", 1919}, {"4A 40", "02 80", 640}};
    for (const TCase& c : cases) {
        for (const char* bytes : {c.Twelve, c.Fourteen}) {
            Stream3270 t;
            ASSERT_EQ(t.Feed(std::string("F5 C3 11 ") + bytes + " E7"), "") << bytes;
            EXPECT_EQ(t.D().CharPlane[c.Pos], 'X') << bytes;
            EXPECT_EQ(Addr(c.Pos), c.Twelve);
        }
    }
}

TEST(Tn3270Stream, AddressesBeyondTheScreenAreRefused)
{
    // 24 x 80 has 1920 cells; 14-bit 07 80 is 1920, 3F FF is 16383.
    for (const char* order : {"11 07 80 C1", "11 3F FF", "12 3F FF", "3C 07 80 C1", "11 7F 7F"}) {
        Stream3270 t;
        EXPECT_EQ(t.Feed(std::string("F5 C3 C1 ") + order).rfind("Invalid buffer address", 0), 0u) << order;
        // What came before the fault stays.
        EXPECT_EQ(t.Cells(0, 2), "A.") << order;
    }
    Stream3270 small;
    EXPECT_EQ(small.Feed("F5 C3 11 5D 7F C1 C2"), "");
    // The write wraps from the last cell to the first.
    EXPECT_EQ(small.D().CharPlane[1919], 'A');
    EXPECT_EQ(small.D().CharPlane[0], 'B');
}

TEST(Tn3270Stream, CursorGoesToFirstUnprotectedFieldWithoutIC)
{
    Stream3270 t;
    ASSERT_EQ(t.Feed("F5 C3 11 40 40 1D 60 C1 11 40 50 1D 40 11 C1 40 1D 40"), "");
    EXPECT_EQ(t.D().CursorPosition(), 17);
    Stream3270 ic;
    ASSERT_EQ(ic.Feed("F5 C3 11 40 40 1D 40 11 C1 40 13 1D 40"), "");
    EXPECT_EQ(ic.D().CursorPosition(), 64);
}

TEST(Tn3270Stream, ProgramTab)
{
    // Screen: protected field at 0 ("AAAA"), unprotected at 5 ("BBBB"), protected at 10,
    // unprotected at 20 ("CCCC").
    const std::string screen = "F5 C3 11 40 40 1D 60 C1 C1 C1 C1 1D 40 C2 C2 C2 C2 1D 60 11 40 54 1D 40 C3 C3 C3 C3";
    struct TCase {
        const char* Write;
        const char* Cells0To24;
    };
    const TCase cases[] = {
        // Right after an order nothing is erased; the address moves to the next unprotected field.
        {"F1 C3 11 40 C7 05 E7", "|AAAA|BBBB|.........|XCCC"},
        // Right after the WCC (the write starts at the cursor, 6) nothing is erased either.
        {"F1 C3 05 E7", "|AAAA|BBBB|.........|XCCC"},
        // After a character the rest of the field becomes null.
        {"F1 C3 11 40 C7 E8 05 E7", "|AAAA|BY..|.........|XCCC"},
        // From inside an unprotected field to the next one, not to the next cell.
        {"F1 C3 11 40 C6 05 E7", "|AAAA|BBBB|.........|XCCC"},
        // At an unprotected attribute cell: one cell on.
        {"F1 C3 11 40 C5 05 E7", "|AAAA|XBBB|.........|CCCC"},
    };
    for (const TCase& c : cases) {
        Stream3270 t;
        ASSERT_EQ(t.Feed(screen), "");
        ASSERT_EQ(t.Feed(c.Write), "") << c.Write;
        EXPECT_EQ(t.Cells(0, 25), c.Cells0To24) << c.Write;
    }
    // No unprotected field after the address: the address goes to 0.
    Stream3270 t;
    ASSERT_EQ(t.Feed(screen), "");
    ASSERT_EQ(t.Feed("F1 C3 11 40 D8 05 C2"), "");
    EXPECT_EQ(t.Cells(0, 2), "BA");
    EXPECT_FALSE(t.D().isFA(0));
}

TEST(Tn3270Stream, RepeatToAddress)
{
    {
        // Wraps from the end of the buffer to the stop address.
        Stream3270 t;
        ASSERT_EQ(t.Feed("F5 C3 11 5D 6C 3C 40 D4 C1"), ""); // from 1900 to 20
        EXPECT_EQ(t.Cells(1898, 22), "..AAAAAAAAAAAAAAAAAAAA");
        EXPECT_EQ(t.Cells(0, 22), "AAAAAAAAAAAAAAAAAAAA..");
    }
    {
        // A stop address equal to the start fills the whole buffer.
        Stream3270 t;
        ASSERT_EQ(t.Feed("F5 C3 11 40 C5 3C 40 C5 5C"), "");
        EXPECT_EQ(t.Cells(0, 1920), std::string(1920, '*'));
    }
    {
        // RA removes the attributes it overwrites; a GE before the character is skipped.
        Stream3270 t;
        ASSERT_EQ(t.Feed("F5 C3 11 40 4A 1D 60 11 40 40 3C 40 D4 08 C2"), "");
        EXPECT_EQ(t.Cells(0, 22), "BBBBBBBBBBBBBBBBBBBB..");
        EXPECT_FALSE(t.D().Formatted());
        EXPECT_EQ(t.D().FlagPlane[10] & TOrv3270display::FlagProtected, 0);
    }
    {
        // An RA stop address to 0 keeps the current colour.
        Stream3270 t;
        ASSERT_EQ(t.Feed("F5 C3 11 5D 7E 28 42 F2 3C 40 40 C1"), "");
        EXPECT_EQ(t.Cells(1918, 2), "AA");
        EXPECT_EQ(t.D().ExtPlane[1919], 0x10);
    }
}

TEST(Tn3270Stream, ModifyFieldAppliesItsAttributesAndAdvances)
{
    Stream3270 t;
    ASSERT_EQ(t.Feed("F5 C3 11 40 45 1D 40 C1 C1 C1 1D 60"), "");
    EXPECT_FALSE(t.D().FlagPlane[6] & TOrv3270display::FlagProtected);
    ASSERT_EQ(t.Feed("F1 C3 11 40 45 2C 02 C0 E0 42 F2 C2"), "");
    EXPECT_TRUE(t.D().isFA(5));
    EXPECT_EQ(t.D().getAttr(5), 0xE0);
    EXPECT_TRUE(t.D().FlagPlane[6] & TOrv3270display::FlagProtected);
    EXPECT_EQ(t.D().ExtPlane[7], 0x10);
    // The character after MF lands in the field's first cell.
    EXPECT_EQ(t.Cells(5, 5), "|BAA|");
    // MF where no attribute cell stands changes nothing but still moves on.
    ASSERT_EQ(t.Feed("F1 C3 11 40 47 2C 01 42 F4 C3"), "");
    EXPECT_EQ(t.Cells(5, 5), "|BAC|");
    EXPECT_EQ(t.D().ExtPlane[7], 0x10);
}

TEST(Tn3270Stream, StartFieldExtendedAndSetAttribute)
{
    Stream3270 t;
    // SFE unprotected, reverse, turquoise; then SA blink for one character.
    ASSERT_EQ(t.Feed("F5 C3 11 40 40 29 03 C0 40 41 F2 42 F5 C1 28 41 F1 C2 28 00 00 C3"), "");
    EXPECT_TRUE(t.D().isFA(0));
    EXPECT_EQ(t.D().CursorPosition(), 1);
    EXPECT_EQ(t.D().ExtPlane[0], 0x80 | (5 << 3));
    EXPECT_EQ(t.D().ExtPlane[1], 0x80 | (5 << 3));
    EXPECT_EQ(t.D().ExtPlane[2], 0x40 | (5 << 3));
    EXPECT_EQ(t.D().ExtPlane[3], 0x00);
    // An SFE without a 3270 attribute pair starts an unprotected field.
    Stream3270 u;
    ASSERT_EQ(u.Feed("F5 C3 11 40 40 29 01 42 F2 C1"), "");
    EXPECT_EQ(u.D().getAttr(0), 0x00);
    EXPECT_EQ(u.D().CursorPosition(), 1);
}

TEST(Tn3270Stream, HostBytesReadBackAsWritten)
{
    // 0xFF, and 0x01, whose code-page value is 1: written as data, with GE and with RA,
    // they stay characters, make no attribute, and every reply gives them back.
    Stream3270 t;
    const char ff = static_cast<char>(t.S.EbcToAsc[0xFF]);
    ASSERT_EQ(t.S.EbcToAsc[0x01], 0x01);
    ASSERT_NE(ff, ' ');
    // Protected field at 0: A FF 01 (GE) FF, FF repeated up to 10; a modified input field
    // at 10 holding FF 01 B.
    ASSERT_EQ(t.Feed("F5 C3 11 40 40 1D 60 C1 FF 01 08 FF 3C 40 4A FF 1D C1 FF 01 C2"), "");
    EXPECT_EQ(t.Cells(0, 15), "|A" + std::string(1, ff) + "\x01" + std::string(6, ff) + "|" + ff + "\x01" "B.");
    EXPECT_EQ(t.D().findNextFA(1), 10);
    EXPECT_EQ(t.D().findNextFA(11), -1);

    auto snap = Take3270Screen(t.D());
    EXPECT_EQ(ScreenRow3270(*snap, 1, false, false).substr(0, 15), " A" + std::string(1, ff) + "\x01" + std::string(6, ff) + " " + ff + "\x01" "B ");
    // The shown characters, and the input field's first row.
    EXPECT_EQ(std::string(snap->Chars.begin(), snap->Chars.begin() + 15), std::string("\0A", 2) + ff + "\x01" + std::string(6, ff) + '\0' + ff + "\x01" "B" + '\0');
    TOrvFieldLists lists;
    Gen3270Fields(*snap, false, lists.Fields, lists.EditFields);
    ASSERT_GE(lists.EditFields.Count(), 1);
    EXPECT_EQ(lists.EditFields.Items(0)->Pos(), 12);
    EXPECT_EQ(lists.EditFields.Items(0)->Data(), std::string(1, ff) + "\x01" "B");

    // Read Buffer and Read Modified, as they go to the transport: 0xFF doubled.
    ASSERT_EQ(t.Feed("F2"), "");
    EXPECT_EQ(ToHex(t.Sent.back().substr(0, 30)), "60 40 4B 1D 60 C1 FF FF 01 FF FF FF FF FF FF FF FF FF FF FF FF 1D C1 FF FF 01 C2 00 00 00");
    ASSERT_EQ(t.Feed("F6"), "");
    EXPECT_EQ(t.LastSent(), "60 40 4B 11 40 4B FF FF 01 C2");
}

TEST(Tn3270Stream, WriteWithoutRestoreLeavesTheKeyboardAsItIs)
{
    Stream3270 t;
    EXPECT_EQ(t.S.GetStatus(), "SYSTEM");
    ASSERT_EQ(t.Feed("F5 C2 11 40 40 1D 40"), "");
    EXPECT_EQ(t.S.GetStatus(), "");
    // The transport hands the stream's lock to the display after a pause.
    t.D().SetHostLock(t.S.StreamLock());
    ASSERT_EQ(t.Feed("F1 C0 11 40 41 C1"), "");
    EXPECT_EQ(t.S.GetStatus(), "");
    EXPECT_EQ(t.D().Status(), "");
    ASSERT_EQ(t.Feed("F5 C0 11 40 41 C1"), "");
    EXPECT_EQ(t.S.GetStatus(), "");
    // Locked by an AID, it stays locked until a WCC restores it.
    t.S.SetAidByte(AID_ENTER);
    t.S.readModifiedCommand();
    EXPECT_EQ(t.S.GetStatus(), "SENDING");
    EXPECT_EQ(t.D().Status(), "SENDING");
    ASSERT_EQ(t.Feed("F1 C0 11 40 41 C1"), "");
    EXPECT_EQ(t.S.GetStatus(), "SYSTEM");
    ASSERT_EQ(t.Feed("F1 C2"), "");
    EXPECT_EQ(t.S.GetStatus(), "");
}

TEST(Tn3270Stream, QueryReplyStartsWithItsSummary)
{
    // Summary first, listing every reply that follows; the implicit partition gives the
    // default 24 x 80 screen and the model's own as the alternate one.
    Stream3270 t;
    ASSERT_EQ(t.Feed("F3 00 05 01 FF 02"), "");
    ASSERT_EQ(t.Sent.size(), 1u);
    const std::string base = std::string("88 00 0A 81 80 80 81 85 86 87 A6") +
                             " 00 17 81 81 01 00 00 50 00 18 00 00 02 00 89 00 02 00 85 09 10 07 80 " + kQueryCharSets +
                             " " + kQueryColor + " " + kQueryHighlight +
                             " 00 11 81 A6 00 00 0B 01 00 00 50 00 18 00 50 00 18";
    EXPECT_EQ(t.LastSent(), ToHex(Hex(base)));
    EXPECT_EQ(t.Sent.back().size(), 102u);

    // With a transfer hook the summary names the DDM reply too.
    Stream3270 m5(27, 132);
    m5.S.SetOnFtData(TOrvOnFtData::FromCallable([](char*, char*, int& n) { n = 0; }));
    ASSERT_EQ(m5.Feed("F3 00 05 01 FF 02"), "");
    ASSERT_EQ(m5.Sent.size(), 1u);
    const std::string withDdm = std::string("88 00 0B 81 80 80 81 85 86 87 95 A6") +
                                " 00 17 81 81 01 00 00 84 00 1B 00 00 02 00 89 00 02 00 85 09 10 0D EC " + kQueryCharSets +
                                " " + kQueryColor + " " + kQueryHighlight + " 00 0C 81 95 00 00 08 00 08 00 01 01" +
                                " 00 11 81 A6 00 00 0B 01 00 00 50 00 18 00 84 00 1B";
    EXPECT_EQ(m5.LastSent(), ToHex(Hex(withDdm)));
    EXPECT_EQ(m5.Sent.back().size(), 115u);
}

TEST(Tn3270Stream, QueryListAnswersTheListedReplies)
{
    const std::string usableArea = "00 17 81 81 01 00 00 50 00 18 00 00 02 00 89 00 02 00 85 09 10 07 80";
    const std::string implicitPartition = "00 11 81 A6 00 00 0B 01 00 00 50 00 18 00 50 00 18";
    struct TCase {
        const char* Query;
        std::string Reply;
    };
    const TCase cases[] = {
        // DDM is listed but no transfer hook is set.
        {"F3 00 08 01 FF 03 00 87 95", std::string("88 ") + kQueryHighlight},
        {"F3 00 07 01 FF 03 00 80", "88 00 0A 81 80 80 81 85 86 87 A6"},
        // In the terminal's order, whatever the order of the list.
        {"F3 00 08 01 FF 03 00 A6 81", "88 " + usableArea + " " + implicitPartition},
        // Nothing listed that the terminal has: the null reply (its FF doubled on the wire).
        {"F3 00 07 01 FF 03 00 99", "88 00 04 81 FF FF"},
        {"F3 00 06 01 FF 03 00", "88 00 04 81 FF FF"},
    };
    for (const TCase& c : cases) {
        Stream3270 t;
        ASSERT_EQ(t.Feed(c.Query), "") << c.Query;
        ASSERT_EQ(t.Sent.size(), 1u) << c.Query;
        EXPECT_EQ(t.LastSent(), ToHex(Hex(c.Reply))) << c.Query;
    }
    // "All" and "equivalent" get the whole reply.
    for (const char* q : {"F3 00 06 01 FF 03 80", "F3 00 07 01 FF 03 40 86"}) {
        Stream3270 t;
        ASSERT_EQ(t.Feed(q), "") << q;
        ASSERT_EQ(t.Sent.size(), 1u) << q;
        EXPECT_EQ(t.Sent.back().size(), 102u) << q;
    }
}

TEST(Tn3270Stream, StructuredFieldFaults)
{
    struct TCase {
        const char* Record;
        const char* Error;
    };
    const TCase cases[] = {
        {"F3 00 05 01 00 02", "WSF-RP invalid PID"},
        {"F3 00 05 01 FF 06", "WSF-RP not a query op"},
        {"F3 00 04 01 FF", "WSF-RP too small"},
        {"F3 00 05", "WSF too small"},
        {"F3 00 01 01 FF 02", "WSF too small"},
        {"F3 00 09 01 FF 02", "WSF length beyond the data"},
        {"F3 00 04 40 00", "WSF-OBDS too small"},
        {"F3 00 05 40 01 F1", "WSF-OBDS invalid PID"},
        {"F3 00 05 40 00 F2", "WSF-OBDS unsupported"},
        {"F3 00 03 77", "unsupported WFS ID: 119"},
        {"F3 00 05 09 01 00", "WSF-SRM invalid PID"},
    };
    for (const TCase& c : cases) {
        Stream3270 t;
        EXPECT_EQ(t.Feed(c.Record), c.Error) << c.Record;
        EXPECT_TRUE(t.Sent.empty()) << c.Record;
    }
    // A fault in a later field leaves what the earlier ones did.
    Stream3270 t;
    EXPECT_EQ(t.Feed("F3 00 05 01 FF 02 00 05 01 00 02"), "WSF-RP invalid PID");
    EXPECT_EQ(t.Sent.size(), 1u);
}

TEST(Tn3270Stream, OutboundDataStreamAndEraseReset)
{
    Stream3270 t(27, 132);
    ASSERT_EQ(t.Feed("F3 00 0B 40 00 F5 C3 11 40 40 C1 C2"), "");
    EXPECT_EQ(t.Cells(0, 3), "AB.");
    EXPECT_EQ(t.D().Cols(), 80);
    ASSERT_EQ(t.Feed("F3 00 04 03 80"), "");
    EXPECT_EQ(t.D().Rows(), 27);
    EXPECT_EQ(t.D().Cols(), 132);
    EXPECT_EQ(t.Cells(0, 3), "...");
    ASSERT_EQ(t.Feed("F3 00 04 03 00"), "");
    EXPECT_EQ(t.D().Cols(), 80);
    // A length of 0 runs to the end of the data.
    ASSERT_EQ(t.Feed("F3 00 00 40 00 F1 C3 C4"), "");
    EXPECT_EQ(t.Cells(0, 1), "D");
}

TEST(Tn3270Stream, SetReplyModeShapesReadBuffer)
{
    Stream3270 t;
    ASSERT_EQ(t.Feed("F5 C3 11 40 40 29 02 C0 40 42 F2 C1 28 42 F4 C2"), "");
    t.S.SetAidByte(AID_NONE);
    ASSERT_EQ(t.Feed("F2"), "");
    std::string fieldMode = t.Sent.back();
    EXPECT_EQ(ToHex(fieldMode.substr(0, 7)), "60 40 C1 1D 40 C1 C2");
    // Extended field mode: SFE with the field's colour.
    ASSERT_EQ(t.Feed("F3 00 05 09 00 01"), "");
    ASSERT_EQ(t.Feed("F2"), "");
    EXPECT_EQ(ToHex(t.Sent.back().substr(0, 11)), "60 40 C1 29 02 C0 40 42 F2 C1 C2");
    // Character mode with colour listed: SA where a character's colour differs from the
    // field's (the rest of the field keeps its red).
    ASSERT_EQ(t.Feed("F3 00 06 09 00 02 42"), "");
    ASSERT_EQ(t.Feed("F2"), "");
    EXPECT_EQ(ToHex(t.Sent.back().substr(0, 18)), "60 40 C1 29 02 C0 40 42 F2 C1 28 42 F4 C2 28 42 F2 00");
    // Erase/Write returns to field mode.
    ASSERT_EQ(t.Feed("F5 C3 11 40 40 1D 40 C1"), "");
    ASSERT_EQ(t.Feed("F2"), "");
    EXPECT_EQ(ToHex(t.Sent.back().substr(0, 6)), "60 40 C1 1D 40 C1");
}

TEST(Tn3270Stream, ReadBufferSendsTheCurrentAttribute)
{
    Stream3270 t;
    ASSERT_EQ(t.Feed("F5 C3 11 40 40 1D 40"), "");
    t.Type(1, "AB");
    t.S.SetAidByte(AID_ENTER);
    t.S.readBufferCommand();
    const std::string r = t.Sent.back();
    ASSERT_EQ(r.size(), 3u + 2 + 1919);
    // 0x40 + MDT 0x01 is sent as the graphic C1.
    EXPECT_EQ(ToHex(r.substr(0, 7)), "7D 40 C1 1D C1 C1 C2");
    EXPECT_EQ(static_cast<uint8_t>(r[7]), 0x00);
    Stream3270 empty;
    empty.S.readBufferCommand();
    EXPECT_EQ(empty.Sent.back().size(), 3u + 1920);
}

TEST(Tn3270Stream, ReadModifiedReplies)
{
    // Protected label at 0, unprotected input at 10 (text "AB" typed), protected at 20,
    // unprotected at 30 (untouched), and a non-display unprotected at 40.
    const std::string screen = "F5 C3 11 40 40 1D 60 C1 11 40 4A 1D 40 11 40 D4 1D 60 11 40 5E 1D 40 11 40 E8 1D 4C";
    struct TCase {
        uint8_t Aid;
        bool All;
        std::string Want;
    };
    const std::vector<TCase> cases = {
        {AID_ENTER, false, "7D 40 4B 11 40 4B C1 C2"},
        {AID_PA[0], false, "6C"},
        {AID_PA[0], true, "6C 40 4B 11 40 4B C1 C2"},
        {AID_PF[12], false, "C1 40 4B 11 40 4B C1 C2"},
        {AID_CLEAR, false, "6D"},
    };
    for (const TCase& c : cases) {
        Stream3270 t;
        ASSERT_EQ(t.Feed(screen), "");
        t.Type(11, "AB");
        t.D().SetCursorPosition(11);
        t.S.SetAidByte(c.Aid);
        if (c.All)
            t.S.readModifiedAll();
        else
            t.S.readModifiedCommand();
        ASSERT_FALSE(t.Sent.empty());
        EXPECT_EQ(t.LastSent(), ToHex(Hex(c.Want))) << int(c.Aid);
        if (c.Aid == AID_CLEAR) {
            EXPECT_FALSE(t.D().Formatted());
            EXPECT_EQ(t.D().CursorPosition(), 0);
        }
    }
    // An empty modified field adds only its address; a non-display one is sent too.
    Stream3270 t;
    ASSERT_EQ(t.Feed(screen), "");
    t.D().setFieldModified(31);
    t.Type(41, "PW");
    t.S.SetAidByte(AID_ENTER);
    t.S.readModifiedCommand();
    EXPECT_EQ(t.LastSent(), ToHex(Hex("7D 40 4B 11 40 5F 11 40 E9 D7 E6")));
}

TEST(Tn3270Stream, ReadModifiedOfFieldsAtTheEndOfTheBuffer)
{
    {
        // An attribute in the last cell: the field starts at 0.
        Stream3270 t;
        ASSERT_EQ(t.Feed("F5 C3 11 40 C5 1D 60 11 5D 7F 1D 40"), "");
        t.Type(0, "XY");
        t.S.SetAidByte(AID_ENTER);
        t.S.readModifiedCommand();
        EXPECT_EQ(t.LastSent(), ToHex(Hex("7D 40 40 11 40 40 E7 E8")));
    }
    {
        // A field that wraps from the bottom to the top is sent once, in buffer order.
        Stream3270 t;
        ASSERT_EQ(t.Feed("F5 C3 11 40 C5 1D 60 11 5D 7B 1D 40 C1 C2 C3 C4 C5 C6 C7"), "");
        t.D().setFieldModified(1916);
        t.S.SetAidByte(AID_ENTER);
        t.S.readModifiedCommand();
        EXPECT_EQ(t.LastSent(), ToHex(Hex("7D 5D 7C 11 5D 7C C1 C2 C3 C4 C5 C6 C7")));
    }
}

TEST(Tn3270Stream, UnformattedReadModified)
{
    // LU-LU: an unformatted screen is read from address 0.
    Stream3270 t;
    ASSERT_EQ(t.Feed("F5 C3 C1 C2"), "");
    t.Type(5, "Z");
    t.S.SetAidByte(AID_ENTER);
    t.S.readModifiedCommand();
    EXPECT_EQ(t.LastSent(), ToHex(Hex("7D 40 40 C1 C2 E9")));
}

TEST(Tn3270Stream, Tn3270eHeadersSequenceNumbersAndResponses)
{
    Stream3270 t;
    t.S.SetTN3270EMode(true);
    ASSERT_EQ(t.Feed("00 00 00 00 00 F5 C3 11 40 40 1D 40"), "");
    EXPECT_TRUE(t.Sent.empty());
    t.S.SetAidByte(AID_ENTER);
    t.S.readModifiedCommand();
    EXPECT_EQ(t.LastSent(), "00 00 00 00 01 7D 40 C1");
    t.S.readModifiedCommand();
    EXPECT_EQ(t.LastSent(), "00 00 00 00 02 7D 40 C1");
    // ALWAYS-RESPONSE: a positive response with the record's sequence number; it does
    // not change the data type of later replies.
    ASSERT_EQ(t.Feed("00 00 02 00 12 F1 C2"), "");
    EXPECT_EQ(t.LastSent(), "02 00 00 00 12 00");
    t.S.SetAidByte(AID_ENTER);
    t.S.readModifiedCommand();
    EXPECT_EQ(t.LastSent(), "00 00 00 00 03 7D 40 C1");
    // A record that fails is answered negatively when the host asked for responses.
    EXPECT_EQ(t.Feed("00 00 01 00 13 F1 C2 11 3F FF"), "Invalid buffer address: 16383");
    EXPECT_EQ(t.LastSent(), "02 00 01 00 13 02");
    EXPECT_EQ(t.Feed("00 00 02 00 14 F3 00 05 01 00 02"), "WSF-RP invalid PID");
    EXPECT_EQ(t.LastSent(), "02 00 01 00 14 02");
    const size_t before = t.Sent.size();
    ASSERT_EQ(t.Feed("00 00 01 00 15 F1 C2"), "");
    EXPECT_EQ(t.Sent.size(), before);
    // 0xFF in a reply is doubled.
    t.S.ResetSequence();
    t.S.SetAidByte(AID_ENTER);
    for (int i = 0; i < 254; ++i)
        t.S.readModifiedCommand();
    EXPECT_EQ(t.LastSent(), "00 00 00 00 FE 7D 40 C1");
    t.S.readModifiedCommand();
    EXPECT_EQ(t.LastSent(), "00 00 00 00 FF FF 7D 40 C1");
    EXPECT_EQ(t.Feed("63 00 00 00 00"), "Invalid data-type in TN3270E Header");
}

TEST(Tn3270Stream, SscpLuDataIsText)
{
    Stream3270 t;
    t.S.SetTN3270EMode(true);
    // F5 here is the character 5, not Erase/Write; NL moves to the next row.
    ASSERT_EQ(t.Feed("07 00 00 00 00 F5 C1 C2 15 C3"), "");
    EXPECT_EQ(t.S.SessionState(), ssSscpLu);
    EXPECT_EQ(t.Cells(0, 4), "5AB.");
    EXPECT_EQ(t.Cells(80, 2), "C.");
    EXPECT_EQ(t.D().CursorPosition(), 81);
    EXPECT_FALSE(t.S.FormattedWrite());
    EXPECT_EQ(t.S.GetStatus(), "");
    // A read sends only what was typed after the host's text, as SSCP-LU data.
    t.Type(81, "XY");
    t.S.SetAidByte(AID_ENTER);
    t.S.readModifiedCommand();
    EXPECT_EQ(t.LastSent(), "07 00 00 00 01 E7 E8");
    // CLEAR clears and sends nothing.
    const size_t before = t.Sent.size();
    t.S.SetAidByte(AID_CLEAR);
    t.S.readModifiedCommand();
    EXPECT_EQ(t.Sent.size(), before);
    EXPECT_EQ(t.Cells(0, 4), "....");
}

TEST(Tn3270Stream, BindScreenSizes)
{
    // BIND bytes 20-24: default rows and columns, alternate rows and columns, size control.
    auto bind = [](const char* sizes) {
        std::string b = "03 00 00 00 00 31 01 03 03 B1 90 30 80 00 01 85 80 00 02 80 00 00 00 00 00 ";
        return b + sizes + " 00 00";
    };
    struct TCase {
        int ModelRows, ModelCols;
        const char* Sizes;
        int PrimR, PrimC, AltR, AltC;
    };
    const TCase cases[] = {
        {27, 132, "18 50 1B 84 7F", 24, 80, 27, 132},  // explicit default and alternate
        {27, 132, "18 50 00 00 7F", 24, 80, 24, 80},   // alternate 0 takes the default
        {27, 132, "1B 84 00 00 7E", 27, 132, 27, 132}, // one size for both
        {27, 132, "1B 84 1B 84 00", 24, 80, 27, 132},  // the default 24 x 80, model alternate
        {27, 132, "00 00 00 00 03", 24, 80, 27, 132},
        {24, 80, "18 50 1B 84 7F", 24, 80, 24, 80},    // beyond the terminal: refused
        {43, 80, "2B 50 2B 50 7E", 43, 80, 43, 80},
        {43, 80, "2C 50 2B 50 7F", 24, 80, 43, 80},
    };
    for (const TCase& c : cases) {
        Stream3270 t(c.ModelRows, c.ModelCols);
        t.S.SetTN3270EMode(true);
        ASSERT_EQ(t.Feed(bind(c.Sizes)), "") << c.Sizes;
        EXPECT_EQ(t.S.SessionState(), ssLuLu);
        EXPECT_EQ(t.S.PrimaryRows(), c.PrimR) << c.Sizes;
        EXPECT_EQ(t.S.PrimaryCols(), c.PrimC) << c.Sizes;
        EXPECT_EQ(t.S.AlternateRows(), c.AltR) << c.Sizes;
        EXPECT_EQ(t.S.AlternateCols(), c.AltC) << c.Sizes;
        ASSERT_EQ(t.Feed("00 00 00 00 00 7E C3"), "");
        EXPECT_EQ(t.D().Rows(), c.AltR);
        EXPECT_EQ(t.D().Cols(), c.AltC);
        ASSERT_EQ(t.Feed("00 00 00 00 00 F5 C3"), "");
        EXPECT_EQ(t.D().Rows(), c.PrimR);
    }
    // A short BIND keeps the defaults.
    Stream3270 t(27, 132);
    t.S.SetTN3270EMode(true);
    ASSERT_EQ(t.Feed("03 00 00 00 00 31"), "");
    EXPECT_EQ(t.S.AlternateCols(), 132);
}

TEST(Tn3270Stream, UnbindAndSessionStateEvents)
{
    Stream3270 t;
    t.S.SetTN3270EMode(true);
    ASSERT_EQ(t.Feed("00 00 00 00 00 F5 C3"), "");
    ASSERT_EQ(t.Feed("04 00 00 00 00 01"), "");
    EXPECT_EQ(t.S.SessionState(), ssSscpLu);
    EXPECT_EQ(t.S.ReplyDataType(), DT_SSCP_LU_DATA);
    ASSERT_EQ(t.Feed("08 00 00 00 00"), "");
    ASSERT_EQ(t.Feed("02 00 00 00 00 00"), "");
    EXPECT_EQ(t.S.SessionState(), ssSscpLu);
    const std::vector<TCallBackEvent> want = {ceSessionState, ceSessionState};
    EXPECT_EQ(t.Events, want);
}

TEST(Tn3270Stream, EraseAllUnprotected)
{
    Stream3270 t;
    ASSERT_EQ(t.Feed("F5 C3 11 40 40 1D 60 C1 11 40 4A 1D 40 C2 C2 11 40 D4 1D 60"), "");
    t.Type(11, "XY");
    ASSERT_EQ(t.Feed("F1 C3"), "");
    t.S.SetAidByte(AID_ENTER);
    t.S.readModifiedCommand();
    ASSERT_EQ(t.Feed("6F"), "");
    EXPECT_EQ(t.Cells(0, 14), "|A........|..."); 
    EXPECT_EQ(t.D().CursorPosition(), 11);
    EXPECT_EQ(t.S.AidByte(), AID_NONE);
    EXPECT_FALSE(t.D().isFieldModified(11));
    EXPECT_EQ(t.S.GetStatus(), "");
}

TEST(Tn3270Stream, NonDisplayFieldsStayOutOfTheLogs)
{
    TLogCapture logs(6);
    Stream3270 t;
    // A visible input field at 0 and a non-display one at 20.
    ASSERT_EQ(t.Feed("F5 C3 11 40 40 1D 40 11 40 D4 1D 4C 11 C1 C1 1D 60"), "");
    t.Type(1, "VISIBLE");
    t.Type(21, "SECRET");
    t.S.SetAidByte(AID_ENTER);
    t.S.readModifiedCommand();
    t.S.readBufferCommand();
    // The reply carries the text; its non-display ranges cover it, so what dumps and
    // traces the record shows no trace of it.
    EXPECT_NE(t.Sent[0].find(Hex("E2 C5 C3 D9 C5 E3")), std::string::npos);
    const std::vector<uint8_t> last = t.S.LastOutput();
    const std::string masked = MaskBytes(std::string(last.begin(), last.end()), t.S.LastOutputMasks(), '\x5C');
    EXPECT_EQ(masked.find(Hex("E2 C5 C3 D9 C5 E3")), std::string::npos);
    EXPECT_NE(masked.find(Hex("E5 C9 E2 C9 C2 D3 C5")), std::string::npos); // VISIBLE
    TORVFields fields, edit;
    Gen3270Fields(*Take3270Screen(t.D()), false, fields, edit);
    edit.Clear();
    const std::string messages = logs.Messages();
    EXPECT_NE(messages.find("Data:VISIBLE"), std::string::npos);
    EXPECT_EQ(messages.find("SECRET"), std::string::npos);
}
