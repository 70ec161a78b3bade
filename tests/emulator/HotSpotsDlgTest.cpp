// The hotspot editor's widgets: refusals land on page "General", the pattern label's
// colours, the profiles panel, embedding, and pictures of every page.

#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "uOrvHotSpotsDlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(HotSpotsDlg, RefusalsShowPageGeneralAndThePatternLabelTakesItsColour)
{
    QTemporaryDir dir;
    TOrvProfiles profiles;
    profiles.SetFileName(dir.filePath("profiles.orv").toStdString());
    TOrvHotSpots hotSpots;
    hotSpots.SetOrvProfiles(&profiles);
    TScriptedPrompter prompter;
    TOrvHotSpotsDlg dialog(hotSpots);
    EXPECT_TRUE(dialog.ProfilesPanel()->isVisibleTo(&dialog));
    prompter.Inputs = { "Main" };
    dialog.AddProfile();
    EXPECT_EQ(dialog.ProfileList()->currentText(), "Main");

    dialog.DescriptionEdit()->setText("Keys");
    dialog.PatternEdit()->setText("F(\\d+)");
    dialog.ActionEdit()->setText("[pf$1]");
    dialog.TestEdit()->setText("F3=Exit");
    dialog.AddSpot();
    EXPECT_EQ(dialog.SpotList()->currentText(), "Keys");
    for (const char* description : { "", "KEYS" }) {
        dialog.ShowPage(1);
        dialog.DescriptionEdit()->setText(description);
        dialog.AddSpot();
        EXPECT_EQ(dialog.CurrentPage(), 0) << description;
    }
    EXPECT_EQ(prompter.Log.back(), "error:The description already exists");
    EXPECT_EQ(dialog.SpotList()->count(), 1);

    dialog.TestPattern();
    EXPECT_EQ(dialog.ResultLabel()->text(), "No Errors. The result is [pf3]");
    EXPECT_EQ(dialog.ResultLabel()->palette().color(QPalette::WindowText), QColor(0, 0, 0x80));
    for (int page = 0; page < 3; ++page) {
        dialog.ShowPage(page);
        dialog.grab().save(QString::fromStdString(TestOutputPath("hotspotsdlg-page" + std::to_string(page) + ".png")));
    }
    dialog.PatternEdit()->setText("F(");
    dialog.TestPattern();
    EXPECT_EQ(dialog.ResultLabel()->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
    EXPECT_TRUE(dialog.ResultLabel()->text().contains("offset")) << dialog.ResultLabel()->text().toStdString();
}

TEST(HotSpotsDlg, WithoutAStoreThePanelIsAbsentAndTheEmbeddedEditorGoesWithItsParent)
{
    TOrvHotSpots hotSpots;
    TScriptedPrompter prompter;
    {
        TOrvHotSpotsDlg dialog(hotSpots);
        EXPECT_FALSE(dialog.ProfilesPanel()->isVisibleTo(&dialog));
        dialog.DescriptionEdit()->setText("Only");
        dialog.AddSpot();
        dialog.grab().save(QString::fromStdString(TestOutputPath("hotspotsdlg-nostore.png")));
    }
    EXPECT_EQ(hotSpots.Items().Count(), 1) << "the component holds the change";

    auto parent = std::make_unique<QWidget>();
    hotSpots.ShowEditor(parent.get());
    QPointer<TOrvHotSpotsDlg> embedded = parent->findChild<TOrvHotSpotsDlg*>();
    ASSERT_TRUE(embedded);
    EXPECT_FALSE(embedded->isWindow());
    EXPECT_EQ(embedded->SpotList()->currentText(), "Only");
    parent.reset();
    EXPECT_TRUE(embedded.isNull());
}

} // namespace
