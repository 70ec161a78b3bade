/*
 * Shows which screens of a template pass the current rule and draws the rule's areas over one
 * chosen screen. ShowRule rebuilds a list of thumbnails, one per passing screen, kept index for
 * index with FScreenList; OpenItem or ShowScreen then swaps the list for the full-size
 * LocalScreenGrid with its toolbar and area tabs. The grid reports back through callbacks:
 * GridFieldsReady finds the matching rules and hotspots for the loaded fields, DrawAreas paints
 * outlines, and clicks, selections and the context menu pick fields or screen ids. The Inspect,
 * Inspected and Model callbacks link the panel to the editor's inspector and model.
 */
#include "uTemplateScreenPanel.h"

#include "uBuilderScreenGrid.h"
#include "uOrvScreenProps.h" // clRed, clWhite, ColorToQColor
#include "uOrvWaitCursor.h"
#include "uTwActionNodes.h"
#include "uTwNodes.h"

#include "platform/ByteString.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

// Builds the screen's text one row per line from its fields. Row and Col are 1-based, and fields
// with no position are skipped. The row is padded with spaces up to Col-1, then the field's data
// is appended. For example, a field at row 2, col 5 with data "AB" gives rows {"", "    AB"}. When
// a row already reaches past Col-1, the data follows what is there.
std::vector<std::string> ScreenRows(const THostFields& Fields)
{
    std::vector<std::string> rows;
    for (int i = 0; i < Fields.Count(); ++i) {
        const TOrvField* field = Fields.Items(i);
        if (!field || field->Row() < 1 || field->Col() < 1)
            continue;
        if (int(rows.size()) < field->Row())
            rows.resize(size_t(field->Row()));
        std::string& row = rows[size_t(field->Row() - 1)];
        if (int(row.size()) < field->Col() - 1)
            row.resize(size_t(field->Col() - 1), ' ');
        row += field->Data();
    }
    return rows;
}

namespace {

// The size of a screen that names none: a model screen.
constexpr int ModelRows = 24, ModelCols = 80;

// The first screen field of Screen whose cells meet Area (0-based cells, inclusive).
THostScreenField* FieldIn(THostScreen& Screen, const QRect& Area)
{
    for (THostNode* child : Screen.Children())
        if (auto* f = dynamic_cast<THostScreenField*>(child)) {
            // A field covers Len cells of one row, converted to 0-based cells. QRect::intersects
            // is false for an empty rectangle, so a field with Len of zero or less never matches.
            const QRect cells(f->Col() - 1, f->Row() - 1, f->Len(), 1);
            if (cells.intersects(Area))
                return f;
        }
    return nullptr;
}

} // namespace

TTemplateScreenPanel::TTemplateScreenPanel(QWidget* Parent) : QWidget(Parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tbScreen = new QToolBar(this);
    actScreenBack = tbScreen->addAction(QStringLiteral("Back"));
    actScreenFoward = tbScreen->addAction(QStringLiteral("Foward"));
    actScreenTop = tbScreen->addAction(QStringLiteral("Top"));
    actCopyArea = tbScreen->addAction(QStringLiteral("Copy Selected Area"));
    actCopyArea->setEnabled(false);
    // Copy Selected Area stays disabled until AreaSelected sees a one-row selection under a
    // current rule.
    connect(actCopyArea, &QAction::triggered, this, [this] { CopySelectedArea(); });
    // The toolbar appears only while a single screen is open, and OpenItem shows it.
    tbScreen->setVisible(false);
    layout->addWidget(tbScreen);

    lvScreens = new QListWidget(this);
    lvScreens->setViewMode(QListView::IconMode);
    lvScreens->setIconSize(QSize(160, 100));
    lvScreens->setResizeMode(QListView::Adjust);
    layout->addWidget(lvScreens, 1);

    LocalScreenGrid = new TBuilderScreenGrid(nullptr, this);
    LocalScreenGrid->setObjectName(QStringLiteral("LocalScreenGrid"));
    LocalScreenGrid->SetSelectField(false);
    // The grid raises these events, and the panel answers through its own methods: fields loaded,
    // hot areas to paint, a block selected, a mouse release.
    LocalScreenGrid->SetOnFieldsReady(TBuilderScreenGrid::TFieldsReadyEvent(this, &TTemplateScreenPanel::GridFieldsReady));
    LocalScreenGrid->SetOnDrawHotAreas(TBuilderScreenGrid::TDrawHotAreasEvent(this, &TTemplateScreenPanel::DrawAreas));
    LocalScreenGrid->SetOnAreaSelected(TNotifyEvent(this, &TTemplateScreenPanel::AreaSelected));
    LocalScreenGrid->SetOnMouseUp(TBuilderScreenGrid::TMouseEvent(this, &TTemplateScreenPanel::GridMouseUp));
    // The grid is placed in the layout through the scroll container it returns, so showing and
    // hiding the grid means showing and hiding ScreenScroll.
    ScreenScroll = LocalScreenGrid->ScrollWhenSmall();
    ScreenScroll->setVisible(false);
    layout->addWidget(ScreenScroll, 1);
    // A selected block (or the cell under the mouse) becomes a field to mark or an
    // identification item of the current rule.
    actMarkField = new QAction(QStringLiteral("Mark Field"), this);
    actMarkField->setToolTip(QStringLiteral("Show the screen field under the selection in the inspector"));
    pmGrid = new QMenu(this);
    pmGrid->addActions({actMarkField, actCopyArea});
    LocalScreenGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LocalScreenGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        const QPoint cell = LocalScreenGrid->MouseCoord(At.x(), At.y());
        // Without an active selection, the menu acts on the single cell under the mouse, in
        // 0-based coordinates.
        const QRect area = LocalScreenGrid->SelectionActive() ? LocalScreenGrid->SelectedArea() : QRect(cell, cell);
        actMarkField->setEnabled(FShownScreen && FieldIn(*FShownScreen, area.normalized()));
        // The area is stored in the action, so Mark Field acts on what was under the mouse when
        // the menu opened, not when it is picked.
        actMarkField->setData(area);
        pmGrid->popup(LocalScreenGrid->mapToGlobal(At));
    });
    connect(actMarkField, &QAction::triggered, this, [this] { MarkArea(actMarkField->data().toRect()); });
    ScreenTab = new QTabBar(this);
    ScreenTab->setShape(QTabBar::RoundedSouth);
    ScreenTab->addTab(QStringLiteral("Screen-Rule Area"));
    ScreenTab->addTab(QStringLiteral("Screen-Id Area"));
    ScreenTab->setVisible(false);
    layout->addWidget(ScreenTab);
    // Switching between the rule-area and id-area tabs changes only what DrawAreas paints, so a
    // repaint is enough.
    connect(ScreenTab, &QTabBar::currentChanged, this, [this] { Redraw(); });

    // Only renders thumbnails.
    ScreenGrid1 = new TBuilderScreenGrid(nullptr, this);
    // The hidden grid is held at the thumbnail size; AddThumbnail grabs its rendering.
    ScreenGrid1->setFixedSize(160, 100);
    ScreenGrid1->setVisible(false);

    connect(lvScreens, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OpenItem(lvScreens->row(item)); });
    connect(actScreenBack, &QAction::triggered, this, [this] {
        if (lvScreens->currentRow() > 0)
            OpenItem(lvScreens->currentRow() - 1);
    });
    connect(actScreenFoward, &QAction::triggered, this, [this] {
        // Forward needs a current row that is not the last one. With no current row, currentRow is
        // -1 and nothing opens.
        if (lvScreens->currentRow() >= 0 && lvScreens->currentRow() < lvScreens->count() - 1)
            OpenItem(lvScreens->currentRow() + 1);
    });
    connect(actScreenTop, &QAction::triggered, this, [this] {
        // Back to the list.
        tbScreen->setVisible(false);
        ScreenScroll->setVisible(false);
        ScreenTab->setVisible(false);
        lvScreens->setVisible(true);
    });
}

void TTemplateScreenPanel::ShowRule(THostRule* Rule, THostApp* App)
{
    // Picking the same rule again keeps the list and the opened screen instead of rebuilding the
    // thumbnails.
    if (Rule == FCurrentRule)
        return;
    // No workbench event is raised for the rule: the only id for it is the one that puts the
    // main window and the trace frame into on-line trace mode.
    FCurrentRule = Rule;
    ListScreens(App);
}

void TTemplateScreenPanel::ShowScreen(THostNode* Node)
{
    // A node that is not a screen leaves the screen already shown in place, so the call just
    // reloads it into the grid.
    if (auto* screen = dynamic_cast<THostScreen*>(Node))
        FShownScreen = screen;
    if (!FShownScreen)
        return;
    // The screen may rebuild its list: the grid lets go of the old one first.
    LocalScreenGrid->SetOrvFields(nullptr);
    TORVFields* fields = FShownScreen->GetFields();
    if (fields)
        LocalScreenGrid->SizeForScreen(*fields, ModelRows, ModelCols);
    LocalScreenGrid->SetOrvFields(fields);
    LocalScreenGrid->DrawFieldMarkers();
    lvScreens->setVisible(false);
    ScreenScroll->setVisible(true);
    ScreenTab->setVisible(true);
    ScreenTab->raise();
}

void TTemplateScreenPanel::ShowSelectedScreen(THostNode* Node)
{
    // Walks up the owner chain from Node itself to the nearest screen. If there is no screen
    // ancestor, nothing changes.
    for (THostNode* n = Node; n; n = dynamic_cast<THostNode*>(n->Owner()))
        if (n->InheritsFrom(THostScreen::StaticClass())) {
            ShowScreen(n);
            return;
        }
}

bool TTemplateScreenPanel::ScreenPasses(const THostFields& Fields) const
{
    // With no rule selected, every screen passes.
    return !FCurrentRule || FCurrentRule->Match(ScreenRows(Fields));
}

void TTemplateScreenPanel::AddThumbnail(const THostFields& Fields, const std::string& Caption)
{
    ScreenGrid1->SizeForScreen(Fields, ModelRows, ModelCols);
    ScreenGrid1->SetOrvFields(&Fields);
    ScreenGrid1->DrawFieldMarkers();
    // The grab is stretched to 160 by 100 regardless of the screen's shape, so all icons line up
    // in the icon-mode list.
    const QPixmap image = ScreenGrid1->grab().scaled(160, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    lvScreens->addItem(new QListWidgetItem(QIcon(image), BytesToQString(Caption)));
}

void TTemplateScreenPanel::ListScreens(THostApp* App)
{
    // Both grids release their field lists before the screens are cleared, so neither keeps
    // pointing into a list that is being rebuilt.
    LocalScreenGrid->SetOrvFields(nullptr);
    ScreenGrid1->SetOrvFields(nullptr);
    // Updates are paused while thumbnails are added one by one.
    lvScreens->setUpdatesEnabled(false);
    FScreenList.clear();
    FShownScreen = nullptr;
    lvScreens->clear();
    {
        TWaitCursor wait;
        const std::function<void(THostNode*)> collect = [&](THostNode* Node) {
            auto* screen = dynamic_cast<THostScreen*>(Node);
            if (screen) {
                // A screen without fields is skipped. FScreenList and the list widget grow
                // together here, which keeps their indexes equal for OpenItem.
                if (TORVFields* fields = screen->GetFields(); fields && ScreenPasses(*fields)) {
                    FScreenList.emplace_back(screen);
                    AddThumbnail(*fields, screen->Desc());
                }
            }
            // The descent goes only into groups and screens, so screens nested in groups or in
            // other screens are found, while other owned nodes are not entered.
            for (int i = 0; i < Node->ComponentCount(); ++i)
                if (auto* owned = dynamic_cast<THostNode*>(Node->Components(i));
                    owned && (owned->InheritsFrom(THostGroup::StaticClass()) || owned->InheritsFrom(THostScreen::StaticClass())))
                    collect(owned);
        };
        if (App)
            for (int i = 0; i < App->ComponentCount(); ++i)
                if (auto* owned = dynamic_cast<THostNode*>(App->Components(i));
                    owned && (owned->InheritsFrom(THostGroup::StaticClass()) || owned->InheritsFrom(THostScreen::StaticClass())))
                    collect(owned);
    }
    ScreenGrid1->SetOrvFields(nullptr);
    lvScreens->setUpdatesEnabled(true);
    // A single passing screen opens at once. With none, or more than one, the thumbnail list is
    // shown instead.
    if (lvScreens->count() == 1) {
        OpenItem(0);
    } else {
        tbScreen->setVisible(false);
        ScreenScroll->setVisible(false);
        ScreenTab->setVisible(false);
        lvScreens->setVisible(true);
    }
}

void TTemplateScreenPanel::OpenItem(int Index)
{
    // Index must be valid in both the widget and FScreenList, so a mismatch cannot read past
    // either one.
    if (Index < 0 || Index >= lvScreens->count() || Index >= int(FScreenList.size()))
        return;
    lvScreens->setCurrentRow(Index);
    ShowScreen(FScreenList[size_t(Index)]);
    const int count = lvScreens->count();
    // For example, with 3 screens, index 0 enables only Forward and index 2 enables only Back. A
    // single screen disables both.
    actScreenFoward->setEnabled(count >= 2 && Index < count - 1);
    actScreenBack->setEnabled(count >= 2 && Index > 0);
    tbScreen->setVisible(true);
}

void TTemplateScreenPanel::Redraw()
{
    LocalScreenGrid->update();
}

void TTemplateScreenPanel::GridFieldsReady(THostFields* Fields)
{
    FMatchingRules.clear();
    FHotSpots.clear();
    // With no fields, both lists stay empty, so FindHotSpotFields is not called.
    if (!Fields)
        return;
    const std::vector<std::string> rows = ScreenRows(*Fields);
    THostNode* model = Model ? Model() : nullptr;
    // A rule that fails hides the rules below it: they nest.
    const std::function<void(THostNode*)> walk = [&](THostNode* Node) {
        for (int i = 0; i < Node->ComponentCount(); ++i) {
            auto* owned = dynamic_cast<THostNode*>(Node->Components(i));
            if (!owned)
                continue;
            if (auto* rule = dynamic_cast<THostRule*>(owned)) {
                if (!rule->Match(rows))
                    continue;
                FMatchingRules.emplace_back(rule);
            }
            walk(owned);
        }
    };
    if (model)
        walk(model);

    // An inspected hotspot stands for the others; it is shown once.
    THostNode* inspected = Inspected ? Inspected() : nullptr;
    auto* inspectedHotSpot = dynamic_cast<THostHotSpot*>(inspected);
    const auto collect = [&](THostNode* Node) {
        if (!Node)
            return;
        // Only a non-null node adds the inspected hotspot, so with no rule, no application node
        // and no matching rule, even the inspected hotspot is not collected.
        if (inspectedHotSpot) {
            if (FHotSpots.empty())
                FHotSpots.emplace_back(inspectedHotSpot);
            return;
        }
        // Only the node's direct hotspot children are taken; deeper ones are not.
        for (int i = 0; i < Node->ComponentCount(); ++i)
            if (auto* h = dynamic_cast<THostHotSpot*>(Node->Components(i)))
                FHotSpots.emplace_back(h);
    };
    if (FCurrentRule) {
        collect(FCurrentRule);
    } else {
        // Without a rule: the application's own hotspots and those of every rule the screen passes.
        THostNode* app = nullptr;
        // The application is the first THostApp among the model's direct components.
        for (int i = 0; model && i < model->ComponentCount() && !app; ++i)
            app = dynamic_cast<THostApp*>(model->Components(i));
        collect(app);
        for (const QPointer<THostRule>& rule : FMatchingRules)
            collect(rule);
    }
    for (const QPointer<THostHotSpot>& hotspot : FHotSpots)
        FindHotSpotFields(*hotspot, rows, *Fields);
}

QRect TTemplateScreenPanel::RuleOutline() const
{
    if (!FCurrentRule)
        return {};
    // The rows and columns the rule's matching reads, as far as the grid shows them.
    const int rowCount = LocalScreenGrid->RowCount();
    // Bounds are 1-based and inclusive. The last row and column are also capped at the grid's
    // size. For example, rows 2..30 and columns 1..80 on a 24-row, 80-column grid give the 0-based
    // QRect (0,1)-(79,23).
    const THostArea::TBounds b = FCurrentRule->Area().Clip(rowCount);
    const int lastRow = std::min(b.LastRow, rowCount);
    const int lastCol = std::min(b.LastCol, LocalScreenGrid->GetColCount());
    // A rule area that lies wholly outside the grid gives a null rectangle, and DrawAreas then
    // skips the outline.
    if (b.FirstRow > lastRow || b.FirstCol > lastCol)
        return {};
    return QRect(QPoint(b.FirstCol - 1, b.FirstRow - 1), QPoint(lastCol - 1, lastRow - 1));
}

void TTemplateScreenPanel::DrawAreas(TObject*, QPainter& Painter)
{
    if (!FCurrentRule)
        return;
    // save and restore keep this pen and brush from carrying over into the grid's own painting.
    Painter.save();
    Painter.setBrush(Qt::NoBrush);
    if (ScreenTab->currentIndex() == 0) {
        const QRect cells = RuleOutline();
        Painter.setPen(QPen(ColorToQColor(clRed), 1));
        if (!cells.isNull())
            LocalScreenGrid->DrawArea(Painter, cells.left(), cells.top(), cells.right(), cells.bottom());
    } else {
        THostNode* inspected = Inspected ? Inspected() : nullptr;
        for (int i = 0; i < FCurrentRule->ComponentCount(); ++i)
            if (auto* id = dynamic_cast<THostScreenId*>(FCurrentRule->Components(i))) {
                Painter.setPen(QPen(ColorToQColor(id == inspected ? clWhite : TColor(0x0080FF)), 1));
                // Ids are converted to 0-based, inclusive cells. For example, Row 2, Col 5, Len 3
                // draws cells 4..6 of row 1.
                LocalScreenGrid->DrawArea(Painter, id->Col - 1, id->Row - 1, id->Col + id->Len - 2, id->Row - 1);
            }
    }
    Painter.restore();
}

void TTemplateScreenPanel::AreaSelected(TObject*)
{
    const QRect area = LocalScreenGrid->SelectedArea();
    // Enabled under the same conditions that CopyArea checks: a current rule and a selection of a
    // single row.
    actCopyArea->setEnabled(LocalScreenGrid->SelectionActive() && FCurrentRule && area.top() == area.bottom());
}

void TTemplateScreenPanel::CopySelectedArea()
{
    if (!LocalScreenGrid->SelectionActive())
        return;
    CopyArea(LocalScreenGrid->SelectedArea());
}

void TTemplateScreenPanel::CopyArea(const QRect& Area)
{
    const QRect area = Area.normalized();
    // A cap of 254 keeps Col and Row at 255 or less after adding 1, so they fit in the uint8_t
    // fields below.
    if (!FCurrentRule || area.top() != area.bottom() || area.left() < 0 || area.right() > 254 || area.top() > 254)
        return;
    // The new screen id is owned by the current rule and attached as its child, so it appears
    // under the rule and in the id tab.
    auto* id = new THostScreenId(FCurrentRule);
    id->SetParentComponent(FCurrentRule);
    // The item covers every selected cell.
    id->Col = uint8_t(area.left() + 1);
    id->Len = uint8_t(area.right() - area.left() + 1);
    id->Row = uint8_t(area.bottom() + 1);
    LocalScreenGrid->ClearSelection();
    actCopyArea->setEnabled(false);
    Redraw();
}

void TTemplateScreenPanel::GridMouseUp(TObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    const QPoint cell = LocalScreenGrid->MouseCoord(X, Y);
    // A release that ends a block selection puts the current rule in the inspector instead of
    // picking a single cell.
    if (LocalScreenGrid->SelectionActive()) {
        if (Inspect && FCurrentRule)
            Inspect(FCurrentRule);
        Redraw();
        return;
    }
    GridClicked(cell.x(), cell.y());
}

THostScreenField* TTemplateScreenPanel::FieldAt(int Col, int Row) const
{
    return FShownScreen ? FieldIn(*FShownScreen, QRect(Col, Row, 1, 1)) : nullptr;
}

THostScreenField* TTemplateScreenPanel::MarkArea(const QRect& Area)
{
    THostScreenField* field = FShownScreen ? FieldIn(*FShownScreen, Area.normalized()) : nullptr;
    if (!field)
        return nullptr;
    // The selection is cleared only once a field was found, so a miss leaves the block for another
    // try.
    LocalScreenGrid->ClearSelection();
    actCopyArea->setEnabled(false);
    if (Inspect)
        Inspect(field);
    Redraw();
    return field;
}

void TTemplateScreenPanel::GridClicked(int Col, int Row)
{
    // With no rule, a click inspects the screen field under the cell, if there is one.
    if (Inspect && !FCurrentRule) {
        if (THostScreenField* field = FieldAt(Col, Row))
            Inspect(field);
        return;
    }
    if (!Inspect || !FCurrentRule)
        return;
    Inspect(FCurrentRule);
    // After the rule, Inspect is called for every screen id that covers the clicked cell, in
    // component order. For example, Row 3, Col 10, Len 4 covers 0-based row 2, columns 9..12.
    for (int i = 0; i < FCurrentRule->ComponentCount(); ++i)
        if (auto* id = dynamic_cast<THostScreenId*>(FCurrentRule->Components(i)))
            if (id->Row - 1 == Row && id->Col - 1 <= Col && Col <= id->Col + id->Len - 2)
                Inspect(id);
    Redraw();
}
