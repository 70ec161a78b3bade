/*
 * Builds a trace viewer frame: a tree of decoded trace records, lists of events and screens, and a
 * screen grid with a field-list page, fed either by a trace file or by a remote trace session over
 * a socket. Records reach FDecoder through the event manager or the socket reader's callbacks, and
 * the Cleared, NodeAdded, EventAdded and ScreenAdded methods keep tv, lvEvents, lvScreens and
 * FNodes in step, with FNodes indexed like FDecoder.Items(). Clicking any row broadcasts that
 * row's data as event 4096; the frame's own 4096 handler draws the screen, lists its fields and
 * syncs the selections. Menu and toolbar items carry group numbers so the main window can merge
 * them. A live session is the reader held in FReader, and FGeneration ties that reader's
 * end-of-session call to it.
 */
#include "uOrvdeskTraceFrame.h"

#include "ByteString.h"
#include "ModulePath.h"
#include "Socket.h"
#include "Stream.h"
#include "uBuilderScreenGrid.h"
#include "uOrvEvMgr.h"
#include "uOrvFields.h"
#include "uOrvProfiles.h"
#include "uOrvPrompter.h"
#include "uOrvTrace.h"
#include "uOrvTraceFrame.h"
#include "uOrvValueStream.h"
#include "uOrvdeskAbout.h"
#include "uStartTools.h"
#include "uTraceConnections.h"
#include "uTwClipboard.h"
#include "uTwNodes.h"
#include "uTwMenuMerge.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPointer>
#include <QPrinter>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>

using traceframe::TraceKindIcon;
using traceframe::TraceFieldIcon;
using traceframe::TTraceDataObject;
using traceframe::TTraceListItem;

namespace {

// Item data roles: NodeRole holds a decoder item index on tree and list rows; FieldRole holds a
// TOrvField pointer on lvScreen rows.
constexpr int NodeRole = Qt::UserRole;
constexpr int FieldRole = Qt::UserRole + 1;
// The profile key under which connection profiles are enumerated and read, and under which the
// current one is remembered.
const char* const ConnectionsKey = "Connections";
const char* const HelpTopic = "OrvaneRemoteTraceClient";

// A QTreeWidget used as a flat, read-only list. Widths sets only the first columns, so a list with
// more columns than widths (lvEvents has four columns and three widths) leaves its last column at
// Qt's default.
QTreeWidget* MakeList(QWidget* Parent, const char* Name, const QStringList& Columns, const std::vector<int>& Widths)
{
    auto* l = new QTreeWidget(Parent);
    l->setObjectName(QLatin1String(Name));
    l->setRootIsDecorated(false);
    l->setEditTriggers(QAbstractItemView::NoEditTriggers);
    l->setHeaderLabels(Columns);
    for (size_t i = 0; i < Widths.size(); ++i)
        l->setColumnWidth(int(i), Widths[i]);
    return l;
}

std::string StampText(const TTraceStamp& Stamp)
{
    const QDate date = QDate(1, 1, 1).addDays(Stamp.Date - 1);
    const QTime time = QTime(0, 0).addMSecs(std::clamp(Stamp.Time, 0, 86399999));
    return (date.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') + time.toString(QStringLiteral("hh:mm:ss")))
        .toStdString();
}

// The framework's names of the colours a field takes; any other value as its number.
QString ColorName(TColor Color)
{
    static const std::pair<TColor, const char*> names[] = {
        {0x000000, "clBlack"}, {0x000080, "clMaroon"}, {0x008000, "clGreen"}, {0x008080, "clOlive"},
        {0x800000, "clNavy"},  {0x800080, "clPurple"}, {0x808000, "clTeal"},  {0x808080, "clGray"},
        {0xC0C0C0, "clSilver"}, {0x0000FF, "clRed"},   {0x00FF00, "clLime"},  {0x00FFFF, "clYellow"},
        {0xFF0000, "clBlue"},  {0xFF00FF, "clFuchsia"}, {0xFFFF00, "clAqua"}, {0xFFFFFF, "clWhite"},
    };
    for (const auto& [value, name] : names)
        if (value == Color)
            return QLatin1String(name);
    // Any unnamed colour becomes "$" plus eight hexadecimal digits, and toUpper raises the digits
    // too. For example, 0x00ABCDEF gives "$00ABCDEF".
    return QStringLiteral("$%1").arg(quint32(Color), 8, 16, QLatin1Char('0')).toUpper();
}

QString Bool(bool Value) { return Value ? QStringLiteral("True") : QStringLiteral("False"); }

} // namespace

// The order of steps matters. The actions come first because the views, menus and connect button
// use them. SetStatus needs the labels CreateViews makes, BuildConnectionMenu needs mnuConnect
// from CreateMenus, and RegisterEvents registers against tv.
TfScreen::TfScreen(QWidget* Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("fScreen"));
    FDecoder.AidClosesConnection = true;
    FDecoder.RenameToEndText = true;
    FDecoder.ElapsedFromPreviousRow = true;
    // The profile store is created without an owner and then parented to the frame, so Qt deletes
    // it with the frame. Connections live in Traces.ovp in the user's configuration folder.
    OrvProfiles = new TOrvProfiles(nullptr);
    OrvProfiles->setParent(this);
    OrvProfiles->SetFileName(UserConfigDir() + "Traces.ovp");
    OrvProfiles->SetKey(ConnectionsKey);
    CreateActions();
    CreateViews();
    CreateMenus();
    SetStatus(0, QStringLiteral("No connected"));
    BuildConnectionMenu();
    RegisterEvents();

    // The start-up splash: it closes itself, and the About command shows the same box.
    orvdesk::ProductName = QStringLiteral("Orvane Benchmate");
    // The about box is created at most once and shared with actAbout, which calls ShowAbout on the
    // same object.
    if (!frmTraceAbout)
        frmTraceAbout = new TfrmTraceAbout(this);
    frmTraceAbout->show();
}

TfScreen::~TfScreen()
{
    // FDestroying is set before anything is torn down, so the queued end-of-session call made in
    // ConnectTo does nothing from here on. Every id in FEvents is unregistered with its own
    // handler, and tv and the frame are both removed as notificators, matching the two objects
    // RegisterEvents registers against.
    FDestroying = true;
    for (auto& [id, handler] : FEvents)
        EvMgr->UnRegisterNotification(id, handler);
    EvMgr->UnRegisterNotificator(tv);
    EvMgr->UnRegisterNotificator(this);
    FReader.reset();
    // FObjIns is a top-level window with no parent, so only this delete frees it.
    delete FObjIns;
}

void TfScreen::CreateActions()
{
    // Every action is tagged with the Category "Trace".
    auto make = [this](QAction*& Slot, const char* Name, const char* Caption) {
        Slot = new QAction(QString::fromUtf8(Caption), this);
        Slot->setObjectName(QLatin1String(Name));
        Slot->setProperty("Category", QStringLiteral("Trace"));
    };
    make(actConnect, "actConnect", "Co&nnect");
    make(actOpen, "actOpen", "&Open");
    make(actConnSettings, "actConnSettings", "Connection &Settings");
    make(actCopy, "actCopy", "&Copy");
    make(actCopyFields, "actCopyFields", "Copy &Fields");
    make(actPaste, "actPaste", "&Paste");
    make(actPrint, "actPrint", "&Print");
    make(actScreenSettings, "actScreenSettings", "Screen Styles");
    make(actPrinterSetup, "actPrinterSetup", "Printer &Setup");
    make(actSaveTrace, "actSaveTrace", "Save &Trace");
    make(actClear, "actClear", "Clear");
    make(actHelp, "actHelp", "&Help");
    make(actAbout, "actAbout", "A&bout");
    make(actClose, "actClose", "&Close");
    make(actExit, "actExit", "E&xit");
    make(actCopyScreen, "actCopyScreen", "Copy &Screen");
    actCopyScreen->setToolTip(QStringLiteral("Copy the screen for the application template"));
    // Copy Fields and Copy Screen start disabled. ShowFieldsInGrid enables Copy Fields,
    // ResetConnection disables it, and Copy Screen follows it through the enabledChanged link
    // below.
    actCopyFields->setEnabled(false);
    actCopyScreen->setEnabled(false);
    // Both need a screen shown.
    connect(actCopyFields, &QAction::enabledChanged, actCopyScreen, &QAction::setEnabled);
    connect(actCopyScreen, &QAction::triggered, this, [this] { miCopyScreenClick(); });
    actSaveTrace->setEnabled(false);
    actClear->setEnabled(false);

    // One action both connects and disconnects. When Connected() holds it disconnects; otherwise
    // ConnectTo with an empty name picks the remembered profile or the first one in the menu.
    connect(actConnect, &QAction::triggered, this, [this] {
        if (Connected())
            Disconnect();
        else
            ConnectTo(std::string());
    });
    connect(actOpen, &QAction::triggered, this, [this] { OpenAction(); });
    // After the settings dialog closes, the connection menu is rebuilt from the profiles as they
    // now stand.
    connect(actConnSettings, &QAction::triggered, this, [this] {
        TDlgConn dialog(this);
        dialog.SetProfiles(OrvProfiles);
        dialog.exec();
        BuildConnectionMenu();
    });
    // Copy and Copy Fields both call ScreenGrid->Copy; they differ only in when they are enabled.
    // Grid commands run through Guarded.
    connect(actCopy, &QAction::triggered, this, [this] { Guarded([this] { ScreenGrid->Copy(); }); });
    connect(actCopyFields, &QAction::triggered, this, [this] { Guarded([this] { ScreenGrid->Copy(); }); });
    connect(actPaste, &QAction::triggered, this, [this] { Guarded([this] { ScreenGrid->Paste(); }); });
    // Print uses the printer chosen in Printer Setup when there is one; otherwise it calls the
    // grid's Print with no printer.
    connect(actPrint, &QAction::triggered, this, [this] {
        Guarded([this] {
            if (FPrinter)
                ScreenGrid->Print(*FPrinter);
            else
                ScreenGrid->Print();
        });
    });
    connect(actScreenSettings, &QAction::triggered, this, [this] { Guarded([this] { ScreenGrid->ShowEditor(); }); });
    connect(actPrinterSetup, &QAction::triggered, this, [this] {
        // The QPrinter is made on first use and kept in FPrinter, so later prints and setups reuse
        // the chosen settings.
        if (!FPrinter)
            FPrinter = std::make_unique<QPrinter>();
        QPrintDialog dialog(FPrinter.get(), this);
        dialog.setWindowTitle(QStringLiteral("Printer Setup"));
        dialog.exec();
    });
    connect(actSaveTrace, &QAction::triggered, this, [this] { Guarded([this] { SaveTraceAction(); }); });
    connect(actClear, &QAction::triggered, this, [this] { ClearTrace(); });
    connect(actHelp, &QAction::triggered, this, [this] { HelpAction(); });
    connect(actAbout, &QAction::triggered, this, [this] {
        if (!frmTraceAbout)
            frmTraceAbout = new TfrmTraceAbout(this);
        frmTraceAbout->ShowAbout();
    });
    // Close announces the mode's closing. It sends 18 (evOnLineTraceClosed in the main window's
    // header) when FMode is 2, and 19 (evOffLineTraceClosed) otherwise.
    connect(actClose, &QAction::triggered, this, [this] { EvMgr->NotifyEvent(this, FMode == 2 ? 18 : 19); });
    connect(actExit, &QAction::triggered, this, [this] {
        // Close runs first so the mode's closing event goes out before the top-level window
        // closes.
        actClose->trigger();
        if (QWidget* main = window())
            main->close();
    });
}

void TfScreen::CreateViews()
{
    // Three panes side by side: the trace inspector (a small toolbar above tv), the event and
    // screen lists, and the screen area, with the status bar below them all.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(split, 1);

    pnlTraceInspector = new QWidget(split);
    pnlTraceInspector->setObjectName(QStringLiteral("pnlTraceInspector"));
    auto* inspector = new QVBoxLayout(pnlTraceInspector);
    inspector->setContentsMargins(0, 0, 0, 0);
    auto* small = new QToolBar(pnlTraceInspector);
    small->setObjectName(QStringLiteral("tbTraceInspector"));
    small->addAction(actSaveTrace);
    small->addAction(actClear);
    inspector->addWidget(small);
    tv = new QTreeWidget(pnlTraceInspector);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setHeaderHidden(true);
    tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv->setAutoScroll(true);
    inspector->addWidget(tv);
    connect(tv, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* Item, int) { RowClicked(Item); });
    // Single and double clicks both go to RowClicked, which re-broadcasts the row's data.
    connect(tv, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item, int) { RowClicked(Item); });

    // The middle pane stacks lvEvents above lvScreens. DockTraceViews may move both lists out and
    // hide this pane.
    pnlEventList = new QSplitter(Qt::Vertical, split);
    pnlEventList->setObjectName(QStringLiteral("pnlEventList"));
    lvEvents = MakeList(pnlEventList, "lvEvents", {QString(), QStringLiteral("Event"), QStringLiteral("Time Stamp"),
                                                   QStringLiteral("Elapsed      ")},
                        {20, 100, 125});
    lvScreens = MakeList(pnlEventList, "lvScreens",
                         {QString(), QStringLiteral("Time Stamp"), QStringLiteral("Elapsed      ")}, {20, 125});
    for (QTreeWidget* l : {lvEvents, lvScreens})
        connect(l, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* Item, int) { RowClicked(Item); });

    auto* screenPanel = new QWidget(split);
    auto* screenLayout = new QVBoxLayout(screenPanel);
    screenLayout->setContentsMargins(0, 0, 0, 0);
    screenLayout->setSpacing(0);
    FPages = new QStackedWidget(screenPanel);
    // The grid has no owner component and FPages as its parent widget. The widget ScrollWhenSmall
    // returns becomes page 0 and lvScreen becomes page 1, and TabChanged switches between them by
    // FlatTab1's index.
    ScreenGrid = new TBuilderScreenGrid(nullptr, FPages);
    ScreenGrid->setObjectName(QStringLiteral("ScreenGrid"));
    ScreenGrid->SetFontAutoSize(true);
    ScreenGrid->SetScreenStyle(spStandard);
    ScreenGrid->ScreenProps().SetCursor(1);
    ScreenGrid->Viewport().SetBottomRow(25);
    ScreenGrid->SetInputInhibitEnabled(true);
    ScreenGrid->SetSelectField(true);
    ScreenGrid->SetOnFieldSelected(TBuilderScreenGrid::TFieldSelectedEvent::FromCallable([this](TOrvField*) { FieldSelected(); }));
    ScreenGrid->SetOnMouseCell(TBuilderScreenGrid::TMouseCellEvent::FromCallable([this](TBuilderScreenGrid* Grid, int Col, int Row) {
        // Only cells inside the grid (1-based, up to RowCount and GetColCount) are reported, as
        // row then column in status panel 1. For example, row 5 and column 12 show "(05,12)".
        if (Row > 0 && Col > 0 && Row <= Grid->RowCount() && Col <= Grid->GetColCount())
            SetStatus(1, QString::asprintf("(%.2d,%.2d)", Row, Col));
    }));
    lvScreen = MakeList(FPages, "lvScreen", {QString(), QStringLiteral("Name"), QStringLiteral("Row"), QStringLiteral("Col"),
                                             QStringLiteral("Length"), QStringLiteral("Data")},
                        {20, 65, 35, 35, 50, 500});
    connect(lvScreen, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* Item, int) { FieldRowClicked(Item); });
    FPages->addWidget(ScreenGrid->ScrollWhenSmall());
    FPages->addWidget(lvScreen);
    FlatTab1 = new QTabBar(screenPanel);
    FlatTab1->setObjectName(QStringLiteral("FlatTab1"));
    FlatTab1->setShape(QTabBar::RoundedSouth);
    FlatTab1->addTab(QStringLiteral("Screen Snapshot"));
    FlatTab1->addTab(QStringLiteral("Field-List Snapshot"));
    connect(FlatTab1, &QTabBar::currentChanged, this, [this](int Index) { TabChanged(Index); });
    screenLayout->addWidget(FPages, 1);
    screenLayout->addWidget(FlatTab1);
    // The stretch on the third pane gives any extra width to the screen area; the panes start at
    // 240, 330 and 600 pixels.
    split->setStretchFactor(2, 1);
    split->setSizes({240, 330, 600});

    // The bar has three labels: 0 shows the connection state, 1 the cursor cell and 2 the file or
    // session. Only the last one stretches. The bar starts hidden, and ShowInFront hides it again.
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    const int widths[3] = {100, 80, 50};
    for (int i = 0; i < 3; ++i) {
        FPanels[i] = new QLabel(StatusBar);
        FPanels[i]->setMinimumWidth(widths[i]);
        StatusBar->addWidget(FPanels[i], i == 2 ? 1 : 0);
    }
    StatusBar->hide();
    layout->addWidget(StatusBar);
}

void TfScreen::CreateMenus()
{
    // The menus and toolbar come from MakeFrameBars. SetGroup tags each item with its merge group:
    // 1 File/Open, 2 Edit, 7 Print, 8 Settings, 10 Help.
    const TFrameBars bars = MakeFrameBars(this);
    TBDock = bars.Dock;
    MenuBar = bars.MenuBar;
    Toolbar = bars.Toolbar;

    const auto submenu = [this](const char* Caption, int Group) {
        QMenu* m = MenuBar->addMenu(QString::fromLatin1(Caption));
        SetGroup(m->menuAction(), Group);
        return m;
    };
    QMenu* file = submenu("&File", 1);
    file->addActions({actConnect, actOpen});
    file->addSeparator();
    file->addActions({actPrint, actPrinterSetup});
    file->addSeparator();
    file->addAction(actSaveTrace);
    file->addSeparator();
    file->addActions({actClose, actExit});
    submenu("&Edit", 2)->addActions({actCopy, actPaste, actCopyFields, actCopyScreen});
    // Right-click on the screen, or on a row of the screen list (which shows that screen
    // first), offers the screen to the template editor.
    pmScreen = new QMenu(this);
    pmScreen->setObjectName(QStringLiteral("pmScreen"));
    pmScreen->addActions({actCopyScreen, actCopy, actCopyFields});
    ScreenGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ScreenGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { pmScreen->popup(ScreenGrid->mapToGlobal(At)); });
    lvScreens->setContextMenuPolicy(Qt::CustomContextMenu);
    // The row under the mouse is made current and shown through RowClicked before the menu opens,
    // so Copy Screen acts on that screen. A click away from any row does nothing.
    connect(lvScreens, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        QTreeWidgetItem* item = lvScreens->itemAt(At);
        if (!item)
            return;
        lvScreens->setCurrentItem(item);
        RowClicked(item);
        pmScreen->popup(lvScreens->viewport()->mapToGlobal(At));
    });
    submenu("&Settings", 8)->addActions({actConnSettings, actScreenSettings});
    submenu("&Help", 10)->addActions({actHelp, actAbout});

    // mnuConnect is the drop-down menu of the connect button; BuildConnectionMenu fills it.
    std::tie(tbConnect, mnuConnect) = AddConnectButton(this, Toolbar, actConnect);
    Toolbar->addAction(actOpen);
    SetGroup(actOpen, 1);
    for (QAction* a : {actCopy, actPaste, actCopyFields}) {
        Toolbar->addAction(a);
        SetGroup(a, 2);
    }
    // The frame has no group 3 (file transfer) of its own; holding its place takes the
    // emulation frame's transfer buttons off the window's bar when this frame's bars come.
    AddMergePlaceholder(Toolbar, 3);
    Toolbar->addAction(actPrint);
    SetGroup(actPrint, 7);
    // The Settings button opens its menu at once. The group is set on the QAction that addWidget
    // returns, since a widget is placed in a toolbar through that action.
    auto* settingsButton = new QToolButton(Toolbar);
    settingsButton->setObjectName(QStringLiteral("tbSettings"));
    settingsButton->setText(QStringLiteral("Se&ttings"));
    settingsButton->setPopupMode(QToolButton::InstantPopup);
    auto* settingsMenu = new QMenu(settingsButton);
    settingsMenu->addActions({actConnSettings, actScreenSettings});
    settingsButton->setMenu(settingsMenu);
    SetGroup(Toolbar->addWidget(settingsButton), 8);
    Toolbar->addAction(actHelp);
    SetGroup(actHelp, 10);
}

void TfScreen::RegisterEvents()
{
    // Each handler is kept in FEvents with its id so the destructor can unregister exactly it. Id
    // 2457 (evClearScreens) is registered against the frame itself, and every other id against tv.
    auto on = [this](uint32_t Id, std::function<void(TObject*)> Handler) {
        TNotifyEvent e = TNotifyEvent::FromCallable(std::move(Handler));
        FEvents.emplace_back(Id, e);
        EvMgr->RegisterNotification(Id == 2457 ? static_cast<const void*>(this) : tv, Id, e, true, 0);
    };
    on(8209, [this](TObject*) { ShowInFront(); });
    on(8210, [this](TObject* Sender) { DockTraceViews(qobject_cast<QWidget*>(Sender)); });
    // A TOrvScreen sender lends its screen properties and font, so the trace grid draws as that
    // screen does.
    on(8211, [this](TObject* Sender) {
        if (auto* screen = qobject_cast<TOrvScreen*>(Sender)) {
            ScreenGrid->ScreenProps().Assign(screen->ScreenProps());
            ScreenGrid->setFont(screen->font());
        }
        ShowInFront();
    });
    on(8212, [this](TObject*) { HideFieldDetails(); });
    // A TTraceStreamObject sender carries the bytes of one record; any other sender clears the
    // trace.
    on(TraceEventId, [this](TObject* Sender) {
        if (auto* record = qobject_cast<TTraceStreamObject*>(Sender))
            ProcessTraceRecord(std::string_view(record->Stream.Bytes()));
        else
            ProcessTraceRecord(std::nullopt);
    });
    // 8225 (evShowScreenList) sets up on-line trace: connect controls shown, Open hidden, and
    // lvScreens emptied before FDecoder.ShowScreens.
    on(8225, [this](TObject*) {
        lvScreens->clear();
        FDecoder.ShowScreens();
        for (QAction* a : {actConnect, actConnSettings})
            a->setVisible(true);
        tbConnect->setVisible(true);
        actOpen->setVisible(false);
        ShowInFront();
    });
    // 8226 (evOffLineTrace) does the reverse: Open is shown and the connect controls are hidden.
    on(8226, [this](TObject*) {
        for (QAction* a : {actConnect, actConnSettings})
            a->setVisible(false);
        tbConnect->setVisible(false);
        actOpen->setVisible(true);
        ShowInFront();
    });
    // 4096 is the id RowClicked sends, so the frame's own clicks come back here through
    // ShowRecord.
    on(4096, [this](TObject* Sender) { ShowRecord(Sender); });
    on(2457, [this](TObject*) {
        ScreenGrid->ClearScreen();
        lvScreen->clear();
        ClearTrace();
    });
}

void TfScreen::ShowInFront()
{
    StatusBar->hide();
    raise();
}

void TfScreen::Guarded(const std::function<void()>& Action)
{
    ShowErrorOf(this, Action);
}

// Panel must be 0, 1 or 2; FPanels holds three labels.
void TfScreen::SetStatus(int Panel, const QString& Text) { FPanels[Panel]->setText(Text); }

QString TfScreen::StatusText(int Panel) const { return FPanels[Panel]->text(); }

void TfScreen::DockTraceViews(QWidget* Form)
{
    // Form is the window that sent 8210. The inspector, screen list and event list move into its
    // children named pnlEvTree, pnlScreenList and pnlEvList. addWidget reparents each view, a
    // target with no layout gets a margin-free one, and a missing target is skipped. pnlEventList
    // is hidden as soon as any view moves.
    if (!Form)
        return;
    auto dockInto = [this](QWidget* Target, QWidget* View) {
        if (!Target)
            return;
        if (!Target->layout()) {
            auto* l = new QVBoxLayout(Target);
            l->setContentsMargins(0, 0, 0, 0);
        }
        Target->layout()->addWidget(View);
        View->show();
        pnlEventList->hide();
    };
    dockInto(Form->findChild<QWidget*>(QStringLiteral("pnlEvTree")), pnlTraceInspector);
    dockInto(Form->findChild<QWidget*>(QStringLiteral("pnlScreenList")), lvScreens);
    dockInto(Form->findChild<QWidget*>(QStringLiteral("pnlEvList")), lvEvents);
}

// ---- records ------------------------------------------------------------------------------

void TfScreen::ProcessTraceRecord(const std::optional<std::string_view>& Record)
{
    // An absent record clears the trace; a present one goes to the decoder as it is.
    if (!Record)
        ClearTrace();
    else
        FDecoder.Process(*Record);
}

void TfScreen::ClearTrace() { FDecoder.ClearTrace(); }

void TfScreen::Cleared()
{
    // The tree, FNodes and both lists are emptied together, so FNodes stays indexed like the
    // decoder's items.
    tv->clear();
    FNodes.clear();
    lvEvents->clear();
    lvScreens->clear();
}

void TfScreen::NodeAdded(int Node)
{
    // AddTraceNode is handed FNodes, so the new tree item is recorded under the decoder's index.
    traceframe::AddTraceNode(tv, FNodes, FDecoder, Node);
}

// FNodes.at throws for an index that has no node. The new text is taken from the decoder's item at
// the same index.
void TfScreen::NodeChanged(int Node) { FNodes.at(size_t(Node))->setText(0, BytesToQString(FDecoder.Items()[size_t(Node)].Text)); }

void TfScreen::NodeSelected(int Node)
{
    tv->setCurrentItem(FNodes.at(size_t(Node)));
    tv->scrollToItem(FNodes[size_t(Node)]);
}

void TfScreen::AddRow(QTreeWidget* List, const TTraceListItem& Item, bool Screen)
{
    // Screen rows leave out the Text column to fit lvScreens' three columns. Each row keeps its
    // decoder index in NodeRole and becomes current, so the newest row stays selected.
    QStringList cells{QString()};
    if (!Screen)
        cells << BytesToQString(Item.Text);
    cells << BytesToQString(Item.Time) << BytesToQString(Item.Delta);
    auto* row = new QTreeWidgetItem(cells);
    row->setData(0, NodeRole, Item.Node);
    row->setIcon(0, TraceKindIcon(Item.Image));
    List->addTopLevelItem(row);
    List->setCurrentItem(row);
}

void TfScreen::EventAdded(const TTraceListItem& Item) { AddRow(lvEvents, Item, false); }

void TfScreen::ScreenAdded(const TTraceListItem& Item) { AddRow(lvScreens, Item, true); }

void TfScreen::ScreenShown(const std::string& FieldList) { ShowFieldsInGrid(FieldList); }

void TfScreen::SpoolChanged(bool HasRecords)
{
    // Save and Clear are usable only while the decoder holds records.
    actSaveTrace->setEnabled(HasRecords);
    actClear->setEnabled(HasRecords);
}

// ---- showing records ----------------------------------------------------------------------

void TfScreen::RowClicked(QTreeWidgetItem* Item)
{
    // Field details close on any click. A row whose index is out of range, or whose item carries
    // no data, goes no further. Otherwise a TTraceDataObject on the stack wraps the item's data
    // and is broadcast as 4096; it lives only until NotifyEvent returns.
    HideFieldDetails();
    if (!Item)
        return;
    const int node = Item->data(0, NodeRole).toInt();
    if (node < 0 || node >= int(FDecoder.Items().size()) || !FDecoder.Items()[size_t(node)].Data.Data)
        return;
    TTraceDataObject data(FDecoder.Items()[size_t(node)].Data, this, node);
    EvMgr->NotifyEvent(&data, 4096);
}

void TfScreen::ShowRecord(TObject* Sender)
{
    auto* data = qobject_cast<TTraceDataObject*>(Sender);
    if (!data)
        return;
    // Announces 8213 first, then hides the field details.
    EvMgr->NotifyEvent(this, 8213);
    HideFieldDetails();
    if (!data->Data.Data)
        return;
    // Repaints of the field list are held off while it is refilled. For a field record, the fields
    // are listed only if the grid accepted the screen: the grid's received fields for
    // ttFieldsReceived, its sent fields otherwise.
    lvScreen->setUpdatesEnabled(false);
    const int kind = data->Data.Kind;
    if ((kind == ttFieldsReceived || kind == ttSendingFields) && ShowFieldsInGrid(*data->Data.Data))
        ListFields(kind == ttFieldsReceived ? ScreenGrid->GeTOrvFields() : &ScreenGrid->SentFields());
    // The node and event row that carry this very data.
    const auto& items = FDecoder.Items();
    // The tree node and the event row holding the same data pointer are made current.
    // setCurrentItem does not emit itemClicked, so this does not loop back into RowClicked. The
    // loop is bounded by both sizes, so an item without a tree node is never indexed.
    for (size_t i = 0; i < items.size() && i < FNodes.size(); ++i)
        if (items[i].Data.Data == data->Data.Data) {
            if (tv->currentItem() != FNodes[i])
                tv->setCurrentItem(FNodes[i]);
            for (int k = 0; k < lvEvents->topLevelItemCount(); ++k)
                if (lvEvents->topLevelItem(k)->data(0, NodeRole).toInt() == int(i) && lvEvents->currentItem() != lvEvents->topLevelItem(k))
                    lvEvents->setCurrentItem(lvEvents->topLevelItem(k));
            break;
        }
    lvScreen->setUpdatesEnabled(true);
}

bool TfScreen::ShowFieldsInGrid(const std::string& FieldList)
{
    // A field list LoadTraceScreen cannot read returns false and leaves the grid as it was.
    const std::unique_ptr<THostFields> fields = traceframe::LoadTraceScreen(FieldList);
    if (!fields)
        return false;
    ScreenGrid->SizeForScreen(*fields, ScreenGrid->RowCount(), ScreenGrid->GetColCount());
    ScreenGrid->SetHideFields(false);
    ScreenGrid->SetOrvFields(fields.get());
    // The grid keeps its own copy; the sent fields are borrowed from it.
    TORVFields* shown = ScreenGrid->GeTOrvFields();
    // Fields whose Template() is 1 are added to SentFields. ShowRecord and TabChanged list those
    // fields for sending records.
    for (int i = 0; shown && i < shown->Count(); ++i)
        if (shown->Items(i)->Template() == 1)
            ScreenGrid->SentFields().Add(shown->Items(i));
    ScreenGrid->DrawFieldMarkers();
    // Enabling Copy Fields also enables Copy Screen through the link made in CreateActions.
    actCopyFields->setEnabled(true);
    return true;
}

void TfScreen::ListFields(THostFields* Fields)
{
    // A null Fields gives an empty list. Rows are named R<row>C<col>, for example "R3C10". Each
    // row keeps the grid's own field pointer, which FieldRowClicked hands back to the grid.
    lvScreen->clear();
    for (int i = 0; Fields && i < Fields->Count(); ++i) {
        TOrvField* f = Fields->Items(i);
        auto* row = new QTreeWidgetItem(QStringList{QString(), QStringLiteral("R%1C%2").arg(f->Row()).arg(f->Col()),
                                                    QString::number(f->Row()), QString::number(f->Col()),
                                                    QString::number(f->Len()), BytesToQString(f->Data())});
        row->setIcon(0, TraceFieldIcon(f->Editable()));
        row->setData(0, FieldRole, QVariant::fromValue(static_cast<void*>(f)));
        lvScreen->addTopLevelItem(row);
    }
}

void TfScreen::TabChanged(int Index)
{
    // Tab 1 shows the field list; any other index shows the grid. The list is filled lazily, only
    // while it is empty.
    FPages->setCurrentIndex(Index == 1 ? 1 : 0);
    if (Index != 1 || lvScreen->topLevelItemCount() > 0)
        return;
    // The search for the nearest field record starts at tv's current node. It tries the node, then
    // its earlier siblings from the nearest back, then the parent and the parent's earlier
    // siblings, and so on up. For example, if the current node is child 3 and child 1 is a
    // sending-fields record, children 3 and 2 fail, child 1 matches, and the grid's sent fields
    // are listed. A node out of range ends the search.
    for (QTreeWidgetItem* item = tv->currentItem(); item; item = item->parent()) {
        const int node = item->data(0, NodeRole).toInt();
        if (node < 0 || node >= int(FDecoder.Items().size()))
            return;
        const int kind = FDecoder.Items()[size_t(node)].Kind;
        if (kind == ttFieldsReceived || kind == ttSendingFields) {
            ListFields(kind == ttFieldsReceived ? ScreenGrid->GeTOrvFields() : &ScreenGrid->SentFields());
            return;
        }
        // Walk back through the earlier siblings before going up.
        QTreeWidgetItem* parent = item->parent();
        const int at = parent ? parent->indexOfChild(item) : tv->indexOfTopLevelItem(item);
        for (int k = at - 1; k >= 0; --k) {
            QTreeWidgetItem* sib = parent ? parent->child(k) : tv->topLevelItem(k);
            const int n = sib->data(0, NodeRole).toInt();
            const int sk = n >= 0 && n < int(FDecoder.Items().size()) ? FDecoder.Items()[size_t(n)].Kind : -1;
            if (sk == ttFieldsReceived || sk == ttSendingFields) {
                ListFields(sk == ttFieldsReceived ? ScreenGrid->GeTOrvFields() : &ScreenGrid->SentFields());
                return;
            }
        }
    }
}

void TfScreen::FieldRowClicked(QTreeWidgetItem* Item)
{
    if (!Item)
        return;
    // The field pointer is read back from FieldRole and given to the grid as its selection, then
    // the details window is refreshed.
    auto* field = static_cast<TOrvField*>(Item->data(0, FieldRole).value<void*>());
    // The grid takes only a field it still holds: the list may outlive a screen change.
    ScreenGrid->SetSelectedFields({field});
    FieldSelected();
}

void TfScreen::FieldSelected()
{
    // Acts only when the grid has a selection, and uses its first field. The lvScreen row holding
    // that same pointer becomes current.
    if (ScreenGrid->SelectedFields().empty())
        return;
    TOrvField* f = ScreenGrid->SelectedFields().front();
    for (int k = 0; k < lvScreen->topLevelItemCount(); ++k)
        if (lvScreen->topLevelItem(k)->data(0, FieldRole).value<void*>() == f)
            lvScreen->setCurrentItem(lvScreen->topLevelItem(k));
    // The properties window is made on first use as a parentless tool window kept on top. Its x is
    // the parent's width minus its own 150 pixels. Its y is taken from the parent's grandparent
    // when there is one, else from the parent.
    if (!FObjIns) {
        FObjIns = new QTreeWidget(nullptr);
        FObjIns->setObjectName(QStringLiteral("FObjIns"));
        FObjIns->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
        FObjIns->setWindowTitle(QStringLiteral("Field Properties"));
        FObjIns->setColumnCount(2);
        FObjIns->setHeaderHidden(true);
        FObjIns->setRootIsDecorated(false);
        FObjIns->setColumnWidth(0, 70);
        FObjIns->setColumnWidth(1, 55);
        FObjIns->resize(150, 330);
        if (QWidget* p = parentWidget()) {
            QWidget* top = p->parentWidget() && p->parentWidget()->parentWidget() ? p->parentWidget()->parentWidget() : p;
            FObjIns->move(p->width() - FObjIns->width(), top->y());
        }
    }
    FObjIns->clear();
    // Sixteen name/value rows are rebuilt on every selection: flags as True/False, and the colour
    // by its framework name or "$" with hexadecimal digits.
    const std::pair<const char*, QString> rows[] = {
        {"Name", BytesToQString(f->Name())}, {"Row", QString::number(f->Row())}, {"Col", QString::number(f->Col())},
        {"Len", QString::number(f->Len())}, {"Pos", QString::number(f->Pos())}, {"Visible", Bool(f->Visible())},
        {"High", Bool(f->High())},       {"Reverse", Bool(f->Reverse())}, {"Blinking", Bool(f->Blinking())},
        {"Underline", Bool(f->Underline())}, {"Color", ColorName(f->Color())}, {"Editable", Bool(f->Editable())},
        {"Numeric", Bool(f->Numeric())}, {"Mandatory", Bool(f->Mandatory())}, {"Modified", Bool(f->Modified())},
        {"Skip", Bool(f->Skip())},
    };
    for (const auto& [name, value] : rows)
        FObjIns->addTopLevelItem(new QTreeWidgetItem(QStringList{QLatin1String(name), value}));
    FObjIns->show();
}

void TfScreen::HideFieldDetails()
{
    if (FObjIns)
        FObjIns->hide();
}

// ---- files --------------------------------------------------------------------------------

void TfScreen::OpenAction()
{
    std::string name;
    // ChooseTraceFile is given the profile store; nothing opens when it returns false.
    if (traceframe::ChooseTraceFile(this, *OrvProfiles, name))
        OpenTraceFile(name);
}

void TfScreen::OpenTraceFile(const std::string& FileName)
{
    // The file name goes to status panel 2 before the open, so it shows even when the open fails.
    // A negative result from the decoder means failure.
    lvScreen->clear();
    SetStatus(2, QStringLiteral("File: ") + QFileInfo(BytesToFileName(FileName)).fileName());
    if (FDecoder.OpenTraceFile(FileName) < 0)
        OrvPrompter().ShowErrorText(this, QStringLiteral("Cannot open ") + BytesToFileName(FileName));
}

void TfScreen::SaveTraceAction()
{
    traceframe::SaveSpoolAs(this, FDecoder);
}

std::string TfScreen::HelpFile() const
{
    // The help folder is FHelpFolder, or the program's folder when that is empty. The first of the
    // four names that exists as a file wins; the result is empty when none does.
    const std::string folder = FHelpFolder.empty() ? ProgramDir() : FHelpFolder;
    for (const char* name : {"OrvTrace.chm", "orvkit.chm", "VazAri.chm", "VoreRav.chm"}) {
        const QString path = QDir(BytesToFileName(folder)).filePath(QLatin1String(name));
        if (QFileInfo(path).isFile())
            return path.toStdString();
    }
    return {};
}

void TfScreen::HelpAction()
{
    const std::string file = HelpFile();
    // Without a help file nothing happens. FHelpOpener, when set, receives the file and the topic;
    // otherwise the file is opened with the desktop's handler for it.
    if (file.empty())
        return;
    if (FHelpOpener)
        FHelpOpener(file, HelpTopic);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(BytesToFileName(file)));
}

// ---- remote -------------------------------------------------------------------------------

void TfScreen::BuildConnectionMenu()
{
    // The menu is laid out as: the Settings item, a separator only when profiles exist, then one
    // item per profile. ConnectTo relies on this, taking items[2] as the first profile. A failed
    // enumeration counts as no profiles.
    mnuConnect->clear();
    mnuConnect->addAction(QStringLiteral("&Settings"), actConnSettings, &QAction::trigger);
    std::vector<std::string> names;
    try {
        OrvProfiles->Enum(ConnectionsKey, names);
    } catch (const std::exception&) {
        names.clear();
    }
    if (!names.empty())
        mnuConnect->addSeparator();
    for (const std::string& name : names) {
        QAction* item = mnuConnect->addAction(BytesToQString(name));
        connect(item, &QAction::triggered, this, [this, item] {
            // Only the first '&' is removed from the caption before it is used as the profile
            // name.
            QString caption = item->text();
            const int amp = caption.indexOf(QLatin1Char('&'));
            if (amp >= 0)
                caption.remove(amp, 1);
            ConnectTo(QStringToBytes(caption));
        });
    }
}

bool TfScreen::ReadConnection(const std::string& Name, std::string& Host, int& Port)
{
    return ReadTraceConnection(*OrvProfiles, Name, Host, Port);
}

void TfScreen::ConnectTo(const std::string& Name)
{
    // The current session and trace are always dropped first, even when the method then returns
    // for lack of a profile. With an empty name, fewer than three menu actions means there is no
    // profile. Otherwise the remembered profile is used, or the first profile in the menu.
    Disconnect();
    ClearTrace();
    std::string name = Name;
    if (name.empty()) {
        const QList<QAction*> items = mnuConnect->actions();
        if (items.size() < 3)
            return;
        try {
            name = OrvProfiles->GetCurrent(ConnectionsKey);
        } catch (const std::exception&) {
            name.clear();
        }
        if (name.empty())
            name = QStringToBytes(items[2]->text().remove(QLatin1Char('&')));
    }
    FConnectionName = name;
    SetStatus(0, QStringLiteral("Connecting"));
    std::string host;
    int port = 0;
    auto socket = std::make_unique<TClientSocket>();
    // While the socket opens, Connect cannot be pressed again. ResetConnection re-enables both
    // actions if the attempt fails.
    actConnect->setEnabled(false);
    actOpen->setEnabled(true);
    // A profile that cannot be read fails the same way as a socket that cannot be opened; both end
    // with ResetConnection and an error naming the profile.
    bool open = ReadConnection(name, host, port);
    if (open) {
        try {
            socket->Open(host, std::to_string(port), 10000);
        } catch (const std::exception&) {
            open = false;
        }
    }
    if (!open) {
        ResetConnection();
        OrvPrompter().ShowError(this, "Connection with '" + name + "' failed.");
        return;
    }

    // Connected.
    actConnect->setEnabled(true);
    actOpen->setEnabled(false);
    actConnect->setText(QStringLiteral("Disconnect"));
    actConnect->setCheckable(true);
    actConnect->setChecked(true);
    try {
        OrvProfiles->SetCurrent(ConnectionsKey, name);
    } catch (const std::exception&) {
        // Only the choice for next time is lost.
    }
    SetStatus(0, QStringLiteral("Connected"));
    traceframe::TThSocketRead::TCallbacks calls;
    calls.Choose = [this](const std::vector<TTraceSessionEntry>& Sessions) { return ChooseSession(Sessions); };
    calls.Record = [this](std::string_view Record) { ProcessTraceRecord(Record); };
    calls.Error = [this](const std::string& Message) { OrvPrompter().ShowError(this, Message); };
    // Not from inside the reader's own call: the reader is freed there.
    calls.Ended = [this, gen = ++FGeneration] {
        QMetaObject::invokeMethod(this, [this, gen] {
            if (gen == FGeneration && !FDestroying) {
                FReader.reset();
                ResetConnection();
            }
        }, Qt::QueuedConnection);
    };
    // The reader takes over the socket and the callbacks; a non-null FReader is what Disconnect
    // treats as a live session.
    FReader = std::make_unique<traceframe::TThSocketRead>(std::move(socket), std::move(calls));
}

std::optional<std::string> TfScreen::ChooseSession(const std::vector<TTraceSessionEntry>& Sessions)
{
    std::vector<std::string> rows;
    for (const TTraceSessionEntry& s : Sessions) {
        // Each row is the name, four spaces and the start stamp, plus "  -  " and the end stamp
        // when End.Date is above 0.
        std::string row = s.Name + "    " + StampText(s.Start);
        if (s.End.Date > 0)
            row += "  -  " + StampText(s.End);
        rows.push_back(row);
    }
    int chosen = -1;
    // The frame may go while the chooser is open.
    const QPointer<TfScreen> self(this);
    // Gives nullopt when the chooser is cancelled, when the frame is gone, or when the index is
    // out of range. A valid pick shows the connection and session in status panel 2.
    if (!OrvPrompter().ChooseItem(this, "Session Selection", "Session Id / From Time / To Time", rows, chosen) || !self
        || chosen < 0 || chosen >= int(rows.size()))
        return std::nullopt;
    const std::string& session = Sessions[size_t(chosen)].Name;
    SetStatus(2, BytesToQString("Connection Name: " + FConnectionName + " - Session ID:" + session));
    return session;
}

void TfScreen::Disconnect()
{
    // Does nothing without a reader. FGeneration is bumped before the reader is freed, so any
    // Ended already queued for it is stale.
    if (!FReader)
        return;
    ++FGeneration;
    FReader.reset();
    ResetConnection();
    HideFieldDetails();
    lvScreen->clear();
    ScreenGrid->SetCaret(false);
    ScreenGrid->ClearScreen();
    ScreenGrid->update();
}

void TfScreen::ResetConnection()
{
    // Returns the actions and status panels to the idle state. FReader is left alone, so callers
    // free it themselves.
    actConnect->setEnabled(true);
    actOpen->setEnabled(true);
    actCopyFields->setEnabled(false);
    actConnect->setText(QStringLiteral("Co&nnect"));
    actConnect->setChecked(false);
    actConnect->setCheckable(false);
    SetStatus(1, {});
    SetStatus(2, {});
    SetStatus(0, QStringLiteral("No connected"));
}

void TfScreen::miCopyScreenClick()
{
    // Hands the grid's current received fields to CopyScreenCommand, the command behind Copy
    // Screen.
    CopyScreenCommand(this, ScreenGrid->GeTOrvFields());
}
