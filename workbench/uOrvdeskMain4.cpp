/*
 * Builds the workbench's main window: two splitters hold four dock sites, and four dockable panels
 * (emulation screen, trace views, script, application template) move between those sites. The
 * start page and three modes park or place the panels. Each mode reads its own layout file on
 * entry, writes it when the event manager reports that mode closed, and then returns to the start
 * page. Whenever the active frame changes, its menu and tool bars are merged group by group into
 * the window's own bars. Saved site layouts pass a bounded walk before they reach restoreState.
 */
#include "uOrvdeskMain4.h"

#include "DockManagerPro.h"
#include "IniFile.h"
#include "ModulePath.h"
#include "uOrvAbout.h"
#include "uOrvEvMgr.h"
#include "uOrvMainFrame.h"
#include "uOrvPrompter.h"
#include "uOrvScriptFrame.h"
#include "uOrvdeskTraceFrame.h"
#include "uStartTools.h"
#include "uTemplateFrame.h"
#include "uTwNode.h"
#include "uTwMenuMerge.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDataStream>
#include <QDockWidget>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

// Which screen the window shows: 0 the start page, 1 interactive mode, 2 online trace, 3 trace
// from file; the same numbers index the layout tags "IM", "RT" and "FF" in EnterMode and
// FormClose.
uint8_t WorkbenchMode = 0;

namespace {

// The window section is read and written only in the main ini file; the trace, script and site
// sections only in the per-mode layout files that LayoutFileName names.
constexpr const char* WindowSection = "Window State";
constexpr const char* TraceSection = "Trace Panel";
constexpr const char* ScriptSection = "Script Panel";
constexpr const char* SitesSection = "Dock Sites";
// Marks what the merge made (separators, tool buttons); it is freed when its group goes.
constexpr const char* MergeCopy = "OrvMergeCopy";
// Start of a site's layout stream; a stream without it loads as no layout.
constexpr quint32 SiteDataMagic = 0x4F44534C;
// Cap on the dock names read from one site's stream; a stored count above it rejects that site's
// whole layout.
constexpr quint32 MaxSitePanels = 16;

// A missing "Tag" property reads as 0, so untagged bars and items count as not kept by their
// frame.
int TagOf(const QObject* Item) { return Item->property("Tag").toInt(); }

bool IsBar(const QObject* O) { return qobject_cast<const QMenuBar*>(O) || qobject_cast<const QToolBar*>(O); }

// The menu and tool bars directly under Dock, in their order.
QList<QWidget*> BarsOf(const QObject* Dock)
{
    // Looks at direct children only, not deeper descendants; FindToolbar widens the search when
    // this finds nothing.
    QList<QWidget*> bars;
    for (QObject* child : Dock->children())
        if (IsBar(child))
            bars.append(static_cast<QWidget*>(child));
    return bars;
}

QWidget* FindBar(const QList<QWidget*>& Bars, const QString& Name)
{
    // Names compare without regard to case; if two bars share a name, the first in child order
    // wins.
    for (QWidget* bar : Bars)
        if (bar->objectName().compare(Name, Qt::CaseInsensitive) == 0)
            return bar;
    return nullptr;
}

// A bar of Source by name, else one of the bars that Source's owner holds anywhere.
QWidget* FindToolbar(const QObject* Source, const QString& Name)
{
    if (QWidget* bar = FindBar(BarsOf(Source), Name))
        return bar;
    // A source with no parent has nowhere further to look.
    if (!Source->parent())
        return nullptr;
    // Every menu or tool bar at any depth under the source's parent, which takes in the source's
    // own bars again and those of its siblings.
    QList<QWidget*> owned;
    for (QWidget* w : Source->parent()->findChildren<QWidget*>())
        if (IsBar(w))
            owned.append(w);
    return FindBar(owned, Name);
}

void DropItem(QWidget* Bar, QAction* Item)
{
    // Shared frame actions are only taken off this bar, since the frame still shows them; items
    // the merge made are deleted once control returns to the event loop.
    Bar->removeAction(Item);
    if (Item->property(MergeCopy).toBool())
        Item->deleteLater();
}

// Takes the items of group G out of Bar (with the separator before them) and gives the
// position where that group's items belong.
int RemoveItemGroup(QWidget* Bar, int G)
{
    // A snapshot for the search; the removal loop below re-reads Bar->actions() on each pass
    // because every DropItem shortens the list.
    const QList<QAction*> items = Bar->actions();
    // Relies on the bar's items being in rising group order, which holds while each group is put
    // where this function says. Example: groups [1, 1, 3] with G = 2 stop at index 2, whose group
    // 3 is above 2, so 2 is returned and nothing is removed.
    const auto first = std::find_if(items.begin(), items.end(), [G](QAction* a) { return GroupOf(a) >= G; });
    // No item of group G or above: the group goes at the end.
    if (first == items.end())
        return int(items.size());
    int pos = int(first - items.begin());
    if (GroupOf(*first) > G)
        return pos;
    // If the bar reads A(1), separator, B(2), C(2), D(3), and the separator itself is below group
    // 2, G = 2 drops the separator, B and C and returns 1, the place right after A.
    if (pos > 0 && items[pos - 1]->isSeparator()) {
        DropItem(Bar, items[pos - 1]);
        --pos;
    }
    while (pos < Bar->actions().size() && GroupOf(Bar->actions()[pos]) == G)
        DropItem(Bar, Bar->actions()[pos]);
    return pos;
}

QAction* NewSeparator(QObject* Owner)
{
    // Owned by Owner and marked as a merge copy, so DropItem deletes it when its group is removed.
    auto* sep = new QAction(Owner);
    sep->setSeparator(true);
    sep->setProperty(MergeCopy, true);
    return sep;
}

// The item that stands for Item in the main window's bar. A QAction serves any number of
// bars, so commands and submenus are shared with the frame; what belongs to one bar alone
// (a separator, a tool button) is made anew.
QAction* CopyToolbarItem(QAction* Item, QObject* Owner)
{
    // A separator can show in one bar only, so a new one is made; it keeps the source item's group
    // so RemoveItemGroup finds it with that group next time.
    if (Item->isSeparator()) {
        QAction* sep = NewSeparator(Owner);
        SetGroup(sep, GroupOf(Item));
        return sep;
    }
    auto* widgetItem = qobject_cast<QWidgetAction*>(Item);
    auto* button = widgetItem ? qobject_cast<QToolButton*>(widgetItem->defaultWidget()) : nullptr;
    // Plain commands and submenus are returned as they are and so are shared with the frame's bar.
    if (!widgetItem)
        return Item;
    // A widget can sit in only one bar, so a new widget item is made; its button copies the source
    // button's action (or text and icon), menu, popup mode, style and enabled state at this
    // moment.
    auto* copy = new QWidgetAction(Owner);
    copy->setProperty(MergeCopy, true);
    // A widget item whose widget is not a QToolButton gets a copy with no widget, carrying only
    // the text, group, tag and state below.
    if (button) {
        auto* b = new QToolButton;
        b->setObjectName(button->objectName());
        if (button->defaultAction())
            b->setDefaultAction(button->defaultAction());
        else {
            b->setText(button->text());
            b->setIcon(button->icon());
        }
        b->setMenu(button->menu());
        b->setPopupMode(button->popupMode());
        b->setToolButtonStyle(button->toolButtonStyle());
        b->setEnabled(button->isEnabled());
        copy->setDefaultWidget(b);
    }
    copy->setText(Item->text());
    // Group and tag go with the copy so a later merge finds its group and sees whether that group
    // was kept.
    SetGroup(copy, GroupOf(Item));
    copy->setProperty("Tag", TagOf(Item));
    copy->setVisible(Item->isVisible());
    copy->setEnabled(Item->isEnabled());
    return copy;
}

void InsertAt(QWidget* Bar, int Pos, QAction* Item)
{
    const QList<QAction*> items = Bar->actions();
    // A position at or past the end appends, as insertAction with a null "before" adds at the end.
    Bar->insertAction(Pos < items.size() ? items[Pos] : nullptr, Item);
}

QMainWindow* NewSite(const char* Name, int Tag, QWidget* Parent)
{
    // A QMainWindow turned into a plain child widget (Qt::Widget) so docks can live inside a
    // splitter pane; its Tag is what SavePanelLayout stores as "Dock Host".
    auto* site = new QMainWindow(Parent);
    site->setWindowFlags(Qt::Widget);
    site->setObjectName(QString::fromLatin1(Name));
    site->setProperty("Tag", Tag);
    site->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
    return site;
}

// Walks a saved dock layout with its own bounds. The layout is a version marker and number,
// then sections: the dock areas (each a tree of groups and docks), floating tab groups and
// toolbar lines. A group is a sequence or a tab set of items; an item is a dock or a nested
// group, and each carries four integers (its place and size limits, or a floating dock's
// geometry). A site holds no toolbars.
class TSiteStateWalk {
public:
    // Every read goes through this stream; a short or bad read sets its status, which Ok() checks
    // after each step.
    explicit TSiteStateWalk(const QByteArray& State) : FIn(State) {}

    // True only if the header matches, every section parses within the budgets and the stream ends
    // right after the last section.
    bool Whole()
    {
        qint32 marker = 0, version = 0;
        FIn >> marker >> version;
        // The version number is read but any value passes; only the marker must match.
        if (!Ok() || marker != VersionMarker)
            return false;
        // Sections may come in any order and may repeat; a byte that names no known section fails
        // the walk.
        while (!FIn.atEnd()) {
            quint8 section = 0;
            FIn >> section;
            const bool ok = section == DockAreasMarker ? DockAreas()
                : section == FloatingTabsMarker        ? Ints(4) && Group(0)
                : section == ToolBarsMarker || section == ToolBarsExMarker ? NoToolBars()
                                                                           : false;
            if (!ok)
                return false;
        }
        return Ok();
    }

private:
    static constexpr qint32 VersionMarker = 0xFF;
    static constexpr quint8 DockAreasMarker = 0xFD, FloatingTabsMarker = 0xF9;
    static constexpr quint8 ToolBarsMarker = 0xFE, ToolBarsExMarker = 0xFC;
    static constexpr quint8 SequenceMarker = 0xFC, TabMarker = 0xFA, DockMarker = 0xFB;
    static constexpr qint32 AreaCount = 4;
    // Docks and groups together; a site holds four panels.
    static constexpr int MaxItems = 64;
    // Groups may nest from depth 0 to 8, nine levels in all; deeper nesting fails instead of
    // recursing without bound.
    static constexpr int MaxDepth = 8;

    QDataStream FIn;
    // Items counted so far across all groups and sections, so the budget covers the whole stream,
    // not each group.
    int FItems = 0;

    bool Ok() const { return FIn.status() == QDataStream::Ok; }

    // Reads and throws away Count 32-bit integers; a stream that runs short shows up as false
    // here.
    bool Ints(int Count)
    {
        for (qint32 v = 0; Count-- > 0;)
            FIn >> v;
        return Ok();
    }

    // A count read from the layout, taken from what is left of the budget.
    bool Take(qint32& Count)
    {
        // Example: with 60 items already counted, a count of 5 is refused (5 > 64 - 60), as is any
        // negative count.
        FIn >> Count;
        if (!Ok() || Count < 0 || Count > MaxItems - FItems)
            return false;
        FItems += Count;
        return true;
    }

    bool DockAreas()
    {
        qint32 areas = 0;
        FIn >> areas;
        // At most one entry for each of the four dock areas, and each must name an area 0 to 3.
        if (!Ok() || areas < 0 || areas > AreaCount)
            return false;
        for (qint32 area = 0; areas-- > 0;) {
            FIn >> area;
            // Each entry: its area, two integers, then the area's root group at depth 0.
            if (!Ok() || area < 0 || area >= AreaCount || !Ints(2) || !Group(0))
                return false;
        }
        // The central widget's size and the four corners' areas.
        return Ints(2 + 4);
    }

    bool Group(int Depth)
    {
        quint8 kind = 0;
        FIn >> kind;
        // The depth test comes after the kind byte is read, so any group deeper than 8 fails
        // whatever its kind.
        if (!Ok() || Depth > MaxDepth || (kind != SequenceMarker && kind != TabMarker))
            return false;
        // A tab set carries one integer more than a sequence before its orientation byte.
        if (kind == TabMarker && !Ints(1))
            return false;
        quint8 orientation = 0;
        qint32 items = 0;
        FIn >> orientation;
        if (!Take(items))
            return false;
        while (items-- > 0) {
            quint8 item = 0;
            FIn >> item;
            if (!Ok())
                return false;
            // A dock's name and flags are not checked; only the stream status counts, which
            // Ints(4) tests after them.
            if (item == DockMarker) {
                QString name;
                quint8 flags = 0;
                FIn >> name >> flags;
                if (!Ints(4))
                    return false;
            } else if (item != SequenceMarker || !Ints(4) || !Group(Depth + 1)) {
                return false;
            }
        }
        return true;
    }

    // A site holds docks only: its layout has no toolbar lines.
    bool NoToolBars()
    {
        // Any toolbar line count other than zero fails, as no site carries toolbars.
        qint32 lines = 0;
        FIn >> lines;
        return Ok() && lines == 0;
    }
};

} // namespace

// Each call walks with a fresh item budget.
bool SiteStateIsWhole(const QByteArray& State) { return TSiteStateWalk(State).Whole(); }

// Upper-case, two digits per byte, high half first; byte 161 becomes "A1", and the text is twice
// as long as the bytes.
std::string HexEncode(const std::string& Bytes)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(Bytes.size() * 2);
    for (unsigned char c : Bytes) {
        text += Digits[c >> 4];
        text += Digits[c & 15];
    }
    return text;
}

std::string HexDecode(const std::string& Text)
{
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    // An odd length or any non-hex character gives an empty string, which LoadDockSiteLayout
    // treats as no layout; upper and lower case both decode, so "a1" and "A1" give byte 161.
    if (Text.size() % 2 != 0)
        return {};
    std::string bytes;
    bytes.reserve(Text.size() / 2);
    for (size_t i = 0; i < Text.size(); i += 2) {
        const int hi = digit(Text[i]);
        const int lo = digit(Text[i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        bytes += char(hi * 16 + lo);
    }
    return bytes;
}

// A quarter of the room, never below 200: 1000 gives 250, 600 gives 200.
int SideSiteSize(int Room) { return std::max(200, Room / 4); }

std::string LayoutFileName(const std::string& IniName, const std::string& Tag)
{
    // An empty tag names the main ini file itself.
    if (Tag.empty())
        return IniName;
    // Puts the tag before the last four characters, taken as the extension: "bench.ini" with "RT"
    // gives "bench_RT.ini"; a name shorter than four characters gets the tag in front, so "ab"
    // gives "_RTab".
    const size_t at = IniName.size() >= 4 ? IniName.size() - 4 : 0;
    return IniName.substr(0, at) + "_" + Tag + IniName.substr(at);
}

// ---- creation -----------------------------------------------------------------------------

TfrmOrvdesk::TfrmOrvdesk(TComponent* AOwner, const std::string& IniName) : TQtComponent<QMainWindow>(AOwner)
{
    setObjectName(QStringLiteral("frmOrvdesk"));
    // The same version as the about box: the one the build gave.
    setWindowTitle(QStringLiteral("Orvane Benchmate ") + TfrmAbout::GetVersionDigitsAndBuild());
    // The designed bounds, which also stand when the ini file is unreadable or holds a damaged
    // size.
    setGeometry(181, 114, 804, 480);
    // Normal bounds are set before any ini read, so SaveWindowState has values even if loading
    // fails.
    FNormalBounds = geometry();
    if (IniName.empty()) {
        const QFileInfo program(QString::fromStdString(ProgramFileName()));
        // With no name given, the program's base name plus ".ini", in the directory that
        // WritableDirOr picks between the program's directory and the user's config directory.
        FIniFileName = WritableDirOr(ProgramDir(), UserConfigDir()) + program.completeBaseName().toStdString() + ".ini";
    } else
        FIniFileName = IniName;

    // Components first: the menus' handlers and UpdateViewMenu use the panels, ShowStartPage needs
    // the menu bar, toolbar and View actions that CreateMenus makes, and events are registered
    // last, once everything their handlers touch exists.
    CreateComponents();
    CreateMenus();
    try {
        TIniFile ini(FIniFileName);
        LoadWindowState(ini);
    } catch (const std::exception&) {
        // An unreadable file: the designed bounds.
    }
    ShowStartPage();
    RegisterEvents();
}

TfrmOrvdesk::~TfrmOrvdesk()
{
    // A window destroyed without being closed must not leave its handlers behind.
    if (!FClosing)
        UnRegisterEvents();
    // Runs on every destruction, also after a normal close, so nothing the manager holds for this
    // window outlives it.
    if (EvMgr)
        EvMgr->UnRegisterNotificator(this);
}

QWidget* TfrmOrvdesk::MakePanel(const char* Name, const QString& Caption, const QString& Hint)
{
    auto* dock = new QDockWidget(Caption, ClientPanel);
    // The dock's name ("MainPanelDock" and so on) is what site layouts store and what restoreState
    // matches docks by.
    dock->setObjectName(QString::fromLatin1(Name) + QStringLiteral("Dock"));
    auto* panel = new QWidget(dock);
    panel->setObjectName(QString::fromLatin1(Name));
    panel->setWindowTitle(Caption);
    panel->setToolTip(Hint);
    panel->setProperty("Tag", 2);
    dock->setWidget(panel);
    // Docks start hidden; a mode or the View menu shows them.
    dock->hide();
    // Site and View menu updates are queued with a zero timer, so they run after the dock has
    // finished showing, hiding, floating or docking rather than in the middle of it.
    const auto later = [this] {
        QTimer::singleShot(0, this, [this] {
            UpdateSites();
            UpdateViewMenu();
        });
    };
    connect(dock, &QDockWidget::visibilityChanged, this, later);
    connect(dock, &QDockWidget::topLevelChanged, this, later);
    return panel;
}

void TfrmOrvdesk::CreateComponents()
{
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);
    // The frames' notices (a copied screen, a written form) show here. The bar is there from
    // the start: one made for the first notice would push the panels up under the person.
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    // Everything but the start page lives here; it stays hidden until a mode starts.
    ClientPanel = new QWidget(central);
    ClientPanel->setObjectName(QStringLiteral("ClientPanel"));
    centralLayout->addWidget(ClientPanel);
    ClientPanel->hide();
    auto* clientLayout = new QVBoxLayout(ClientPanel);
    clientLayout->setContentsMargins(0, 0, 0, 0);

    // spltrHorz holds the left site, spltrVert (inner site over bottom site) and the right site;
    // the stretch factors give extra room to the centre, which UpdateSites also draws on.
    spltrHorz = new QSplitter(Qt::Horizontal, ClientPanel);
    spltrHorz->setHandleWidth(3);
    spltrHorz->setChildrenCollapsible(false);
    clientLayout->addWidget(spltrHorz);
    // Site tags: 1 left, 2 bottom, 3 right, 4 inner.
    pnlLeftSide = NewSite("pnlLeftSide", 1, spltrHorz);
    spltrVert = new QSplitter(Qt::Vertical, spltrHorz);
    spltrVert->setHandleWidth(3);
    spltrVert->setChildrenCollapsible(false);
    pnlRightSide = NewSite("pnlRightSide", 3, spltrHorz);
    pnlInnerSide = NewSite("pnlInnerSide", 4, spltrVert);
    pnlBottomSide = NewSite("pnlBottomSide", 2, spltrVert);
    spltrHorz->addWidget(pnlLeftSide);
    spltrHorz->addWidget(spltrVert);
    spltrHorz->addWidget(pnlRightSide);
    spltrVert->addWidget(pnlInnerSide);
    spltrVert->addWidget(pnlBottomSide);
    spltrHorz->setStretchFactor(1, 1);
    spltrVert->setStretchFactor(0, 1);
    // A QSplitter's handle 0 is never shown, so handles 1 and 2 are the ones between its widgets.
    spltrHorz->handle(1)->setObjectName(QStringLiteral("spltrLeft"));
    spltrHorz->handle(2)->setObjectName(QStringLiteral("spltrRight"));
    spltrVert->handle(1)->setObjectName(QStringLiteral("spltrBottom"));
    // Side sites start hidden; UpdateSites shows one once it hosts a visible panel, and it never
    // hides the inner site.
    for (QMainWindow* side : { pnlLeftSide, pnlRightSide, pnlBottomSide })
        side->hide();

    pnlStartup = new QWidget(pnlInnerSide);
    pnlStartup->setObjectName(QStringLiteral("pnlStartup"));
    pnlStartup->hide();
    StartupFrame1 = new TStartupFrame(this, pnlStartup);
    StartupFrame1->hide();

    MainPanel = MakePanel("MainPanel", QStringLiteral("Mianframe Screen"), QString());
    auto* mainStack = new QStackedLayout(MainPanel);
    // StackAll keeps both frames shown on top of each other; raise and lower in the mode methods
    // pick the one in front.
    mainStack->setStackingMode(QStackedLayout::StackAll);
    fScreen1 = new TfScreen(MainPanel);
    fScreen1->setObjectName(QStringLiteral("fScreen1"));
    OrvaneForm1 = new TOrvaneForm(this, MainPanel);
    OrvaneForm1->setObjectName(QStringLiteral("OrvaneForm1"));
    mainStack->addWidget(fScreen1);
    mainStack->addWidget(OrvaneForm1);
    // Both frames fill the panel; the one in front must cover the other entirely.
    fScreen1->setAutoFillBackground(true);
    OrvaneForm1->setAutoFillBackground(true);

    // A page stack over a bottom-facing tab bar; tab i shows page i through
    // FlatTabControl1TabChanged.
    EventPanel = MakePanel("EventPanel", QStringLiteral("Trace Window"), QStringLiteral("Trace Window"));
    auto* eventLayout = new QVBoxLayout(EventPanel);
    eventLayout->setContentsMargins(0, 0, 0, 0);
    eventLayout->setSpacing(0);
    pnlEvPages = new QStackedWidget(EventPanel);
    pnlEvTree = new QWidget(pnlEvPages);
    pnlEvTree->setObjectName(QStringLiteral("pnlEvTree"));
    pnlEvList = new QWidget(pnlEvPages);
    pnlEvList->setObjectName(QStringLiteral("pnlEvList"));
    pnlScreenList = new QWidget(pnlEvPages);
    pnlScreenList->setObjectName(QStringLiteral("pnlScreenList"));
    for (QWidget* page : { pnlEvTree, pnlEvList, pnlScreenList })
        pnlEvPages->addWidget(page);
    FlatTabControl1 = new QTabBar(EventPanel);
    FlatTabControl1->setObjectName(QStringLiteral("FlatTabControl1"));
    FlatTabControl1->setShape(QTabBar::RoundedSouth);
    for (const char* tab : { "Trace Tree", "Event List", "Screen List" })
        FlatTabControl1->addTab(QString::fromLatin1(tab));
    eventLayout->addWidget(pnlEvPages, 1);
    eventLayout->addWidget(FlatTabControl1);
    connect(FlatTabControl1, &QTabBar::currentChanged, this, [this](int Index) { FlatTabControl1TabChanged(Index); });

    ScriptPanel = MakePanel("ScriptPanel", QStringLiteral("Interactive Script"), QStringLiteral("Interactive Script"));
    auto* scriptLayout = new QVBoxLayout(ScriptPanel);
    scriptLayout->setContentsMargins(0, 0, 0, 0);
    ScriptFrame1 = new TScriptFrame(this, ScriptPanel);
    ScriptFrame1->setObjectName(QStringLiteral("ScriptFrame1"));
    scriptLayout->addWidget(ScriptFrame1);

    ApplicationTemplate = MakePanel("ApplicationTemplate", QStringLiteral("Application Template"),
                                    QStringLiteral("Application Template"));
    auto* templateLayout = new QVBoxLayout(ApplicationTemplate);
    templateLayout->setContentsMargins(0, 0, 0, 0);
    // Owned by the window: the template manager sends its model notices to the windows
    // its owners lead to.
    frmTemplate1 = new TfrmTemplate(this, ApplicationTemplate);
    frmTemplate1->setObjectName(QStringLiteral("frmTemplate1"));
    templateLayout->addWidget(frmTemplate1);

    // Each manager drives one site and refreshes the sites and View menu when it closes a control;
    // the bottom site has no manager.
    const auto manager = [this](const char* Name, QMainWindow* Site) {
        auto* dm = new TDockManagerPro(this);
        dm->setObjectName(QString::fromLatin1(Name));
        dm->SetFont(QFont(QStringLiteral("Arial"), 8));
        dm->SetTransparentButton(true);
        dm->SetControl(Site);
        dm->SetOnCloseControl(TNotifyEvent::FromCallable([this](TObject*) {
            UpdateSites();
            UpdateViewMenu();
        }));
        return dm;
    };
    DMLeftSide = manager("DMLeftSide", pnlLeftSide);
    DMRightSide = manager("DMRightSide", pnlRightSide);
    DMInnerSide = manager("DMInnerSide", pnlInnerSide);

    // The emulation frame's connection settings also refresh what the window lent it.
    disconnect(OrvaneForm1->actConnSettings, &QAction::triggered, OrvaneForm1, nullptr);
    connect(OrvaneForm1->actConnSettings, &QAction::triggered, this, [this] { OrvaneForm1actConnSettingsExecute(); });
    // Exit closes the window, which asks first for whatever would be lost.
    for (QAction* exit : { OrvaneForm1->actExit, fScreen1->actExit }) {
        disconnect(exit, &QAction::triggered, nullptr, nullptr);
        connect(exit, &QAction::triggered, this, [this] { close(); });
    }
    // The start frame's mode actions are taken over so the window sets the mode and places the
    // panels around the frame's own handler, which each Execute method still calls.
    for (QAction* a : { StartupFrame1->actNewInteractiveMode, StartupFrame1->actNewTraceMode, StartupFrame1->actNewFromFile })
        disconnect(a, &QAction::triggered, StartupFrame1, nullptr);
    connect(StartupFrame1->actNewInteractiveMode, &QAction::triggered, this, [this] { StartupFrame1actNewInteractiveModeExecute(); });
    connect(StartupFrame1->actNewTraceMode, &QAction::triggered, this, [this] { StartupFrame1actNewTraceModeExecute(); });
    connect(StartupFrame1->actNewFromFile, &QAction::triggered, this, [this] { StartupFrame1actNewFromFileExecute(); });

    // Focus entering any widget inside the main panel re-merges the bars of the frame that panel
    // shows.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) {
        if (Now && MainPanel->isAncestorOf(Now))
            MainPanelEnter();
    });
}

void TfrmOrvdesk::CreateMenus()
{
    MenuBar = new QMenuBar(this);
    MenuBar->setObjectName(QStringLiteral("MenuBar"));
    setMenuBar(MenuBar);
    Toolbar = new QToolBar(this);
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->setProperty("DockRow", 1);
    Toolbar->setMovable(false);
    addToolBar(Toolbar);

    // The View menu sits in group 4 between placeholders for groups 1 to 3 and 5 to 10, so a
    // frame's menus fall before or after View by their group number.
    for (int group : { 1, 2, 3 })
        AddMergePlaceholder(MenuBar, group);
    mnuView = MenuBar->addMenu(QStringLiteral("&View"));
    mnuView->setObjectName(QStringLiteral("mnuView"));
    SetGroup(mnuView->menuAction(), 4);
    for (int group : { 5, 6, 7, 8, 9, 10 })
        AddMergePlaceholder(MenuBar, group);

    const auto view = [this](QAction*& Action, const char* Name, const char* Caption) {
        Action = new QAction(QString::fromLatin1(Caption), this);
        Action->setObjectName(QString::fromLatin1(Name));
        Action->setProperty("Category", QStringLiteral("View"));
        Action->setCheckable(true);
        mnuView->addAction(Action);
    };
    view(actViewMainPanel, "actViewMainPanel", "Emulation/Screen Snapshot");
    view(actViewEventPanel, "actViewEventPanel", "Trace Entries");
    view(actViewScriptPanel, "actViewScriptPanel", "Interactive Script");
    view(actViewApplicationTemplate, "actViewApplicationTemplate", "Application Template");
    mnuView->addAction(QString())->setVisible(false);
    // Only this item toggles; it then sets its check from the panel's real state.
    connect(actViewMainPanel, &QAction::triggered, this, [this] {
        SetPanelVisible(MainPanel, !PanelVisible(MainPanel));
        actViewMainPanel->setChecked(PanelVisible(MainPanel));
    });
    // The trace and script items only ever show their panel; clicking a checked item leaves the
    // panel open and UpdateViewMenu puts the check back.
    connect(actViewEventPanel, &QAction::triggered, this, [this] {
        SetPanelVisible(EventPanel, true);
        UpdateViewMenu();
    });
    connect(actViewScriptPanel, &QAction::triggered, this, [this] {
        SetPanelVisible(ScriptPanel, true);
        UpdateViewMenu();
    });
    connect(actViewApplicationTemplate, &QAction::triggered, this, [this] { ToggleApplicationTemplate(); });
}

void TfrmOrvdesk::RegisterEvents()
{
    // Without an event manager nothing is registered, and UnRegisterEvents does nothing either.
    if (!EvMgr)
        return;
    EvMgr->RegisterNotification(this, evShowScreenList, TNotifyEvent(this, &TfrmOrvdesk::ShowScreenListTab), true, 0);
    EvMgr->RegisterNotification(this, evInteractiveClosed, TNotifyEvent(this, &TfrmOrvdesk::InteractiveClosed), true, 0);
    EvMgr->RegisterNotification(this, evOnLineTraceClosed, TNotifyEvent(this, &TfrmOrvdesk::OnLineTraceClosed), true, 0);
    EvMgr->RegisterNotification(this, evOffLineTraceClosed, TNotifyEvent(this, &TfrmOrvdesk::OffLineTraceClosed), true, 0);
    EvMgr->RegisterNotification(this, evMergeToolbars, TNotifyEvent(this, &TfrmOrvdesk::SetToolBarEvent), true, 0);
}

void TfrmOrvdesk::UnRegisterEvents()
{
    if (!EvMgr)
        return;
    EvMgr->UnRegisterNotification(evInteractiveClosed, TNotifyEvent(this, &TfrmOrvdesk::InteractiveClosed));
    EvMgr->UnRegisterNotification(evOnLineTraceClosed, TNotifyEvent(this, &TfrmOrvdesk::OnLineTraceClosed));
    EvMgr->UnRegisterNotification(evOffLineTraceClosed, TNotifyEvent(this, &TfrmOrvdesk::OffLineTraceClosed));
    EvMgr->UnRegisterNotification(evMergeToolbars, TNotifyEvent(this, &TfrmOrvdesk::SetToolBarEvent));
    EvMgr->UnRegisterNotification(evShowScreenList, TNotifyEvent(this, &TfrmOrvdesk::ShowScreenListTab));
}

void TfrmOrvdesk::ShowScreenListTab(QObject*)
{
    // Tab 2 is "Screen List".
    if (FlatTabControl1->currentIndex() != 2)
        FlatTabControl1->setCurrentIndex(2);
}

// Each mode's close report saves that mode's layout under its tag; SaveModeLayout then returns to
// the start page.
void TfrmOrvdesk::InteractiveClosed(QObject*) { SaveModeLayout("IM"); }
void TfrmOrvdesk::OnLineTraceClosed(QObject*) { SaveModeLayout("RT"); }
void TfrmOrvdesk::OffLineTraceClosed(QObject*) { SaveModeLayout("FF"); }
void TfrmOrvdesk::SetToolBarEvent(QObject* Sender) { SetToolBar(Sender); }

// The mode's layout file sits next to the main ini file, for example "bench.ini" with "RT" gives
// "bench_RT.ini".
std::string TfrmOrvdesk::LayoutFileName(const std::string& Tag) const { return ::LayoutFileName(FIniFileName, Tag); }

// ---- panels and sites ---------------------------------------------------------------------

QDockWidget* TfrmOrvdesk::DockOf(QWidget* Panel) const { return qobject_cast<QDockWidget*>(Panel->parentWidget()); }

QMainWindow* TfrmOrvdesk::HostOf(QWidget* Panel) const
{
    QDockWidget* dock = DockOf(Panel);
    // Null for a panel without a dock or a floating dock.
    if (!dock || dock->isFloating())
        return nullptr;
    auto* site = qobject_cast<QMainWindow*>(dock->parentWidget());
    // Also null for a dock outside any site, such as one ShowStartPage parked in ClientPanel, or
    // one its site has no area for.
    return site && site->dockWidgetArea(dock) != Qt::NoDockWidgetArea ? site : nullptr;
}

bool TfrmOrvdesk::PanelVisible(QWidget* Panel) const
{
    QDockWidget* dock = DockOf(Panel);
    // isHidden reads the widgets' own flags, not their parents', so a panel counts as shown while
    // its site or ClientPanel is hidden; UpdateSites depends on this to open a hidden site that
    // holds shown panels.
    return dock && !dock->isHidden() && !Panel->isHidden();
}

void TfrmOrvdesk::SetPanelVisible(QWidget* Panel, bool Visible)
{
    // Panel and dock are both set, as PanelVisible needs both to be shown.
    Panel->setVisible(Visible);
    if (QDockWidget* dock = DockOf(Panel))
        dock->setVisible(Visible);
    UpdateSites();
}

int TfrmOrvdesk::VisiblePanels(QMainWindow* Site) const
{
    int n = 0;
    // Counts only panels docked in an area of Site; floating ones never keep a site open.
    for (QWidget* panel : { MainPanel, EventPanel, ScriptPanel, ApplicationTemplate })
        if (HostOf(panel) == Site && PanelVisible(panel))
            ++n;
    return n;
}

void TfrmOrvdesk::DockPanel(QWidget* Panel, QMainWindow* Site, Qt::DockWidgetArea Area, Qt::Orientation Orientation)
{
    QDockWidget* dock = DockOf(Panel);
    // Moving a dock between sites hides it on the way; the panel keeps its visibility.
    const bool visible = !dock->isHidden();
    auto* from = qobject_cast<QMainWindow*>(dock->parentWidget());
    if (from && from != Site)
        from->removeDockWidget(dock);
    if (dock->parentWidget() != Site)
        dock->setParent(Site);
    // NoDockWidgetArea is no place a dock can go, so it stands for the bottom area.
    Site->addDockWidget(Area == Qt::NoDockWidgetArea ? Qt::BottomDockWidgetArea : Area, dock, Orientation);
    // A floating dock is pulled back into the site it was just added to.
    if (dock->isFloating())
        dock->setFloating(false);
    dock->setVisible(visible);
    UpdateSites();
}

void TfrmOrvdesk::UpdateSites()
{
    // While closing, sites and splitters are left as they are.
    if (FClosing)
        return;
    const auto side = [this](QMainWindow* Site, QSplitter* Splitter, int Index) {
        const bool open = VisiblePanels(Site) > 0;
        // Only a change of open state touches the splitter, so a size the user set is kept while
        // the site stays open.
        if (open == !Site->isHidden())
            return;
        Site->setVisible(open);
        QList<int> sizes = Splitter->sizes();
        // The window's size: the splitter has none while the client area is hidden.
        const int total = Splitter->orientation() == Qt::Horizontal ? width() : height();
        const int least = SideSiteSize(total);
        // Example: a window 1000 wide needs at least 250 for a side site; a left pane at 0 grows
        // to 250 and a centre of 700 shrinks to 450, never below 0.
        if (open && Index < sizes.size() && sizes[Index] < least) {
            const int grow = least - sizes[Index];
            sizes[Index] = least;
            // The room comes from the centre, which stretches.
            const int centre = Splitter == spltrHorz ? 1 : 0;
            sizes[centre] = std::max(0, sizes[centre] - grow);
            Splitter->setSizes(sizes);
        }
    };
    side(pnlLeftSide, spltrHorz, 0);
    side(pnlRightSide, spltrHorz, 2);
    side(pnlBottomSide, spltrVert, 1);
}

void TfrmOrvdesk::ToggleApplicationTemplate()
{
    QDockWidget* dock = DockOf(ApplicationTemplate);
    if (PanelVisible(ApplicationTemplate)) {
        SetPanelVisible(ApplicationTemplate, false);
        UpdateViewMenu();
        return;
    }
    // A floating template reopens where it floats; one without a host goes to the top of the inner
    // site, tabbed with the main panel when that is there too.
    if (!dock->isFloating() && !HostOf(ApplicationTemplate)) {
        DockPanel(ApplicationTemplate, pnlInnerSide, Qt::TopDockWidgetArea, Qt::Vertical);
        if (HostOf(MainPanel) == pnlInnerSide)
            pnlInnerSide->tabifyDockWidget(DockOf(MainPanel), dock);
    }
    SetPanelVisible(ApplicationTemplate, true);
    // Brings the dock's tab to the front when it shares a tab set.
    dock->raise();
    UpdateViewMenu();
}

bool TfrmOrvdesk::LoadPanelLayout(TIniFile& Ini, QWidget* Panel, const std::string& Section, bool Dock)
{
    // Each value falls back to 200 when the key is missing.
    const int top = Ini.ReadInteger(Section, "Top", 200);
    const int left = Ini.ReadInteger(Section, "Left", 200);
    const int height = Ini.ReadInteger(Section, "Height", 200);
    const int width = Ini.ReadInteger(Section, "Width", 200);
    // Only left and right count here: 1 means left and anything else right after clamping, so a
    // stored 0 reads as left while 2, 3 and 4 read as right.
    const int host = std::clamp(Ini.ReadInteger(Section, "Dock Host", 1), 1, 2);
    const bool visible = Ini.ReadBool(Section, "Visible", true);
    QMainWindow* site = host == 1 ? pnlLeftSide : pnlRightSide;
    QDockWidget* dock = DockOf(Panel);
    bool result = true;
    if (Ini.ReadBool(Section, "Docked", true)) {
        // A missing section with "Docked" at its default of true returns false, and the caller
        // puts the panel in the mode's default place.
        if (Ini.SectionExists(Section)) {
            // With Dock false the dock stays where it is and only its size is applied.
            if (Dock)
                DockPanel(Panel, site, Qt::NoDockWidgetArea, Qt::Vertical);
            if (width > 0 && height > 0)
                dock->resize(width, height);
        } else
            result = false;
    } else {
        // Size limits are lifted before the panel floats.
        Panel->setMinimumWidth(0);
        Panel->setMaximumHeight(QWIDGETSIZE_MAX);
        auto* from = qobject_cast<QMainWindow*>(dock->parentWidget());
        // setFloating acts on a dock inside a QMainWindow, so a dock parked elsewhere is docked
        // first.
        if (!from || from->dockWidgetArea(dock) == Qt::NoDockWidgetArea)
            DockPanel(Panel, site, Qt::NoDockWidgetArea, Qt::Vertical);
        dock->setFloating(true);
        // A damaged size must not leave a window nobody can see or grab.
        dock->setGeometry(left, top, std::clamp(width, 40, 10000), std::clamp(height, 40, 10000));
    }
    // Visibility from the file applies in every case, default shown.
    SetPanelVisible(Panel, visible);
    return result;
}

void TfrmOrvdesk::SavePanelLayout(TIniFile& Ini, QWidget* Panel, const std::string& Section)
{
    try {
        QDockWidget* dock = DockOf(Panel);
        QMainWindow* host = HostOf(Panel);
        const bool floating = dock->isFloating();
        Ini.WriteBool(Section, "Docked", !floating);
        // 0 when the dock is floating or in no site.
        Ini.WriteInteger(Section, "Dock Host", host ? TagOf(host) : 0);
        Ini.WriteInteger(Section, "Height", dock->height());
        Ini.WriteInteger(Section, "Width", dock->width());
        Ini.WriteInteger(Section, "Top", dock->geometry().top());
        Ini.WriteInteger(Section, "Left", dock->geometry().left());
        Ini.WriteBool(Section, "Visible", PanelVisible(Panel));
        if (host) {
            const Qt::DockWidgetArea area = host->dockWidgetArea(dock);
            // 2 for a left or right area, 1 for top or bottom.
            Ini.WriteInteger(Section, "Orientation",
                             area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea ? 2 : 1);
        }
    } catch (const std::exception&) {
        // One panel's section lost; the rest of the layout is still written.
    }
}

void TfrmOrvdesk::SaveDockSiteLayout(TIniFile& Ini, QMainWindow* Site, const std::string& Name)
{
    QByteArray data;
    {
        // The stream holds the marker, the count and names of this site's docks, then the site's
        // saveState bytes; all of it is stored as one hex string.
        QDataStream out(&data, QIODevice::WriteOnly);
        // A fixed stream version, so reading and writing agree whichever Qt version runs.
        out.setVersion(QDataStream::Qt_6_0);
        std::vector<QByteArray> names;
        for (QWidget* panel : { MainPanel, EventPanel, ScriptPanel, ApplicationTemplate })
            if (HostOf(panel) == Site)
                names.push_back(DockOf(panel)->objectName().toLatin1());
        out << SiteDataMagic << quint32(names.size());
        for (const QByteArray& n : names)
            out << n;
        out << Site->saveState();
    }
    // Width and height are saved for every site; loading uses the left and right widths and the
    // bottom height.
    Ini.WriteInteger(SitesSection, Name + " Width", Site->width());
    Ini.WriteInteger(SitesSection, Name + " Height", Site->height());
    Ini.WriteString(SitesSection, Name + " Data", HexEncode(data.toStdString()));
}

void TfrmOrvdesk::LoadDockSiteLayout(TIniFile& Ini, QMainWindow* Site, const std::string& Name)
{
    const std::string text = Ini.ReadString(SitesSection, Name + " Data", "");
    // Empty text or damaged hex gives no bytes; the stored sizes below still apply.
    const std::string bytes = text.empty() ? std::string() : HexDecode(text);
    if (!bytes.empty()) {
        QDataStream in(QByteArray::fromStdString(bytes));
        in.setVersion(QDataStream::Qt_6_0);
        quint32 magic = 0, count = 0;
        in >> magic >> count;
        std::vector<QByteArray> names;
        // At most MaxSitePanels names; the loop stops early on a wrong marker or a stream error.
        for (quint32 i = 0; magic == SiteDataMagic && i < count && i < MaxSitePanels && in.status() == QDataStream::Ok; ++i) {
            QByteArray n;
            in >> n;
            names.push_back(n);
        }
        QByteArray state;
        in >> state;
        // All checks must pass or the site keeps its current layout.
        if (magic == SiteDataMagic && count <= MaxSitePanels && in.status() == QDataStream::Ok
            && SiteStateIsWhole(state)) {
            // The state only places docks the site already holds: bring its panels first.
            for (QWidget* panel : { MainPanel, EventPanel, ScriptPanel, ApplicationTemplate }) {
                const QByteArray own = DockOf(panel)->objectName().toLatin1();
                if (std::find(names.begin(), names.end(), own) != names.end() && HostOf(panel) != Site)
                    DockPanel(panel, Site, Qt::NoDockWidgetArea, Qt::Vertical);
            }
            Site->restoreState(state);
        }
    }
    // Missing sizes read as 0 and are skipped; the inner site's size is not applied, as it takes
    // what the others leave.
    const int width = Ini.ReadInteger(SitesSection, Name + " Width", 0);
    const int height = Ini.ReadInteger(SitesSection, Name + " Height", 0);
    const auto apply = [](QSplitter* Splitter, int Index, int Size) {
        QList<int> sizes = Splitter->sizes();
        if (Size > 0 && Index < sizes.size()) {
            // Sizes are capped at 10000.
            sizes[Index] = std::min(Size, 10000);
            Splitter->setSizes(sizes);
        }
    };
    if (Site == pnlLeftSide)
        apply(spltrHorz, 0, width);
    else if (Site == pnlRightSide)
        apply(spltrHorz, 2, width);
    else if (Site == pnlBottomSide)
        apply(spltrVert, 1, height);
}

// ---- modes --------------------------------------------------------------------------------

void TfrmOrvdesk::ShowStartPage()
{
    // During closing this returns at once, so the SaveModeLayout run by FormClose does not rebuild
    // the window.
    if (FClosing)
        return;
    // Mode 0 hides the View menu in UpdateViewMenu.
    WorkbenchMode = 0;
    ClientPanel->hide();
    // The application template keeps its place; the other three panels return to ClientPanel,
    // undocked and hidden, so the next mode places them afresh.
    for (QWidget* panel : { MainPanel, ScriptPanel, EventPanel }) {
        QDockWidget* dock = DockOf(panel);
        if (auto* site = qobject_cast<QMainWindow*>(dock->parentWidget()))
            site->removeDockWidget(dock);
        if (dock->isFloating())
            dock->setFloating(false);
        dock->setParent(ClientPanel);
        dock->hide();
    }
    // Fresh docking trees for the sites that the modes fill.
    DMInnerSide->SetControl(nullptr);
    DMInnerSide->SetControl(pnlInnerSide);
    DMRightSide->SetControl(nullptr);
    DMRightSide->SetControl(pnlRightSide);
    UpdateSites();
    // The start page shows the start frame's bars.
    MergeToolbars(StartupFrame1->TBDock);
    UpdateViewMenu();
}

void TfrmOrvdesk::EnterMode(uint8_t Mode)
{
    // Index 0 is unused here; modes 1 to 3 pick "IM", "RT" and "FF".
    static const char* const Tags[] = { "", "IM", "RT", "FF" };
    const bool trace = Mode != 1;
    // The interactive mode puts the main panel at the top of the inner site, the trace modes at
    // its bottom.
    DockPanel(MainPanel, pnlInnerSide, trace ? Qt::BottomDockWidgetArea : Qt::TopDockWidgetArea, Qt::Vertical);
    SetPanelVisible(MainPanel, true);
    if (Mode == 2) {
        DockPanel(EventPanel, pnlRightSide, Qt::BottomDockWidgetArea, Qt::Vertical);
        SetPanelVisible(EventPanel, true);
    }
    try {
        TIniFile ini(LayoutFileName(Tags[Mode]));
        if (Mode == 2)
            SetPanelVisible(ScriptPanel, false);
        // The event panel is shown in every mode, whatever its saved "Visible" says.
        if (!LoadPanelLayout(ini, EventPanel, TraceSection, true))
            DockPanel(EventPanel, pnlRightSide, Qt::BottomDockWidgetArea, Qt::Vertical);
        SetPanelVisible(EventPanel, true);
        // Only the interactive mode loads the script panel's section; trace from file keeps it
        // hidden.
        if (Mode == 1) {
            if (!LoadPanelLayout(ini, ScriptPanel, ScriptSection, true))
                DockPanel(ScriptPanel, pnlRightSide, Qt::BottomDockWidgetArea, Qt::Vertical);
            SetPanelVisible(ScriptPanel, true);
        } else if (Mode == 3)
            SetPanelVisible(ScriptPanel, false);
        // Sites come after the panels: each site's load moves the panels its stream names before
        // restoring positions.
        LoadDockSiteLayout(ini, pnlLeftSide, "Left");
        LoadDockSiteLayout(ini, pnlRightSide, "Right");
        LoadDockSiteLayout(ini, pnlBottomSide, "Bottom");
        LoadDockSiteLayout(ini, pnlInnerSide, "Inner");
    } catch (const std::exception&) {
        // An unreadable layout file: the panels stay where the mode's defaults put them.
        if (!HostOf(EventPanel))
            DockPanel(EventPanel, pnlRightSide, Qt::BottomDockWidgetArea, Qt::Vertical);
        SetPanelVisible(EventPanel, true);
    }
    UpdateSites();
}

void TfrmOrvdesk::StartupFrame1actNewInteractiveModeExecute()
{
    // The mode is set first, so UpdateViewMenu and focus-driven merges see it.
    WorkbenchMode = 1;
    StartupFrame1->actNewInteractiveModeExecute();
    EnterMode(1);
    // Puts the emulator in front of the screen viewer in the main panel's stack.
    OrvaneForm1->raise();
    OrvaneForm1->StartInteractiveMode();
    OrvaneForm1->BuildConnectMenu(OrvaneForm1->mnuConnect);
    // The window takes the emulator's bars once its connect menu is built.
    MergeToolbars(OrvaneForm1->TBDock);
    ScriptFrame1->BindComponents(OrvaneForm1->OrvSync1, OrvaneForm1->ORV3270E1, OrvaneForm1->Orv52501,
                                 OrvaneForm1->OrvIndFile1);
    if (EvMgr) {
        EvMgr->NotifyEvent(this, evDockTraceViews);
        EvMgr->NotifyEvent(this, evClearScreens);
    }
    ClientPanel->show();
    // All three panel items show; the template item's visibility is never changed in this window.
    for (QAction* a : { actViewMainPanel, actViewEventPanel, actViewScriptPanel })
        a->setVisible(true);
    UpdateViewMenu();
}

void TfrmOrvdesk::StartupFrame1actNewTraceModeExecute()
{
    WorkbenchMode = 2;
    StartupFrame1->actNewTraceModeExecute();
    EnterTraceMode(2);
}

void TfrmOrvdesk::StartupFrame1actNewFromFileExecute()
{
    StartupFrame1->actNewFromFileExecute();
    WorkbenchMode = 3;
    EnterTraceMode(3);
}

void TfrmOrvdesk::EnterTraceMode(uint8_t Mode)
{
    EnterMode(Mode);
    // Puts the screen viewer in front of the emulator.
    OrvaneForm1->lower();
    // The emulator names its panel after its connection; in a trace mode the panel shows
    // the captured screens.
    MainPanel->setWindowTitle(QStringLiteral("Screen Snapshot"));
    MainPanel->setToolTip(MainPanel->windowTitle());
    fScreen1->SetWorkbenchMode(Mode);
    if (EvMgr) {
        EvMgr->NotifyEvent(this, evDockTraceViews);
        // Online trace opens the screen list; trace from file sends evOffLineTrace.
        EvMgr->NotifyEvent(this, Mode == 2 ? evShowScreenList : evOffLineTrace);
    }
    if (Mode == 2)
        fScreen1->BuildConnectionMenu();
    MergeToolbars(fScreen1->TBDock);
    if (EvMgr)
        EvMgr->NotifyEvent(this, evClearScreens);
    ClientPanel->show();
    actViewMainPanel->setVisible(true);
    actViewEventPanel->setVisible(true);
    // Trace modes hide the script item, as the script panel is not offered there.
    actViewScriptPanel->setVisible(false);
    UpdateViewMenu();
}

void TfrmOrvdesk::UpdateViewMenu()
{
    mnuView->menuAction()->setVisible(WorkbenchMode != 0);
    actViewMainPanel->setChecked(PanelVisible(MainPanel));
    actViewEventPanel->setChecked(PanelVisible(EventPanel));
    actViewScriptPanel->setChecked(PanelVisible(ScriptPanel));
    actViewApplicationTemplate->setChecked(PanelVisible(ApplicationTemplate));
}

void TfrmOrvdesk::FlatTabControl1TabChanged(int Index)
{
    QWidget* pages[] = { pnlEvTree, pnlEvList, pnlScreenList };
    // Index -1 (no current tab) and any other out-of-range index are ignored.
    if (Index >= 0 && Index < 3)
        pnlEvPages->setCurrentWidget(pages[Index]);
}

void TfrmOrvdesk::MainPanelEnter()
{
    // In any mode other than 1, the screen viewer's bars are merged.
    MergeToolbars(WorkbenchMode == 1 ? OrvaneForm1->TBDock : fScreen1->TBDock);
}

void TfrmOrvdesk::OrvaneForm1actConnSettingsExecute()
{
    OrvaneForm1->ShowConnectionSettings();
    OrvaneForm1->BuildConnectMenu(OrvaneForm1->mnuConnect);
    MergeToolbars(OrvaneForm1->TBDock);
}

// ---- menu and toolbar merge ---------------------------------------------------------------

void TfrmOrvdesk::SetToolBar(QObject* Dock)
{
    // Only a widget sender's bars are merged; other senders are ignored.
    if (auto* source = qobject_cast<QWidget*>(Dock))
        MergeToolbars(source);
}

void TfrmOrvdesk::MergeToolbars(QWidget* Source)
{
    if (!Source)
        return;
    // Repaints stay off while bars are rebuilt; the function has no return between here and the
    // matching call.
    setUpdatesEnabled(false);
    QList<QWidget*> mine = BarsOf(this);
    // Window bars with a same-named bar in the source follow that bar's hidden flag; other tool
    // bars hide; the menu bar always stays.
    for (QWidget* target : mine) {
        QWidget* found = FindToolbar(Source, target->objectName());
        if (found)
            target->setVisible(!found->isHidden());
        else if (!qobject_cast<QMenuBar*>(target))
            target->hide();
    }
    for (QWidget* source : BarsOf(Source)) {
        // Re-read on each pass, since a bar made for an earlier source bar may already be there.
        QWidget* target = FindBar(BarsOf(this), source->objectName());
        if (!target) {
            // Tagged source bars and menu bars without a counterpart are not copied.
            if (TagOf(source) > 0 || qobject_cast<QMenuBar*>(source))
                continue;
            auto* bar = new QToolBar(this);
            bar->setObjectName(source->objectName());
            bar->setProperty("DockRow", source->property("DockRow"));
            bar->setMovable(false);
            addToolBar(bar);
            target = bar;
        }
        const bool menuBar = qobject_cast<QMenuBar*>(source) != nullptr;
        int current = 0;
        int pos = 0;
        bool keepGroup = false;
        // Items of group below 1 are never merged. A group whose first item is tagged above 0 is
        // skipped whole and the target keeps its own items for it; any other group replaces the
        // target's group at the position RemoveItemGroup returns.
        for (QAction* item : source->actions()) {
            const int group = GroupOf(item);
            if (group < 1)
                continue;
            if (group != current) {
                current = group;
                keepGroup = TagOf(item) > 0;
                if (keepGroup)
                    continue;
                pos = RemoveItemGroup(target, group);
                // Example: a tool bar A(1), B(1) receiving group 2 items X and Y gets position 2;
                // B is no separator, so a separator goes to 2, X to 3 and Y to 4.
                if (!menuBar && pos > 0 && !target->actions()[pos - 1]->isSeparator() && item->isVisible()) {
                    InsertAt(target, pos, NewSeparator(this));
                    ++pos;
                }
            } else if (keepGroup)
                continue;
            InsertAt(target, pos, CopyToolbarItem(item, this));
            ++pos;
        }
        if (auto* from = qobject_cast<QToolBar*>(source)) {
            auto* to = static_cast<QToolBar*>(target);
            to->setIconSize(from->iconSize());
            to->setToolButtonStyle(from->toolButtonStyle());
        }
        // The menu bar always shows; a tool bar follows the source bar's hidden flag.
        target->setVisible(menuBar || !source->isHidden());
    }
    setUpdatesEnabled(true);
}

// ---- window state and closing -------------------------------------------------------------

void TfrmOrvdesk::RememberNormalBounds()
{
    // Bounds are kept only in the normal state, so a maximized or minimized window still saves the
    // size it returns to.
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        FNormalBounds = geometry();
}

void TfrmOrvdesk::resizeEvent(QResizeEvent* Event)
{
    QMainWindow::resizeEvent(Event);
    RememberNormalBounds();
}

void TfrmOrvdesk::moveEvent(QMoveEvent* Event)
{
    QMainWindow::moveEvent(Event);
    RememberNormalBounds();
}

void TfrmOrvdesk::LoadWindowState(TIniFile& Ini)
{
    const QRect now = geometry();
    const int left = Ini.ReadInteger(WindowSection, "Left", now.left());
    const int top = Ini.ReadInteger(WindowSection, "Top", now.top());
    int width = Ini.ReadInteger(WindowSection, "Width", now.width());
    int height = Ini.ReadInteger(WindowSection, "Height", now.height());
    // A damaged size must not leave a window nobody can see or grab.
    if (width <= 0 || width > 20000 || height <= 0 || height > 20000) {
        width = now.width();
        height = now.height();
    }
    setGeometry(left, top, width, height);
    FNormalBounds = QRect(left, top, width, height);
    // The current state is the default when the key is missing.
    const int current = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    // 1 minimizes, 2 maximizes, and any other value, 7 for example, gives the normal state.
    switch (Ini.ReadInteger(WindowSection, "WindowState", current)) {
    case 1:
        setWindowState(Qt::WindowMinimized);
        break;
    case 2:
        setWindowState(Qt::WindowMaximized);
        break;
    default:
        setWindowState(Qt::WindowNoState);
        break;
    }
}

void TfrmOrvdesk::SaveWindowState(TIniFile& Ini)
{
    // The normal bounds are written even for a maximized window, so it reopens maximized over the
    // right restored size.
    RememberNormalBounds();
    Ini.WriteInteger(WindowSection, "Left", FNormalBounds.left());
    Ini.WriteInteger(WindowSection, "Top", FNormalBounds.top());
    Ini.WriteInteger(WindowSection, "Width", FNormalBounds.width());
    Ini.WriteInteger(WindowSection, "Height", FNormalBounds.height());
    Ini.WriteInteger(WindowSection, "WindowState", isMaximized() ? 2 : isMinimized() ? 1 : 0);
}

void TfrmOrvdesk::SaveModeLayout(const std::string& Tag)
{
    try {
        TIniFile ini(LayoutFileName(Tag));
        // Panel sections come first; a failure in the sites keeps them, through the inner handler.
        SavePanelLayout(ini, EventPanel, TraceSection);
        SavePanelLayout(ini, ScriptPanel, ScriptSection);
        try {
            SaveDockSiteLayout(ini, pnlLeftSide, "Left");
            SaveDockSiteLayout(ini, pnlRightSide, "Right");
            SaveDockSiteLayout(ini, pnlBottomSide, "Bottom");
            SaveDockSiteLayout(ini, pnlInnerSide, "Inner");
        } catch (const std::exception&) {
            // What was written so far is still saved.
        }
        ini.UpdateFile();
    } catch (const std::exception&) {
        // The layout could not be written; the next start uses the defaults.
    }
    // Back to the start page whether or not the layout was written.
    ShowStartPage();
}

bool TfrmOrvdesk::ConfirmClose()
{
    // No at a question clears a modified flag without saving; a later Cancel puts back the
    // flags of what was not saved. Yes saved (a save that did not happen answers Cancel).
    bool templateModified = TemplateModified;
    bool scriptModified = ScriptFrame1->Modified();
    const auto cancelled = [&] {
        TemplateModified = templateModified;
        ScriptFrame1->SetModified(scriptModified);
        return false;
    };
    try {
        const TOrvPrompter::TAnswer templateAnswer = frmTemplate1->AskSave();
        if (templateAnswer == TOrvPrompter::paCancel)
            return cancelled();
        if (templateAnswer == TOrvPrompter::paYes)
            templateModified = TemplateModified;
        const TOrvPrompter::TAnswer scriptAnswer = ScriptFrame1->AskSave();
        if (scriptAnswer == TOrvPrompter::paCancel)
            return cancelled();
        if (scriptAnswer == TOrvPrompter::paYes)
            scriptModified = ScriptFrame1->Modified();
    } catch (const std::exception& e) {
        // A save that failed keeps the window open with the work in it.
        OrvPrompter().ShowError(this, e);
        return cancelled();
    }
    if (WorkbenchMode == 1)
        return OrvaneForm1->CloseInteractive() || cancelled();
    if (WorkbenchMode == 2 || WorkbenchMode == 3)
        fScreen1->actClose->trigger();
    return true;
}

void TfrmOrvdesk::closeEvent(QCloseEvent* Event)
{
    // Unsaved work and a live connection are asked about; Cancel keeps the window open.
    if (!FClosing && !ConfirmClose()) {
        Event->ignore();
        return;
    }
    // A script still running would go on without its window: it stops first.
    ScriptFrame1->StopScript();
    Event->accept();
    FormClose();
}

void TfrmOrvdesk::FormClose()
{
    // Runs only once; FClosing stays set afterwards.
    if (FClosing)
        return;
    try {
        TIniFile ini(FIniFileName);
        // The window state goes to the main ini file before FClosing is set or the mode layout is
        // saved.
        SaveWindowState(ini);
        ini.UpdateFile();
    } catch (const std::exception&) {
        // The window state is not kept; nothing else depends on it.
    }
    // Set before SaveModeLayout, so its ShowStartPage and any UpdateSites call return at once and
    // the closing window is not rearranged.
    FClosing = true;
    UnRegisterEvents();
    static const char* const Tags[] = { "", "IM", "RT", "FF" };
    // Only a mode in progress has a layout to save.
    if (WorkbenchMode >= 1 && WorkbenchMode <= 3)
        SaveModeLayout(Tags[WorkbenchMode]);
    // The dock managers let go of their sites last, after the layouts are written.
    DMInnerSide->SetControl(nullptr);
    DMRightSide->SetControl(nullptr);
    DMLeftSide->SetControl(nullptr);
}
