// Debian's Designer, started under Xvfb with the plugin: it loads the plugin, shows the
// "ORVANE" and "Samples" pages in its widget box and the holders of a form, and a double
// click on a session runs its connection editor. The screens are saved for a person to see.

#include "support/TestSupport.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#if defined(ORV_DESIGNER_PLUGIN) && defined(ORV_XGRAB)

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <chrono>
#include <functional>
#include <optional>

namespace {

using namespace std::chrono_literals;

QString DesignerProgram()
{
    const QString beside = QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/designer");
    if (QFile::exists(beside))
        return beside;
    return QStandardPaths::findExecutable(QStringLiteral("designer"));
}

// Runs a program to its end (bounded); its exit status, or -1 when it did not end well.
int RunProgram(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env, QString* Output = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(Env);
    p.start(Program, Args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    if (Output)
        *Output = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The first line a starting process prints (an address, a display), or "".
QString FirstLine(QProcess& Process)
{
    if (!WaitFor([&] { return Process.canReadLine() || Process.state() == QProcess::NotRunning; }, 60s))
        return {};
    return QString::fromLatin1(Process.readLine()).trimmed();
}

// The accessibility tree of the programs on a display, read over the accessibility bus
// (AT-SPI): what a screen reader sees, so the test finds the widget box's pages and the
// form's widgets with their places on the screen instead of assuming them.
class TAccessibility {
public:
    struct TNode {
        QString Bus;
        QString Path;
    };

    // The accessibility bus of the session bus at SessionAddress (started on demand).
    bool Connect(const QString& SessionAddress)
    {
        QDBusConnection session = QDBusConnection::connectToBus(SessionAddress, QStringLiteral("orv-session"));
        if (!session.isConnected())
            return false;
        const QDBusMessage reply = session.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                                           QStringLiteral("GetAddress")),
            QDBus::Block, 30000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        QDBusConnection::disconnectFromBus(QStringLiteral("orv-a11y"));
        FBus = QDBusConnection::connectToBus(reply.arguments().at(0).toString(), QStringLiteral("orv-a11y"));
        return FBus.isConnected();
    }

    // The application of that name, once it has joined the bus.
    std::optional<TNode> Application(const QString& Name)
    {
        for (const TNode& app : Children({QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")}))
            if (this->Name(app) == Name)
                return app;
        return std::nullopt;
    }

    QList<TNode> Children(const TNode& Node)
    {
        QList<TNode> out;
        const QDBusMessage reply = Call(Node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        if (reply.arguments().isEmpty())
            return out;
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            TNode child;
            QDBusObjectPath path;
            list.beginStructure();
            list >> child.Bus >> path;
            list.endStructure();
            child.Path = path.path();
            out.append(child);
        }
        list.endArray();
        return out;
    }

    QString Name(const TNode& Node)
    {
        const QDBusMessage reply = Call(Node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        return reply.arguments().isEmpty() ? QString() : reply.arguments().at(0).value<QDBusVariant>().variant().toString();
    }

    QString Role(const TNode& Node)
    {
        const QDBusMessage reply = Call(Node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
        return reply.arguments().isEmpty() ? QString() : reply.arguments().at(0).toString();
    }

    // Where it is on the screen; empty while it is not shown.
    QRect Extents(const TNode& Node)
    {
        const QDBusMessage reply = Call(Node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {0u});
        if (reply.arguments().isEmpty())
            return {};
        const QDBusArgument box = reply.arguments().at(0).value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        box.beginStructure();
        box >> x >> y >> w >> h;
        box.endStructure();
        return QRect(x, y, w, h);
    }

    // The first node under From, depth first, that Wanted takes.
    std::optional<TNode> Find(const TNode& From, const std::function<bool(const TNode&)>& Wanted, int Depth = 12)
    {
        for (const TNode& child : Children(From)) {
            if (Wanted(child))
                return child;
            if (Depth > 0)
                if (auto found = Find(child, Wanted, Depth - 1))
                    return found;
        }
        return std::nullopt;
    }

    // The first node under From of that role whose name is Name (or starts with it).
    std::optional<TNode> Find(const TNode& From, const QString& Role, const QString& Name, int Depth = 12, bool Prefix = false)
    {
        return Find(From, [&](const TNode& n) {
            if (this->Role(n) != Role)
                return false;
            const QString name = this->Name(n);
            return Prefix ? name.startsWith(Name) : name == Name;
        }, Depth);
    }

private:
    QDBusMessage Call(const TNode& Node, const QString& Interface, const QString& Method, const QVariantList& Args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(Node.Bus, Node.Path, Interface, Method);
        m.setArguments(Args);
        const QDBusMessage reply = FBus.call(m, QDBus::Block, 30000);
        return reply.type() == QDBusMessage::ReplyMessage ? reply : QDBusMessage();
    }

    QDBusConnection FBus{QStringLiteral("orv-a11y-none")};
};

// The geometry of the widget Name in a Designer form file.
QRect GeometryInForm(const QString& File, const QString& Name)
{
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&f);
    bool inWidget = false, inGeometry = false;
    QRect r;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"widget")
            inWidget = xml.attributes().value(QLatin1String("name")) == Name;
        else if (inWidget && xml.isStartElement() && xml.name() == u"property")
            inGeometry = xml.attributes().value(QLatin1String("name")) == u"geometry";
        else if (inWidget && inGeometry && xml.isStartElement()) {
            const QStringView n = xml.name();
            if (n == u"x" || n == u"y" || n == u"width" || n == u"height") {
                const int v = xml.readElementText().toInt();
                if (n == u"x")
                    r.moveLeft(v);
                else if (n == u"y")
                    r.moveTop(v);
                else if (n == u"width")
                    r.setWidth(v);
                else
                    r.setHeight(v);
            }
        } else if (inWidget && inGeometry && xml.isEndElement() && xml.name() == u"property")
            return r;
    }
    return {};
}

class DesignerUnderXvfb : public testing::Test {
protected:
    void SetUp() override
    {
        FXdotool = TXServer::Xdotool();
        FDbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        FDesigner = DesignerProgram();
        if (TXServer::Xvfb().isEmpty() || FXdotool.isEmpty() || FDesigner.isEmpty() || FDbus.isEmpty())
            GTEST_SKIP() << "needs Xvfb, xdotool, dbus-daemon and Debian's designer-qt6 (make deps installs them)";
        ASSERT_TRUE(FHome.isValid());

        std::string why;
        ASSERT_TRUE(FX.Start(QStringLiteral("1280x900x24"), why)) << why;
        FEnv = FX.Environment();
        FEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        FEnv.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        FEnv.insert(QStringLiteral("HOME"), FHome.path());
        FEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), FHome.path());

        // A session bus of the test's own, through which Designer finds the accessibility bus.
        FBus.setProcessEnvironment(FEnv);
        FBus.start(FDbus, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--print-address=1")});
        ASSERT_TRUE(FBus.waitForStarted(60000));
        const QString bus = FirstLine(FBus);
        ASSERT_FALSE(bus.isEmpty()) << "dbus-daemon gave no address";
        FEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        ASSERT_TRUE(WaitFor([&] { return FTree.Connect(bus); }, 120s)) << "no accessibility bus (at-spi2-core)";
    }

    void TearDown() override
    {
        EndProcess(FDesignerProcess);
        EndProcess(FBus);
        FX.Stop();
    }

    // A window of that exact title, or "".
    QString FindWindow(const QString& Title)
    {
        QString out;
        RunProgram(FXdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                              QLatin1Char('^') + Title + QLatin1Char('$')}, FEnv, &out);
        return out.section(QLatin1Char('\n'), 0, 0);
    }

    QImage Grab(const std::string& Name)
    {
        const QString file = QString::fromStdString(TestOutputPath(Name));
        QFile::remove(file);
        RunProgram(QStringLiteral(ORV_XGRAB), {file}, FEnv);
        return QImage(file);
    }

    void Click(const QRect& Place, int Times = 1)
    {
        const QPoint c = Place.center();
        RunProgram(FXdotool, {QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()), QStringLiteral("click"),
                              QStringLiteral("--repeat"), QString::number(Times), QStringLiteral("1")}, FEnv);
    }

    QString FXdotool, FDbus, FDesigner;
    QTemporaryDir FHome;
    QProcessEnvironment FEnv;
    TXServer FX;
    QProcess FBus;
    QProcess FDesignerProcess;
    TAccessibility FTree;
};

} // namespace

TEST_F(DesignerUnderXvfb, ShowsTheOrvanePageAndRunsTheEditorOnADoubleClick)
{
    // A fresh Designer, its standard widget box pages closed so that ours are in view.
    const QString config = FHome.path() + QStringLiteral("/config");
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/QtProject")));
    QFile settings(config + QStringLiteral("/QtProject/Designer.conf"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[WidgetBox]\nClosed%20categories=Layouts, Spacers, Buttons, Item Views (Model-Based), "
                   "Item Widgets (Item-Based), Containers, Input Widgets, Display Widgets\n");
    settings.close();

    QProcessEnvironment env = FEnv;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(ORV_PLUGIN_ROOT));
    env.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
#ifdef ORV_DESIGNER_PRELOAD
    // Designer is not built with the sanitizer that built the plugin: its runtime comes
    // first. gnutls (reached through libcurl) is loaded at the start too: its initialiser
    // deadlocks in bindtextdomain when dlopen runs it under that runtime.
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ORV_DESIGNER_PRELOAD));
#endif
    FDesignerProcess.setProcessEnvironment(env);
    FDesignerProcess.setProcessChannelMode(QProcess::MergedChannels);
    // A copy of the form, which Designer may save.
    const QString form = FHome.path() + QStringLiteral("/SessionForm.ui");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORV_SESSION_FORM), form));
    QFile::setPermissions(form, QFile::ReadOwner | QFile::WriteOwner);
    FDesignerProcess.start(FDesigner, {form});
    ASSERT_TRUE(FDesignerProcess.waitForStarted(60000));

    // Up when its widget box lists our page, as the accessibility tree shows it.
    QString output;
    const auto running = [&] {
        output += QString::fromLocal8Bit(FDesignerProcess.readAll());
        return FDesignerProcess.state() == QProcess::Running;
    };
    std::optional<TAccessibility::TNode> designer, page;
    std::string reached = "Designer is not on the accessibility bus";
    const bool up = WaitFor([&] {
        if (!running())
            return true;
        if (!designer)
            designer = FTree.Application(QStringLiteral("Designer"));
        if (!designer)
            return false;
        reached = "Designer shows no widget box";
        const auto box = FTree.Find(*designer, QStringLiteral("frame"), QStringLiteral("Widget Box"), 1);
        if (!box)
            return false;
        reached = "the widget box lists no ORVANE page";
        page = FTree.Find(*box, QStringLiteral("tree item"), QStringLiteral("ORVANE"));
        if (page)
            reached = "the ORVANE page is not on the screen";
        return page && !FTree.Extents(*page).isEmpty();
    }, 240s);
    output += QString::fromLocal8Bit(FDesignerProcess.readAll());
    ASSERT_EQ(FDesignerProcess.state(), QProcess::Running) << output.right(3000).toStdString();
    if (!up)
        Grab("designer-not-up.png");
    ASSERT_TRUE(up) << reached << "\n" << output.right(3000).toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("liborvkit-designer.so\" loaded library"))) << output.right(3000).toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Cannot load library")) && output.contains(QStringLiteral("orvkit")));
    ASSERT_FALSE(FindWindow(QStringLiteral(".*Qt Designer")).isEmpty()) << "Designer's window is not mapped";
    EXPECT_TRUE(FTree.Find(*designer, QStringLiteral("tree item"), QStringLiteral("Samples")));

    // The session of the form, found by the place the form file gives it on the form.
    const std::optional<TAccessibility::TNode> formWindow = FTree.Find(*designer, QStringLiteral("frame"), QStringLiteral(" - SessionForm.ui"));
    ASSERT_TRUE(formWindow) << "Designer shows no window of the form";
    const QRect formPlace = GeometryInForm(form, QStringLiteral("SessionForm"));
    const QRect sessionPlace = GeometryInForm(form, QStringLiteral("session"));
    ASSERT_FALSE(sessionPlace.isEmpty());
    // Designer's form widget has the size of the form; the session lies where the form
    // file places it on that.
    std::optional<TAccessibility::TNode> session;
    ASSERT_TRUE(WaitFor([&] {
        const auto formWidget = FTree.Find(*formWindow, [&](const TAccessibility::TNode& n) { return FTree.Extents(n).size() == formPlace.size(); });
        if (formWidget) {
            const QRect wanted = sessionPlace.translated(FTree.Extents(*formWidget).topLeft());
            session = FTree.Find(*formWindow, [&](const TAccessibility::TNode& n) { return FTree.Extents(n) == wanted; });
        }
        return session.has_value();
    }, 60s)) << "the form shows no widget where the session is";
    const QRect sessionOnScreen = FTree.Extents(*session);

    const QImage shot = Grab("designer-orvane.png");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(1280, 900));

    // A double click on the session runs the preferred action: the connection dialog.
    Click(sessionOnScreen, 2);
    const bool dialog = WaitFor([&] { return !FindWindow(QStringLiteral("Connection Setting")).isEmpty(); }, 120s);
    Grab("designer-connection-editor.png");
    ASSERT_TRUE(dialog) << "a double click on a session opens its connection dialog";

    // A host typed and taken with Enter reaches the form through Designer's cursor: saved,
    // the form holds it; undone and saved again, it is gone.
    RunProgram(FXdotool, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("host.example")}, FEnv);
    RunProgram(FXdotool, {QStringLiteral("key"), QStringLiteral("Return")}, FEnv);
    ASSERT_TRUE(WaitFor([&] { return FindWindow(QStringLiteral("Connection Setting")).isEmpty(); }, 120s));
    const auto saved = [&form] {
        QFile f(form);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // Through the menus: a window manager would give the keyboard focus back, Xvfb has none.
    // Each item is clicked once its menu is on the screen.
    const auto menu = [&](const QString& Menu, const QString& Item) {
        const auto bar = FTree.Find(*designer, QStringLiteral("menu bar"), QString(), 1);
        ASSERT_TRUE(bar);
        const auto title = FTree.Find(*bar, QStringLiteral("menu item"), Menu, 0);
        ASSERT_TRUE(title) << Menu.toStdString();
        Click(FTree.Extents(*title));
        std::optional<TAccessibility::TNode> popup, item;
        ASSERT_TRUE(WaitFor([&] {
            popup = FTree.Find(*title, QStringLiteral("popup menu"), QString(), 0);
            return popup && !FTree.Extents(*popup).isEmpty();
        }, 60s)) << Menu.toStdString() << " opens no menu";
        // "Undo" is followed by what it undoes.
        item = FTree.Find(*popup, QStringLiteral("menu item"), Item, 0, true);
        ASSERT_TRUE(item) << Item.toStdString();
        Click(FTree.Extents(*item));
        ASSERT_TRUE(WaitFor([&] { return FTree.Extents(*popup).isEmpty(); }, 60s)) << Menu.toStdString() << " stays open";
    };
    menu(QStringLiteral("File"), QStringLiteral("Save"));
    EXPECT_TRUE(WaitFor([&] { return saved().contains(QStringLiteral("host.example")); }, 60s)) << saved().toStdString();
    Grab("designer-form-changed.png");
    menu(QStringLiteral("Edit"), QStringLiteral("Undo"));
    menu(QStringLiteral("File"), QStringLiteral("Save"));
    EXPECT_TRUE(WaitFor([&] { return !saved().contains(QStringLiteral("host.example")); }, 60s)) << "undo takes the edit back";
}

#else

TEST(DesignerUnderXvfb, ShowsTheOrvanePageAndRunsTheEditorOnADoubleClick)
{
    GTEST_SKIP() << "orvkit-designer was not built: Qt's Designer development files (qt6-tools-dev) are missing";
}

#endif
