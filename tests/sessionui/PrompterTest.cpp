// The standard prompter's list choice, answered through its dialog.

#include "uOrvPrompter.h"

#include "platform/Stream.h"

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QMessageBox>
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

// The input box gives the text typed whole; InputQuery takes it in the display code page,
// and text with letters the code page lacks is refused with a message, the value kept.
TEST(Prompter, InputQueryRefusesTextTheCodePageCannotHold)
{
    QString told;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&told] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            told = box->text();
            box->accept();
        }
    });
    boxes.start(5);

    std::string value = "old";
    OnDialog([](QInputDialog& d) {
        EXPECT_EQ(d.textValue(), "old") << "the default";
        d.setTextValue(QString::fromUtf8("Тест"));
        d.accept();
    });
    EXPECT_FALSE(OrvPrompter().InputQuery(nullptr, "Name", "New name:", value));
    EXPECT_EQ(value, "old");
    EXPECT_EQ(told.toStdString(),
              "Names are kept in Windows-1252, and the text typed has letters outside it. The value stays as it was.");

    told.clear();
    OnDialog([](QInputDialog& d) {
        d.setTextValue(QString::fromUtf8("Änderung"));
        d.accept();
    });
    EXPECT_TRUE(OrvPrompter().InputQuery(nullptr, "Name", "New name:", value));
    EXPECT_EQ(value, "\xC4nderung");
    EXPECT_TRUE(told.isEmpty());
}

// The boxes show every letter: text given as Qt text, as a component string (Windows-1252)
// and an exception's text (UTF-8) alike. The input box gives what was typed whole.
TEST(Prompter, BoxesShowEveryLetterOfTheirText)
{
    QString title, text;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    boxes.start(5);

    const auto failedOpen = [] {
        try {
            TFileStream("/nonexistent-folder/Größe.vbs", fmOpenRead);
        } catch (const std::exception& e) {
            OrvPrompter().ShowError(nullptr, e);
        }
    };
    struct TCase {
        const char* Name;
        std::function<void()> Show;
        const char* Title;
        const char* Text;
    } cases[] = {
        { "Qt text",
          [] {
              OrvPrompter().MessageBoxText(nullptr, "Größe", "Maß", TOrvPrompter::pbOk, TOrvPrompter::piInformation);
          },
          "Maß", "Größe" },
        { "component string",
          [] {
              OrvPrompter().MessageBox(nullptr, "Gr\xF6\xDF" "e", "Ma\xDF", TOrvPrompter::pbOk, TOrvPrompter::piError);
          },
          "Maß", "Größe" },
        { "error as Qt text", [] { OrvPrompter().ShowErrorText(nullptr, "Отчёт"); }, "", "Отчёт" },
        { "error as a component string", [] { OrvPrompter().ShowError(nullptr, "J\xF6rg"); }, "", "Jörg" },
        { "exception", failedOpen, "", "Cannot open file \"/nonexistent-folder/Größe.vbs\". " },
    };
    for (const TCase& c : cases) {
        title.clear();
        text.clear();
        c.Show();
        EXPECT_EQ(title, QString::fromUtf8(c.Title)) << c.Name;
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.Text))) << c.Name << ": " << text.toStdString();
    }

    text.clear();
    QString value = QStringLiteral("Jörg");
    OnDialog([](QInputDialog& d) {
        EXPECT_EQ(d.textValue(), QStringLiteral("Jörg")) << "the default";
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Вход"));
        d.setTextValue(QStringLiteral("Иван"));
        d.accept();
    });
    EXPECT_TRUE(OrvPrompter().InputText(nullptr, QStringLiteral("Вход"), QStringLiteral("Имя:"), value));
    EXPECT_EQ(value, QStringLiteral("Иван"));
    EXPECT_TRUE(text.isEmpty()) << "nothing refused";
}
