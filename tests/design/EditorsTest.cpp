// The design-time editor functions, run without Designer: each opens its dialog for the
// component given (closed here by the test) and reports a form change where the
// component's settings may have changed.

#include "support/ModalCloser.h"
#include "support/TestSupport.h"

#include "uOrv3270e.h"
#include "uOrv3287.h"
#include "uOrv3812.h"
#include "uOrv5250.h"
#include "uOrvAbout.h"
#include "uOrvAidHook.h"
#include "uOrvEditors.h"
#include "uOrvEmulator.h"
#include "uOrvHotSpots.h"
#include "uOrvIndFileDlg.h"
#include "uOrvIndfile.h"
#include "uOrvKeyboardMap.h"
#include "uOrvMacro.h"
#include "uOrvProfiles.h"
#include "uOrvScreenControl.h"
#include "uOrvTelnetEd.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct TEditorCase {
    const char* Title;
    // Runs the editor on a fresh component; returns its "form changed".
    std::function<bool()> Run;
    const char* Dialog;  // the class of the modal window it opens
};

// The session kind the connection dialog was bound to, read while it is open.
std::string BoundKind(QWidget* Modal)
{
    auto* dialog = qobject_cast<TOrvConnDlg*>(Modal);
    return dialog && dialog->Session() ? dialog->Session()->SessionKind() : std::string();
}

template <class TSession>
TEditorCase TelnetCase(const char* Title)
{
    return {Title, [] {
                TSession session;
                return EditTelnet(session);
            },
            "TOrvConnDlg"};
}

} // namespace

TEST(DesignEditors, EachEditorOpensItsDialogForTheComponent)
{
    const TEditorCase cases[] = {
        TelnetCase<TOrv3270E>("TOrv3270E"),
        TelnetCase<TOrv5250>("TOrv5250"),
        TelnetCase<TOrv3287>("TOrv3287"),
        TelnetCase<TOrv3812>("TOrv3812"),
        {"hotspots", [] { TOrvHotSpots hs; return EditHotSpots(hs); }, "TOrvHotSpotsDlg"},
        {"screen", [] { TOrvScreen screen; return EditScreen(screen); }, "TScrSettings"},
        {"emulator", [] { TOrvEmulator emulator; return EditScreen(emulator); }, "TScrSettings"},
        {"printer property", [] { TOrv3287 printer; return EditPrinter(*printer.Printer()); }, "TOrvPrinterEd"},
        {"keyboard map", [] { TOrvAidHook hook; return EditKeyboardMap(hook.Map3270()); }, "TKeyboardEditor"},
    };
    for (const TEditorCase& c : cases) {
        SCOPED_TRACE(c.Title);
        std::string kind;
        bool changed = false;
        {
            TModalCloser closer([&kind](QWidget* modal) { kind = BoundKind(modal); });
            changed = c.Run();
            EXPECT_EQ(closer.Seen, QStringList{QString::fromLatin1(c.Dialog)});
        }
        EXPECT_TRUE(changed) << "the designer is told the form may have changed";
        if (QLatin1String(c.Dialog) == QLatin1String("TOrvConnDlg"))
            EXPECT_FALSE(kind.empty()) << "the dialog is bound to the session";
    }
}

TEST(DesignEditors, ConnectionDialogIsBoundToTheSessionGiven)
{
    // Two kinds of session give two kinds in the dialog: the binding is to the session itself.
    TOrv3270E s3270;
    TOrv5250 s5250;
    std::string first, second;
    {
        TModalCloser closer([&first](QWidget* modal) { first = BoundKind(modal); });
        EditTelnet(s3270);
    }
    {
        TModalCloser closer([&second](QWidget* modal) { second = BoundKind(modal); });
        EditTelnet(s5250);
    }
    EXPECT_EQ(first, s3270.SessionKind());
    EXPECT_EQ(second, s5250.SessionKind());
    EXPECT_NE(first, second);
}

TEST(DesignEditors, FileTransferSettingsOfferBothDirectionsAndTellWhenTaken)
{
    TOrvIndFile indfile;
    bool bothDirections = false;
    {
        TModalCloser closer([&](QWidget* modal) {
            auto* dialog = qobject_cast<TOrvIndFileSettings*>(modal);
            bothDirections = dialog && dialog->rbSend->isEnabled() && dialog->rbReceive->isEnabled();
        });
        EXPECT_FALSE(EditIndFile(indfile)) << "cancelled: the form is as it was";
        EXPECT_EQ(closer.Seen, QStringList{QStringLiteral("TOrvIndFileSettings")});
    }
    EXPECT_TRUE(bothDirections) << "no direction filter";

    // Taken with OK, the settings are in the component's properties, so the form changed.
    TModalCloser closer([](QWidget* modal) { static_cast<QDialog*>(modal)->done(QDialog::Accepted); });
    EXPECT_TRUE(EditIndFile(indfile));
}

TEST(DesignEditors, MacroManagerOpensOnlyWithAProfileStore)
{
    TOrvMacro macro;
    {
        TModalCloser closer;
        EXPECT_FALSE(EditMacro(macro));
        QCoreApplication::processEvents(); // what it may have queued
        EXPECT_TRUE(closer.Seen.isEmpty()) << closer.Seen.join(',').toStdString();
    }
    QTemporaryDir dir;
    TOrvProfiles store;
    store.SetFileName(dir.filePath(QStringLiteral("profiles.orv")).toStdString());
    macro.SetOrvProfiles(&store);
    TModalCloser closer;
    EXPECT_FALSE(EditMacro(macro)) << "the macros are in the store, not in the form";
    EXPECT_EQ(closer.Seen, QStringList{QStringLiteral("TfrmMacros")});
}

TEST(DesignEditors, PropertyTexts)
{
    TOrvAidHook hook;
    EXPECT_EQ(KeyboardMapPropertyText(hook.Map3270()), QStringLiteral("(TOrv3270KeyboardMap)"));
    EXPECT_EQ(KeyboardMapPropertyText(hook.Map5250()), QStringLiteral("(TOrv5250KeyboardMap)"));
    EXPECT_EQ(AboutPropertyText(), QStringLiteral("About..."));
    EXPECT_EQ(PrinterPropertyText(), QStringLiteral("Settings..."));
}

TEST(DesignEditors, AboutShowsThePackageTitle)
{
    QString label;
    TModalCloser closer([&label](QWidget* modal) {
        if (auto* box = qobject_cast<TfrmAbout*>(modal))
            label = box->Label1->text();
    });
    EditAbout();
    EXPECT_EQ(closer.Seen, QStringList{QStringLiteral("TfrmAbout")});
    EXPECT_EQ(label, QString::fromLatin1(PackageProductTitle) + QStringLiteral(" V ") + TfrmAbout::GetVersionDigitsAndBuild());
}

TEST(DesignEditors, CodePageListIsSortedAndAChoiceTakesEffectAtOnce)
{
    const QStringList pages = CodePagePropertyValues();
    ASSERT_GT(pages.size(), 10);
    QStringList sorted = pages;
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(pages, sorted);
    EXPECT_EQ(pages.size(), QSet<QString>(pages.begin(), pages.end()).size()) << "no name twice";

    TOrv3270E session;
    const QString german = pages.filter(QStringLiteral("CP1141")).value(0);
    ASSERT_FALSE(german.isEmpty());
    ASSERT_NE(CodePagePropertyText(session), german);
    EXPECT_TRUE(SetCodePagePropertyValue(session, german));
    EXPECT_EQ(CodePagePropertyText(session), german) << "the session's code page changed at once";

    // A name outside the list changes nothing.
    EXPECT_FALSE(SetCodePagePropertyValue(session, QStringLiteral("Atlantis [CP9999]")));
    EXPECT_EQ(CodePagePropertyText(session), german);
}

// Every editor follows its component: freed while the editor is open (a deleteLater from
// the editor's loop, as from a host event), the component takes the editor's window along
// at once, and the editor function returns without touching it.
TEST(DesignEditors, EachEditorClosesWhenItsComponentIsFreedWhileOpen)
{
    QTemporaryDir dir;
    TOrvProfiles store;
    store.SetFileName(dir.filePath(QStringLiteral("profiles.orv")).toStdString());
    struct TFreedCase {
        const char* Title;
        std::function<QObject*()> Make;
        std::function<void(QObject*)> Edit;
    };
    const TFreedCase cases[] = {
        {"connection", [] { return new TOrv3270E; }, [](QObject* C) { EditTelnet(*static_cast<TOrv3270E*>(C)); }},
        {"hotspots", [] { return new TOrvHotSpots; }, [](QObject* C) { EditHotSpots(*static_cast<TOrvHotSpots*>(C)); }},
        {"screen", [] { return new TOrvEmulator; }, [](QObject* C) { EditScreen(*static_cast<TOrvEmulator*>(C)); }},
        {"file transfer", [] { return new TOrvIndFile; },
         [](QObject* C) { EditIndFile(*static_cast<TOrvIndFile*>(C)); }},
        {"macros",
         [&store] {
             auto* macro = new TOrvMacro;
             macro->SetOrvProfiles(&store);
             return macro;
         },
         [](QObject* C) { EditMacro(*static_cast<TOrvMacro*>(C)); }},
        {"keyboard map", [] { return new TOrvAidHook; },
         [](QObject* C) { EditKeyboardMap(static_cast<TOrvAidHook*>(C)->Map5250()); }},
        {"printer", [] { return new TOrv3287; },
         [](QObject* C) {
             auto* printer = static_cast<TOrv3287*>(C);
             EditPrinter(*printer->Printer(), printer);
         }},
    };
    for (const TFreedCase& c : cases) {
        SCOPED_TRACE(c.Title);
        QObject* component = c.Make();
        bool freed = false;
        QObject::connect(component, &QObject::destroyed, [&freed] { freed = true; });
        bool stillOpen = false;
        TModalSteps person({
            {[] { return true; }, [component](QWidget*) { component->deleteLater(); }},
            {[&freed] { return freed; }, [&stillOpen](QWidget* W) {
                 stillOpen = W && W->isVisible();
                 if (auto* dialog = qobject_cast<QDialog*>(W); dialog && stillOpen)
                     dialog->reject();
             }},
        });
        c.Edit(component);
        EXPECT_TRUE(person.Seen);
        EXPECT_TRUE(freed);
        EXPECT_FALSE(stillOpen) << "the editor closed as its component went";
        EXPECT_FALSE(person.TimedOut);
        EXPECT_TRUE(person.Window.isNull()) << "nothing of the editor is left";
    }
}
