/*
 * Turns trace records into a tree view of a decoder's nodes, into list views and a status bar that
 * a hosting form supplies, and into screens replayed on an emulator control. The frame is the
 * decoder's sink: the decoder calls Cleared, NodeAdded, NodeChanged, EventAdded and the other
 * overrides, and the frame mirrors each call into widgets. Records arrive from EvMgr
 * notifications, from a trace file, or from a socket reader that a remote connection creates.
 * Clicks on nodes or list items go out as notification 4096 carrying a TTraceDataObject, and the
 * frame's own 4096 handler shows that data and selects the matching node. FNodes holds one tree
 * item per decoder node, in the decoder's order, so a node index addresses both.
 */
#include "uOrvTraceFrame.h"

#include "ByteString.h"
#include "ModulePath.h"
#include "Socket.h"
#include "Stream.h"
#include "uOrvProfiles.h"
#include "uOrvValueStream.h"
#include "uOrvEvMgr.h"
#include "uOrvPrompter.h"
#include "uOrvEmulator.h"
#include "uOrvTrace.h"

#include <QAction>
#include <QImage>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace traceframe {

namespace {

// The item data role that holds the decoder's node index, so that a clicked item maps back to its
// node.
constexpr int NodeRole = Qt::UserRole;
const char* const ConnectionsKey = "Connections";
// The open and save dialogs' filter, with trace files first and a catch-all second.
const char* const TraceFilter = "Orvane Trace Files (*.twt);;All files (*)";

// A 16x16 picture on a transparent ground. Kept as images: they need no application
// object to live, so they may be made once and outlast it.
QImage Drawn(const std::function<void(QPainter&)>& Draw)
{
    // Premultiplied ARGB so the transparent fill and the antialiased edges blend correctly.
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Draw(p);
    return img;
}

// A coloured disc or rounded square with a white letter.
QImage Badge(QColor Colour, bool Round, char Letter)
{
    // The shape is drawn from half a pixel in, so the one-pixel darker outline lands on whole
    // pixels.
    return Drawn([&](QPainter& p) {
        p.setPen(Colour.darker(140));
        p.setBrush(Colour);
        if (Round)
            p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        else
            p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(11);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(QLatin1Char(Letter)));
    });
}

// A small green-on-black screen; Sent adds an orange arrow going up.
QImage ScreenBadge(bool Sent)
{
    return Drawn([&](QPainter& p) {
        // Drawn without antialiasing so the one-pixel screen lines stay sharp.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QColor(60, 60, 60));
        p.setBrush(Qt::black);
        p.drawRect(1, 2, 13, 10);
        p.drawLine(5, 14, 10, 14);
        p.setPen(QColor(0, 200, 0));
        // Four scan lines at y 4, 6, 8 and 10; the one at y 6 stops at x 8 and the others at x 12.
        for (int y : {4, 6, 8, 10})
            p.drawLine(3, y, y == 6 ? 8 : 12, y);
        // The arrow is antialiased again, so only its slanted edges are smoothed.
        if (Sent) {
            QPainterPath arrow;
            arrow.moveTo(11, 0);
            arrow.lineTo(15.5, 5);
            arrow.lineTo(6.5, 5);
            arrow.closeSubpath();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QColor(150, 90, 0));
            p.setBrush(QColor(255, 170, 0));
            p.drawPath(arrow);
        }
    });
}

// A field: white with a text cursor for input, grey for protected.
QImage FieldBadge(bool Input)
{
    return Drawn([&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QColor(40, 40, 40));
        p.setBrush(Input ? QColor(Qt::white) : QColor(170, 170, 170));
        p.drawRect(1, 4, 13, 7);
        if (Input)
            p.drawLine(4, 6, 4, 9);
    });
}

// Converts on each call; only the QImage is kept.
QIcon Icon(const QImage& Image) { return QIcon(QPixmap::fromImage(Image)); }

} // namespace

// Kind indexes the list directly, so the entries must stay in the order of the kind values named
// beside them.
QIcon TraceKindIcon(int Kind)
{
    // Built once, on the first call, and kept for the program's life.
    static const std::vector<QImage> images = {
        Badge(QColor(200, 30, 30), true, '!'),     // ttError
        Badge(QColor(30, 90, 200), true, 'i'),     // ttInfo
        Badge(QColor(0, 130, 130), false, 'P'),    // ttStartPage
        Badge(QColor(120, 150, 150), false, 'P'),  // ttEndPage
        Badge(QColor(120, 50, 170), false, 'M'),   // ttStartMethod
        Badge(QColor(150, 130, 170), false, 'M'),  // ttEndMethod
        Badge(QColor(170, 100, 30), false, '='),   // ttSetProperty
        Badge(QColor(110, 120, 30), false, 'V'),   // ttSetVariable
        Badge(QColor(220, 150, 0), true, 'E'),     // ttEvent
        ScreenBadge(false),                        // ttFieldsReceived
        ScreenBadge(true),                         // ttSendingFields
        Badge(QColor(30, 150, 40), true, 'C'),     // ttConnected
        Badge(QColor(110, 110, 110), true, 'D'),   // ttDisconnected
        Badge(QColor(20, 40, 120), false, 'A'),    // ttSendAid
    };
    // A negative or unknown kind gets an empty icon.
    return Kind >= 0 && Kind < int(images.size()) ? Icon(images[size_t(Kind)]) : QIcon();
}

// Both images are made once, on the first call.
QIcon TraceFieldIcon(bool Input)
{
    static const QImage input = FieldBadge(true);
    static const QImage other = FieldBadge(false);
    return Icon(Input ? input : other);
}

TBuilderTraceFrame::TBuilderTraceFrame(QWidget* Parent) : QWidget(Parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FToolBar = new QToolBar(this);
    // The toolbar starts hidden; a hosting form can find the actions by caption through Action.
    FToolBar->setVisible(false);
    layout->addWidget(FToolBar);
    tv = new QTreeWidget(this);
    tv->setHeaderHidden(true);
    tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(tv);
    connect(tv, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* Item, int) { OnTreeClick(Item); });
    // A double click sends notification 8209 with the frame as its sender.
    connect(tv, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { EvMgr->NotifyEvent(this, 8209); });

    // Every action goes into FActions, so that Action can find it by its caption, '&' included.
    auto add = [this](const char* Caption, bool Enabled = true) {
        auto* a = new QAction(QString::fromUtf8(Caption), this);
        a->setEnabled(Enabled);
        FActions.push_back(a);
        return a;
    };
    FConnect = add("Co&nnect");
    FOpen = add("&Open...");
    // Save, Copy Fields and Clear start disabled; SpoolChanged and SetScreen enable them once
    // there is something to act on.
    FSave = add("&Save", false);
    for (const char* c : {"&Print", "Printer &Setup", "Connection &Settings", "Screen Settings", "&Copy", "&Paste"})
        add(c);
    FCopyFields = add("Copy &Fields", false);
    FClear = add("Clear", false);
    for (const char* c : {"&Help", "&Close", "E&xit", "A&bout"})
        add(c);
    FToolBar->addAction(FConnect);
    FToolBar->addAction(FOpen);
    FToolBar->addAction(FSave);
    FToolBar->addAction(FClear);
    connect(FOpen, &QAction::triggered, this, [this] { OpenAction(); });
    // A failing save raises, and ShowErrorOf shows that error instead of letting it escape the
    // slot.
    connect(FSave, &QAction::triggered, this, [this] { ShowErrorOf(this, [this] { SaveAction(); }); });
    connect(FClear, &QAction::triggered, this, [this] { ClearTrace(); });
    connect(Action(QStringLiteral("Printer &Setup")), &QAction::triggered, this, [this] { PrinterSetupAction(); });
    // The application ends as when its last window closes; each window may still refuse.
    connect(Action(QStringLiteral("E&xit")), &QAction::triggered, this, [] { QApplication::closeAllWindows(); });
    // The menu is reloaded first, so that a connect with no name picks from the current store.
    connect(FConnect, &QAction::triggered, this, [this] {
        LoadConnections();
        if (Connected())
            Disconnect();
        else
            ConnectCsRemote(std::string());
    });
    FMenu = new QMenu(this);
    FConnect->setMenu(FMenu);
    FProfiles = std::make_unique<TOrvProfiles>();
    FProfiles->SetFileName(UserConfigDir() + "Traces.ovp");
    // The workbench's trace frame keeps its connections in the same file under this key, so
    // a connection made in one is offered by the other.
    FProfiles->SetKey(ConnectionsKey);
    // Fills the menu before any click, so that the first one already finds the stored connections.
    LoadConnections();
    Register();
}

TBuilderTraceFrame::~TBuilderTraceFrame()
{
    // Set first, so that ConnectionEnded does nothing while the reader is being freed below.
    FDestroying = true;
    // Each registration is removed with the same id and handler pair that Register recorded.
    for (auto& [id, handler] : FEvents)
        EvMgr->UnRegisterNotification(id, handler);
    EvMgr->UnRegisterNotificator(tv);
    FReader.reset();
}

void TBuilderTraceFrame::Register()
{
    // Records each registration in FEvents, so that the destructor can undo it.
    auto on = [this](uint32_t Id, std::function<void(TObject*)> Handler) {
        TNotifyEvent e = TNotifyEvent::FromCallable(std::move(Handler));
        FEvents.emplace_back(Id, e);
        EvMgr->RegisterNotification(tv, Id, e, true, 0);
    };
    for (uint32_t id : {17u, 18u, 19u, 8209u, 8210u, 8212u, 8226u})
        on(id, [](TObject*) {});
    on(2457, [this](TObject*) { CleanUp(); });
    on(4096, [this](TObject* Sender) { ShowDataEvent(Sender); });
    on(8211, [this](TObject*) {
        // With panels given, hides the widget that holds the first status panel, then raises the
        // frame.
        if (FPanels[0])
            FPanels[0]->parentWidget()->hide();
        raise();
    });
    on(TraceEventId, [this](TObject* Sender) {
        // A TTraceStreamObject sender is processed as one record; any other sender clears the
        // trace.
        if (auto* record = qobject_cast<TTraceStreamObject*>(Sender))
            Process(std::string_view(record->Stream.Bytes()));
        else
            Process(std::nullopt);
    });
    on(8225, [this](TObject*) {
        if (FListScreens)
            FListScreens->clear();
        FDecoder.ShowScreens();
    });
}

QAction* TBuilderTraceFrame::Action(const QString& Caption) const
{
    // Linear search by exact text; returns null when no caption matches.
    for (QAction* a : FActions)
        if (a->text() == Caption)
            return a;
    return nullptr;
}

void TBuilderTraceFrame::SetStatusBar(QStatusBar* Value)
{
    // Makes three new labels, each with stretch 1; calling again adds three more, and FPanels
    // points at the newest.
    for (QLabel*& l : FPanels) {
        l = new QLabel(Value);
        Value->addWidget(l, 1);
    }
}

void TBuilderTraceFrame::SetStatus(int Panel, const QString& Text)
{
    // Panel must be 0, 1 or 2; before SetStatusBar the text is dropped.
    if (FPanels[Panel])
        FPanels[Panel]->setText(Text);
}

QString TBuilderTraceFrame::StatusText(int Panel) const { return FPanels[Panel] ? FPanels[Panel]->text() : QString(); }

void TBuilderTraceFrame::HookList(QTreeWidget*& Slot, QTreeWidget* Value)
{
    // Cuts every connection from the old list to this frame, so its clicks stop raising events.
    if (Slot)
        disconnect(Slot, nullptr, this, nullptr);
    Slot = Value;
    if (Value)
        connect(Value, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* Item, int) {
            if (Item)
                RaiseShow(Item->data(0, NodeRole).toInt(), false);
        });
}

// ---- records ------------------------------------------------------------------------------

void TBuilderTraceFrame::Process(const std::optional<std::string_view>& Record)
{
    // An empty optional clears the trace instead of decoding.
    if (!Record)
        ClearTrace();
    else
        FDecoder.Process(*Record);
}

void TBuilderTraceFrame::OpenTraceFile(const std::string& FileName)
{
    // Panel 2 names the file before the decoder reads it.
    SetStatus(2, QStringLiteral("File: ") + BytesToFileName(FileName));
    FDecoder.OpenTraceFile(FileName);
}

void TBuilderTraceFrame::ClearTrace() { FDecoder.ClearTrace(); }

void TBuilderTraceFrame::CleanUp()
{
    // Blanks the emulator with an empty field set and the cursor at 0 before clearing.
    if (FEmulator) {
        THostFields empty;
        FEmulator->SetOrvFields(&empty);
        FEmulator->SetCursorPos(0);
    }
    ClearTrace();
}

void TBuilderTraceFrame::Cleared()
{
    // The tree and FNodes are cleared together, which keeps the index of each item equal to its
    // node's index.
    tv->clear();
    FNodes.clear();
    for (QTreeWidget* l : {FListEvents, FListScreens, FListFields})
        if (l)
            l->clear();
}

void AddTraceNode(QTreeWidget* Tree, std::vector<QTreeWidgetItem*>& Items, const TTraceDecoder& Decoder, int Node)
{
    // Node must be a valid index into the decoder's items.
    const TTraceTreeItem& n = Decoder.Items()[size_t(Node)];
    auto* item = new QTreeWidgetItem(QStringList(BytesToQString(n.Text)));
    item->setIcon(0, TraceKindIcon(n.Kind));
    item->setData(0, NodeRole, Node);
    if (n.Parent < 0) {
        Tree->addTopLevelItem(item);
    } else {
        // The parent must already be shown; at() throws when it is not.
        QTreeWidgetItem* parent = Items.at(size_t(n.Parent));
        parent->addChild(item);
        // Each parent opens as soon as it gains a child.
        parent->setExpanded(true);
    }
    // Appended last, so Items[i] is node i only while nodes arrive in the decoder's order.
    Items.push_back(item);
}

void TBuilderTraceFrame::NodeAdded(int Node)
{
    AddTraceNode(tv, FNodes, FDecoder, Node);
}

// Throws out_of_range when the node has no item yet.
void TBuilderTraceFrame::NodeChanged(int Node) { FNodes.at(size_t(Node))->setText(0, BytesToQString(FDecoder.Items()[size_t(Node)].Text)); }

void TBuilderTraceFrame::NodeSelected(int Node) { tv->setCurrentItem(FNodes.at(size_t(Node))); }

void TBuilderTraceFrame::AddListItem(QTreeWidget* List, const TTraceListItem& Item)
{
    // Three columns: text, time and delta.
    auto* row = new QTreeWidgetItem(QStringList{BytesToQString(Item.Text), BytesToQString(Item.Time), BytesToQString(Item.Delta)});
    // Keeps the node index, so that a click in the list finds its tree node.
    row->setData(0, NodeRole, Item.Node);
    row->setIcon(0, TraceKindIcon(Item.Image));
    List->addTopLevelItem(row);
}

void TBuilderTraceFrame::EventAdded(const TTraceListItem& Item)
{
    if (FListEvents)
        AddListItem(FListEvents, Item);
}

void TBuilderTraceFrame::ScreenAdded(const TTraceListItem& Item)
{
    if (FListScreens)
        AddListItem(FListScreens, Item);
}

void TBuilderTraceFrame::ScreenShown(const std::string& FieldList) { SetScreen(FieldList); }

void TBuilderTraceFrame::SpoolChanged(bool HasRecords)
{
    // Save and Clear are usable only while the spool holds records.
    FSave->setEnabled(HasRecords);
    FClear->setEnabled(HasRecords);
}

void TBuilderTraceFrame::SetScreen(const std::string& FieldList)
{
    if (!FEmulator)
        return;
    // Nothing changes when the list does not load.
    const std::unique_ptr<THostFields> fields = LoadTraceScreen(FieldList);
    if (!fields)
        return;
    // A count of 0 leaves the emulator's grid as it is.
    if (fields->Rows && fields->Rows != FEmulator->RowCount())
        FEmulator->SetRowCount(fields->Rows);
    if (fields->Cols && fields->Cols != FEmulator->GetColCount())
        FEmulator->SetColCount(fields->Cols);
    FEmulator->SetHideFields(false);
    FEmulator->SetOrvFields(fields.get());
    // The list counts the cursor from 1; 0 means none was kept.
    FEmulator->SetCursorPos(fields->CursorPos > 0 ? fields->CursorPos - 1 : 0);
    FEmulator->ShowSentFields();
    FCopyFields->setEnabled(true);
}

void TBuilderTraceFrame::FillListViewScreen(bool SentFields)
{
    if (!FListFields || !FEmulator)
        return;
    // Repainting is held off while the list is rebuilt.
    FListFields->setUpdatesEnabled(false);
    FListFields->clear();
    const TORVFields* fields = FEmulator->GeTOrvFields();
    for (int i = 0; fields && i < fields->Count(); ++i) {
        const TOrvField* f = fields->Items(i);
        // For a sent screen, only fields whose Template() is 1 are listed.
        if (SentFields && f->Template() != 1)
            continue;
        // Columns are name, row, column, length and data; row 3, column 10 gives the name "R3C10".
        auto* row = new QTreeWidgetItem(QStringList{QStringLiteral("R%1C%2").arg(f->Row()).arg(f->Col()), QString::number(f->Row()),
                                                    QString::number(f->Col()), QString::number(f->Len()), BytesToQString(f->Data())});
        row->setIcon(0, TraceFieldIcon(f->Editable()));
        FListFields->addTopLevelItem(row);
    }
    FListFields->setUpdatesEnabled(true);
}

void TBuilderTraceFrame::ShowData(int Kind, const std::string& Data)
{
    // Only the two screen kinds show anything; other kinds are ignored.
    if (Kind != ttFieldsReceived && Kind != ttSendingFields)
        return;
    SetScreen(Data);
    FillListViewScreen(Kind == ttSendingFields);
}

void TBuilderTraceFrame::OnTreeClick(QTreeWidgetItem* Item)
{
    if (Item)
        RaiseShow(Item->data(0, NodeRole).toInt(), true);
}

void TBuilderTraceFrame::RaiseShow(int Node, bool FromTree)
{
    // An out-of-range node is ignored.
    if (Node < 0 || Node >= int(FDecoder.Items().size()))
        return;
    const TTraceTreeItem& n = FDecoder.Items()[size_t(Node)];
    // The data object lives on the stack, so handlers must not keep it past these calls.
    TTraceDataObject data(n.Data, this, Node);
    EvMgr->NotifyEvent(&data, 4096);
    if (FromTree)
        EvMgr->NotifyEvent(&data, 8228);
}

void TBuilderTraceFrame::ShowDataEvent(TObject* Sender)
{
    auto* data = qobject_cast<TTraceDataObject*>(Sender);
    // With no data object, the current tree item is clicked again, which raises 4096 with a data
    // object; with no current item nothing happens.
    if (!data) {
        OnTreeClick(tv->currentItem());
        return;
    }
    // 8213 goes out before the data is shown.
    EvMgr->NotifyEvent(this, 8213);
    if (data->Data.Data)
        ShowData(data->Data.Kind, *data->Data.Data);
    SelectData(*data);
}

// The tree node and the events-list item that carry the data: our own node, or else the
// node holding the same data.
void TBuilderTraceFrame::SelectData(const TTraceDataObject& Data)
{
    const std::vector<TTraceTreeItem>& items = FDecoder.Items();
    // A node from another frame or list counts only through its data, which is looked up below by
    // pointer.
    int node = Data.Owner == this ? Data.Node : -1;
    // The search runs only when the data pointer is set.
    for (size_t i = 0; node < 0 && Data.Data.Data && i < items.size(); ++i)
        if (items[i].Data.Data == Data.Data.Data)
            node = int(i);
    // A node not yet shown as a tree item is not selected.
    if (node < 0 || node >= int(FNodes.size()))
        return;
    tv->setCurrentItem(FNodes[size_t(node)]);
    if (FListEvents)
        for (int k = 0; k < FListEvents->topLevelItemCount(); ++k)
            if (FListEvents->topLevelItem(k)->data(0, NodeRole).toInt() == node)
                FListEvents->setCurrentItem(FListEvents->topLevelItem(k));
}

// ---- files --------------------------------------------------------------------------------

bool ChooseTraceFile(QWidget* Parent, TOrvProfiles& Profiles, std::string& Name)
{
    std::string folder;
    try {
        // A missing entry starts the dialog with an empty folder.
        folder = Profiles.GetCurrent("DefaultDir");
    } catch (const std::exception&) {
        folder.clear();
    }
    if (!OrvPrompter().OpenFile(Parent, TraceFilter, folder, Name))
        return false;
    try {
        // Stores the chosen file's absolute folder for the next dialog.
        Profiles.SetCurrent("DefaultDir", QFileInfo(BytesToFileName(Name)).absolutePath().toStdString());
    } catch (const std::exception&) {
        // Only the starting folder of the next dialog is lost.
    }
    return true;
}

void SaveSpoolAs(QWidget* Parent, TTraceDecoder& Decoder)
{
    const int kept = Decoder.SpooledRecords();
    const int received = Decoder.Records();
    // For example, 10 received and 7 kept asks whether to save the 7 records before the last 3.
    if (kept < received) {
        // Chooses the plural, so 1 gives "1 record" and 2 gives "2 records".
        auto records = [](int N) { return QStringLiteral("%1 record%2").arg(N).arg(N == 1 ? "" : "s"); };
        const QString why = QString::fromStdString(Decoder.SpoolError());
        // With nothing kept there is nothing to offer, so only the error is shown.
        if (kept == 0) {
            OrvPrompter().ShowErrorText(Parent, QStringLiteral("The trace is incomplete: none of the %1 received could be kept in "
                                                               "the temporary folder (%2). There is nothing to save.")
                                                    .arg(records(received), why));
            return;
        }
        // Nothing incomplete goes over a file the person may choose before they agree to it.
        const QString text = QStringLiteral("The trace is incomplete: the last %1 of the %2 received could not be kept in the "
                                            "temporary folder (%3).\n\nSave only the %4 before them?")
                                 .arg(QString::number(received - kept), records(received), why, records(kept));
        if (OrvPrompter().MessageBoxText(Parent, text, QStringLiteral("Save Trace"), TOrvPrompter::pbYesNo,
                                         TOrvPrompter::piWarning) != TOrvPrompter::paYes)
            return;
    }
    std::string name;
    // "TWT" is passed to the save dialog together with the filter; a cancelled dialog writes
    // nothing.
    if (OrvPrompter().SaveFile(Parent, TraceFilter, "TWT", name))
        Decoder.SaveSpool(name);
}

void TBuilderTraceFrame::OpenAction()
{
    std::string name;
    if (ChooseTraceFile(this, *FProfiles, name))
        OpenTraceFile(name);
}

void TBuilderTraceFrame::SaveAction()
{
    SaveSpoolAs(this, FDecoder);
}

void TBuilderTraceFrame::PrinterSetupAction()
{
    // Made on first use and kept, so the settings chosen last stay set on the printer.
    if (!FPrinter)
        FPrinter = std::make_unique<QPrinter>();
    // The window goes with its trace component, and the dialog with it, while it is open.
    const QPointer<QPrintDialog> dialog = new QPrintDialog(FPrinter.get(), this);
    dialog->setWindowTitle(QStringLiteral("Printer Setup"));
    dialog->setOptions(QAbstractPrintDialog::PrintDialogOptions());
    dialog->exec();
    delete dialog.data();
}

// ---- remote -------------------------------------------------------------------------------

void TBuilderTraceFrame::LoadConnections()
{
    // The menu lays out as the Settings action, then a separator only when names exist, then one
    // action per name; ConnectCsRemote relies on this order.
    FMenu->clear();
    FMenu->addAction(Action(QStringLiteral("Connection &Settings")));
    std::vector<std::string> names;
    try {
        // An unreadable store gives an empty menu besides Settings.
        FProfiles->Enum(ConnectionsKey, names);
    } catch (const std::exception&) {
        names.clear();
    }
    if (!names.empty())
        FMenu->addSeparator();
    for (const std::string& name : names) {
        QAction* item = FMenu->addAction(BytesToQString(name));
        // Connects by the action's text with every '&' removed.
        connect(item, &QAction::triggered, this, [this, item] { ConnectCsRemote(QStringToBytes(item->text().remove(QLatin1Char('&')))); });
    }
}

bool TBuilderTraceFrame::ReadProfile(const std::string& Name, std::string& Host, int& Port)
{
    try {
        TMemoryStream s;
        FProfiles->Read(ConnectionsKey, Name, s);
        s.SetPosition(0);
        // Reads the host string and then the port integer, in that order.
        TReader r(s, 1024);
        Host = r.ReadString();
        Port = r.ReadInteger();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TBuilderTraceFrame::ConnectCsRemote(const std::string& Name)
{
    std::string name = Name;
    if (name.empty()) {
        const QList<QAction*> items = FMenu->actions();
        // Fewer than three menu actions means no stored connection is listed.
        if (items.size() < 3)
            return false;
        try {
            name = FProfiles->GetCurrent(ConnectionsKey);
        } catch (const std::exception&) {
            name.clear();
        }
        if (name.empty())
            name = QStringToBytes(items[2]->text().remove(QLatin1Char('&')));
    }
    std::string host;
    int port = 0;
    if (!ReadProfile(name, host, port)) {
        ClearTrace();
        OrvPrompter().ShowError(this, "Connection with '" + name + "' failed.");
        return false;
    }
    return ConnectCsRemote(name, host, port);
}

bool TBuilderTraceFrame::ConnectCsRemote(const std::string& Name, const std::string& Host, int Port)
{
    // An open connection is ended and the old trace cleared before the new one starts.
    Disconnect();
    ClearTrace();
    SetStatus(0, QStringLiteral("Connecting"));
    // Connect is disabled while the socket opens, so it cannot be pressed twice.
    FConnect->setEnabled(false);
    FOpen->setEnabled(true);
    auto socket = std::make_unique<TClientSocket>();
    try {
        socket->Open(Host, std::to_string(Port), 10000);
    } catch (const std::exception&) {
        FConnect->setEnabled(true);
        SetStatus(0, QStringLiteral("No connected"));
        OrvPrompter().ShowError(this, "Connection with '" + Name + "' failed.");
        return false;
    }
    try {
        FProfiles->SetCurrent(ConnectionsKey, Name);
    } catch (const std::exception&) {
        // Only the choice for next time is lost.
    }
    FConnect->setEnabled(true);
    FConnect->setText(QStringLiteral("Disconnect"));
    // Checkable while connected, so the action shows the connection's state.
    FConnect->setCheckable(true);
    FConnect->setChecked(true);
    FOpen->setEnabled(false);
    SetStatus(0, QStringLiteral("Connected"));
    TThSocketRead::TCallbacks calls;
    calls.Choose = [this](const std::vector<TTraceSessionEntry>& Sessions) -> std::optional<std::string> {
        std::vector<std::string> names;
        for (const TTraceSessionEntry& s : Sessions)
            names.push_back(s.Name);
        // The newest session is the likely one.
        int chosen = int(names.size()) - 1;
        // A cancel, or an index outside the list, chooses no session.
        if (!OrvPrompter().ChooseItem(this, "Trace Viewer", "Session to trace:", names, chosen) || chosen < 0
            || chosen >= int(names.size()))
            return std::nullopt;
        return names[size_t(chosen)];
    };
    calls.Record = [this](std::string_view Record) { Process(Record); };
    calls.Error = [this](const std::string& Message) { OrvPrompter().ShowError(this, Message); };
    // Not from inside the reader's own call: the reader is freed there.
    calls.Ended = [this, gen = ++FGeneration] {
        QMetaObject::invokeMethod(this, [this, gen] {
            if (gen == FGeneration)
                ConnectionEnded();
        }, Qt::QueuedConnection);
    };
    // The reader takes the open socket and the callbacks and is made last, once the UI shows
    // connected.
    FReader = std::make_unique<TThSocketRead>(std::move(socket), std::move(calls));
    return true;
}

void TBuilderTraceFrame::Disconnect()
{
    // Does nothing when no reader exists.
    if (!FReader)
        return;
    FReader.reset();
    // The UI is updated at once, without waiting for the queued end notice.
    ConnectionEnded();
}

void TBuilderTraceFrame::ConnectionEnded()
{
    // Skipped during destruction, when the actions and panels may already be gone.
    if (FDestroying)
        return;
    // The reader may already be null here; when the call comes from the queued notice, the reader
    // is freed here.
    FReader.reset();
    FConnect->setText(QStringLiteral("Connect"));
    FConnect->setChecked(false);
    FConnect->setCheckable(false);
    FOpen->setEnabled(true);
    FCopyFields->setEnabled(false);
    // Panels 1 and 2 are emptied, and panel 0 shows the disconnected state.
    SetStatus(1, {});
    SetStatus(2, {});
    SetStatus(0, QStringLiteral("No connected"));
    if (FListFields)
        FListFields->clear();
}

} // namespace traceframe
