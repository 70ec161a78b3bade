// The screen look: its record in every version, the factory colour sets and snapshot,
// the viewport, colour conversion and the registration of the screen font.

#include "emulator/ScreenLookSupport.h"
#include "support/LogCapture.h"
#include "uOrvScreenProps.h"

#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

std::string Record(const std::function<void(TWriter&)>& write)
{
    TMemoryStream s;
    {
        TWriter w(s, 2048);
        write(w);
    }
    return s.Bytes();
}

std::string RecordOf(const TScreenProps& p)
{
    TMemoryStream s;
    p.SaveToStream(s);
    return s.Bytes();
}

void Load(TScreenProps& p, const std::string& bytes)
{
    TMemoryStream s(bytes);
    p.LoadFromStream(s);
}

void Ints(TWriter& w, std::initializer_list<int32_t> values)
{
    for (int32_t v : values)
        w.WriteInteger(v);
}

void Bools(TWriter& w, std::initializer_list<bool> values)
{
    for (bool v : values)
        w.WriteBoolean(v);
}

// Every test starts without the screen face: the font file is looked for in an empty folder.
class ScreenLook : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEmptyDir.isValid());
        SetOrvaneFontDir(FEmptyDir.path().toStdString());
        ASSERT_FALSE(OrvaneFontAvailable());
    }
    void TearDown() override { SetOrvaneFontDir(""); }

    QTemporaryDir FEmptyDir;
};

// The values of the version-6 fixture written by Free Pascal.
void SetFixtureValues(TScreenProps& p)
{
    p.SetStyle(spWindows);
    p.SetReverseStyle(ebs3D);
    p.SetFont({ "Liberation Mono", 12, 0, fpFixed, false });
    p.SetCharSpacing(1);
    p.SetFontAutoSize(false);
    p.SetMonoSpacedOnly(true);
    p.ExtendedColors().MapToBack[ecWhite] = clYellow;
    p.ExtendedColors().MapToStyle[ecLime] = { fsBold };
    p.ExtendedColors().MapToStyle[ecWhite] = { fsBold };
}

} // namespace

TEST_F(ScreenLook, RecordMatchesFreePascalWriterAndReadsBack)
{
    const std::string golden = LoadFileBytes(FixturePath("screenprops/v6.bin"));
    TScreenProps written;
    SetFixtureValues(written);
    EXPECT_EQ(ToHex(RecordOf(written)), ToHex(golden));

    TScreenProps read;
    read.SetStyle(spStandard);
    Load(read, golden);
    EXPECT_EQ(read.BackColor(), clBtnFace);
    EXPECT_EQ(read.EditBackColor(), clWhite);
    EXPECT_EQ(read.EditBorderStyle(), ebs3D);
    EXPECT_EQ(read.ReverseStyle(), ebs3D);
    EXPECT_EQ(read.CursorKind(), 1);
    EXPECT_EQ(read.Font(), (TScreenFont { "Liberation Mono", 12, 0, fpFixed, false }));
    EXPECT_EQ(read.CharSpacing(), 1);
    EXPECT_FALSE(read.FontAutoSize());
    EXPECT_EQ(read.BasicColors(), written.BasicColors());
    EXPECT_EQ(read.ExtendedColors(), written.ExtendedColors());
    EXPECT_EQ(RecordOf(read), golden);
}

TEST_F(ScreenLook, OldestLayoutFromFreePascalWriter)
{
    TScreenProps p;
    p.SetStyle(spWhite);
    p.SetCharSpacing(5);
    p.ExtendedColors().MapToBack.fill(0x123456);
    TMemoryStream s(LoadFileBytes(FixturePath("screenprops/v1-oldest.bin")));
    p.LoadFromStream(s);
    EXPECT_EQ(s.Position(), s.Size()) << "every value of the record consumed";

    EXPECT_EQ(p.BackColor(), clBlack);
    EXPECT_EQ(p.CursorKind(), 2);
    EXPECT_EQ(p.Font(), (TScreenFont { "Courier New", 10, 0, fpDefault, false }));
    EXPECT_EQ(p.CharSpacing(), 5);
    EXPECT_EQ(p.BasicColors().ProtectedNormal, clAqua);
    EXPECT_EQ(p.BasicColors().ProtectedHighStyle, TFontStyles { fsBold });
    EXPECT_EQ(p.BasicColors().UnprotectedNormalStyle, TFontStyles {});
    const std::array<TColor, 7> standard { clLime, clBlue, clAqua, clRed, clYellow, clFuchsia, clWhite };
    EXPECT_EQ(p.ExtendedColors().MapTo, standard);
    EXPECT_EQ(p.ExtendedColors().MapToBack[ecLime], 0x123456) << "the oldest layout has no backgrounds";
    EXPECT_EQ(p.ExtendedColors().MapToStyle[ecWhite], TFontStyles { fsBold });
    EXPECT_EQ(p.ExtendedColors().MapToStyle[ecLime], TFontStyles {});
}

TEST_F(ScreenLook, EachVersionReadsItsOwnItemsAndKeepsTheRest)
{
    for (int version = 1; version <= 6; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        const std::string bytes = Record([version](TWriter& w) {
            Ints(w, { version, 0x111111, 0x222222, 1, 2, 2, 2 });
            if (version >= 2) {
                w.WriteString("Record Face");
                w.WriteInteger(14);
            }
            if (version >= 3)
                w.WriteInteger(5);
            if (version >= 4)
                w.WriteInteger(3);
            if (version >= 5)
                w.WriteBoolean(false);
            if (version >= 6)
                w.WriteBoolean(false);
            Ints(w, { 1, 2, 3, 4 });
            Bools(w, { true, false, false, true });
            Ints(w, { 1, 11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 24, 25, 26, 27 });
            Bools(w, { false, false, false, false, false, false, true });
        });
        TScreenProps p;
        p.SetStyle(spStandard);
        p.SetFont({ "Before", 9, 2, fpVariable, false });
        p.SetCharSpacing(7);
        TMemoryStream s(bytes);
        p.LoadFromStream(s);
        EXPECT_EQ(s.Position(), s.Size());

        EXPECT_EQ(p.EditBackColor(), 0x111111);
        EXPECT_EQ(p.BackColor(), 0x222222);
        EXPECT_EQ(p.EditBorderStyle(), ebsPlain);
        EXPECT_EQ(p.ReverseStyle(), ebs3D);
        EXPECT_EQ(p.CursorKind(), 2);
        EXPECT_EQ(p.Font().Pitch, fpFixed);
        EXPECT_EQ(p.Font().Name, version >= 2 ? "Record Face" : "Courier New");
        EXPECT_EQ(p.Font().Size, version >= 2 ? 14 : 10);
        EXPECT_EQ(p.Font().Charset, version >= 3 ? 5 : version == 2 ? 2 : 0);
        EXPECT_EQ(p.CharSpacing(), version >= 4 ? 3 : 7);
        EXPECT_EQ(p.FontAutoSize(), version < 5);
        EXPECT_EQ(p.MonoSpacedOnly(), version < 6);
        EXPECT_EQ(p.BasicColors().UnprotectedHigh, 4);
        EXPECT_EQ(p.BasicColors().UnprotectedHighStyle, TFontStyles { fsBold });
        EXPECT_EQ(p.ExtendedColors().MapTo[ecWhite], 17);
        EXPECT_EQ(p.ExtendedColors().MapToBack[ecLime], 21);
        EXPECT_EQ(p.ExtendedColors().MapToStyle[ecWhite], TFontStyles { fsBold });
    }
}

TEST_F(ScreenLook, ExtendedColourLayouts)
{
    struct Case {
        const char* name;
        int32_t first; // version, or the first colour of the oldest layout
        bool versioned;
        bool backgrounds;
    };
    const Case cases[] = {
        { "oldest layout, starting with clLime", clLime, false, false },
        { "oldest layout, black first", 0, false, false },
        { "oldest layout, system colour first", clBtnFace, false, false },
        { "oldest layout, 11 is a colour", 11, false, false },
        { "version 1", 1, true, true },
        { "version 9", 9, true, true },
        { "version 10 has no backgrounds", 10, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Record([&c](TWriter& w) {
            if (c.versioned)
                Ints(w, { c.first, 101 });
            else
                w.WriteInteger(c.first);
            Ints(w, { 102, 103, 104, 105, 106, 107 });
            if (c.backgrounds)
                Ints(w, { 201, 202, 203, 204, 205, 206, 207 });
            Bools(w, { true, false, false, false, false, false, false });
        });
        THostExtendedColors e;
        e.MapToBack.fill(0x123456);
        TMemoryStream s(bytes);
        e.LoadFromStream(s);
        EXPECT_EQ(s.Position(), s.Size());
        EXPECT_EQ(e.MapTo[ecLime], c.versioned ? 101 : c.first);
        EXPECT_EQ(e.MapTo[ecWhite], 107);
        EXPECT_EQ(e.MapToBack[ecLime], c.backgrounds ? 201 : 0x123456);
        EXPECT_EQ(e.MapToBack[ecWhite], c.backgrounds ? 207 : 0x123456);
        EXPECT_EQ(e.MapToStyle[ecLime], TFontStyles { fsBold });
    }
}

TEST_F(ScreenLook, RoundTripKeepsEveryStoredValueAndOnlyBold)
{
    TScreenProps a;
    a.SetStyle(spWhite);
    a.SetEditBackColor(clBtnText);
    a.SetReverseStyle(ebsPlain);
    a.SetCursor(2);
    a.SetFont({ "Fa\xE7"
                "ade",
        13, 238, fpVariable, false });
    a.SetCharSpacing(-2);
    a.SetFontAutoSize(false);
    a.SetMonoSpacedOnly(false);
    a.BasicColors().ProtectedNormalStyle = { fsBold, fsItalic };
    a.BasicColors().UnprotectedHighStyle = { fsUnderline };
    a.ExtendedColors().MapToBack = { 1, clNone, 3, 4, clBtnFace, 6, 0x7FFFFFFF };
    a.ExtendedColors().MapToStyle[ecRed] = { fsStrikeOut };

    TScreenProps b;
    Load(b, RecordOf(a));
    EXPECT_EQ(b.EditBackColor(), clBtnText);
    EXPECT_EQ(b.ReverseStyle(), ebsPlain);
    EXPECT_EQ(b.Cursor(), 2);
    EXPECT_EQ(b.Font(), a.Font());
    EXPECT_EQ(b.CharSpacing(), -2);
    EXPECT_FALSE(b.FontAutoSize());
    EXPECT_FALSE(b.MonoSpacedOnly());
    EXPECT_EQ(b.ExtendedColors().MapToBack, a.ExtendedColors().MapToBack);
    EXPECT_EQ(b.BasicColors().ProtectedNormalStyle, TFontStyles { fsBold });
    EXPECT_EQ(b.BasicColors().UnprotectedHighStyle, TFontStyles {});
    EXPECT_EQ(b.ExtendedColors().MapToStyle[ecRed], TFontStyles {});
    EXPECT_EQ(RecordOf(b), RecordOf(a));
}

TEST_F(ScreenLook, DamagedRecordChangesNothing)
{
    const std::string good = LoadFileBytes(FixturePath("screenprops/v6.bin"));
    TScreenProps p;
    p.SetStyle(spStandard);
    p.SetUseInvalidCharsAsMask(false);
    const std::string before = RecordOf(p);

    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE("cut after " + std::to_string(n) + " bytes");
        EXPECT_THROW(Load(p, good.substr(0, n)), EReadError);
        ASSERT_EQ(ToHex(RecordOf(p)), ToHex(before));
    }

    std::string badBorder = good;
    ASSERT_EQ(good.substr(12, 2), std::string("\x02\x02", 2)); // the edit border style
    badBorder[13] = 7;
    std::string badString = good;
    badString[0x14] = vaInt8; // the font name is no string
    for (const std::string& bad : { badBorder, badString }) {
        EXPECT_THROW(Load(p, bad), EReadError);
        EXPECT_EQ(ToHex(RecordOf(p)), ToHex(before));
    }
    EXPECT_FALSE(p.UseInvalidCharsAsMask());
}

TEST_F(ScreenLook, AnyChangedByteLoadsWholeOrNotAtAll)
{
    const std::string good = LoadFileBytes(FixturePath("screenprops/v6.bin"));
    TScreenProps p;
    p.SetStyle(spStandard);
    const std::string before = RecordOf(p);
    for (size_t i = 0; i < good.size(); ++i)
        for (char value : { '\x00', '\x02', '\x06', '\x0C', '\x7F', '\xFF' }) {
            std::string bad = good;
            bad[i] = value;
            TScreenProps q;
            q.SetStyle(spStandard);
            try {
                Load(q, bad);
            } catch (const EReadError&) {
                ASSERT_EQ(RecordOf(q), before) << "byte " << i << " = " << int(value);
                continue;
            }
            TScreenProps again;
            Load(again, RecordOf(q));
            ASSERT_EQ(RecordOf(again), RecordOf(q)) << "byte " << i << " = " << int(value);
        }
}

TEST_F(ScreenLook, FactoryColourSets)
{
    struct Expect {
        TScreenStyle style;
        TColor back, editBack;
        TEBStyle border;
        std::array<TColor, 4> basic;
        bool highBold;
        std::array<TColor, 7> mapTo;
        int cursor;
    };
    const Expect sets[] = {
        { spStandard, clBlack, clBlack, ebsNone, { clAqua, clWhite, clLime, clRed }, false,
            { clLime, clBlue, clAqua, clRed, clYellow, clFuchsia, clWhite }, 0 },
        { spWindows, clBtnFace, clWhite, ebs3D, { clNavy, clBlack, clMaroon, clNavy }, true,
            { clGreen, clNavy, clBlue, clRed, clYellow, clPurple, clBlack }, 1 },
        { spWhite, clWhite, clWhite, ebs3D, { clNavy, clBlack, clMaroon, clNavy }, true,
            { clGreen, clNavy, clBlue, clRed, clYellow, clPurple, clBlack }, 1 },
    };
    for (const Expect& e : sets) {
        SCOPED_TRACE(e.style);
        TScreenProps p;
        p.SetReverseStyle(ebsPlain);
        p.SetCharSpacing(3);
        p.ExtendedColors().MapToBack.fill(0x42);
        p.SetStyle(e.style);
        EXPECT_EQ(p.BackColor(), e.back);
        EXPECT_EQ(p.EditBackColor(), e.editBack);
        EXPECT_EQ(p.EditBorderStyle(), e.border);
        const auto& b = p.BasicColors();
        EXPECT_EQ(
            (std::array<TColor, 4> { b.ProtectedNormal, b.ProtectedHigh, b.UnprotectedNormal, b.UnprotectedHigh }),
            e.basic);
        EXPECT_EQ(b.ProtectedHighStyle.Contains(fsBold), e.highBold);
        EXPECT_EQ(b.UnprotectedHighStyle.Contains(fsBold), e.highBold);
        EXPECT_EQ(p.ExtendedColors().MapTo, e.mapTo);
        for (TColor back : p.ExtendedColors().MapToBack)
            EXPECT_EQ(back, clNone);
        EXPECT_EQ(p.CursorKind(), e.cursor);
        EXPECT_EQ(p.ReverseStyle(), ebsPlain) << "not part of a colour set";
        EXPECT_EQ(p.CharSpacing(), 3);
    }
}

TEST_F(ScreenLook, WindowsSetLeavesNormalAndExtendedStylesAsTheyWere)
{
    TScreenProps p;
    p.SetStyle(spStandard);
    p.SetStyle(spWindows);
    EXPECT_TRUE(p.BasicColors().ProtectedNormalStyle.Empty());
    EXPECT_TRUE(p.BasicColors().UnprotectedNormalStyle.Empty());
    for (TFontStyles s : p.ExtendedColors().MapToStyle)
        EXPECT_TRUE(s.Empty());

    p.BasicColors().ProtectedNormalStyle = { fsBold };
    p.ExtendedColors().MapToStyle[ecAqua] = { fsBold };
    p.SetStyle(spWhite);
    EXPECT_EQ(p.BasicColors().ProtectedNormalStyle, TFontStyles { fsBold });
    EXPECT_EQ(p.ExtendedColors().MapToStyle[ecAqua], TFontStyles { fsBold });
    p.SetStyle(spStandard);
    EXPECT_TRUE(p.BasicColors().ProtectedNormalStyle.Empty());
    EXPECT_TRUE(p.ExtendedColors().MapToStyle[ecAqua].Empty());
}

TEST_F(ScreenLook, StyleOutsideTheSetsChangesNothing)
{
    TScreenProps p;
    SetFixtureValues(p);
    const std::string before = RecordOf(p);
    for (int style : { -1, 3, 255 }) {
        p.SetStyle(static_cast<TScreenStyle>(style));
        EXPECT_EQ(RecordOf(p), before) << style;
    }
}

TEST_F(ScreenLook, RevertWithoutSnapshotTakesOneAndChangesNothing)
{
    TScreenProps p;
    SetFixtureValues(p);
    const std::string before = RecordOf(p);
    ASSERT_TRUE(p.FactoryDefault().empty());
    p.RevertToFactoryDefault(spStandard);
    EXPECT_EQ(RecordOf(p), before);
    EXPECT_EQ(p.FactoryDefault(), before);
}

TEST_F(ScreenLook, SecondSnapshotReplacesTheFirst)
{
    TScreenProps p;
    p.SetStyle(spStandard);
    p.SaveFactoryDefault();
    p.SetStyle(spWhite);
    p.SetCharSpacing(9);
    p.SaveFactoryDefault();
    const std::string second = RecordOf(p);
    EXPECT_EQ(p.FactoryDefault(), second) << "one record, the latest";

    p.SetStyle(spStandard);
    p.SetFont({ "Other", 20, 0, fpDefault, false });
    p.RevertToFactoryDefault(spStandard);
    EXPECT_EQ(RecordOf(p), second);
    p.RevertToFactoryDefault(spWhite);
    EXPECT_EQ(RecordOf(p), second) << "every style but spWindows returns to the snapshot";
}

TEST_F(ScreenLook, DefaultGuiLaysWindowsColoursOverCurrentValues)
{
    TScreenProps p;
    p.SetStyle(spStandard);
    p.SaveFactoryDefault();
    const std::string snapshot = p.FactoryDefault();
    p.SetFont({ "Kept Face", 11, 0, fpFixed, false });
    p.SetCharSpacing(4);
    p.SetReverseStyle(ebs3D);
    p.ExtendedColors().MapToStyle[ecBlue] = { fsBold };

    p.RevertToFactoryDefault(spWindows);
    EXPECT_EQ(p.BackColor(), clBtnFace);
    EXPECT_EQ(p.CursorKind(), 1);
    EXPECT_EQ(p.Font().Name, "Kept Face");
    EXPECT_EQ(p.CharSpacing(), 4);
    EXPECT_EQ(p.ReverseStyle(), ebs3D);
    EXPECT_EQ(p.ExtendedColors().MapToStyle[ecBlue], TFontStyles { fsBold });
    EXPECT_EQ(p.FactoryDefault(), snapshot);
}

TEST_F(ScreenLook, AssignCopiesValuesOptionsAndSnapshot)
{
    TScreenProps source("TN3270E");
    SetFixtureValues(source);
    source.SetUseInvalidCharsAsMask(false);
    source.SaveFactoryDefault();
    source.SetBackColor(0x010203);

    TScreenProps target;
    target.SetStyle(spStandard);
    target.SaveFactoryDefault();
    target.Assign(source);
    EXPECT_EQ(RecordOf(target), RecordOf(source));
    EXPECT_EQ(target.FactoryDefault(), source.FactoryDefault());
    EXPECT_FALSE(target.UseInvalidCharsAsMask());
    EXPECT_EQ(target.EmulationType(), "TN5250");

    target.RevertToFactoryDefault(spStandard);
    EXPECT_EQ(target.BackColor(), clBtnFace) << "the copied snapshot, not the target's own";
}

TEST(ScreenViewport, RestrictAndChangeNotice)
{
    int changes = 0;
    TScreenViewport v(TMethod<void()>::FromCallable([&changes] { ++changes; }));
    v.SetTopRow(2);
    v.SetBottomRow(10);
    v.SetLeftCol(5);
    v.SetRightCol(40);
    EXPECT_EQ(changes, 4);

    struct Case {
        QPoint in, out;
    };
    const Case cases[] = {
        { { 10, 5 }, { 10, 5 } },
        { { 0, 0 }, { 4, 1 } },
        { { 39, 9 }, { 39, 9 } },
        { { 40, 10 }, { 39, 9 } },
        { { -3, 99 }, { 4, 9 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(v.Restrict(c.in), c.out) << c.in.x() << "," << c.in.y();

    v.SetRightCol(3); // crossed bounds: the lower bound wins
    EXPECT_EQ(v.Restrict({ 10, 5 }).x(), 4);
}

TEST(ScreenColours, FrameworkColoursToQColor)
{
    QPalette pal;
    pal.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
    pal.setColor(QPalette::Active, QPalette::ButtonText, QColor(4, 5, 6));
    pal.setColor(QPalette::Active, QPalette::Window, QColor(7, 8, 9));
    EXPECT_EQ(ColorToQColor(clRed, pal), QColor(255, 0, 0));
    EXPECT_EQ(ColorToQColor(clNavy, pal), QColor(0, 0, 128));
    EXPECT_EQ(ColorToQColor(0x00123456, pal), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(ColorToQColor(clBtnFace, pal), QColor(1, 2, 3));
    EXPECT_EQ(ColorToQColor(clBtnText, pal), QColor(4, 5, 6));
    EXPECT_EQ(ColorToQColor(static_cast<TColor>(0xFF0000FE), pal), QColor(7, 8, 9)) << "unknown system colour";
    EXPECT_FALSE(ColorToQColor(clNone, pal).isValid());
}

TEST(ScreenColours, HostColourCodes)
{
    const TTWExtendedColors expected[] = { ecBlue, ecRed, ecFuchsia, ecLime, ecAqua, ecYellow, ecWhite };
    for (int code = 1; code <= 7; ++code) {
        TTWExtendedColors c = ecWhite;
        EXPECT_TRUE(HostColorToExtended(code, c));
        EXPECT_EQ(c, expected[code - 1]) << code;
    }
    TTWExtendedColors c = ecAqua;
    for (int code : { 0, 8, -1 })
        EXPECT_FALSE(HostColorToExtended(code, c)) << code;
    EXPECT_EQ(c, ecAqua);
}

// --- the screen font ---------------------------------------------------------------------

namespace {

bool FamilyListed(const char* family)
{
    for (const QString& f : QFontDatabase::families())
        if (f.compare(QLatin1String(family), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

class ScreenFontRegistration : public ScreenLook {
protected:
    // Puts a copy of a fixture font as "orvane.fon" into the folder the font is looked for in.
    void PlaceFontFile(const QString& source)
    {
        ASSERT_TRUE(FFontDir.isValid());
        ASSERT_TRUE(QFile::copy(source, FFontDir.filePath("orvane.fon")));
        SetOrvaneFontDir(FFontDir.path().toStdString());
    }

    QTemporaryDir FFontDir;
};

TEST_F(ScreenFontRegistration, WithoutFaceOrFileTheFallbackFace)
{
    const int families = QFontDatabase::families().size();
    {
        TScreenProps p;
        EXPECT_EQ(p.Font(), (TScreenFont { "Courier New", 10, 0, fpDefault, false }));
        EXPECT_FALSE(p.FontAdded());
        EXPECT_TRUE(p.FontAutoSize());
        EXPECT_TRUE(p.MonoSpacedOnly());
        EXPECT_TRUE(p.UseInvalidCharsAsMask());
        EXPECT_EQ(p.EmulationType(), "TN5250");
        EXPECT_EQ(OrvaneFontRegistrations(), 0);
        EXPECT_EQ(QFontInfo(ScreenFontToQFont(p.Font())).family(), "Liberation Mono");
    }
    EXPECT_EQ(QFontDatabase::families().size(), families) << "nothing added or removed";
}

TEST_F(ScreenFontRegistration, FileOfAnotherFaceIsNotTaken)
{
    PlaceFontFile("/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf");
    TScreenProps p;
    EXPECT_EQ(p.Font().Name, "Courier New");
    EXPECT_FALSE(p.FontAdded());
    EXPECT_EQ(OrvaneFontRegistrations(), 0);
}

TEST_F(ScreenFontRegistration, FileRegisteredWhileAnyObjectUsesIt)
{
    PlaceFontFile(QString::fromStdString(FixturePath("screenfont/orvane-10x16.otb")));
    auto first = std::make_unique<TScreenProps>();
    EXPECT_EQ(first->Font(), (TScreenFont { "ORVANE", 10, 0, fpDefault, false }));
    EXPECT_TRUE(first->FontAdded());

    auto second = std::make_unique<TScreenProps>();
    EXPECT_EQ(second->Font().Name, "ORVANE");
    EXPECT_EQ(OrvaneFontRegistrations(), 2);

    first.reset();
    EXPECT_EQ(OrvaneFontRegistrations(), 1);
    EXPECT_EQ(QFontInfo(ScreenFontToQFont(second->Font())).family(), "ORVANE") << "the second keeps its face";

    second.reset();
    EXPECT_EQ(OrvaneFontRegistrations(), 0);
    EXPECT_FALSE(FamilyListed("ORVANE"));
}

TEST_F(ScreenFontRegistration, VersionOneRecordTakesTheScreenFaceWhenThereIsOne)
{
    const std::string v1 = LoadFileBytes(FixturePath("screenprops/v1-oldest.bin"));
    {
        TScreenProps without;
        without.SetFont({ "Before", 14, 3, fpFixed, false });
        Load(without, v1);
        EXPECT_EQ(without.Font(), (TScreenFont { "Courier New", 10, 0, fpDefault, false }));
    }
    PlaceFontFile(QString::fromStdString(FixturePath("screenfont/orvane-10x16.otb")));
    TScreenProps with;
    with.SetFont({ "Before", 14, 3, fpFixed, false });
    Load(with, v1);
    EXPECT_EQ(with.Font(), (TScreenFont { "ORVANE", 10, 0, fpDefault, false }));
}

// The screen font must come out monospaced; the log names the face the system chose, and
// a proportional one is called out (the fallback "Courier New" needs fonts-liberation).
TEST_F(ScreenFontRegistration, TheFaceDrawnIsLoggedAndAProportionalOneCalledOut)
{
    TLogCapture logs(1);
    const struct {
        TScreenFont Font;
        const char* Family;
        bool Fixed;
        const char* Logged;
    } cases[] = {
        { { "Courier New", 10, 0, fpDefault, false }, "Liberation Mono", true,
            "Screen font \"Courier New\" is drawn with \"Liberation Mono\"\r\n" },
        { { "DejaVu Sans", 10, 0, fpDefault, false }, "DejaVu Sans", false,
            "Screen font \"DejaVu Sans\" is drawn with \"DejaVu Sans\", which is not monospaced" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Font.Name);
        const TScreenFaceCheck check = CheckScreenFace(c.Font);
        EXPECT_EQ(check.Family, c.Family);
        EXPECT_EQ(check.FixedPitch, c.Fixed);
        EXPECT_NE(logs.Messages().find(c.Logged), std::string::npos) << logs.Messages();
    }
}
