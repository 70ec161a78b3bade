// The Designer plugin as Designer sees it: loaded with QPluginLoader, its entries, their
// form XML, the widgets they make and the task menus with their double-click action.

#include "support/TestSupport.h"

#include "uOrvHolder.h"

#include <QMetaProperty>

#include <gtest/gtest.h>

#ifdef ORV_DESIGNER_PLUGIN


#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QExtensionManager>

#include <QAction>
#include <QPluginLoader>
#include <QXmlStreamReader>

#include <map>
#include <memory>

namespace {

// Expected traits of one palette entry, looked up in ExpectedPalette by the display name taken
// from the entry's form XML.
struct TExpectedEntry {
    const char* Group;
    bool Editable;  // has a component editor, run by a double click
};

// The palette as the package registers it.
const std::map<QString, TExpectedEntry>& ExpectedPalette()
{
    // Built once on first use and holds fourteen entries; the test requires the plugin to report
    // the same number, so a new component needs a row here too.
    static const std::map<QString, TExpectedEntry> palette = {
        {"TOrvProfiles", {"ORVANE", false}},
        {"TOrv3270E", {"ORVANE", true}},
        {"TOrv5250", {"ORVANE", true}},
        {"TOrvHotSpots", {"ORVANE", true}},
        {"TOrvAidHook", {"ORVANE", false}},
        {"TOrvEmulator", {"ORVANE", true}},
        {"TOrvTrace", {"ORVANE", false}},
        {"TOrvSync", {"ORVANE", false}},
        {"TOrvMacro", {"ORVANE", true}},
        {"TOrvStatusBar", {"ORVANE", false}},
        {"TOrvIndFile", {"ORVANE", true}},
        {"TOrv3812", {"ORVANE", true}},
        {"TOrv3287", {"ORVANE", true}},
        {"TAdvHttp", {"Samples", false}},
    };
    return palette;
}

// Designer's core, with only the extension manager the task menus need.
class TTestCore : public QDesignerFormEditorInterface {
public:
    // The manager is parented to the core and is deleted with it; the test finds each entry's task
    // menu through this manager after the entry's initialize has been given this core.
    TTestCore() { setExtensionManager(new QExtensionManager(this)); }
};

// The display name and the class of an entry's form XML; empty when it does not parse.
std::pair<QString, QString> ReadDomXml(const QString& Xml)
{
    QXmlStreamReader xml(Xml);
    QString display, cls;
    // An element that is not skipped is entered, so the children of ui are visited; a widget is
    // skipped once its class is read, so its child widgets cannot replace that class.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("ui"))
            display = xml.attributes().value(QLatin1String("displayname")).toString();
        else if (xml.name() == QLatin1String("widget")) {
            cls = xml.attributes().value(QLatin1String("class")).toString();
            xml.skipCurrentElement();
        } else
            xml.skipCurrentElement();
    }
    // Malformed XML gives a pair of empty strings, and the palette has no such key, so the lookup
    // in the test then reports the entry as unexpected.
    if (xml.hasError())
        return {};
    return {display, cls};
}

} // namespace

TEST(DesignerPlugin, LoadsWithEveryComponentInItsGroupAndTheirEditors)
{
    // The build supplies ORV_DESIGNER_PLUGIN as the plugin path; instance() loads it and returns
    // null on failure, with the reason in errorString.
    QPluginLoader loader(QStringLiteral(ORV_DESIGNER_PLUGIN));
    QObject* instance = loader.instance();
    ASSERT_NE(instance, nullptr) << loader.errorString().toStdString();
    auto* collection = qobject_cast<QDesignerCustomWidgetCollectionInterface*>(instance);
    ASSERT_NE(collection, nullptr);

    TTestCore core;
    const QList<QDesignerCustomWidgetInterface*> widgets = collection->customWidgets();
    // This size check and the duplicate count at the end together require the plugin's entries to
    // match the palette one for one.
    EXPECT_EQ(static_cast<size_t>(widgets.size()), ExpectedPalette().size());
    std::map<QString, int> seen;
    for (QDesignerCustomWidgetInterface* w : widgets) {
        // An entry is identified by the displayname in its form XML, not by name(); name() must
        // equal the widget class that the XML declares.
        const auto [display, cls] = ReadDomXml(w->domXml());
        SCOPED_TRACE(display.toStdString());
        ++seen[display];
        auto expected = ExpectedPalette().find(display);
        ASSERT_NE(expected, ExpectedPalette().end()) << "unexpected entry " << w->name().toStdString();
        EXPECT_EQ(w->group(), QString::fromLatin1(expected->second.Group));
        EXPECT_EQ(cls, w->name()) << "the form XML names the entry's class";
        EXPECT_EQ(w->includeFile(), QStringLiteral("uOrvHolder.h"));
        EXPECT_FALSE(w->icon().isNull());
        EXPECT_FALSE(w->isContainer());

        // initialize runs before createWidget and before the task menu lookup, because that lookup
        // goes through this core's extension manager.
        w->initialize(&core);
        EXPECT_TRUE(w->isInitialized());
        // The widget has no parent, so the unique_ptr frees it on every iteration, including when
        // an ASSERT returns early.
        std::unique_ptr<QWidget> made(w->createWidget(nullptr));
        auto* holder = qobject_cast<TOrvHolder*>(made.get());
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(QString::fromLatin1(holder->metaObject()->className()), w->name());
        EXPECT_EQ(holder->ComponentName(), display);
        ASSERT_NE(holder->Held(), nullptr);
        EXPECT_TRUE(holder->Held()->IsDesigning()) << "components design inside Designer";
        EXPECT_FALSE(holder->Held()->IsLoading());

        auto* menu = qt_extension<QDesignerTaskMenuExtension*>(core.extensionManager(), made.get());
        ASSERT_NE(menu, nullptr) << "every entry has a task menu";
        QStringList texts;
        for (QAction* a : menu->taskActions())
            texts << a->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("About..."))) << texts.join(',').toStdString();
        // For an editable entry, the preferred edit action must also be the first task action; a
        // non-editable entry must have no preferred action.
        if (expected->second.Editable) {
            ASSERT_NE(menu->preferredEditAction(), nullptr) << "a double click runs the component editor";
            EXPECT_EQ(menu->preferredEditAction(), menu->taskActions().value(0));
        } else {
            EXPECT_EQ(menu->preferredEditAction(), nullptr);
        }
    }
    // seen counts each display name, so a count above one means two entries share a display name.
    for (const auto& [name, count] : seen)
        EXPECT_EQ(count, 1) << name.toStdString() << " twice";
}

#else

TEST(DesignerPlugin, LoadsWithEveryComponentInItsGroupAndTheirEditors)
{
    // The test keeps its name and is reported as skipped when the plugin was not built, rather
    // than vanishing from the run.
    GTEST_SKIP() << "orvkit-designer was not built: Qt's Designer development files (qt6-tools-dev) are missing";
}

#endif

TEST(DesignHolders, EnumerationsAreEnumsDesignerCanOffer)
{
    // Designer offers a property as a list of names only when it is a registered enum.
    TOrv3270EHolder session;
    TOrvIndFileHolder indfile;
    TOrvEmulatorHolder emulator;
    const struct {
        const QObject* Holder;
        const char* Property;
        const char* FirstName;
    } cases[] = {
        {&session, "TerminalType", "tt3278m2"},
        {&indfile, "HostKind", "hVM"},
        {&indfile, "Recfm", "rfDefault"},
        {&indfile, "Units", "uDefault"},
        {&indfile, "Direction", "ftSend"},
        {&emulator, "ScreenStyle", "spStandard"},
        {&emulator, "RulerType", "rtNone"},
    };
    for (const auto& c : cases) {
        const QMetaObject* meta = c.Holder->metaObject();
        // indexOfProperty returns -1 for an unknown name, and property(-1) yields an invalid
        // QMetaProperty, which the assert below reports.
        const QMetaProperty p = meta->property(meta->indexOfProperty(c.Property));
        ASSERT_TRUE(p.isValid()) << c.Property;
        EXPECT_TRUE(p.isEnumType()) << c.Property;
        // key(0) is the first declared name of the enum, so this checks both that the enum is
        // registered and the order of its values.
        EXPECT_STREQ(p.enumerator().key(0), c.FirstName);
    }
}
