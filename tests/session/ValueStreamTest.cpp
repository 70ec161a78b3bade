#include "uOrvValueStream.h"

#include "support/TestSupport.h"
#include "support/ValueStreamItems.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using namespace ValueStreamItems;

std::string Fixture(const std::string& name) { return LoadFileBytes(FixturePath("valuestream/" + name)); }

// Bytes written by `write` through a writer of the given buffer size.
template <class F>
std::string Written(F write, int bufSize = 4096)
{
    TMemoryStream s;
    {
        TWriter w(s, bufSize);
        write(w);
    }
    return s.Bytes();
}

// The message of the EReadError that `f` raises, or "" when it raises none.
template <class F>
std::string ReadErrorOf(F f)
{
    try {
        f();
    } catch (const EReadError& e) {
        return e.what();
    }
    return "";
}

const int32_t kInts[] = {0, 1, -1, 127, 128, -128, -129, 255, 256, 32767, 32768, -32768, -32769, 65535, INT32_MAX, INT32_MIN};
const int64_t kInt64s[] = {5, -129, 2147483647, 2147483648LL, -2147483648LL, -2147483649LL, 4294967295LL, INT64_MAX, INT64_MIN};
const double kDoubles[] = {0.0, 1.5, -0.1, 1e300, -2.5e-310, 4.9406564584124654e-324, 1.7976931348623157e308, 123456789.125};

std::vector<std::string> Strings()
{
    return {"", "A", std::string(255, 'x'), std::string(256, 'y'), std::string(70000, 'z'), std::string("caf\xE9 \0\xFF", 7)};
}

void FillCollections(TCollectionOf<TKeyItem>& c, int which)
{
    c.Clear();
    if (which == 1)
        c.Add();
    if (which == 2) {
        TKeyItem* a = c.Add();
        a->Code = 300;
        a->Key = 'k';
        a->Shift = true;
        a->Kind = kAction;
        a->Text = "Enter";
        a->Scale = 0.5;
        a->Big = 10000000000LL;
        a->Subs.Add()->Code = 7;
        a->Subs.Add()->Code = -70000;
        TKeyItem* b = c.Add();
        b->Code = -1;
        b->Text = std::string(300, 't');
    }
}

void WriteCollections(TWriter& w)
{
    TCollectionOf<TKeyItem> c;
    for (int which = 0; which < 3; ++which) {
        FillCollections(c, which);
        w.WriteCollection(c);
    }
}

} // namespace

// --- bytes against the independent writer ----------------------------------------------

TEST(ValueStream, WritesTheFixturesByteForByte)
{
    const struct {
        const char* file;
        std::function<void(TWriter&)> write;
    } cases[] = {
        {"integers.bin", [](TWriter& w) { for (int32_t v : kInts) w.WriteInteger(v); }},
        {"int64.bin", [](TWriter& w) { for (int64_t v : kInt64s) w.WriteInteger(v); }},
        {"strings.bin", [](TWriter& w) { for (const auto& v : Strings()) w.WriteString(v); }},
        {"chars.bin", [](TWriter& w) { w.WriteChar('x'); w.WriteChar('\0'); w.WriteChar('\xFF'); }},
        {"booleans.bin", [](TWriter& w) { w.WriteBoolean(false); w.WriteBoolean(true); }},
        {"floats.bin", [](TWriter& w) { for (double v : kDoubles) w.WriteFloat(v); }},
        {"idents.bin", [](TWriter& w) { for (auto v : {"alpha", "False", "True", "nil", "Null"}) w.WriteIdent(v); }},
        {"lists.bin",
         [](TWriter& w) {
             w.WriteListBegin();
             w.WriteInteger(1);
             w.WriteString("a");
             w.WriteListBegin();
             w.WriteListEnd();
             w.WriteBoolean(true);
             w.WriteListEnd();
             w.WriteListBegin();
             w.WriteListEnd();
         }},
        {"binary.bin",
         [](TWriter& w) {
             std::string bytes;
             for (int i = 0; i < 10; ++i)
                 bytes.push_back(static_cast<char>(i * 17));
             w.WriteBinary(bytes);
             w.WriteBinary("");
             w.Write(bytes.data(), 3);
         }},
        {"collections.bin", WriteCollections},
    };
    for (const auto& c : cases) {
        const std::string expected = Fixture(c.file);
        // The buffer size changes how often the stream is called, never the bytes.
        for (int bufSize : {1, 7, 512, 4096, 8192})
            EXPECT_EQ(ToHex(Written(c.write, bufSize)), ToHex(expected)) << c.file << " buffer " << bufSize;
    }
}

TEST(ValueStream, IntegerWidthsFromTheFormat)
{
    const struct {
        int64_t value;
        const char* hex;
    } cases[] = {
        {127, "02 7F"},          {128, "03 80 00"},          {-128, "02 80"},
        {-129, "03 7F FF"},      {32767, "03 FF 7F"},        {32768, "04 00 80 00 00"},
        {-32769, "04 FF 7F FF FF"}, {2147483647, "04 FF FF FF 7F"}, {2147483648LL, "13 00 00 00 80 00 00 00 00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToHex(Written([&](TWriter& w) { w.WriteInteger(c.value); })), ToHex(Hex(c.hex))) << c.value;
    // An unsigned 32-bit quantity takes the 64-bit form.
    EXPECT_EQ(ToHex(Written([](TWriter& w) { w.WriteInteger(uint32_t(0x80000000u)); })), "13 00 00 00 80 00 00 00 00");
    EXPECT_EQ(ToHex(Written([](TWriter& w) { w.WriteInteger(int16_t(-1)); })), "02 FF");
}

// --- reading the fixtures back --------------------------------------------------------

TEST(ValueStream, ReadsTheFixtures)
{
    auto readAll = [](const char* file, int bufSize, const std::function<void(TReader&)>& read) {
        TMemoryStream s(Fixture(file));
        {
            TReader r(s, bufSize);
            read(r);
            EXPECT_EQ(r.GetPosition(), s.Size()) << file;
        }
        EXPECT_EQ(s.Position(), s.Size()) << file;
    };
    for (int bufSize : {1, 13, 4096}) {
        readAll("integers.bin", bufSize, [](TReader& r) {
            for (int32_t v : kInts)
                EXPECT_EQ(r.ReadInteger(), v);
        });
        readAll("int64.bin", bufSize, [](TReader& r) {
            for (int64_t v : kInt64s)
                EXPECT_EQ(r.ReadInt64(), v);
        });
        readAll("strings.bin", bufSize, [](TReader& r) {
            for (const auto& v : Strings())
                EXPECT_EQ(r.ReadString(), v);
        });
        readAll("chars.bin", bufSize, [](TReader& r) {
            EXPECT_EQ(r.ReadChar(), 'x');
            EXPECT_EQ(r.ReadChar(), '\0');
            EXPECT_EQ(r.ReadChar(), '\xFF');
        });
        readAll("booleans.bin", bufSize, [](TReader& r) {
            EXPECT_FALSE(r.ReadBoolean());
            EXPECT_TRUE(r.ReadBoolean());
        });
        readAll("floats.bin", bufSize, [](TReader& r) {
            for (double v : kDoubles) {
                const double got = r.ReadFloat();
                EXPECT_EQ(std::memcmp(&got, &v, sizeof v), 0) << v;
            }
        });
        readAll("extended.bin", bufSize, [](TReader& r) {
            EXPECT_EQ(r.ReadFloat(), 1.0 / 3.0);
            EXPECT_EQ(r.ReadFloat(), std::numeric_limits<double>::infinity());
            const double tiny = r.ReadFloat();
            EXPECT_EQ(tiny, 0.0);
            EXPECT_TRUE(std::signbit(tiny));
            EXPECT_EQ(r.ReadFloat(), 1.0);
        });
        readAll("idents.bin", bufSize, [](TReader& r) {
            for (auto v : {"alpha", "False", "True", "nil", "Null"})
                EXPECT_EQ(r.ReadIdent(), v);
        });
        readAll("lists.bin", bufSize, [](TReader& r) {
            r.ReadListBegin();
            EXPECT_EQ(r.ReadInteger(), 1);
            EXPECT_EQ(r.ReadString(), "a");
            r.ReadListBegin();
            EXPECT_TRUE(r.EndOfList());
            r.ReadListEnd();
            EXPECT_TRUE(r.ReadBoolean());
            r.ReadListEnd();
            r.SkipValue(); // the empty list
        });
        readAll("binary.bin", bufSize, [](TReader& r) {
            EXPECT_EQ(ToHex(r.ReadBinary()), "00 11 22 33 44 55 66 77 88 99");
            EXPECT_EQ(r.ReadBinary(), "");
            char raw[3];
            r.Read(raw, 3);
            EXPECT_EQ(ToHex(std::string(raw, 3)), "00 11 22");
        });
        readAll("collections.bin", bufSize, [](TReader& r) {
            TCollectionOf<TKeyItem> c;
            r.CheckValue(vaCollection);
            r.ReadCollection(c);
            EXPECT_EQ(c.Count(), 0);
            r.CheckValue(vaCollection);
            r.ReadCollection(c);
            ASSERT_EQ(c.Count(), 1);
            EXPECT_EQ(c.Items(0)->Code, 0);
            r.CheckValue(vaCollection);
            r.ReadCollection(c);
            ASSERT_EQ(c.Count(), 2);
            const TKeyItem* a = c.Items(0);
            EXPECT_EQ(a->Code, 300);
            EXPECT_EQ(a->Key, 'k');
            EXPECT_TRUE(a->Shift);
            EXPECT_EQ(a->Kind, kAction);
            EXPECT_EQ(a->Text, "Enter");
            EXPECT_EQ(a->Scale, 0.5);
            EXPECT_EQ(a->Big, 10000000000LL);
            ASSERT_EQ(a->Subs.Count(), 2);
            EXPECT_EQ(a->Subs.Items(1)->Code, -70000);
            EXPECT_EQ(c.Items(1)->Code, -1);
            EXPECT_EQ(c.Items(1)->Text, std::string(300, 't'));
            EXPECT_EQ(c.Items(1)->Kind, kNone);
        });
    }
}

// --- reader rules ---------------------------------------------------------------------

TEST(ValueStream, WrongTagsRaiseInvalidPropertyValue)
{
    const struct {
        const char* hex;
        std::function<void(TReader&)> read;
    } cases[] = {
        {"13 00 00 00 80 00 00 00 00", [](TReader& r) { r.ReadInteger(); }},
        {"06 00", [](TReader& r) { r.ReadInteger(); }},
        {"02 05", [](TReader& r) { r.ReadString(); }},
        {"06 00", [](TReader& r) { r.ReadChar(); }},
        {"06 02 61 62", [](TReader& r) { r.ReadChar(); }},
        {"0C 01 00 00 00 61", [](TReader& r) { r.ReadChar(); }},
        {"00", [](TReader& r) { r.ReadListBegin(); }},
        {"01 00", [](TReader& r) { r.ReadListEnd(); }},
        {"06 01 61", [](TReader& r) { r.ReadFloat(); }},
        {"02 05", [](TReader& r) { r.ReadIdent(); }},
        {"0B 00", [](TReader& r) { r.SkipValue(); }},
    };
    for (const auto& c : cases) {
        TMemoryStream s(Hex(c.hex));
        TReader r(s, 4096);
        EXPECT_EQ(ReadErrorOf([&] { c.read(r); }), "Invalid property value") << c.hex;
    }
}

TEST(ValueStream, CheckValueSkipsTheWholeWrongValue)
{
    // Each value followed by a marker 02 2A; after the failed check the reader stands on it.
    const char* values[] = {
        "00", "01 02 01 06 01 61 01 00 00", "02 01", "03 01 02", "04 01 02 03 04", "05 00 00 00 00 00 00 00 80 FF 3F",
        "06 02 61 62", "07 01 61", "08", "09", "0A 02 00 00 00 01 02", "0C 01 00 00 00 61", "0D",
        "0E 01 04 43 6F 64 65 02 07 00 02 03 01 00 00", "13 01 02 03 04 05 06 07 08",
    };
    for (const char* v : values) {
        TMemoryStream s(Hex(v) + Hex("02 2A"));
        TReader r(s, 3);
        const TValueType expected = Hex(v)[0] == vaExtended ? vaString : vaExtended;
        EXPECT_EQ(ReadErrorOf([&] { r.CheckValue(expected); }), "Invalid property value") << v;
        EXPECT_EQ(r.ReadInteger(), 42) << v;
    }
}

TEST(ValueStream, PeekingNeverConsumes)
{
    TMemoryStream s(Hex("00 09 06 00"));
    TReader r(s, 2);
    EXPECT_TRUE(r.EndOfList());
    EXPECT_TRUE(r.EndOfList());
    EXPECT_EQ(r.GetPosition(), 0);
    EXPECT_EQ(r.NextValue(), vaNull);
    EXPECT_EQ(r.ReadValue(), vaNull);
    EXPECT_EQ(r.GetPosition(), 1);
    // ReadBoolean takes any tag and only the tag.
    EXPECT_TRUE(r.ReadBoolean());
    EXPECT_FALSE(r.ReadBoolean());
    EXPECT_EQ(r.GetPosition(), 3);
}

TEST(ValueStream, ConsecutiveReadersResumeWhereTheLastStopped)
{
    const std::string bytes = Written([](TWriter& w) {
        for (int i = 0; i < 100; ++i)
            w.WriteInteger(i * 1000);
        w.WriteString("tail");
    });
    TMemoryStream s(bytes);
    int expected = 0;
    for (int bufSize : {4096, 1, 7, 512, 3}) {
        TReader r(s, bufSize);
        for (int i = 0; i < 20; ++i, ++expected)
            ASSERT_EQ(r.ReadInteger(), expected * 1000);
    }
    EXPECT_EQ(s.Position(), static_cast<int64_t>(bytes.size()) - 6);
    TReader last(s, 8192);
    EXPECT_EQ(last.ReadString(), "tail");
}

namespace {

// A stream that counts writes and, when told, takes fewer bytes than it is handed.
class TCountingStream : public TMemoryStream {
public:
    int Writes = 0;
    int64_t Limit = -1;
    int64_t Write(const void* Buffer, int64_t Count) override
    {
        ++Writes;
        if (Limit >= 0 && Size() + Count > Limit)
            Count = std::max<int64_t>(0, Limit - Size());
        return TMemoryStream::Write(Buffer, Count);
    }
};

} // namespace

TEST(ValueStream, WriterWritesWhenFullAndWhenDestroyed)
{
    TCountingStream s;
    {
        TWriter w(s, 4);
        w.WriteInteger(100000); // 5 bytes: one full buffer goes out
        EXPECT_EQ(s.Writes, 1);
        EXPECT_EQ(s.Size(), 4);
        w.WriteBoolean(true);
        EXPECT_EQ(s.Writes, 1);
    }
    EXPECT_EQ(s.Writes, 2);
    EXPECT_EQ(ToHex(s.Bytes()), "04 A0 86 01 00 09");
}

TEST(ValueStream, ShortWritesRaiseStreamWriteError)
{
    TCountingStream s;
    s.Limit = 3;
    std::string message;
    try {
        TWriter w(s, 4096);
        w.WriteString("abcdef");
    } catch (const EWriteError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "Stream write error");
}

TEST(ValueStream, CollectionsReadByTheRules)
{
    TCollectionOf<TKeyItem> c;
    c.Add()->Code = 9;
    // An empty collection leaves the items in place.
    {
        TMemoryStream s(Hex("00"));
        TReader r(s, 16);
        r.ReadCollection(c);
        EXPECT_EQ(c.Count(), 1);
    }
    // An item index is skipped; a non-empty collection replaces the items; an absent
    // property keeps the constructor's value.
    {
        TMemoryStream s(Hex("03 00 01 01 04 54 65 78 74 06 01 71 00 00"));
        TReader r(s, 16);
        r.ReadCollection(c);
        ASSERT_EQ(c.Count(), 1);
        EXPECT_EQ(c.Items(0)->Text, "q");
        EXPECT_EQ(c.Items(0)->Code, 0);
    }
    // Empty and one empty item, as the format fixes them.
    EXPECT_EQ(ToHex(Written([](TWriter& w) { w.WriteCollection(TCollectionOf<TSubItem>()); })), "0E 00");
    EXPECT_EQ(ToHex(Written([](TWriter& w) {
                  TCollectionOf<TSubItem> one;
                  one.Add();
                  w.WriteCollection(one);
              })),
              "0E 01 00 00");
}

TEST(ValueStream, PropertyEntriesByName)
{
    TKeyItem item;
    // Names match ignoring case; an integer property also takes an identifier it knows
    // (none here), an enumeration only its own names.
    const struct {
        const char* hex;
        const char* error;
    } cases[] = {
        {"04 63 4F 44 45 02 05", ""},                          // cODE = 5
        {"04 4B 69 6E 64 07 05 6B 54 65 78 74", ""},           // Kind = kText
        {"04 4B 69 6E 64 07 03 6B 5A 5A", "Invalid property value"},
        {"05 53 68 69 66 74 09", ""},                           // Shift = True
        {"03 4B 65 79 06 02 61 62", "Invalid property value"}, // Key must be one char
        {"04 4E 6F 6E 65 06 03 61 62 63", "Property does not exist"},
        {"04 53 75 62 73 02 01", "Invalid property value"},    // a collection needs tag 14
        {"04 43 6F 64 65 07 01 78", "Invalid property value"},
    };
    for (const auto& c : cases) {
        TMemoryStream s(Hex(c.hex) + Hex("02 2A"));
        TReader r(s, 4096);
        EXPECT_EQ(ReadErrorOf([&] { r.ReadProperty(item); }), c.error) << c.hex;
        if (std::string(c.error) != "Invalid property value")
            EXPECT_EQ(r.ReadInteger(), 42) << c.hex; // the whole entry was consumed
    }
    EXPECT_EQ(item.Code, 5);
    EXPECT_EQ(item.Kind, kText);
    EXPECT_TRUE(item.Shift);
}

// --- hostile and truncated input ------------------------------------------------------

TEST(ValueStream, HostileLengthsRaiseReadErrorWithoutAllocating)
{
    const struct {
        const char* hex;
        std::function<void(TReader&)> read;
    } cases[] = {
        {"0C FF FF FF 7F 61 62", [](TReader& r) { r.ReadString(); }},
        {"0C 00 00 00 80", [](TReader& r) { r.ReadString(); }},
        {"0A FE FF FF 7F 00", [](TReader& r) { r.ReadBinary(); }},
        {"0A FF FF FF FF", [](TReader& r) { r.ReadBinary(); }},
        {"0C FF FF FF 7F", [](TReader& r) { r.SkipValue(); }},
        {"06 FF 61", [](TReader& r) { r.ReadString(); }},
        {"07 05 61", [](TReader& r) { r.ReadIdent(); }},
        {"04 01 02", [](TReader& r) { r.ReadInteger(); }},
        {"05 00 00", [](TReader& r) { r.ReadFloat(); }},
        {"13 00", [](TReader& r) { r.ReadInt64(); }},
        {"", [](TReader& r) { r.NextValue(); }},
        {"01 01 02 01", [](TReader& r) { r.SkipValue(); }},
        {"0E 01 04 43 6F", [](TReader& r) { r.SkipValue(); }},
    };
    for (const auto& c : cases) {
        TMemoryStream s(Hex(c.hex));
        TReader r(s, 4096);
        EXPECT_EQ(ReadErrorOf([&] { c.read(r); }), "Stream read error") << c.hex;
    }
}

TEST(ValueStream, DeepNestingIsRefused)
{
    for (char tag : {'\x01', '\x0E'}) {
        std::string deep(100000, tag);
        if (tag == '\x0E') // collection -> item -> property "a" -> collection ...
            for (size_t i = 0; i + 4 < deep.size(); i += 4)
                deep.replace(i, 4, std::string("\x0E\x01\x01\x61", 4));
        TMemoryStream s(deep);
        TReader r(s, 4096);
        EXPECT_EQ(ReadErrorOf([&] { r.SkipValue(); }), "Stream read error");
    }
}

TEST(ValueStream, EveryTruncationOfTheFixturesRaisesReadError)
{
    const std::string full = Fixture("collections.bin") + Fixture("lists.bin") + Fixture("binary.bin").substr(0, 20);
    for (size_t cut = 0; cut < full.size(); ++cut) {
        TMemoryStream s(full.substr(0, cut));
        TReader r(s, 64);
        TCollectionOf<TKeyItem> c;
        const std::string error = ReadErrorOf([&] {
            for (int i = 0; i < 3; ++i) {
                r.CheckValue(vaCollection);
                r.ReadCollection(c);
            }
            r.SkipValue();
            r.SkipValue();
            r.ReadBinary();
            r.ReadBinary();
        });
        EXPECT_FALSE(error.empty()) << cut;
    }
}

// --- the 80-bit float -----------------------------------------------------------------

TEST(ValueStream, ExtendedConversionMatchesTheHardware)
{
    if constexpr (LDBL_MANT_DIG != 64 || sizeof(long double) < 10) {
        GTEST_SKIP() << "no 80-bit long double here";
    } else {
        std::mt19937_64 rng(1);
        auto check = [](const uint8_t ext[10]) {
            long double ld = 0;
            std::memcpy(&ld, ext, 10);
            const double want = static_cast<double>(ld);
            const double got = ExtendedToDouble(ext);
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got));
            else
                EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << ToHex(std::string(reinterpret_cast<const char*>(ext), 10));
        };
        for (int i = 0; i < 200000; ++i) {
            uint8_t ext[10];
            uint64_t sig = rng();
            // Exponents across the double range and its edges.
            const int e = 16383 + static_cast<int>(rng() % 2200) - 1100;
            sig |= uint64_t(1) << 63; // canonical: explicit integer bit set
            if (i % 7 == 0)
                sig &= ~uint64_t(0) << (rng() % 64); // exact ties and short significands
            std::memcpy(ext, &sig, 8);
            const uint16_t se = static_cast<uint16_t>(e | ((rng() & 1) << 15));
            std::memcpy(ext + 8, &se, 2);
            check(ext);
        }
        for (int i = 0; i < 100000; ++i) {
            uint64_t bits = rng();
            double d;
            std::memcpy(&d, &bits, 8);
            uint8_t ext[10];
            DoubleToExtended(d, ext);
            if (std::isnan(d)) // the hardware quiets signalling NaNs
                continue;
            const long double ld = d;
            EXPECT_EQ(std::memcmp(ext, &ld, 10), 0) << d;
            const double back = ExtendedToDouble(ext);
            EXPECT_EQ(std::memcmp(&back, &d, 8), 0) << d;
        }
    }
}

TEST(ValueStream, FloatsAndInt64sAcceptTheIntegerTags)
{
    TMemoryStream s(Hex("02 FB 03 00 80 04 00 00 00 80 03 01 01"));
    TReader r(s, 5);
    EXPECT_EQ(r.ReadFloat(), -5.0);
    EXPECT_EQ(r.ReadInt64(), -32768);
    EXPECT_EQ(r.ReadInt64(), INT32_MIN);
    EXPECT_EQ(r.ReadFloat(), 257.0);
}
