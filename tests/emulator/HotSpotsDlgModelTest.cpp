// The hotspot editor's model: hotspots and profiles of a component, the pattern test,
// *.tnh import and export, with and without a profile store.

#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "uOrvHotSpotsDlgModel.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

THotSpotValues Spot(const std::string& Description, const std::string& Pattern = "F(\\d+)")
{
    THotSpotValues v;
    v.Description = Description;
    v.Pattern = Pattern;
    v.ActionData = "[pf$1]";
    v.StartRow = 2;
    v.EndRow = 20;
    v.ViewAs = hsLink;
    v.Color = 0x0000FF;
    return v;
}

class HotSpotsDlgModel : public testing::Test {
protected:
    void UseStore()
    {
        Profiles.SetFileName(Dir.filePath("profiles.orv").toStdString());
        HotSpots.SetOrvProfiles(&Profiles);
    }
    std::vector<std::string> StoredDescriptions(const std::string& Profile)
    {
        TOrvHotSpots other;
        other.SetOrvProfiles(&Profiles);
        other.ReadProfile(Profile);
        std::vector<std::string> list;
        for (int i = 0; i < other.Items().Count(); ++i)
            list.push_back(other.Items().GetItem(i)->Description);
        return list;
    }
    std::string Refused(const THotSpotValues& Values, int ModifyIndex = -1)
    {
        try {
            if (ModifyIndex < 0)
                Model.AddHotSpot(Values);
            else
                Model.ModifyHotSpot(ModifyIndex, Values);
        } catch (const Exception& E) {
            return E.what();
        }
        return {};
    }

    QTemporaryDir Dir;
    TOrvProfiles Profiles;
    TOrvHotSpots HotSpots;
    TOrvHotSpotsDlgModel Model;
    TScriptedPrompter Prompter;
};

TEST_F(HotSpotsDlgModel, EveryChangeIsWrittenToTheCurrentProfileAtOnce)
{
    UseStore();
    Prompter.Inputs = { "  Main  " };
    Model.Begin(HotSpots);
    ASSERT_TRUE(Model.AddProfile(nullptr));
    EXPECT_EQ(Model.Current(), "Main");

    EXPECT_EQ(Model.AddHotSpot(Spot(" One ")), 0);
    EXPECT_EQ(Model.AddHotSpot(Spot("Two")), 1);
    EXPECT_EQ(StoredDescriptions("Main"), (std::vector<std::string> { "One", "Two" }));
    struct TCase {
        THotSpotValues Values;
        int Modify;
        const char* Error;
    } refused[] = {
        { Spot("   "), -1, "The description can not be empty" },
        { Spot("ONE"), -1, "The description already exists" },
        { Spot("two"), 0, "The description already exists" },
    };
    for (const auto& c : refused)
        EXPECT_EQ(Refused(c.Values, c.Modify), c.Error) << c.Values.Description;
    EXPECT_EQ(Model.Descriptions(), (std::vector<std::string> { "One", "Two" }));

    EXPECT_EQ(Model.ModifyHotSpot(1, Spot("TWO", "x")), 1) << "its own description in another case is fine";
    EXPECT_EQ(StoredDescriptions("Main"), (std::vector<std::string> { "One", "TWO" }));

    Prompter.Answer = TOrvPrompter::paNo;
    EXPECT_FALSE(Model.DeleteHotSpot(nullptr, 0));
    Prompter.Answer = TOrvPrompter::paYes;
    EXPECT_TRUE(Model.DeleteHotSpot(nullptr, 0));
    EXPECT_EQ(StoredDescriptions("Main"), (std::vector<std::string> { "TWO" }));

    THotSpotValues look = Spot("ignored");
    look.StartRow = 5;
    look.StartCol = 6;
    look.EndRow = 7;
    look.EndCol = 8;
    look.ViewAs = hsButton;
    Prompter.Log.clear();
    EXPECT_TRUE(Model.SetAsDefault(nullptr, look));
    EXPECT_EQ(Prompter.Log, (std::vector<std::string> {
                                "box:Confirm|All HotSpots of the selected profile will be changed\r\rContinue?" }));
    const TOrvHotSpot& item = *HotSpots.Items().GetItem(0);
    EXPECT_EQ((std::vector<int> { item.StartRow, item.StartCol, item.EndRow, item.EndCol, item.ViewAs }),
              (std::vector<int> { 5, 6, 7, 8, hsButton }));
    EXPECT_EQ(Model.Values(-1).EndCol, 8) << "the component's defaults too";
    EXPECT_EQ(item.Pattern, "x") << "only positions and look are copied";
}

TEST_F(HotSpotsDlgModel, ProfileNamesThatClashAreRefused)
{
    UseStore();
    Model.Begin(HotSpots);
    Prompter.Inputs = { "Main" };
    Model.AddProfile(nullptr);
    Model.AddHotSpot(Spot("One"));
    Prompter.Inputs = { "Other" };
    Model.AddProfile(nullptr);

    Prompter.Log.clear();
    Prompter.Inputs = { "MAIN" };
    EXPECT_FALSE(Model.AddProfile(nullptr));
    EXPECT_EQ(Prompter.Log.back(), "box:Adding profile|Profile name already exists!");
    EXPECT_EQ(StoredDescriptions("Main"), (std::vector<std::string> { "One" })) << "never overwritten by an empty set";

    Prompter.Inputs = { "main" };
    EXPECT_FALSE(Model.RenameProfile(nullptr));
    EXPECT_EQ(Prompter.Log.back(), "box:Renaming profile|Profile name already exists!");
    Prompter.Inputs = { "Third" };
    EXPECT_TRUE(Model.RenameProfile(nullptr));
    EXPECT_EQ(Model.Profiles(), (std::vector<std::string> { "Main", "Third" }));
    EXPECT_EQ(Profiles.GetCurrent(HotSpots.SubKey()), "Third");

    Model.SelectProfile("Main");
    EXPECT_EQ(Model.Descriptions(), (std::vector<std::string> { "One" }));
    EXPECT_TRUE(Model.DeleteProfile(nullptr));
    EXPECT_TRUE(Model.DeleteProfile(nullptr));
    EXPECT_TRUE(Model.Profiles().empty());
    EXPECT_TRUE(Model.Descriptions().empty()) << "deleting the last profile empties both lists";
}

TEST_F(HotSpotsDlgModel, PatternTestShowsTheResultOrTheCompilersMessage)
{
    struct TCase {
        const char* Pattern;
        const char* Test;
        bool Matched;
        const char* Text;
    } cases[] = {
        { "F(\\d+)", "Press F3 to exit", true, "No Errors. The result is [pf3]" },
        { "F(\\d+)", "no keys here", false, "No errors" },
        { "F(\\d+", "F3", false, nullptr },
    };
    for (const auto& c : cases) {
        const TPatternTest result = TOrvHotSpotsDlgModel::TestPattern(c.Pattern, c.Test, "[pf$1]");
        EXPECT_EQ(result.Matched, c.Matched) << c.Pattern;
        if (c.Text)
            EXPECT_EQ(result.Text, c.Text);
        else
            EXPECT_NE(result.Text.find("(offset "), std::string::npos) << result.Text;
    }
}

TEST_F(HotSpotsDlgModel, ImportAndExportWithAndWithoutAStore)
{
    Model.Begin(HotSpots);
    EXPECT_FALSE(Model.UsesProfiles());
    Model.AddHotSpot(Spot("One"));
    Model.AddHotSpot(Spot("Two"));
    const std::string file = Dir.filePath("x.tnh").toStdString();
    Prompter.File = file;
    ASSERT_TRUE(Model.Export(nullptr));
    EXPECT_EQ(Prompter.Log.back().rfind("save:HotSpots file (*.tnh)|tnh|", 0), 0u) << Prompter.Log.back();

    TOrvHotSpots bare;
    TOrvHotSpotsDlgModel other;
    other.Begin(bare);
    ASSERT_TRUE(other.Import(nullptr));
    EXPECT_EQ(other.Descriptions(), (std::vector<std::string> { "One", "Two" })) << "the list shows the component";

    Prompter.File = Dir.filePath("missing.tnh").toStdString();
    EXPECT_FALSE(other.Import(nullptr));
    EXPECT_EQ(Prompter.Log.back(), "error:Error importing macro file.");

    TOrvHotSpots empty;
    TOrvHotSpotsDlgModel none;
    none.Begin(empty);
    EXPECT_FALSE(none.Export(nullptr));
    EXPECT_EQ(Prompter.Log.back(), "error:One hot spot must be selected.");

    UseStore();
    TOrvHotSpots stored;
    stored.SetOrvProfiles(&Profiles);
    TOrvHotSpotsDlgModel withStore;
    withStore.Begin(stored);
    Prompter.File = file;
    ASSERT_TRUE(withStore.Import(nullptr));
    EXPECT_EQ(withStore.Current(), "Imported from \"x.tnh\"");
    EXPECT_EQ(withStore.Profiles(), (std::vector<std::string> { "Imported from \"x.tnh\"", "x" }));
    EXPECT_EQ(StoredDescriptions("Imported from \"x.tnh\""), (std::vector<std::string> { "One", "Two" }));
    EXPECT_EQ(withStore.Descriptions(), (std::vector<std::string> { "One", "Two" }));
}

} // namespace
