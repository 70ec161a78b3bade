// A form made in Designer and compiled with uic: the holders carry the components, the
// links are resolved by object name after setupUi, and loading ends there, so a stored
// Active takes effect with the links in place.

#include "support/TestSupport.h"

#include <QMetaProperty>

#include "ui_PublishedForm.h"
#include "ui_SessionForm.h"

#include "hosts/FakeTn3270Host.h"
#include "support/LogCapture.h"

#include "uAdvHttp.h"
#include "uOrv3270e.h"
#include "uOrv3287.h"
#include "uOrv3812.h"
#include "uOrv5250.h"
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

#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <QTest>
#include <QRegularExpression>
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

// A form made in Designer sets what the components publish: a sub-key per session (so
// that sessions sharing one profile store read their own current profiles), the 5250
// session's own settings, the HTTP client's flag set, the emulator's mask rule that the
// look record has no place for, and the map of a hook without a session.
TEST(DesignForm, UicFormSetsWhatTheComponentsPublish)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("profiles.dat")).toStdString();
    {
        TOrvProfiles store;
        store.SetFileName(file);
        for (const auto& [kind, connection] : {std::pair("Left", "left.example;PORT=2301"), std::pair("Right", "right.example;PORT=2302"),
                 std::pair("Midrange", "as400.example;PORT=2303"), std::pair("Printer3270", "print.example;PORT=2304"),
                 std::pair("Printer5250", "print.example;PORT=2305")}) {
            TMemoryStream profile{std::string_view(connection)};
            store.Write(kind, kind, profile);
            store.SetCurrent(kind, kind);
        }
    }

    QWidget form;
    Ui::PublishedForm ui;
    ui.setupUi(&form);
    ui.profiles->setFileName(QString::fromStdString(file));
    OrvFormLoaded(&form);

    EXPECT_EQ(ui.left->Session()->Port(), 2301);
    EXPECT_EQ(ui.right->Session()->Port(), 2302);
    EXPECT_EQ(ui.right->Session()->GetHost(), "right.example");
    EXPECT_EQ(ui.midrange->Session()->Port(), 2303);
    EXPECT_EQ(ui.printer3287->Session()->Port(), 2304);
    EXPECT_EQ(ui.printer3812->Session()->Port(), 2305);
    EXPECT_EQ(ui.left->SubKey(), QStringLiteral("Left"));
    EXPECT_EQ(TOrv3270EHolder().SubKey(), QStringLiteral("Orv3270E")) << "the class name without its T until set";

    TOrv5250& midrange = *ui.midrange->Session5250();
    EXPECT_TRUE(midrange.ExcludeEmptyFields());
    EXPECT_EQ(midrange.XLockDelay(), 250);

    const TInternetFlags flags = ui.http->Http()->GetInternetFlags();
    EXPECT_EQ(flags, (TInternetFlags{ifKeepConnection, ifNoCookies, ifIgnoreCertDateInvalid}));
    EXPECT_EQ(ui.http->Http()->GetUserName(), "me");
    EXPECT_TRUE(ui.http->Http()->GetSSL());

    EXPECT_FALSE(ui.emulator->Emulator()->ScreenProps().UseInvalidCharsAsMask());
    EXPECT_TRUE(TOrvEmulatorHolder().UseInvalidCharsAsMask()) << "on until a form turns it off";

    EXPECT_EQ(ui.hook->AidHook()->KbdKind(), kbd5250);
    EXPECT_EQ(&ui.hook->AidHook()->CurrentMap(), &ui.hook->AidHook()->Map5250());
    EXPECT_EQ(ui.boundHook->AidHook()->KbdKind(), kbd3270) << "a linked session chooses the map";
}

// What the holders added stands in Designer's property sheet and is saved with the form;
// the HTTP flags are a set of the component's names, and a new holder starts from the
// component's defaults, without the certificate-ignoring flags.
TEST(DesignForm, NewPropertiesAreDesignableAndStored)
{
    const std::pair<const QMetaObject*, const char*> added[] = {
        {&TOrv3270EHolder::staticMetaObject, "SubKey"}, {&TOrv5250Holder::staticMetaObject, "SubKey"},
        {&TOrv3287Holder::staticMetaObject, "SubKey"}, {&TOrv3812Holder::staticMetaObject, "SubKey"},
        {&TOrv5250Holder::staticMetaObject, "ExcludeEmptyFields"}, {&TOrv5250Holder::staticMetaObject, "XLockDelay"},
        {&TOrv5250Holder::staticMetaObject, "Debug"}, {&TAdvHttpHolder::staticMetaObject, "InternetFlags"},
        {&TOrvEmulatorHolder::staticMetaObject, "UseInvalidCharsAsMask"}, {&TOrvAidHookHolder::staticMetaObject, "KbdKind"},
    };
    for (const auto& [mo, name] : added) {
        const QMetaProperty p = mo->property(mo->indexOfProperty(name));
        ASSERT_TRUE(p.isValid()) << mo->className() << "." << name;
        EXPECT_TRUE(p.isDesignable() && p.isStored() && p.isWritable()) << mo->className() << "." << name;
    }
    const QMetaObject& http = TAdvHttpHolder::staticMetaObject;
    const QMetaProperty flags = http.property(http.indexOfProperty("InternetFlags"));
    ASSERT_TRUE(flags.isFlagType());
    EXPECT_EQ(flags.enumerator().keyCount(), 17);

    TAdvHttpHolder holder;
    const auto defaults = holder.InternetFlags();
    EXPECT_EQ(defaults.toInt(), int(TAdvHttp::DefaultInternetFlags.Bits()));
    EXPECT_FALSE(defaults.testAnyFlags(TAdvHttpHolder::ifIgnoreCertCnInvalid | TAdvHttpHolder::ifIgnoreCertDateInvalid));
    EXPECT_EQ(QString::fromLatin1(flags.enumerator().valueToKeys(defaults.toInt())),
              QStringLiteral("ifIgnoreRedirectToHttp|ifIgnoreRedirectToHttps|ifKeepConnection|ifNoUi|ifReload"));
    // A form may still ask for them.
    holder.setProperty("InternetFlags", QVariant::fromValue(defaults | TAdvHttpHolder::ifIgnoreCertCnInvalid));
    EXPECT_TRUE(holder.Http()->GetInternetFlags().Contains(ifIgnoreCertCnInvalid));

    // Debug turns the process log on and off, as the 3270 session's does.
    TLogCapture logs(0);
    TOrv5250Holder midrange;
    midrange.setDebug(true);
    EXPECT_EQ(TOrvTelnet::GetDebugLevel(), 9);
    EXPECT_TRUE(midrange.Debug());
    midrange.setDebug(false);
    EXPECT_EQ(TOrvTelnet::GetDebugLevel(), 0);
}

// A password written into an address stays out of the form, as a connection string's
// does; the component keeps it and connects with it.
TEST(DesignForm, NoPasswordOfAnAddressIsStored)
{
    struct TCase {
        const char* Given;
        const char* Stored;
    };
    const TCase urls[] = {
        {"http://me:secret@example.org/a/b?x=1", "http://me@example.org/a/b?x=1"},
        {"https://me:se%40cret@example.org:8443/", "https://me@example.org:8443/"},
        {"http://:secret@example.org/", "http://@example.org/"},
        {"http://me@example.org/p:q@r", "http://me@example.org/p:q@r"},
        {"http://example.org/a@b:c", "http://example.org/a@b:c"},
        // The client also reads one or three slashes after the scheme, in any case.
        {"http:/me:secret@example.org/x", "http:/me@example.org/x"},
        {"http:///me:secret@example.org/x", "http:///me@example.org/x"},
        {"HTTPS://me:secret@example.org/x", "HTTPS://me@example.org/x"},
        {"http://me:se:cret@example.org/x", "http://me@example.org/x"},
    };
    for (const TCase& c : urls) {
        TAdvHttpHolder holder;
        holder.setURL(QString::fromLatin1(c.Given));
        EXPECT_EQ(holder.URL().toStdString(), c.Stored) << c.Given;
        EXPECT_EQ(holder.Http()->GetURL(), c.Given) << "the component keeps what the program gave";
    }
    TAdvHttpHolder http;
    http.setURL(QStringLiteral("http:/me:secret@example.org/"));
    EXPECT_EQ(http.Http()->GetPassword(), "secret") << "what the client signs in with";

    const TCase proxies[] = {
        {"proxy.example:8080", "proxy.example:8080"},
        {"me:secret@proxy.example:8080", "me@proxy.example:8080"},
        {"http://me:secret@proxy.example:8080", "http://me@proxy.example:8080"},
        {"http=me:one@a:80 https=you:two@b:443;c:1", "http=me@a:80 https=you@b:443;c:1"},
        {" http:/me:secret@proxy.example:8080; ", " http:/me@proxy.example:8080; "},
        {"HTTPS=me:secret@b:443", "HTTPS=me@b:443"},
    };
    for (const TCase& c : proxies) {
        TAdvHttpHolder holder;
        holder.setProxy(QString::fromLatin1(c.Given));
        EXPECT_EQ(holder.Proxy().toStdString(), c.Stored) << c.Given;
        EXPECT_EQ(holder.Http()->GetProxy(), c.Given);
    }

    // A profile file, as Designer keeps its name. Only a name the store takes for an address
    // and the client accepts as one is an address; any other name is a file's, byte for byte.
    const TCase files[] = {
        {"https://me:secret@example.org/profiles.dat", "https://me@example.org/profiles.dat"},
        {"HTTP:/me:secret@example.org/profiles.dat", "HTTP:/me@example.org/profiles.dat"},
        {"https:///me:secret@example.org/profiles.dat", "https:///me@example.org/profiles.dat"},
        {"a:b@c.dat", "a:b@c.dat"},
        {"/home/me:secret@example.org/profiles.dat", "/home/me:secret@example.org/profiles.dat"},
        {"http:me:secret@example.org", "http:me:secret@example.org"},
    };
    for (const TCase& c : files) {
        TOrvProfilesHolder designed;
        designed.EnterDesignMode();
        designed.setFileName(QString::fromLatin1(c.Given));
        EXPECT_EQ(designed.FileName().toStdString(), c.Stored) << c.Given;
    }
    TOrvProfilesHolder running;
    running.setFileName(QStringLiteral("a:b@c.dat"));
    EXPECT_EQ(running.FileName().toStdString(), "a:b@c.dat");

    // The web form of a connection string: its address comes first.
    TOrv3270EHolder session;
    session.setConnString(QStringLiteral("http://me:secret@gateway.example/tn?CONNSTRING=host.example&ConnType=TN3270&ConnParam=;PORT=992;PWD=pw"));
    EXPECT_EQ(session.ConnString().toStdString(), "http://me@gateway.example/tn?CONNSTRING=host.example&ConnType=TN3270&ConnParam=;PORT=992");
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
            {QStringLiteral("TAdvHttpHolder"), MakeHolder<TAdvHttpHolder>},
            {QStringLiteral("TOrvProfilesHolder"), MakeHolder<TOrvProfilesHolder>},
            {QStringLiteral("TOrv3270EHolder"), MakeHolder<TOrv3270EHolder>},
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

// The form's .ui text. The form builder writes every property; Designer leaves out those
// of a holder that are not designable or not to be stored, and so does this.
QByteArray UiTextOf(QWidget& Form)
{
    QBuffer ui;
    ui.open(QIODevice::WriteOnly);
    THolderFormBuilder().save(&ui, &Form);
    QString text = QString::fromUtf8(ui.data());
    for (const TOrvHolder* h : Form.findChildren<TOrvHolder*>()) {
        const QMetaObject* mo = h->metaObject();
        for (int i = TOrvHolder::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i)
            if (const QMetaProperty p = mo->property(i); !p.isDesignable() || !p.isStored())
                text.remove(QRegularExpression(QStringLiteral(R"(\s*<property name="%1">.*?</property>)").arg(QLatin1String(p.name())),
                                               QRegularExpression::DotMatchesEverythingOption));
    }
    return text.toUtf8();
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

// Saved as a form, no password given in an address or a connection string is in its text,
// and the form loaded back still names the users.
TEST(DesignForm, ASavedFormHoldsNoPassword)
{
    QWidget form;
    auto* http = new TAdvHttpHolder(&form);
    http->setObjectName(QStringLiteral("http"));
    http->setURL(QStringLiteral("http://me:secret1@example.org/data"));
    http->setProxy(QStringLiteral("proxyuser:secret2@proxy.example:3128"));
    auto* profiles = new TOrvProfilesHolder(&form);
    profiles->setObjectName(QStringLiteral("profiles"));
    profiles->EnterDesignMode();
    profiles->setFileName(QStringLiteral("https://me:secret3@example.org/profiles.dat"));
    auto* session = new TOrv5250Holder(&form);
    session->setObjectName(QStringLiteral("session"));
    session->setConnString(QStringLiteral("as400.example;USR=me;PWD=secret4"));

    const QByteArray text = UiTextOf(form);
    EXPECT_FALSE(text.contains("secret")) << text.toStdString();
    EXPECT_TRUE(text.contains("http://me@example.org/data")) << text.toStdString();
    EXPECT_TRUE(text.contains("proxyuser@proxy.example:3128")) << text.toStdString();

    const TUiForm ui(text);
    auto* back = ui.Holder<TAdvHttpHolder>("http");
    ASSERT_NE(back, nullptr);
    OrvFormLoaded(ui.Loaded.get());
    EXPECT_EQ(back->Http()->GetUserName(), "me");
    EXPECT_EQ(back->Http()->GetPassword(), "");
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

// The natural way to give an emulator its hook: drop the emulator and the hook and name the
// hook in the emulator's OrvAidHook, leaving the hook's own links empty. Whichever holder
// comes first in the form, the hook ends with the emulator's session and the emulator as
// its control, and a key it maps reaches the host. A hook of its own, without a session,
// loads its keyboard file into the map the form chose.
TEST(DesignForm, AHookTheEmulatorLinksKeepsItsWiringInEitherOrder)
{
    const QString hook = QStringLiteral(R"(<widget class="TOrvAidHookHolder" name="hook"/>)");
    const QString emulator = QStringLiteral(R"(<widget class="TOrvEmulatorHolder" name="emulator">
        <property name="geometry"><rect><x>0</x><y>0</y><width>640</width><height>400</height></rect></property>
        <property name="OrvCom"><string>session</string></property>
        <property name="OrvAidHook"><string>hook</string></property></widget>)");
    const QString loose = QStringLiteral(R"(<widget class="TOrvAidHookHolder" name="loose">
        <property name="KbdKind"><enum>TOrvAidHookHolder::kbd5250</enum></property>
        <property name="KeyboardFile"><string>%1</string></property></widget>)")
                              .arg(QString::fromStdString(FixturePath("keyboardfiles/mine.kbd")));
    for (const bool hookFirst : {false, true}) {
        SCOPED_TRACE(hookFirst ? "the hook first" : "the emulator first");
        auto log = std::make_shared<FakeTn3270::TLog>();
        TFakeHost host;
        const int port = host.Start(FakeTn3270::DemoDialogue(FakeTn3270::TOptions(), log));
        const QString session = QStringLiteral(R"(<widget class="TOrv3270EHolder" name="session">
            <property name="ConnString"><string>127.0.0.1;PORT=%1;TRM=IBM-3278-2-E</string></property></widget>)")
                                    .arg(port);
        const QString widgets = session + (hookFirst ? hook + emulator : emulator + hook) + loose;
        const TUiForm ui(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?><ui version="4.0"><class>HookForm</class>
            <widget class="QWidget" name="HookForm">%1</widget></ui>)")
                             .arg(widgets)
                             .toUtf8());
        ASSERT_NE(ui.Loaded, nullptr);
        OrvFormLoaded(ui.Loaded.get());
        TOrv3270E& s = *ui.Holder<TOrv3270EHolder>("session")->Session3270();
        TOrvEmulator& emu = *ui.Holder<TOrvEmulatorHolder>("emulator")->Emulator();
        TOrvAidHook& bound = *ui.Holder<TOrvAidHookHolder>("hook")->AidHook();
        EXPECT_EQ(emu.GetOrvAidHook(), &bound);
        EXPECT_EQ(bound.OrvCom(), &s);
        EXPECT_EQ(bound.Control(), &emu);
        EXPECT_EQ(bound.KbdKind(), kbd3270);
        TOrvAidHook& own = *ui.Holder<TOrvAidHookHolder>("loose")->AidHook();
        EXPECT_EQ(own.Map5250().GetCurrentProfile(), "Mine");
        EXPECT_EQ(own.Map3270().GetCurrentProfile(), "Default");

        // F3, which only the hook's map makes an AID, goes out as PF3.
        ui.Loaded->show();
        QApplication::setActiveWindow(ui.Loaded.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(ui.Loaded.get()));
        emu.setFocus();
        s.Connect();
        ASSERT_TRUE(WaitFor([&] {
            const auto shown = emu.ShownScreen();
            return s.ScreenCount() > 0 && shown && shown->Sequence == s.Screen()->Sequence && !s.IsLocked() &&
                   !emu.InputInhibitedByHost() && emu.TypeAheadCount() == 0;
        })) << s.LastErrMsg();
        for (const QEvent::Type type : {QEvent::ShortcutOverride, QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_F3, Qt::NoModifier, 69 /* X keycode of F3 */, 0, 0);
            QApplication::sendEvent(QApplication::focusWidget(), &key);
        }
        ASSERT_TRUE(WaitFor([&] { return !log->InputsCopy().empty(); })) << "no key reached the host";
        EXPECT_EQ(log->InputsCopy().front().Raw.substr(0, 1), "\xF3");
    }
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
