// The standard prompter's list choice, answered through its dialog.

#include "uOrvPrompter.h"

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs Answer on the input dialog once it is shown.
void OnDialog(std::function<void(QInputDialog&)> Answer)
{
    QTimer::singleShot(0, [Answer] {
        if (auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget()))
            Answer(*d);
    });
}

} // namespace

TEST(Prompter, ChooseItemOffersTheItemsAndGivesTheChosenIndex)
{
    const std::vector<std::string> items = {"first", "second", "third"};
    QStringList offered;
    int chosen = 2;
    OnDialog([&](QInputDialog& d) {
        offered = d.comboBoxItems();
        EXPECT_EQ(d.textValue(), "third") << "the default is preselected";
        EXPECT_FALSE(d.isComboBoxEditable()) << "only the items can be chosen";
        d.setTextValue("second");
        d.accept();
    });
    ASSERT_TRUE(OrvPrompter().ChooseItem(nullptr, "Pick", "One of:", items, chosen));
    EXPECT_EQ(offered, QStringList({"first", "second", "third"}));
    EXPECT_EQ(chosen, 1);

    OnDialog([](QInputDialog& d) { d.reject(); });
    EXPECT_FALSE(OrvPrompter().ChooseItem(nullptr, "Pick", "One of:", items, chosen));
    EXPECT_EQ(chosen, 1);

    // Nothing to choose: no dialog at all.
    EXPECT_FALSE(OrvPrompter().ChooseItem(nullptr, "Pick", "One of:", {}, chosen));
}
