// Hotspots: matching small screens given as field lists, the fields made, the action text
// with the match filled in, fields from hostile lists, the hotspot record against Free
// Pascal's writer, files, profiles and the name that picks between them.

#include "support/TestSupport.h"
#include "uOrvHotSpots.h"

#include "platform/ByteString.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const TORVFieldAttribute Prot { attProtected, attAlphanumeric, attNormal, attDisplay, attNonModified };
const TORVFieldAttribute Hidden { attUnProtected, attAlphanumeric, attNormal, attInvisible, attNonDisplay,
    attNonModified };

struct TScreenText {
    int Row, Col;
    std::string Data;
    uint8_t Eab = 0;
    TORVFieldAttribute Attr = Prot;
};

TOrvField* MakeField(const TScreenText& t)
{
    auto* f = new TOrvField(80, 24);
    f->SetRow(t.Row);
    f->SetCol(t.Col);
    f->SetLen(static_cast<int>(t.Data.size()));
    f->SetAttr(t.Attr);
    f->SetEab(t.Eab);
    f->SetData(t.Data);
    return f;
}

std::unique_ptr<THostFields> ScreenOf(const std::vector<TScreenText>& Texts)
{
    auto list = std::make_unique<THostFields>();
    for (const TScreenText& t : Texts)
        list->Add(MakeField(t));
    return list;
}

struct TMade {
    int Row, Col, Len;
    std::string Data, Action;
    uint8_t Eab = 0;
    bool operator==(const TMade&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TMade& m)
{
    return os << "R" << m.Row << "C" << m.Col << "L" << m.Len << " \"" << m.Data << "\" -> \"" << m.Action << "\" eab "
              << int(m.Eab);
}

// The hotspot fields of a list, in list order.
std::vector<TMade> MadeFields(const THostFields& Fields)
{
    std::vector<TMade> out;
    for (int i = 0; i < Fields.Count(); ++i)
        if (const auto* h = dynamic_cast<const TOrvHotSpotField*>(Fields.Items(i)))
            out.push_back({ h->Row(), h->Col(), h->Len(), h->Data(), h->ActionData(), h->Eab() });
    return out;
}

struct TArea {
    int StartRow = 0, StartCol = 0, EndRow = 0, EndCol = 0;
};

TOrvHotSpot& AddSpot(TOrvHotSpots& Spots, const std::string& Pattern, TArea Area = {},
    TOrvHotSpotViewAs ViewAs = hsLink, const std::string& Action = "")
{
    TOrvHotSpot& h = *Spots.Items().Add();
    h.Pattern = Pattern;
    h.StartRow = Area.StartRow;
    h.StartCol = Area.StartCol;
    h.EndRow = Area.EndRow;
    h.EndCol = Area.EndCol;
    h.ViewAs = ViewAs;
    h.ActionFieldData = Action;
    return h;
}

// Rows 1 to N with the same text at column 1.
std::vector<TScreenText> Rows(int N, const std::string& Text)
{
    std::vector<TScreenText> out;
    for (int r = 1; r <= N; ++r)
        out.push_back({ r, 1, Text });
    return out;
}

struct TMatchCase {
    const char* Name;
    std::vector<TScreenText> Screen;
    std::string Pattern;
    TArea Area;
    TOrvHotSpotViewAs ViewAs;
    std::string Action;
    bool Matched;
    std::vector<TMade> Made;
};

} // namespace

TEST(HotSpotMatch, FindsTextInItsAreaAndMakesFields)
{
    const std::string pf3At130 = std::string(129, '.') + "PF3";
    const TMatchCase cases[] = {
        { "blanks before the match move the field to the text", { { 1, 1, "ABCDEFGHI  PF3 Exit" } }, "  PF3", {}, hsLink,
            "{PF3}", true, { { 1, 12, 3, "PF3", "{PF3}" } } },
        { "a group fills the action", { { 2, 1, "F1=Help PF12=Cancel" } }, "[A-Z]{2}(\\d+)", {}, hsButton, "$1", true,
            { { 2, 9, 4, "PF12", "12" } } },
        { "fixed text stays in front of the group", { { 2, 1, "PF12" } }, "[A-Z]{2}(\\d+)", {}, hsButton, "{PF$1}", true,
            { { 2, 1, 4, "PF12", "{PF12}" } } },
        { "every match of a row, searched on after the one before", { { 3, 2, "PF3=Exit  PF12=Cancel" } }, "PF\\d+", {},
            hsLink, "$0", true, { { 3, 2, 3, "PF3", "PF3" }, { 3, 12, 4, "PF12", "PF12" } } },
        { "a field starts after its attribute cell", { { 1, 1, "AB" }, { 1, 6, "PF3" } }, "PF3", {}, hsLink, "", true,
            { { 1, 6, 3, "PF3", "" } } },
        { "hsNone matches and makes nothing", Rows(5, "PF3"), "PF3", {}, hsNone, "", true, {} },
        { "start row 50 searches from row 43", Rows(44, "PF3"), "PF3", { 50, 0, 0, 0 }, hsLink, "", true,
            { { 43, 1, 3, "PF3", "" }, { 44, 1, 3, "PF3", "" } } },
        { "end row 0 searches to the last line", Rows(4, "PF3"), "PF3", { 3, 0, 0, 0 }, hsLink, "", true,
            { { 3, 1, 3, "PF3", "" }, { 4, 1, 3, "PF3", "" } } },
        { "end row below start row searches to the last line", Rows(4, "PF3"), "PF3", { 3, 0, 2, 0 }, hsLink, "", true,
            { { 3, 1, 3, "PF3", "" }, { 4, 1, 3, "PF3", "" } } },
        { "end row past the lines stops at the last line", Rows(2, "PF3"), "PF3", { 2, 0, 9, 0 }, hsLink, "", true,
            { { 2, 1, 3, "PF3", "" } } },
        { "an area of rows", Rows(5, "PF3"), "PF3", { 2, 0, 3, 0 }, hsLink, "", true,
            { { 2, 1, 3, "PF3", "" }, { 3, 1, 3, "PF3", "" } } },
        { "end column 0 becomes 132", { { 1, 1, pf3At130 } }, "PF3", { 0, 0, 0, 0 }, hsLink, "", true,
            { { 1, 130, 3, "PF3", "" } } },
        { "end column 200 becomes 132", { { 1, 1, pf3At130 } }, "PF3", { 0, 0, 0, 200 }, hsLink, "", true,
            { { 1, 130, 3, "PF3", "" } } },
        { "end column 131 cuts the text", { { 1, 1, pf3At130 } }, "PF3", { 0, 0, 0, 131 }, hsLink, "", false, {} },
        { "nothing past column 132 is searched", { { 1, 1, pf3At130 + "PF3" } }, "3PF3", {}, hsLink, "", false, {} },
        { "start column 0 becomes 1", { { 1, 1, "PF3" } }, "PF3", { 0, 0, 0, 0 }, hsLink, "", true,
            { { 1, 1, 3, "PF3", "" } } },
        { "a start column leaves the text before it", { { 1, 1, "PF3 PF3" } }, "PF3", { 0, 3, 0, 0 }, hsLink, "", true,
            { { 1, 5, 3, "PF3", "" } } },
        { "an anchor holds at the start column", { { 1, 1, "xxPF3" } }, "^PF3", { 0, 3, 0, 0 }, hsLink, "", true,
            { { 1, 3, 3, "PF3", "" } } },
        { "dot also matches a line break", { { 1, 1, "A\nB" } }, "A.B", {}, hsLink, "", true, { { 1, 1, 3, "A\nB", "" } } },
        { "an invalid pattern matches nothing", Rows(3, "PF3"), "PF(3", {}, hsLink, "", false, {} },
        { "a match of blanks alone makes no field", { { 1, 1, "A   B" } }, " +", {}, hsLink, "", true, {} },
        { "a match of nothing makes no field", { { 1, 1, "AB" } }, "x*", {}, hsLink, "", true, {} },
        { "the host field at the position gives the extended attribute", { { 2, 5, "PF3 PF4", 0xF4 } }, "PF\\d", {},
            hsLink, "", true, { { 2, 5, 3, "PF3", "", 0xF4 }, { 2, 9, 3, "PF4", "", 0 } } },
        { "a hidden field's text is not matched but keeps its cells",
            { { 1, 2, "SECRET", 0, Hidden }, { 1, 9, "PF3" } }, "[A-Z]+\\d*", {}, hsLink, "", true,
            { { 1, 9, 3, "PF3", "" } } },
    };
    for (const TMatchCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOrvHotSpots spots;
        AddSpot(spots, c.Pattern, c.Area, c.ViewAs, c.Action);
        auto screen = ScreenOf(c.Screen);
        const int hostCount = screen->Count();
        spots.Execute(*screen);
        EXPECT_EQ(MadeFields(*screen), c.Made);
        EXPECT_EQ(screen->Count(), hostCount + static_cast<int>(c.Made.size())) << "made fields are appended";
        EXPECT_EQ(spots.GetHotSpotFields().Count(), static_cast<int>(c.Made.size()));

        // Match answers the same with the lines Execute builds.
        TOrvHotSpotLines lines;
        for (const TScreenText& t : c.Screen) {
            if (static_cast<int>(lines.size()) < t.Row)
                lines.resize(static_cast<size_t>(t.Row));
            QString& line = lines[static_cast<size_t>(t.Row - 1)];
            line = line.leftJustified(t.Col - 1, ' ')
                + (t.Attr.Contains(attNonDisplay) ? QString(qsizetype(t.Data.size()), ' ') : QString::fromLatin1(t.Data));
        }
        THostFields scratch;
        EXPECT_EQ(spots.Items().Items(0)->Match(lines, scratch), c.Matched);
        scratch.FreeFields();
    }
}

TEST(HotSpotMatch, MadeFieldsAreProtectedTextInTheHotspotsLook)
{
    TOrvHotSpots spots;
    TOrvHotSpot& h = AddSpot(spots, "PF3", {}, hsButton, "{PF3}");
    h.Color = 0x112233;
    h.Background = 0x445566;
    auto screen = ScreenOf({ { 4, 7, "PF3" } });
    spots.Execute(*screen);
    ASSERT_EQ(screen->Count(), 2);
    const auto* f = dynamic_cast<const TOrvHotSpotField*>(screen->Items(1));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Attr2Int(f->Attr()), 0x9005);
    EXPECT_EQ(f->Template(), 0);
    EXPECT_EQ(f->ViewAs(), hsButton);
    EXPECT_EQ(f->Foreground(), 0x112233);
    EXPECT_EQ(f->Background(), 0x445566);
    EXPECT_EQ(f->ScreenCols(), 80);
    EXPECT_EQ(f->ScreenRows(), 24);
    EXPECT_EQ(spots.GetHotSpotFields().Items(0), f) << "the component lists what it made";
}

TEST(HotSpotMatch, EveryHotspotRunsAndOnlyActiveOnesMatch)
{
    TOrvHotSpots spots;
    AddSpot(spots, "PF3", {}, hsLink, "first");
    AddSpot(spots, "PF3", {}, hsButton, "second");
    AddSpot(spots, "PF3", {}, hsButton, "inactive").Active = false;
    auto screen = ScreenOf({ { 1, 1, "PF3" } });
    spots.Execute(*screen);
    const std::vector<TMade> both { { 1, 1, 3, "PF3", "first" }, { 1, 1, 3, "PF3", "second" } };
    EXPECT_EQ(MadeFields(*screen), both);

    TOrvHotSpotLines lines { "nothing here" };
    THostFields scratch;
    EXPECT_FALSE(spots.Items().Match(lines, scratch));
    lines[0] = "PF3";
    spots.Items().Items(0)->ViewAs = hsNone;
    spots.Items().Items(1)->Active = false;
    EXPECT_TRUE(spots.Items().Match(lines, scratch));
    EXPECT_EQ(scratch.Count(), 0);

    // A new screen starts a new list of made fields; the old fields stay where they are.
    auto next = ScreenOf({ { 2, 1, "none" } });
    spots.Execute(*next);
    EXPECT_EQ(spots.GetHotSpotFields().Count(), 0);
    EXPECT_EQ(screen->Count(), 3);
}

TEST(HotSpotMatch, ActionTextTakesTheMatchAndItsGroups)
{
    const struct {
        const char* Action;
        const char* Sent;
    } cases[] = {
        { "$1", "12" },
        { "PF$1", "PF12" },
        { "{PF$1}", "{PF12}" },
        { "$0", "PF12" },
        { "$&", "PF12" },
        { "[$&]$1", "[PF12]12" },
        { "$2", "" }, // no such group
        { "$10", "" }, // all the digits name the group
        { "$", "$" },
        { "$x$", "$x$" },
        { "$$1", "$12" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Action);
        TOrvHotSpots spots;
        AddSpot(spots, "[A-Z]{2}(\\d+)", {}, hsLink, c.Action);
        auto screen = ScreenOf({ { 1, 1, "PF12" } });
        spots.Execute(*screen);
        const std::vector<TMade> made = MadeFields(*screen);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].Action, c.Sent);
    }

    // A group that took no part gives nothing; the text stays in the display code page.
    TOrvHotSpots spots;
    AddSpot(spots, "(X)?(\xC4\\w+)", {}, hsLink, "<$1|$2>");
    auto screen = ScreenOf({ { 1, 1, "\xC4pfel" } });
    spots.Execute(*screen);
    const std::vector<TMade> made = MadeFields(*screen);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].Data, "\xC4pfel");
    EXPECT_EQ(made[0].Action, "<|\xC4pfel>");
}

// Field lists also come from trace files and the trace protocol: any row and column.
TEST(HotSpotMatch, HostileListsMakeNoLinesOutsideTheGrid)
{
    TOrvHotSpots spots;
    AddSpot(spots, "PF\\d+", {}, hsLink, "$0");
    AddSpot(spots, "x*", { -5, -5, INT_MAX, INT_MAX }, hsButton, "$999999999999");
    auto screen = ScreenOf({
        { 0, 1, "PF1" },
        { -1, 1, "PF2" },
        { INT_MAX, 1, "PF3" }, // a field keeps 16 bits of it
        { 32767, 1, "PF4" },
        { 1, 32767, "PF5" },
        { 1, INT_MAX, "PF6" },
        { 1, -1, "PF7" },
        { 45, 136, "PF8" }, // the grid's last cell: text there is past column 132
        { 46, 1, "PF9" },
        { 2, 1, "PF10" },
    });
    // Many long fields on one row: the line stays within the grid.
    for (int i = 0; i < 2000; ++i)
        screen->Add(MakeField({ 3, 1, std::string(250, 'A') + "PF11" }));
    spots.Execute(*screen);
    const std::vector<TMade> expected { { 2, 1, 4, "PF10", "PF10" } };
    EXPECT_EQ(MadeFields(*screen), expected);
}

// ---- the record ---------------------------------------------------------------------------

namespace {

// The list of tests/fixtures/hotspots/twohotspots.tnh.
void FillLikeFixture(TOrvHotSpots& Spots)
{
    ASSERT_FALSE(QFileInfo::exists("Sample")) << "a file of the name would be read";
    Spots.SetHotSpotName("Sample");
    Spots.SetStartRow(2);
    Spots.SetStartCol(1);
    Spots.SetEndRow(20);
    Spots.SetEndCol(80);
    Spots.SetViewAs(hsLink);
    TOrvHotSpot& exit = AddSpot(Spots, "PF3", { 1, 1, 24, 80 }, hsButton, "{PF3}");
    exit.Description = "Exit";
    exit.Background = 0xC0C0C0;
    exit.Color = 0;
    exit.SetId("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    TOrvHotSpot& keys = AddSpot(Spots, "PF(\\d+)", { 0, 0, 0, 300 }, hsLink, "{PF$1}");
    keys.Active = false;
    keys.Description = std::string(300, 'D');
    keys.Background = static_cast<TColor>(0xFF00000F);
    keys.Color = static_cast<TColor>(0xFF000012);
    keys.SetId("{12345678-9abc-def0-1234-56789abcdef0}");
}

std::string RecordOf(const TOrvHotSpots& Spots)
{
    TMemoryStream stream;
    Spots.SaveToStream(stream);
    return stream.Bytes();
}

void ExpectSameHotspots(const TOrvHotSpots& A, const TOrvHotSpots& B)
{
    EXPECT_EQ(A.HotSpotName(), B.HotSpotName());
    EXPECT_EQ(A.StartRow(), B.StartRow());
    EXPECT_EQ(A.StartCol(), B.StartCol());
    EXPECT_EQ(A.EndRow(), B.EndRow());
    EXPECT_EQ(A.EndCol(), B.EndCol());
    EXPECT_EQ(A.ViewAs(), B.ViewAs());
    ASSERT_EQ(A.Items().Count(), B.Items().Count());
    for (int i = 0; i < A.Items().Count(); ++i) {
        const TOrvHotSpot& a = *A.Items().Items(i);
        const TOrvHotSpot& b = *B.Items().Items(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(a.Active, b.Active);
        EXPECT_EQ(a.Description, b.Description);
        EXPECT_EQ(a.StartRow, b.StartRow);
        EXPECT_EQ(a.StartCol, b.StartCol);
        EXPECT_EQ(a.EndRow, b.EndRow);
        EXPECT_EQ(a.EndCol, b.EndCol);
        EXPECT_EQ(a.ViewAs, b.ViewAs);
        EXPECT_EQ(a.ActionFieldData, b.ActionFieldData);
        EXPECT_EQ(a.Pattern, b.Pattern);
        EXPECT_EQ(a.Color, b.Color);
        EXPECT_EQ(a.Background, b.Background);
        EXPECT_EQ(a.GetId(), b.GetId());
    }
}

} // namespace

TEST(HotSpotRecord, MatchesFreePascalsWriterAndReadsBack)
{
    const std::string golden = LoadFileBytes(FixturePath("hotspots/twohotspots.tnh"));
    TOrvHotSpots written;
    FillLikeFixture(written);
    EXPECT_EQ(RecordOf(written), golden);

    TOrvHotSpots read;
    AddSpot(read, "old");
    TMemoryStream in(golden);
    read.LoadFromStream(in);
    ExpectSameHotspots(read, written);
    EXPECT_EQ(read.Items().Items(1)->GetId(), "{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
    EXPECT_EQ(in.Position(), static_cast<int64_t>(golden.size())) << "the stream stands after the record";

    // New hotspots with their own Ids go through a record and keep them.
    TOrvHotSpots fresh;
    for (int i = 0; i < 5; ++i)
        AddSpot(fresh, "P" + std::to_string(i));
    TOrvHotSpots back;
    TMemoryStream again(RecordOf(fresh));
    back.LoadFromStream(again);
    ExpectSameHotspots(back, fresh);
}

TEST(HotSpotRecord, DamagedRecordsRaiseTheReadErrorAndChangeNothing)
{
    const std::string golden = LoadFileBytes(FixturePath("hotspots/twohotspots.tnh"));
    TOrvHotSpots before;
    AddSpot(before, "kept", { 1, 2, 3, 4 }, hsPlain, "{ENTER}");
    const std::string kept = RecordOf(before);

    std::vector<std::string> damaged;
    for (size_t n = 0; n < golden.size(); ++n)
        damaged.push_back(golden.substr(0, n));
    std::string badView = golden;
    badView[0x0C] = 0x04; // the component's look: 4
    damaged.push_back(badView);
    std::string badId = golden;
    badId[0x3F] = 'x'; // the first hotspot's Id loses its opening brace
    damaged.push_back(badId);
    std::string noEnd = golden;
    noEnd.back() = 0x02; // an item where the list must end
    damaged.push_back(noEnd + '\x01');
    std::string huge = golden.substr(0, 0x16) + "\x04\xFF\xFF\xFF\x7F" + golden.substr(0x18);
    damaged.push_back(huge); // 2^31 - 1 hotspots announced

    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i << ", " << damaged[i].size() << " bytes");
        TOrvHotSpots spots;
        TMemoryStream keep(kept);
        spots.LoadFromStream(keep);
        TMemoryStream in(damaged[i]);
        EXPECT_THROW(spots.LoadFromStream(in), EReadError);
        EXPECT_EQ(RecordOf(spots), kept);
    }
}

TEST(HotSpotRecord, FilesWriteTheRecordAndAMissingFileOnlyNamesTheList)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("mine.tnh").toStdString();
    TOrvHotSpots written;
    FillLikeFixture(written);
    written.SaveToFile(file);
    EXPECT_EQ(LoadFileBytes(file), RecordOf(written));

    TOrvHotSpots read;
    read.LoadFromFile(file);
    EXPECT_EQ(read.HotSpotName(), file) << "the file's name, not the name stored in it";
    EXPECT_EQ(read.Items().Count(), 2);

    const std::string missing = dir.filePath("missing.tnh").toStdString();
    read.LoadFromFile(missing);
    EXPECT_EQ(read.HotSpotName(), missing);
    EXPECT_EQ(read.Items().Count(), 2);

    // A folder is no hotspot file.
    read.LoadFromFile(dir.path().toStdString());
    EXPECT_EQ(read.Items().Count(), 2);

    TOrvHotSpots designed;
    designed.SetDesigning(true);
    designed.LoadFromFile(file);
    EXPECT_EQ(designed.Items().Count(), 0) << "nothing is read at design time";
    EXPECT_EQ(designed.HotSpotName(), file);
}

// ---- items ----------------------------------------------------------------------------------

TEST(HotSpotItems, NewHotspotsTakeTheDefaultsAndAnIdOfTheirOwn)
{
    TOrvHotSpots spots;
    spots.SetStartRow(3);
    spots.SetStartCol(4);
    spots.SetEndRow(5);
    spots.SetEndCol(6);
    spots.SetViewAs(hsButton);
    TOrvHotSpot* added = spots.Items().Add();
    added->Description = "added";
    TOrvHotSpot* inserted = spots.Items().Insert(0);
    for (const TOrvHotSpot* h : { added, inserted }) {
        EXPECT_TRUE(h->Active);
        EXPECT_EQ(h->StartRow, 3);
        EXPECT_EQ(h->StartCol, 4);
        EXPECT_EQ(h->EndRow, 5);
        EXPECT_EQ(h->EndCol, 6);
        EXPECT_EQ(h->ViewAs, hsButton);
        EXPECT_EQ(h->Color, 0);
        EXPECT_EQ(h->Background, 0);
        EXPECT_EQ(h->Owner(), &spots);
    }
    EXPECT_EQ(spots.Items().GetItem(0), inserted);
    EXPECT_EQ(spots.Items().GetItem(1)->Description, "added");
    EXPECT_THROW(spots.Items().Insert(3), Exception);

    static const QRegularExpression registryForm("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        TOrvHotSpot h;
        EXPECT_TRUE(registryForm.match(QString::fromStdString(h.GetId())).hasMatch()) << h.GetId();
        ids.insert(h.GetId());
    }
    EXPECT_EQ(ids.size(), 50u);

    TOrvHotSpot h;
    h.SetId("{a0b1c2d3-e4f5-0617-2839-4a5b6c7d8e9f}");
    EXPECT_EQ(h.GetId(), "{A0B1C2D3-E4F5-0617-2839-4A5B6C7D8E9F}");
    EXPECT_THROW(h.SetId("not a guid"), Exception);
    EXPECT_EQ(h.GetId(), "{A0B1C2D3-E4F5-0617-2839-4A5B6C7D8E9F}");

    // The setter copies, Ids included; SetItem copies one.
    TOrvHotSpots other;
    other.SetItems(spots.Items());
    ASSERT_EQ(other.Items().Count(), 2);
    EXPECT_NE(other.Items().Items(0), spots.Items().Items(0));
    EXPECT_EQ(other.Items().Items(1)->GetId(), added->GetId());
    other.Items().SetItem(0, h);
    EXPECT_EQ(other.Items().Items(0)->GetId(), h.GetId());
}

TEST(HotSpotItems, PublishedPropertiesEndWithTheId)
{
    TOrvHotSpot h;
    std::vector<std::string> names;
    for (const TPropInfo& p : h.Properties())
        names.push_back(p.Name);
    const std::vector<std::string> expected { "Active", "Description", "StartRow", "StartCol", "EndRow", "EndCol",
        "ViewAs", "ActionFieldData", "Pattern", "Color", "Background", "Id" };
    EXPECT_EQ(names, expected);

    // A form streams the collection; every item comes back with its Id.
    TOrvHotSpots spots;
    AddSpot(spots, "PF3", { 1, 2, 3, 4 }, hsButton, "{PF3}").Description = "Exit";
    AddSpot(spots, "PA1");
    TMemoryStream stream;
    {
        TWriter w(stream, 4096);
        w.WriteCollection(spots.Items());
    }
    stream.SetPosition(0);
    TOrvHotSpots read;
    {
        TReader r(stream, 4096);
        r.CheckValue(vaCollection);
        r.ReadCollection(read.Items());
    }
    ExpectSameHotspots(read, spots);
}

// ---- names, files and profiles --------------------------------------------------------------

namespace {

class HotSpotName : public testing::Test {
protected:
    // Names are tried as profiles and as files: the files lie in the working folder, so
    // that one name can be both.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        OldFolder = QDir::currentPath();
        QDir::setCurrent(Dir.path());
        Store = std::make_unique<TOrvProfiles>();
        Store->SetFileName(Dir.filePath("profiles.tnp").toStdString());
        Source.SetStartRow(7);
        AddSpot(Source, "FromProfile");
        Source.SetOrvProfiles(Store.get());
        Source.WriteProfile("Shared");
        Source.Items().Items(0)->Pattern = "FromFile";
        Source.SaveToFile("Shared");
        Source.SaveToFile("OnlyFile");
    }
    void TearDown() override { QDir::setCurrent(OldFolder); }

    // The patterns of the component's hotspots.
    static std::vector<std::string> Patterns(const TOrvHotSpots& Spots)
    {
        std::vector<std::string> out;
        for (int i = 0; i < Spots.Items().Count(); ++i)
            out.push_back(Spots.Items().Items(i)->Pattern);
        return out;
    }

    QTemporaryDir Dir;
    QString OldFolder;
    std::unique_ptr<TOrvProfiles> Store;
    TOrvHotSpots Source;
};

} // namespace

TEST_F(HotSpotName, PicksAProfileThenAFileThenNeither)
{
    const struct {
        const char* Case;
        bool WithStore;
        std::string Name;
        std::vector<std::string> Patterns;
        int StartRow;
    } cases[] = {
        { "a stored profile wins over a file of the same name", true, "Shared", { "FromProfile" }, 7 },
        { "a file is read when there is no such profile", true, "OnlyFile", { "FromFile" }, 7 },
        { "a file is read when there is no store", false, "Shared", { "FromFile" }, 7 },
        { "neither: no hotspots and the name kept", true, "Nowhere", {}, 1 },
        { "neither, without a store", false, "Nowhere", {}, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TOrvHotSpots spots;
        spots.SetStartRow(1);
        AddSpot(spots, "Old");
        if (c.WithStore)
            spots.SetOrvProfiles(Store.get());
        spots.SetHotSpotName(c.Name);
        EXPECT_EQ(spots.HotSpotName(), c.Name);
        EXPECT_EQ(Patterns(spots), c.Patterns);
        EXPECT_EQ(spots.StartRow(), c.StartRow);
    }
}

// The property takes text: a profile is named by its Windows-1252 letters, a file by its
// UTF-8 ones, and the text reads back whichever it named. "Größe" is both a profile and a
// file here; "Отчёт" can only be a file.
TEST_F(HotSpotName, TextNamesAProfileInWindows1252AndAFileInUtf8)
{
    const QString grosse = QString::fromUtf8("Gr\u00f6\u00dfe");
    const QString report = QString::fromUtf8("\u041e\u0442\u0447\u0451\u0442.tnh");
    Source.Items().Items(0)->Pattern = "FromProfile";
    Source.WriteProfile(QStringToBytes(grosse));
    Source.Items().Items(0)->Pattern = "FromFile";
    Source.SaveToFile(grosse.toStdString());
    Source.SaveToFile(report.toStdString());

    const struct {
        const char* Case;
        bool WithStore;
        QString Name;
        std::vector<std::string> Patterns;
        std::string Bytes;
    } cases[] = {
        { "a profile of that name", true, grosse, { "FromProfile" }, "Gr\xF6\xDF" "e" },
        { "no store: the file of that name", false, grosse, { "FromFile" }, grosse.toStdString() },
        { "letters Windows-1252 lacks: a file", true, report, { "FromFile" }, report.toStdString() },
        { "a missing file: no hotspots, the name kept", true, report + "x", {}, (report + "x").toStdString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TOrvHotSpots spots;
        AddSpot(spots, "Old");
        if (c.WithStore)
            spots.SetOrvProfiles(Store.get());
        spots.setProperty("HotSpotName", c.Name);
        EXPECT_EQ(Patterns(spots), c.Patterns);
        EXPECT_EQ(spots.property("HotSpotName").toString(), c.Name);
        EXPECT_EQ(ToHex(spots.HotSpotName()), ToHex(c.Bytes));
    }

    // From C++ a file's name is its UTF-8 bytes, as before.
    TOrvHotSpots spots;
    spots.SetHotSpotName(report.toStdString());
    EXPECT_EQ(Patterns(spots), std::vector<std::string> { "FromFile" });
    EXPECT_EQ(spots.property("HotSpotName").toString(), report);
}

TEST_F(HotSpotName, EmptyNameResetsTheDefaultsAndKeepsTheHotspots)
{
    TOrvHotSpots spots;
    spots.SetOrvProfiles(Store.get());
    spots.SetHotSpotName("Shared");
    spots.SetStartCol(2);
    spots.SetEndRow(3);
    spots.SetEndCol(4);
    spots.SetViewAs(hsButton);
    spots.SetHotSpotName("");
    EXPECT_EQ(spots.HotSpotName(), "Shared");
    EXPECT_EQ(Patterns(spots), std::vector<std::string> { "FromProfile" });
    EXPECT_EQ(spots.StartRow(), 0);
    EXPECT_EQ(spots.StartCol(), 0);
    EXPECT_EQ(spots.EndRow(), 0);
    EXPECT_EQ(spots.EndCol(), 0);
    EXPECT_EQ(spots.ViewAs(), hsNone);

    // While a form is read the hotspots come from its Items.
    spots.BeginLoading();
    spots.SetHotSpotName("Shared2");
    EXPECT_EQ(spots.HotSpotName(), "Shared");
    EXPECT_EQ(spots.Items().Count(), 1);
    spots.Loaded();
}

TEST_F(HotSpotName, ProfilesNeedAStoreAndAreReadAsTheStoreSays)
{
    TOrvHotSpots spots;
    try {
        spots.ReadProfile("Shared");
        ADD_FAILURE() << "read without a store";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Property OrvProfiles is empty!");
    }

    // A store that names no current hotspot profile changes nothing.
    spots.SetHotSpotName("Nowhere");
    AddSpot(spots, "Mine");
    spots.SetOrvProfiles(Store.get());
    EXPECT_EQ(Patterns(spots), std::vector<std::string> { "Mine" });
    EXPECT_EQ(spots.HotSpotName(), "Nowhere");

    // The store's current profile is read when it is not the component's already.
    Store->SetCurrent(spots.SubKey(), "Shared");
    EXPECT_EQ(spots.SubKey(), "OrvHotSpots");
    spots.SetOrvProfiles(nullptr);
    spots.SetOrvProfiles(Store.get());
    EXPECT_EQ(Patterns(spots), std::vector<std::string> { "FromProfile" });
    EXPECT_EQ(spots.HotSpotName(), "Shared");
    spots.Items().Clear();
    spots.SetOrvProfiles(Store.get());
    EXPECT_EQ(spots.Items().Count(), 0) << "the same name is not read again";

    // Writing stores a profile and leaves the current one.
    AddSpot(spots, "Written");
    spots.WriteProfile("Other");
    EXPECT_EQ(Store->GetCurrent(spots.SubKey()), "Shared");
    TOrvHotSpots reader;
    reader.SetOrvProfiles(Store.get());
    reader.ReadProfile("Other");
    EXPECT_EQ(Patterns(reader), std::vector<std::string> { "Written" });
    EXPECT_EQ(reader.HotSpotName(), "Other");

    // At design time only the name is taken.
    TOrvHotSpots designed;
    designed.SetDesigning(true);
    designed.SetOrvProfiles(Store.get());
    designed.ReadProfile("Other");
    EXPECT_EQ(designed.Items().Count(), 0);
    EXPECT_EQ(designed.HotSpotName(), "Other");

    // A store that goes away is forgotten.
    Store.reset();
    EXPECT_EQ(spots.OrvProfiles(), nullptr);
    EXPECT_THROW(spots.ReadProfile("Shared"), Exception);
}
