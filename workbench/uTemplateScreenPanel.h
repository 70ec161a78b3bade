#pragma once
// The right half of the template editor: the template's screens that pass the selected
// rule, as a list of thumbnails, and one screen at a time in a read-only grid with the
// rule's area or its identification items drawn over it.

#include "platform/Delegate.h"
#include "uTwNode.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QListWidget;
class QMenu;
class QPainter;
class QScrollArea;
class QTabBar;
class QToolBar;
class TBuilderScreenGrid;
class THostApp;
class THostFields;
class THostHotSpot;
class THostRule;
class THostScreen;
class THostScreenField;

// The screen text of Fields as rows (row 1 first): each field's data at its column.
std::vector<std::string> ScreenRows(const THostFields& Fields);

class TTemplateScreenPanel : public QWidget {
    Q_OBJECT
public:
    explicit TTemplateScreenPanel(QWidget* Parent = nullptr);

    THostRule* CurrentRule() const { return FCurrentRule; }
    THostScreen* ShownScreen() const { return FShownScreen; }
    const std::vector<QPointer<THostScreen>>& ScreenList() const { return FScreenList; }
    // The rules that the screen in the grid passes (every enclosing rule too), and the
    // hotspots whose matches the grid shows as fields; both found when the grid takes a screen.
    const std::vector<QPointer<THostRule>>& MatchingRules() const { return FMatchingRules; }
    const std::vector<QPointer<THostHotSpot>>& HotSpots() const { return FHotSpots; }

    // Makes Rule the current one and lists the screens of App that pass it.
    void ShowRule(THostRule* Rule, THostApp* App);
    void ShowScreen(THostNode* Node);
    // Shows the screen that Node is or that owns it.
    void ShowSelectedScreen(THostNode* Node);
    // Whether a screen's fields pass the current rule (all do without one).
    bool ScreenPasses(const THostFields& Fields) const;
    void ListScreens(THostApp* App);
    // Opens item Index of the list, as a double click does.
    void OpenItem(int Index);
    void Redraw();
    // Adds an identification item for the selected cells of one row to the current rule.
    void CopySelectedArea();
    // The same for a block of cells (0-based, inclusive); nothing unless on one row.
    void CopyArea(const QRect& Area);
    // A click on the grid at the 0-based cell Col, Row: the current rule and then the
    // identification items under the cell go to the inspector; without a rule, the screen
    // field under the cell.
    void GridClicked(int Col, int Row);
    // Mark Field: the first screen field of the shown screen that the block of cells
    // (0-based, inclusive) touches goes to the inspector, where it is marked; null when
    // the block touches none.
    THostScreenField* MarkArea(const QRect& Area);
    // The screen field of the shown screen that covers the 0-based cell, or null.
    THostScreenField* FieldAt(int Col, int Row) const;
    // The cells (0-based, inclusive) outlined on the rule tab: those the current rule's
    // matching reads, within the grid. Null without a rule or when none lies in the grid.
    QRect RuleOutline() const;

    // The node the editor inspects; a hotspot there limits the grid's hotspot matches to it.
    std::function<THostNode*()> Inspected;
    // Shows a node in the editor's inspector.
    std::function<void(THostNode*)> Inspect;
    // The template manager, whose rules the grid's screen is matched against.
    std::function<THostNode*()> Model;

    TBuilderScreenGrid* LocalScreenGrid;
    // Holds LocalScreenGrid: a small panel scrolls the screen.
    QScrollArea* ScreenScroll;
    TBuilderScreenGrid* ScreenGrid1;
    QListWidget* lvScreens;
    QTabBar* ScreenTab;
    QToolBar* tbScreen;
    QAction *actScreenBack, *actScreenFoward, *actScreenTop, *actCopyArea, *actMarkField;
    // The grid's pop-up: Mark Field and Copy Selected Area.
    QMenu* pmGrid;

private:
    void GridFieldsReady(THostFields* Fields);
    void DrawAreas(TObject* Sender, QPainter& Painter);
    void AreaSelected(TObject* Sender);
    void GridMouseUp(TObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void AddThumbnail(const THostFields& Fields, const std::string& Caption);

    QPointer<THostRule> FCurrentRule;
    QPointer<THostScreen> FShownScreen;
    std::vector<QPointer<THostScreen>> FScreenList;
    std::vector<QPointer<THostRule>> FMatchingRules;
    std::vector<QPointer<THostHotSpot>> FHotSpots;
};
