// A form made in Designer and compiled with uic: the holders carry the components, the
// links are resolved by object name after setupUi, and loading ends there, so a stored
// Active takes effect with the links in place.

#include "support/TestSupport.h"

#include <QMetaProperty>

#include "ui_SessionForm.h"

#include "uOrv3270e.h"
#include "uOrv3287.h"
#include "uOrvAidHook.h"
#include "uOrvEmulator.h"
#include "uOrvStatusBar.h"
#include "uOrvHolder.h"
#include "uOrvHotSpots.h"
#include "uOrvMacro.h"
#include "uOrvProfiles.h"
#include "uOrvScreenProps.h"
#include "uOrvSync.h"
#include "uOrvTrace.h"

#include "platform/Stream.h"

#include <QBuffer>
#include <QTemporaryDir>
#ifdef ORV_DESIGNER_PLUGIN
#include <QtDesigner/QFormBuilder>
#endif

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <tuple>

namespace {

// The record of a screen look, to compare two looks value for value.
std::string LookRecord(TOrvEmulatorHolder& Holder)
{
    TMemoryStream stream;
    Holder.Emulator()->ScreenProps().SaveToStream(stream);
    return stream.Bytes();
}

} // namespace

TEST(DesignForm, UicFormResolvesLinksAndAppliesStoredActiveAtLoad)
{
    QWidget form;
    Ui::SessionForm ui;
    ui.setupUi(&form);
    TOrv3270E* session = ui.session->Session3270();
    TOrvTrace* trace = ui.trace->Trace();
    TOrvSync* sync = ui.sync->Sync();

    // Between setupUi and the load call the components are still loading.
    EXPECT_TRUE(trace->IsLoading());
    EXPECT_FALSE(trace->GetActive()) << "Active is only stored while loading";
    EXPECT_EQ(sync->OrvCom(), nullptr);

    OrvFormLoaded(&form);
    EXPECT_FALSE(trace->IsLoading());
    EXPECT_FALSE(session->IsLoading());
    EXPECT_EQ(trace->OrvCom(), session);
    EXPECT_EQ(session->OrvTrace(), trace);
    EXPECT_EQ(sync->OrvCom(), session);
    EXPECT_EQ(sync->OrvTrace(), trace);
    EXPECT_EQ(ui.hook->AidHook()->OrvCom(), session);
    EXPECT_EQ(ui.macro->Macro()->OrvCom(), session);
    TOrvEmulator* emulator = ui.emulator->Emulator();
    EXPECT_EQ(ui.hook->AidHook()->Control(), emulator) << "a link to a control means the control itself";
    EXPECT_EQ(emulator->OrvCom(), session);
    EXPECT_EQ(emulator->GetOrvAidHook(), ui.hook->AidHook());
    EXPECT_EQ(ui.statusBar->StatusBar()->OrvEmulator(), emulator);
    EXPECT_EQ(ui.statusBar->StatusBar()->OrvCom(), session);
    EXPECT_EQ(emulator->RulerType(), orvscreen::rtCrossHair);
    EXPECT_TRUE(trace->GetActive()) << "the stored Active was applied at load";

    // Forwarded values, enumerations included, reached the components.
    EXPECT_EQ(session->TerminalType(), tt3278m4);
    EXPECT_EQ(session->CodePage(), "CP1141");
    EXPECT_EQ(sync->WaitTimeout(), 1234);
    EXPECT_FALSE(session->IsDesigning());

    // The non-visual ones are hidden at run time; the controls show.
    form.show();
    for (TOrvHolder* h : form.findChildren<TOrvHolder*>())
        EXPECT_EQ(h->isVisible(), h == ui.emulator || h == ui.statusBar) << h->ComponentName().toStdString();
    EXPECT_TRUE(emulator->isVisible());
    trace->SetActive(false);
}

TEST(DesignForm, BinaryPropertiesTravelAsBase64)
{
    // The keyboard maps and the printer settings: what one holder gives, another takes.
    TOrvAidHookHolder from, to;
    const QString kbd = from.Kbd3270();
    ASSERT_FALSE(kbd.isEmpty());
    EXPECT_EQ(QByteArray::fromBase64(kbd.toLatin1()), from.AidHook()->property("Kbd3270").toByteArray());
    to.setKbd3270(kbd);
    EXPECT_EQ(to.Kbd3270(), kbd);

    TOrv3287Holder printerFrom, printerTo;
    printerFrom.Printer3287()->Printer()->SetLineSpacing(7);
    printerTo.setOrvPrinter(printerFrom.OrvPrinter());
    EXPECT_EQ(printerTo.Printer3287()->Printer()->GetLineSpacing(), 7);

    // Text that is no base64 is no record: the component keeps what it has.
    printerTo.setOrvPrinter(QStringLiteral("not base64 !!"));
    EXPECT_EQ(printerTo.Printer3287()->Printer()->GetLineSpacing(), 7);
}

TEST(DesignForm, MacroIsNamedOnceLoadingEnds)
{
    // Naming a macro reads it, from the store linked later in the form or from a file:
    // the name waits for the end of loading.
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("logon.tnm")).toStdString();
    TOrvMacro().SaveToFile(file);

    TOrvMacroHolder holder;
    holder.setMacroName(QString::fromStdString(file));
    EXPECT_EQ(holder.Macro()->MacroName(), "");
    EXPECT_EQ(holder.MacroName(), QString::fromStdString(file));
    holder.Loaded();
    EXPECT_EQ(holder.Macro()->MacroName(), file);
    EXPECT_EQ(holder.MacroName(), QString::fromStdString(file));
}

TEST(DesignForm, PasswordsStayOutOfTheForm)
{
    TOrv3270EHolder holder;
    holder.setConnString(QStringLiteral("host.example;USR=ME;PWD=secret;PORT=992;GWPWD=other"));
    const QString stored = holder.ConnString();
    EXPECT_FALSE(stored.contains(QStringLiteral("secret"))) << stored.toStdString();
    EXPECT_FALSE(stored.contains(QStringLiteral("other"))) << stored.toStdString();
    EXPECT_TRUE(stored.startsWith(QStringLiteral("host.example;"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("USR=ME"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("PORT=992"))) << stored.toStdString();
    EXPECT_NE(holder.Session()->GetConnString().find("PWD=secret"), std::string::npos) << "the session keeps it";
}

TEST(DesignForm, HttpPasswordsAreNeitherDesignableNorStored)
{
    const QMetaObject& mo = TAdvHttpHolder::staticMetaObject;
    for (const char* name : {"Password", "ProxyPassword"}) {
        const QMetaProperty p = mo.property(mo.indexOfProperty(name));
        ASSERT_TRUE(p.isValid()) << name;
        EXPECT_FALSE(p.isDesignable()) << name;
        EXPECT_FALSE(p.isStored()) << name;
    }
    EXPECT_TRUE(mo.property(mo.indexOfProperty("UserName")).isStored());
}

TEST(DesignForm, DesignModeKeepsComponentsFromActing)
{
    // A profile file given by address is not fetched while designing.
    TOrvProfilesHolder profiles;
    int fetches = 0;
    profiles.Profiles()->SetFetcher([&fetches](const std::string&) {
        ++fetches;
        return TProfileDownload{};
    });
    profiles.EnterDesignMode();
    profiles.setFileName(QStringLiteral("http://127.0.0.1:9/profiles.dat"));
    EXPECT_EQ(profiles.FileName(), QStringLiteral("http://127.0.0.1:9/profiles.dat"));
    EXPECT_EQ(fetches, 0);

    TOrvTraceHolder trace;
    trace.EnterDesignMode();
    EXPECT_TRUE(trace.Trace()->IsDesigning());
    EXPECT_FALSE(trace.isHidden()) << "the holder shows its icon while designing";
    trace.setActive(true);
    EXPECT_TRUE(trace.Active()) << "Designer shows the stored value";
    // Out of design mode the component shows what really runs: nothing was started.
    trace.SetDesigning(false);
    EXPECT_FALSE(trace.Active());
}

#ifdef ORV_DESIGNER_PLUGIN
namespace {

template <class H>
TOrvHolder* MakeHolder(QWidget* Parent)
{
    return new H(Parent);
}

// Qt's form builder, which makes the holders by class name as a form's loader does.
class THolderFormBuilder : public QFormBuilder {
protected:
    QWidget* createWidget(const QString& ClassName, QWidget* Parent, const QString& Name) override
    {
        static const std::map<QString, std::function<TOrvHolder*(QWidget*)>> holders = {
            {QStringLiteral("TOrvHotSpotsHolder"), MakeHolder<TOrvHotSpotsHolder>},
            {QStringLiteral("TOrvEmulatorHolder"), MakeHolder<TOrvEmulatorHolder>},
            {QStringLiteral("TOrvAidHookHolder"), MakeHolder<TOrvAidHookHolder>},
            {QStringLiteral("TOrv5250Holder"), MakeHolder<TOrv5250Holder>},
        };
        const auto found = holders.find(ClassName);
        if (found == holders.end())
            return QFormBuilder::createWidget(ClassName, Parent, Name);
        TOrvHolder* holder = found->second(Parent);
        holder->setObjectName(Name);
        return holder;
    }
    // A holder's inside (a control and its layout) is the holder's own, as for Designer.
    using QFormBuilder::createDom;
    DomWidget* createDom(QWidget* Widget, DomWidget* UiParentWidget, bool Recursive) override
    {
        return QFormBuilder::createDom(Widget, UiParentWidget, Recursive && !qobject_cast<TOrvHolder*>(Widget));
    }
};

QByteArray UiTextOf(QWidget& Form)
{
    QBuffer ui;
    ui.open(QIODevice::WriteOnly);
    THolderFormBuilder().save(&ui, &Form);
    return ui.data();
}

// A form loaded from .ui text by the form builder, before OrvFormLoaded.
struct TUiForm {
    explicit TUiForm(QByteArray Text)
    {
        QBuffer ui(&Text);
        ui.open(QIODevice::ReadOnly);
        Loaded.reset(THolderFormBuilder().load(&ui));
    }
    template <class H>
    H* Holder(const char* Name) const
    {
        return Loaded ? Loaded->findChild<H*>(QString::fromLatin1(Name)) : nullptr;
    }

    std::unique_ptr<QWidget> Loaded;
};

} // namespace

// A form keeps the hotspot list itself, not only the name of a profile to read it from:
// saved to a .ui form and loaded back, every hotspot comes back with every value and its Id.
TEST(DesignForm, HotSpotListTravelsThroughAUiForm)
{
    QWidget form;
    form.setObjectName(QStringLiteral("HotSpotForm"));
    auto* saved = new TOrvHotSpotsHolder(&form);
    saved->setObjectName(QStringLiteral("hotSpots"));
    TOrvHotSpots& from = *saved->HotSpots();
    TOrvHotSpot& keys = *from.Items().Add();
    keys.Description = "PF keys";
    keys.Pattern = "PF([0-9]+)";
    keys.ActionFieldData = "@$1";
    keys.ViewAs = hsButton;
    keys.EndRow = 24;
    keys.EndCol = 80;
    keys.Color = 0x0000FF;
    keys.Background = 0x00FF00;
    TOrvHotSpot& off = *from.Items().Add();
    off.Active = false;
    off.Pattern = "Help";
    off.Description = "\xC4nderung"; // a display-code-page byte
    off.ViewAs = hsLink;

    QBuffer ui;
    ASSERT_TRUE(ui.open(QIODevice::ReadWrite));
    THolderFormBuilder().save(&ui, &form);
    const QByteArray text = ui.data();
    ASSERT_TRUE(text.contains("<property name=\"Items\">")) << text.toStdString();

    ui.seek(0);
    std::unique_ptr<QWidget> loaded(THolderFormBuilder().load(&ui));
    ASSERT_NE(loaded, nullptr);
    auto* holder = loaded->findChild<TOrvHotSpotsHolder*>(QStringLiteral("hotSpots"));
    ASSERT_NE(holder, nullptr);
    OrvFormLoaded(loaded.get());
    const TOrvHotSpotItems& back = holder->HotSpots()->Items();
    ASSERT_EQ(back.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TOrvHotSpot& a = *from.Items().Items(i);
        const TOrvHotSpot& b = *back.Items(i);
        SCOPED_TRACE(a.Description);
        EXPECT_EQ(b.GetId(), a.GetId());
        EXPECT_EQ(b.Active, a.Active);
        EXPECT_EQ(b.Description, a.Description);
        EXPECT_EQ(b.Pattern, a.Pattern);
        EXPECT_EQ(b.ActionFieldData, a.ActionFieldData);
        EXPECT_EQ(b.ViewAs, a.ViewAs);
        EXPECT_EQ(std::tie(b.StartRow, b.StartCol, b.EndRow, b.EndCol), std::tie(a.StartRow, a.StartCol, a.EndRow, a.EndCol));
        EXPECT_EQ(b.Color, a.Color);
        EXPECT_EQ(b.Background, a.Background);
    }
}

// A look set in Designer without a profile store lives in the form only: saved and loaded
// back it is the same look, even when ScreenStyle (which replaces the colours) comes after
// it in the form. The viewport comes back too and shapes the grid once loading ends.
TEST(DesignForm, ScreenLookAndViewportTravelThroughAUiForm)
{
    QWidget form;
    auto* saved = new TOrvEmulatorHolder(&form);
    saved->setObjectName(QStringLiteral("emulator"));
    saved->EnterDesignMode();
    saved->setScreenStyle(TOrvEmulatorHolder::spWindows);
    TScreenProps& look = saved->Emulator()->ScreenProps();
    look.SetBackColor(0x123456);
    look.SetEditBorderStyle(ebs3D);
    look.SetCursorKind(2);
    look.BasicColors().UnprotectedHigh = 0x00ABCD;
    TScreenFont font = look.Font();
    font.Name = "Liberation Mono";
    font.Size = 13;
    look.SetFont(font);
    saved->setViewport(QStringLiteral("3-20/5-70"));
    const std::string savedLook = LookRecord(*saved);

    QByteArray text = UiTextOf(form);
    const QByteArray lookProperty = "<property name=\"ScreenProps\">";
    ASSERT_TRUE(text.contains(lookProperty)) << text.toStdString();
    EXPECT_TRUE(text.contains("<string>3-20/5-70</string>")) << text.toStdString();
    // The form builder writes no enumeration of a holder; here the style comes after the
    // look, where a form edited by hand may have it.
    text.insert(text.indexOf("</property>", text.indexOf(lookProperty)) + 11,
                "<property name=\"ScreenStyle\"><enum>TOrvEmulatorHolder::spWindows</enum></property>");
    const TUiForm ui(text);
    auto* holder = ui.Holder<TOrvEmulatorHolder>("emulator");
    ASSERT_NE(holder, nullptr);
    OrvFormLoaded(ui.Loaded.get());
    TOrvEmulator& emulator = *holder->Emulator();
    EXPECT_EQ(LookRecord(*holder), savedLook);
    EXPECT_EQ(emulator.ScreenProps().BackColor(), TColor(0x123456));
    EXPECT_EQ(emulator.ScreenProps().Font().Name, "Liberation Mono");
    EXPECT_EQ(holder->ScreenStyle(), TOrvEmulatorHolder::spWindows);
    EXPECT_EQ(holder->Viewport(), QStringLiteral("3-20/5-70"));
    EXPECT_EQ(emulator.RowCount(), 18);
    EXPECT_EQ(emulator.GetColCount(), 66);
}

// The keyboard file goes into the keyboard of the map that the linked session chooses (a
// 5250 one here, where a fresh hook has the 3270 map), so it loads once the form is loaded.
// A file that is not there changes nothing and keeps the rest of the form loading.
TEST(DesignForm, KeyboardFileIsLoadedOnceTheFormIsLoaded)
{
    const QString file = QString::fromStdString(FixturePath("keyboardfiles/mine.kbd"));
    const QString missing = QStringLiteral("/no/such/keyboard.kbd");
    QWidget form;
    auto* session = new TOrv5250Holder(&form);
    session->setObjectName(QStringLiteral("session"));
    // The hook with the missing file comes first, so it loads first.
    for (const auto& [name, kbd] : {std::pair(QStringLiteral("lost"), missing), std::pair(QStringLiteral("hook"), file)}) {
        auto* hook = new TOrvAidHookHolder(&form);
        hook->setObjectName(name);
        hook->EnterDesignMode();
        hook->setOrvCom(QStringLiteral("session"));
        hook->setKeyboardFile(kbd);
        EXPECT_EQ(hook->KeyboardFile(), kbd) << "kept while designing";
        EXPECT_EQ(hook->AidHook()->Map3270().GetCurrentProfile(), "Default") << "nothing loaded while designing";
    }

    const QByteArray text = UiTextOf(form);
    EXPECT_TRUE(text.contains(file.toUtf8())) << text.toStdString();
    const TUiForm ui(text);
    auto* hook = ui.Holder<TOrvAidHookHolder>("hook");
    auto* lost = ui.Holder<TOrvAidHookHolder>("lost");
    ASSERT_NE(hook, nullptr);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(hook->AidHook()->Map5250().GetCurrentProfile(), "Default") << "the name waits for the end of loading";
    EXPECT_EQ(hook->KeyboardFile(), file);

    OrvFormLoaded(ui.Loaded.get());
    for (TOrvHolder* h : ui.Loaded->findChildren<TOrvHolder*>())
        EXPECT_FALSE(h->IsLoading()) << h->objectName().toStdString();
    TOrvAidHook& loaded = *hook->AidHook();
    EXPECT_EQ(loaded.KbdKind(), kbd5250);
    EXPECT_EQ(loaded.Map5250().GetCurrentProfile(), "Mine");
    EXPECT_EQ(loaded.Map3270().GetCurrentProfile(), "Default");
    EXPECT_EQ(hook->KeyboardFile(), file);
    EXPECT_EQ(lost->AidHook()->Map5250().GetCurrentProfile(), "Default");
    EXPECT_EQ(lost->KeyboardFile(), QString()) << "the hook reports the file it has";

    // At run time a new name loads at once.
    lost->setKeyboardFile(file);
    EXPECT_EQ(lost->AidHook()->Map5250().GetCurrentProfile(), "Mine");
}
#endif

TEST(DesignForm, AnEmptyOrDamagedLookOrViewportInAForm)
{
    TOrvEmulatorHolder holder;
    holder.Emulator()->ScreenProps().SetBackColor(0x0A0B0C);
    const std::string kept = LookRecord(holder);
    const QByteArray whole = QByteArray::fromBase64(holder.ScreenProps().toLatin1());
    // Text that is no record, a record cut short, another record: the look stays as it was.
    for (const QString& bad : {QString(), QStringLiteral("not base64 !!"), QString::fromLatin1(whole.left(whole.size() - 3).toBase64()),
             TOrvAidHookHolder().Kbd3270(), TOrvHotSpotsHolder().Items()}) {
        holder.setScreenProps(bad);
        EXPECT_EQ(LookRecord(holder), kept) << bad.toStdString();
    }

    // Bounds that cross, leave the grid or are no four numbers: the viewport stays.
    holder.setViewport(QStringLiteral(" 2 - 23 / 3 - 79 "));
    ASSERT_EQ(holder.Viewport(), QStringLiteral("2-23/3-79"));
    for (const char* bad : {"", "1-24", "1-24/1-80/1", "0-24/1-80", "5-4/1-80", "1-46/1-80", "1-24/0-80", "1-24/80-79",
             "1-24/1-137", "-1-24/1-80", "a-b/c-d", "1-24/1-80x", "99999-1/1-80"}) {
        holder.setViewport(QString::fromLatin1(bad));
        EXPECT_EQ(holder.Viewport(), QStringLiteral("2-23/3-79")) << bad;
    }
    // The whole grid is a viewport.
    holder.setViewport(QStringLiteral("1-45/1-136"));
    EXPECT_EQ(holder.Viewport(), QStringLiteral("1-45/1-136"));
}

TEST(DesignForm, AnEmptyOrDamagedHotSpotListInAForm)
{
    TOrvHotSpotsHolder none;
    TOrvHotSpotsHolder holder;
    holder.HotSpots()->Items().Add()->Pattern = "kept";
    const QString text = holder.Items();
    // Text that is no list, a list cut short, another record: the hotspots stay as they were.
    const QByteArray whole = QByteArray::fromBase64(text.toLatin1());
    for (const QString& bad : { QStringLiteral("not base64 !!"), QString::fromLatin1(whole.left(whole.size() - 3).toBase64()),
             TOrvAidHookHolder().Kbd3270() }) {
        holder.setItems(bad);
        ASSERT_EQ(holder.HotSpots()->Items().Count(), 1);
        EXPECT_EQ(holder.HotSpots()->Items().Items(0)->Pattern, "kept");
    }
    // An empty list in the form is an empty list.
    holder.setItems(none.Items());
    EXPECT_EQ(holder.HotSpots()->Items().Count(), 0);
}
