#pragma once
// TDockManagerPro: gives a dock site its own docking tree, TcmsDockTree, which draws a
// caption strip with a close button on every docked panel.
//
// How a site is served. The site (Control) is a QMainWindow; each docked panel is the
// widget of one of its QDockWidgets (a QDockWidget without a widget is its own panel).
// While the tree serves the site, every QDockWidget of the site gets a TcmsDockCaption
// as its title bar: the strip shows the panel's hint (its tool tip) over a colour
// gradient, with a close button. Qt's dock layout plays the part of the zone layout and
// splitters; the tree only supplies the strips and answers what is under the mouse.
//
// A panel's visibility is its dock's: hiding or showing the panel hides or shows the
// QDockWidget around it, so that the site's layout closes or opens the gap (as when the
// close button hides it). The close button closes a panel that is a form (a QDialog or
// QMainWindow) and hides any other, then raises OnCloseControl with it. Pressing a
// caption and moving drags the panel out (Qt's own dock drag, for a movable QDockWidget);
// a double click floats it.
//
// The strip's side follows the site's alignment, kept in the site's "align" property
// (a TAlign value, as the screen control's own "align"): a site aligned to the top or
// the bottom, or with any value above alClient (custom), gets strips at the left of its
// panels; every other site (none, left, right, client, or no such property) gets them
// on top.

#include "Component.h"
#include "Delegate.h"
#include "uOrvFields.h" // TColor

#include <QFont>
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QDockWidget;
class QPainter;
class TDockManagerPro;
class TcmsDockTree;

// A rectangle as the tree's geometry rules state it: right and bottom are one past the
// last pixel.
struct TDockRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    static TDockRect FromQRect(const QRect& R)
    {
        return { R.left(), R.top(), R.left() + R.width(), R.top() + R.height() };
    }
    bool operator==(const TDockRect&) const = default;
};

// Hit codes of the tree: nothing of ours, a caption, a close button.
inline constexpr int HTNOWHERE = 0;
inline constexpr int HTCAPTION = 2;
inline constexpr int HTCLOSE = 20;

// The title bar of one QDockWidget of a served site: paints through the tree and hands
// the mouse to it.
class TcmsDockCaption : public QWidget {
    Q_OBJECT
public:
    TcmsDockCaption(TcmsDockTree* Tree, QDockWidget* Dock);

    QDockWidget* Dock() const { return FDock; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    // The tree may go before its captions while the site is being destroyed.
    QPointer<TcmsDockTree> FTree;
    QDockWidget* FDock;
};

class TcmsDockTree : public QObject {
    Q_OBJECT
public:
    TcmsDockTree(TDockManagerPro* Manager, QMainWindow* DockSite);
    ~TcmsDockTree() override;

    QMainWindow* DockSite() const { return FDockSite.data(); }
    // Forgets a site that is being destroyed, touching none of it.
    void Abandon();

    // Arial 8 at creation; a change recomputes CaptionHeight and repaints the site.
    const QFont& Font() const { return FFont; }
    void SetFont(const QFont& Value);
    TColor CaptionStartColor() const { return FStartColor; }
    void SetCaptionStartColor(TColor Value);
    TColor CaptionEndColor() const { return FEndColor; }
    void SetCaptionEndColor(TColor Value);
    bool TransparentButton() const { return FTransparentButton; }
    void SetTransparentButton(bool Value);

    // The text height of "Wg" in the caption font, plus 4.
    int CaptionHeight() const { return FCaptionHeight; }
    // True when the site's alignment puts the strips at the left of the panels.
    bool LeftStrips() const;

    // The panel under the mouse at the last mouse event, and the panel whose close button
    // is under the mouse (pressed while CloseButtonPressed).
    QWidget* HotControl() const { return FHotControl.data(); }
    QWidget* CloseButtonControl() const { return FCloseBtnControl.data(); }
    bool CloseButtonPressed() const { return FCloseButtonPressed; }

    // The panel of a dock widget: its widget, or the dock itself when it has none.
    static QWidget* PanelOf(QDockWidget* Dock);
    // The panels of the site's docked (not floating), visible dock widgets.
    std::vector<QDockWidget*> DockedDocks() const;

    // A panel's frame: its bounds with the caption strip added on the caption side, in
    // the coordinates of RelativeTo.
    TDockRect FrameRect(QDockWidget* Dock, const QWidget* RelativeTo) const;
    // The strip part of a frame, and the close button in it.
    TDockRect StripRect(const TDockRect& Frame) const;
    TDockRect CloseButtonRect(const TDockRect& Frame) const;
    // The rectangle a zone leaves to its panel once the strip has taken its room.
    void AdjustDockRect(QWidget* Control, TDockRect& ARect) const;
    // HTCLOSE, HTCAPTION or HTNOWHERE for a point against one frame.
    int HitTestFrame(const TDockRect& Frame, const QPoint& Pos) const;
    // The docked panel under MousePos (site coordinates) with its hit code, or null with
    // HTNOWHERE.
    QWidget* HitTest(const QPoint& MousePos, int& HTFlag) const;

    // Paints one strip; Frame is in the painter's coordinates.
    void PaintDockFrame(QPainter& Canvas, QWidget* Control, const TDockRect& Frame) const;
    // Repaints the strips of every visible docked panel.
    void PaintSite();

    // Mouse messages of a caption, Pos in the caption's coordinates; true when the tree
    // took the event (false lets the dock widget handle it: dragging, moving a float).
    bool MouseDown(TcmsDockCaption* Caption, const QPoint& Pos);
    bool MouseUp(TcmsDockCaption* Caption, const QPoint& Pos);
    bool MouseDoubleClick(TcmsDockCaption* Caption, const QPoint& Pos);
    void MouseMove(TcmsDockCaption* Caption, const QPoint& Pos);
    void MouseLeave(TcmsDockCaption* Caption);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct TAdopted {
        QPointer<QDockWidget> Dock;
        QPointer<TcmsDockCaption> Caption;
        bool HadVerticalTitleBar = false;
    };

    void Adopt(QDockWidget* Dock);
    void Release(TAdopted& Entry);
    // Releases a dock that has left the site (and drops docks that are gone).
    void Forget(QDockWidget* Dock);
    void WatchPanel(QDockWidget* Dock, QObject* Child);
    void ApplyOrientation();
    bool IsAdopted(const QDockWidget* Dock) const;
    void FontChanged();
    void RepaintButton(QWidget* Control);
    TcmsDockCaption* CaptionOf(QWidget* Control) const;
    // The panel under Pos of Caption, setting HotControl.
    QWidget* HitCaption(TcmsDockCaption* Caption, const QPoint& Pos, int& Code);

    TDockManagerPro* FManager;
    QPointer<QMainWindow> FDockSite;
    // Compared with, never used: the site's events reach the filter while it is destroyed.
    const QObject* FSiteObject;
    QFont FFont;
    TColor FStartColor;
    TColor FEndColor;
    bool FTransparentButton = true;
    int FCaptionHeight = 0;
    QPointer<QWidget> FHotControl;
    QPointer<QWidget> FCloseBtnControl;
    bool FCloseButtonPressed = false;
    std::vector<TAdopted> FAdopted;
};

class TDockManagerPro : public TQtComponent<QObject> {
    Q_OBJECT
    Q_PROPERTY(QFont Font READ Font WRITE SetFont)
    Q_PROPERTY(int CaptionStartColor READ CaptionStartColor WRITE SetCaptionStartColor)
    Q_PROPERTY(int CaptionEndColor READ CaptionEndColor WRITE SetCaptionEndColor)
    Q_PROPERTY(bool TransparentButton READ TransparentButton WRITE SetTransparentButton)
    Q_PROPERTY(QWidget* Control READ Control WRITE SetControl)

public:
    explicit TDockManagerPro(TComponent* AOwner = nullptr);
    ~TDockManagerPro() override;

    // Arial 8; a change is copied to the current tree.
    const QFont& Font() const { return FFont; }
    void SetFont(const QFont& Value);
    TColor CaptionStartColor() const { return FStartColor; }
    void SetCaptionStartColor(TColor Value);
    TColor CaptionEndColor() const { return FEndColor; }
    void SetCaptionEndColor(TColor Value);
    bool TransparentButton() const { return FTransparentButton; }
    void SetTransparentButton(bool Value);

    // The dock site served. Setting a control gives it a fresh tree; a control already
    // served by this manager or another of the same owner raises "<name> already has a
    // TDockManagerPro associated with it." (set none first), one that cannot be a dock site
    // (not a QMainWindow) "<name> cannot contain a TDockManagerPro control."; after either
    // error Control is none.
    QWidget* Control() const { return FControl.data(); }
    void SetControl(QWidget* Value);

    // Raised with the panel that its close button closed.
    TNotifyEvent OnCloseControl() const { return FOnCloseControl; }
    void SetOnCloseControl(TNotifyEvent Value) { FOnCloseControl = std::move(Value); }

    // The tree serving Control (none at design time or without a control).
    TcmsDockTree* DockTree() const { return FTree.get(); }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TcmsDockTree;
    bool Serves(QWidget* Site) const;
    void ReleaseTree();
    void DropControl();

    QFont FFont;
    TColor FStartColor;
    TColor FEndColor;
    bool FTransparentButton = false;
    QPointer<QWidget> FControl;
    TComponent* FControlComponent = nullptr; // FControl when it is a component
    QMetaObject::Connection FControlGone;
    std::unique_ptr<TcmsDockTree> FTree;
    TNotifyEvent FOnCloseControl;
};
