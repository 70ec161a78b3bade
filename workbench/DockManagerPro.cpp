/*
 * Puts a custom title strip with a close button on every dock widget of a QMainWindow and answers
 * mouse events on it. TDockManagerPro holds the appearance settings and the served site; setting a
 * control builds a TcmsDockTree, which adopts the site's QDockWidgets, gives each a
 * TcmsDockCaption as its title bar and filters events of the site, its docks and their panels.
 * Captions paint through the tree's PaintDockFrame and hand their mouse events to MouseDown,
 * MouseUp, MouseMove, MouseDoubleClick and MouseLeave. Those hit-test frames and share the hover
 * and press state in FHotControl, FCloseBtnControl and FCloseButtonPressed. A release on a pressed
 * close button hides or closes the panel and raises the manager's OnCloseControl.
 */
#include "DockManagerPro.h"

#include "ByteString.h"
#include "Exception.h"
#include "uOrvScreenControl.h" // TAlign
#include "uOrvScreenProps.h" // clBtnFace, ColorToQColor

#include <QChildEvent>
#include <QDialog>
#include <QDockWidget>
#include <QDynamicPropertyChangeEvent>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>

using namespace orvscreen; // TAlign

namespace {

constexpr TColor clBtnShadow = static_cast<TColor>(0xFF000010);
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);
// Number of colour bands in a caption gradient; PaintDockFrame skips bands that round to zero
// pixels, so a 100-pixel strip paints 100 one-pixel bands.
constexpr int GradientBands = 256;

// The site's alignment, read from its "align" property (none when it has no such property).
int SiteAlign(const QWidget* Site)
{
    if (!Site)
        return alNone;
    const QVariant value = Site->property("align");
    return value.isValid() ? value.toInt() : alNone;
}

// The name used in the manager's error messages: the component name when Control is a TComponent
// with a non-empty name, otherwise its Qt object name passed through QStringToBytes.
std::string ControlName(QWidget* Control)
{
    if (const auto* component = dynamic_cast<TComponent*>(Control); component && !component->Name().empty())
        return component->Name();
    return QStringToBytes(Control->objectName());
}

// The hint as it fits Room pixels: whole, or cut from the end with "..." appended; empty
// when not even one character fits beside the dots.
QString FitHint(const QFontMetrics& Metrics, QString Text, int Room)
{
    // A hint that already fits, or an empty one, comes back untouched.
    if (Text.isEmpty() || Metrics.horizontalAdvance(Text) <= Room)
        return Text;
    const QString dots = QStringLiteral("...");
    // Room left for the text once the dots are reserved, e.g. Room 60 with dots 12 pixels wide
    // leaves 48; if this is negative the loop chops every character and the result is empty.
    const int room = Room - Metrics.horizontalAdvance(dots);
    while (!Text.isEmpty() && Metrics.horizontalAdvance(Text) > room) {
        Text.chop(1);
        // Dropping one code unit can leave a lone high surrogate at the end, so it is dropped too
        // and no surrogate pair is split.
        if (!Text.isEmpty() && Text.back().isHighSurrogate())
            Text.chop(1);
    }
    return Text.isEmpty() ? QString() : Text + dots;
}

void DrawCloseGlyph(QPainter& Canvas, const QRect& Button, const QColor& Color, int Offset)
{
    // The glyph is a square 4 pixels smaller than the button's shorter side, e.g. a 17x12 button
    // gives side 8; below 2 nothing is drawn.
    const int side = std::min(Button.width(), Button.height()) - 4;
    if (side < 2)
        return;
    // Centred in the button; Offset moves the glyph down and right together, giving the pressed
    // look.
    const int x = Button.left() + (Button.width() - side) / 2 + Offset;
    const int y = Button.top() + (Button.height() - side) / 2 + Offset;
    Canvas.setPen(QPen(Color, 1));
    // Two pixels wide, as the caption glyphs are drawn.
    for (int d = 0; d < 2; ++d) {
        // Each diagonal spans side-1 columns and is drawn twice one column apart, so the pair
        // covers side columns.
        Canvas.drawLine(x + d, y, x + side - 2 + d, y + side - 1);
        Canvas.drawLine(x + side - 2 + d, y, x + d, y + side - 1);
    }
}

} // namespace

// --- TcmsDockCaption ---------------------------------------------------------------------

TcmsDockCaption::TcmsDockCaption(TcmsDockTree* Tree, QDockWidget* Dock)
    : QWidget(Dock)
    , FTree(Tree)
    , FDock(Dock)
{
    // Without tracking, move events would arrive only with a button held, and the transparent
    // close button could not light up on hover.
    setMouseTracking(true);
}

QSize TcmsDockCaption::sizeHint() const
{
    const int h = FTree ? FTree->CaptionHeight() : 0;
    // One strip thick: with h 18, a left-strip caption asks for 18x72 and a top-strip caption for
    // 72x18; without a tree both sizes are zero.
    return FTree && FTree->LeftStrips() ? QSize(h, 4 * h) : QSize(4 * h, h);
}

QSize TcmsDockCaption::minimumSizeHint() const
{
    const int h = FTree ? FTree->CaptionHeight() : 0;
    return QSize(h, h);
}

void TcmsDockCaption::paintEvent(QPaintEvent*)
{
    if (!FTree)
        return;
    QPainter canvas(this);
    // The frame is computed relative to this caption, so the strip part of it lands in the
    // caption's own coordinates.
    FTree->PaintDockFrame(canvas, TcmsDockTree::PanelOf(FDock), FTree->FrameRect(FDock, this));
}

// A press, release or double click that the tree leaves alone goes on to the dock
// widget, which drags, moves or re-docks it.
void TcmsDockCaption::mousePressEvent(QMouseEvent* Event)
{
    if (!FTree || Event->button() != Qt::LeftButton || !FTree->MouseDown(this, Event->position().toPoint()))
        Event->ignore();
}

void TcmsDockCaption::mouseReleaseEvent(QMouseEvent* Event)
{
    if (!FTree || Event->button() != Qt::LeftButton || !FTree->MouseUp(this, Event->position().toPoint()))
        Event->ignore();
}

void TcmsDockCaption::mouseDoubleClickEvent(QMouseEvent* Event)
{
    if (!FTree || Event->button() != Qt::LeftButton || !FTree->MouseDoubleClick(this, Event->position().toPoint()))
        Event->ignore();
}

void TcmsDockCaption::mouseMoveEvent(QMouseEvent* Event)
{
    // Moves always reach the tree for hover tracking and are always ignored, so the dock widget
    // still sees them for its drag.
    if (FTree)
        FTree->MouseMove(this, Event->position().toPoint());
    Event->ignore();
}

void TcmsDockCaption::enterEvent(QEnterEvent* Event)
{
    // Entering counts as a move, so the hover state is set as soon as the mouse arrives.
    if (FTree)
        FTree->MouseMove(this, Event->position().toPoint());
}

void TcmsDockCaption::leaveEvent(QEvent*)
{
    if (FTree)
        FTree->MouseLeave(this);
}

// --- TcmsDockTree ------------------------------------------------------------------------

TcmsDockTree::TcmsDockTree(TDockManagerPro* Manager, QMainWindow* DockSite)
    : FManager(Manager)
    , FDockSite(DockSite)
    , FSiteObject(DockSite)
    , FFont(QStringLiteral("Arial"), 8)
    , FStartColor(clBtnFace)
    , FEndColor(clBtnFace)
{
    // The caption height must exist before Adopt creates captions, since their size hints read it.
    FontChanged();
    // The site filter is what delivers ChildPolished, ChildRemoved and "align" changes to
    // eventFilter.
    DockSite->installEventFilter(this);
    // Only docks already present are adopted here; later ones arrive through ChildPolished.
    for (QDockWidget* dock : DockSite->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
        Adopt(dock);
}

TcmsDockTree::~TcmsDockTree()
{
    // Each adopted dock gets its own title bar and vertical flag back; after Abandon the list is
    // empty and nothing is touched.
    for (TAdopted& entry : FAdopted)
        Release(entry);
    if (FDockSite)
        FDockSite->removeEventFilter(this);
}

void TcmsDockTree::Abandon()
{
    // The site is going: its docks and their captions go with it.
    FDockSite = nullptr;
    FSiteObject = nullptr;
    // Entries are dropped without Release, since their docks and captions are being destroyed with
    // the site.
    FAdopted.clear();
}

void TcmsDockTree::SetFont(const QFont& Value)
{
    FFont = Value;
    FontChanged();
}

void TcmsDockTree::SetCaptionStartColor(TColor Value)
{
    FStartColor = Value;
    PaintSite();
}

void TcmsDockTree::SetCaptionEndColor(TColor Value)
{
    FEndColor = Value;
    PaintSite();
}

void TcmsDockTree::SetTransparentButton(bool Value)
{
    FTransparentButton = Value;
    PaintSite();
}

void TcmsDockTree::FontChanged()
{
    const QFontMetrics metrics(FFont, FDockSite.data());
    // E.g. a 14-pixel text line in the caption font gives a caption height of 18.
    FCaptionHeight = metrics.size(Qt::TextSingleLine, QStringLiteral("Wg")).height() + 4;
    for (const TAdopted& entry : FAdopted)
        if (entry.Caption)
            entry.Caption->updateGeometry();
    PaintSite();
}

bool TcmsDockTree::LeftStrips() const
{
    const int align = SiteAlign(FDockSite.data());
    return align == alTop || align == alBottom || align > alClient;
}

QWidget* TcmsDockTree::PanelOf(QDockWidget* Dock)
{
    if (!Dock)
        return nullptr;
    return Dock->widget() ? Dock->widget() : Dock;
}

std::vector<QDockWidget*> TcmsDockTree::DockedDocks() const
{
    std::vector<QDockWidget*> docks;
    if (!FDockSite)
        return docks;
    for (const TAdopted& entry : FAdopted) {
        QDockWidget* dock = entry.Dock.data();
        // A dock counts only when it is docked, visible relative to the site and placed in a dock
        // area.
        if (dock && !dock->isFloating() && dock->isVisibleTo(FDockSite.data())
            && FDockSite->dockWidgetArea(dock) != Qt::NoDockWidgetArea)
            docks.push_back(dock);
    }
    return docks;
}

TDockRect TcmsDockTree::FrameRect(QDockWidget* Dock, const QWidget* RelativeTo) const
{
    QWidget* panel = PanelOf(Dock);
    if (!panel || !RelativeTo)
        return {};
    // Goes through global coordinates, so the same code serves the site's coordinates (HitTest)
    // and a caption's (paint, floating hit tests).
    const QPoint origin = RelativeTo->mapFromGlobal(panel->mapToGlobal(QPoint(0, 0)));
    TDockRect frame { origin.x(), origin.y(), origin.x() + panel->width(), origin.y() + panel->height() };
    if (panel == Dock) // the dock's own rectangle holds the strip already
        return frame;
    // The frame grows by one caption height on the strip side: leftward for left strips, upward
    // otherwise.
    if (LeftStrips())
        frame.Left -= FCaptionHeight;
    else
        frame.Top -= FCaptionHeight;
    return frame;
}

TDockRect TcmsDockTree::StripRect(const TDockRect& Frame) const
{
    if (LeftStrips())
        return { Frame.Left, Frame.Top, Frame.Left + FCaptionHeight, Frame.Bottom };
    return { Frame.Left, Frame.Top, Frame.Right, Frame.Top + FCaptionHeight };
}

TDockRect TcmsDockTree::CloseButtonRect(const TDockRect& Frame) const
{
    const int h = FCaptionHeight;
    TDockRect button;
    if (LeftStrips()) {
        // Left strips: the button sits at the strip's top; with h 18 it spans Left+4..Left+15 and
        // Top+3..Top+14, and a frame too short for that clamps the bottom to 3 pixels above the
        // frame's bottom.
        button = { Frame.Left + 4, Frame.Top + 3, Frame.Left + (h - 4) + 1, Frame.Top + (h - 4) };
        if (button.Bottom > Frame.Bottom)
            button.Bottom = Frame.Bottom - 3;
    } else {
        // Top strips: the button sits at the strip's right end; with h 18 it spans
        // Right-20..Right-3 and Top+3..Top+15, and a frame too narrow clamps its left to 3 pixels
        // in from the frame's left.
        button = { Frame.Right - (h - 4) - 6, Frame.Top + 3, Frame.Right - 3, Frame.Top + (h - 4) + 1 };
        if (button.Left < Frame.Left)
            button.Left = Frame.Left + 3;
    }
    return button;
}

// The reverse of FrameRect: the strip's thickness is taken off the leading side of the zone
// rectangle.
void TcmsDockTree::AdjustDockRect(QWidget*, TDockRect& ARect) const
{
    if (LeftStrips())
        ARect.Left += FCaptionHeight;
    else
        ARect.Top += FCaptionHeight;
}

int TcmsDockTree::HitTestFrame(const TDockRect& Frame, const QPoint& Pos) const
{
    const TDockRect button = CloseButtonRect(Frame);
    // The button is tested first, with inclusive edges, so it wins over the caption; any other
    // point strictly inside the frame, panel area included, reports HTCAPTION.
    if (Pos.x() >= button.Left && Pos.x() <= button.Right && Pos.y() >= button.Top && Pos.y() <= button.Bottom)
        return HTCLOSE;
    if (Pos.x() > Frame.Left && Pos.x() < Frame.Right && Pos.y() > Frame.Top && Pos.y() < Frame.Bottom)
        return HTCAPTION;
    return HTNOWHERE;
}

QWidget* TcmsDockTree::HitTest(const QPoint& MousePos, int& HTFlag) const
{
    // Docks are tried in adoption order and the first frame containing the point wins.
    for (QDockWidget* dock : DockedDocks()) {
        HTFlag = HitTestFrame(FrameRect(dock, FDockSite.data()), MousePos);
        if (HTFlag != HTNOWHERE)
            return PanelOf(dock);
    }
    HTFlag = HTNOWHERE;
    return nullptr;
}

void TcmsDockTree::PaintDockFrame(QPainter& Canvas, QWidget* Control, const TDockRect& Frame) const
{
    const TDockRect strip = StripRect(Frame);
    const bool left = LeftStrips();
    const int h = FCaptionHeight;
    const QPalette palette = QGuiApplication::palette();

    // The fill stays inside the one-pixel border drawn below.
    const TDockRect fill { strip.Left + 1, strip.Top + 1, strip.Right - 1, strip.Bottom - 1 };
    const QColor start = ColorToQColor(FStartColor, palette);
    if (fill.Width() > 0 && fill.Height() > 0) {
        // Equal colours need no gradient, only one fill.
        if (FStartColor == FEndColor) {
            Canvas.fillRect(fill.ToQRect(), start);
        } else {
            const QColor end = ColorToQColor(FEndColor, palette);
            // The gradient runs along the strip: bottom to top for left strips, left to right for
            // top strips.
            const int length = left ? fill.Height() : fill.Width();
            const auto channel
                = [](int s, int e, int i) { return int(std::lround(s + i * (e - s) / double(GradientBands))); };
            for (int i = 0; i < GradientBands; ++i) {
                // Band i covers pixels from length*i/256 up to length*(i+1)/256, e.g. a 512-pixel
                // strip gets two pixels per band.
                const int from = length * i / GradientBands;
                const int to = length * (i + 1) / GradientBands;
                if (to <= from)
                    continue;
                const QColor band(channel(start.red(), end.red(), i), channel(start.green(), end.green(), i),
                    channel(start.blue(), end.blue(), i));
                if (left)
                    Canvas.fillRect(QRect(fill.Left, fill.Bottom - to, fill.Width(), to - from), band);
                else
                    Canvas.fillRect(QRect(fill.Left + from, fill.Top, to - from, fill.Height()), band);
            }
        }
    }

    if (Control) {
        QFont font = FFont;
        // The old bitmap face cannot be turned on its side.
        if (left && font.family().compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0)
            font.setFamily(QStringLiteral("Arial"));
        const QFontMetrics metrics(font, Canvas.device());
        // The text keeps clear of the button: e.g. a 200-pixel top strip with h 18 leaves 172
        // pixels; a left strip only loses h.
        const int room = left ? strip.Height() - h : strip.Width() - h - 10;
        // The caption text is the panel's tool tip, so a ToolTipChange on the panel repaints the
        // caption.
        const QString text = FitHint(metrics, Control->toolTip(), room);
        if (!text.isEmpty()) {
            Canvas.save();
            Canvas.setFont(font);
            Canvas.setPen(ColorToQColor(clWindowText, palette));
            if (left) {
                // Turned a quarter turn counter-clockwise, the text reads upward from 5 pixels
                // above the strip's bottom, 3 pixels in from its left.
                Canvas.translate(strip.Left + 3, strip.Bottom - 5);
                Canvas.rotate(-90);
                Canvas.drawText(QPoint(0, metrics.ascent()), text);
            } else {
                Canvas.drawText(QPoint(strip.Left + 5, strip.Top + 2 + metrics.ascent()), text);
            }
            Canvas.restore();
        }
    }

    // The frame with its corner pixels cut: a rounded rectangle of corner size 3, drawn
    // line by line so that no anti-aliasing or arc rounding reaches into the strip.
    Canvas.setPen(ColorToQColor(clBtnShadow, palette));
    // Right and Bottom are one past the strip, so r and b are its last column and row.
    const int l = strip.Left, t = strip.Top, r = strip.Right - 1, b = strip.Bottom - 1;
    // Each line stops one pixel short of the corners, leaving the four corner pixels unpainted;
    // strips under 3 pixels on a side get no border.
    if (r - l >= 2 && b - t >= 2) {
        Canvas.drawLine(l + 1, t, r - 1, t);
        Canvas.drawLine(l + 1, b, r - 1, b);
        Canvas.drawLine(l, t + 1, l, b - 1);
        Canvas.drawLine(r, t + 1, r, b - 1);
    }

    const QRect button = CloseButtonRect(Frame).ToQRect();
    // A button clamped to nothing is not drawn at all.
    if (button.width() <= 0 || button.height() <= 0)
        return;
    // Hover and press are drawn only on the caption whose panel is FCloseBtnControl.
    const bool over = Control && FCloseBtnControl.data() == Control;
    const bool pressed = over && FCloseButtonPressed;
    const QColor glyph = ColorToQColor(clBtnText, palette);
    // Transparent: the glyph alone, with a raised panel around it on hover and a sunken one while
    // pressed; otherwise a full button whose glyph shifts a pixel when pressed.
    if (FTransparentButton) {
        DrawCloseGlyph(Canvas, button, glyph, 0);
        if (pressed || over)
            qDrawShadePanel(&Canvas, button, palette, pressed, 1);
    } else {
        qDrawWinButton(&Canvas, button, palette, pressed, &palette.brush(QPalette::Button));
        DrawCloseGlyph(Canvas, button, glyph, pressed ? 1 : 0);
    }
}

void TcmsDockTree::PaintSite()
{
    // Schedules a repaint of every adopted caption that still exists.
    for (const TAdopted& entry : FAdopted)
        if (entry.Caption)
            entry.Caption->update();
}

TcmsDockCaption* TcmsDockTree::CaptionOf(QWidget* Control) const
{
    if (!Control)
        return nullptr;
    for (const TAdopted& entry : FAdopted)
        if (entry.Dock && PanelOf(entry.Dock.data()) == Control)
            return entry.Caption.data();
    return nullptr;
}

void TcmsDockTree::RepaintButton(QWidget* Control)
{
    TcmsDockCaption* caption = CaptionOf(Control);
    if (!caption)
        return;
    // The button's edges belong to it.
    caption->update(CloseButtonRect(FrameRect(caption->Dock(), caption)).ToQRect().adjusted(0, 0, 1, 1));
}

QWidget* TcmsDockTree::HitCaption(TcmsDockCaption* Caption, const QPoint& Pos, int& Code)
{
    QDockWidget* dock = Caption->Dock();
    QWidget* hot = nullptr;
    Code = HTNOWHERE;
    // A docked caption's point is mapped to the site and tested against every docked frame, so the
    // hit may name another dock's panel.
    if (FDockSite && dock && !dock->isFloating()) {
        hot = HitTest(Caption->mapTo(FDockSite.data(), Pos), Code);
    } else if (dock) {
        // A floating panel is alone in its window: its own frame is all there is.
        Code = HitTestFrame(FrameRect(dock, Caption), Pos);
        if (Code != HTNOWHERE)
            hot = PanelOf(dock);
    }
    FHotControl = hot;
    return hot;
}

void TcmsDockTree::MouseMove(TcmsDockCaption* Caption, const QPoint& Pos)
{
    int code = HTNOWHERE;
    QWidget* hot = HitCaption(Caption, Pos, code);
    // Hover changes matter only for a transparent button or while a press is active; otherwise
    // moves change nothing.
    if (!hot || !(FTransparentButton || FCloseButtonPressed))
        return;
    QWidget* over = code == HTCLOSE ? hot : nullptr;
    QWidget* old = FCloseBtnControl.data();
    if (over == old)
        return;
    // Once the mouse has left a pressed button, coming back does not press it again.
    FCloseBtnControl = over;
    FCloseButtonPressed = false;
    RepaintButton(old);
    RepaintButton(over);
}

bool TcmsDockTree::MouseDown(TcmsDockCaption* Caption, const QPoint& Pos)
{
    int code = HTNOWHERE;
    QWidget* hot = HitCaption(Caption, Pos, code);
    // A press on a close button records it and takes the event; a press on the caption focuses the
    // panel and returns false, so the dock widget may start its drag.
    const bool pressed = code == HTCLOSE;
    QWidget* old = FCloseBtnControl.data();
    QWidget* over = pressed ? hot : nullptr;
    if (pressed != FCloseButtonPressed || over != old) {
        FCloseButtonPressed = pressed;
        FCloseBtnControl = over;
        RepaintButton(old);
        RepaintButton(over);
    }
    if (pressed)
        return true;
    if (code == HTCAPTION && hot)
        hot->setFocus(Qt::MouseFocusReason);
    return false;
}

bool TcmsDockTree::MouseUp(TcmsDockCaption* Caption, const QPoint& Pos)
{
    int code = HTNOWHERE;
    QWidget* hot = HitCaption(Caption, Pos, code);
    // Closing needs the release on the close button of the same panel whose button was pressed.
    if (code == HTCLOSE && FCloseButtonPressed && hot && hot == FCloseBtnControl.data()) {
        // Guarded pointers tell whether the tree or the panel was deleted by the close, the hide
        // or the handler.
        const QPointer<TcmsDockTree> self(this);
        const QPointer<QWidget> closed(hot);
        // Hiding a panel reaches eventFilter as HideToParent, which hides the dock around it.
        if (qobject_cast<QDialog*>(hot) || qobject_cast<QMainWindow*>(hot))
            hot->close();
        else
            hot->hide();
        // The handler may free the manager and this tree with it.
        if (const TNotifyEvent handler = FManager->OnCloseControl(); handler && closed)
            handler(closed.data());
        if (!self)
            return true;
        FCloseButtonPressed = false;
        FCloseBtnControl = nullptr;
        if (FDockSite) {
            // Activating the layout closes the gap at once rather than at the next layout pass.
            if (QLayout* layout = FDockSite->layout())
                layout->activate();
            FDockSite->update();
            PaintSite();
        }
        return true;
    }
    // A press that ended off its button leaves nothing pressed behind.
    if (FCloseButtonPressed) {
        FCloseButtonPressed = false;
        RepaintButton(FCloseBtnControl.data());
    }
    return false;
}

bool TcmsDockTree::MouseDoubleClick(TcmsDockCaption* Caption, const QPoint& Pos)
{
    int code = HTNOWHERE;
    HitCaption(Caption, Pos, code);
    QDockWidget* dock = Caption->Dock();
    // Only a docked panel's caption is floated here; a floating one returns false and the dock
    // widget handles the double click.
    if (code != HTCAPTION || !dock || dock->isFloating())
        return false;
    dock->setFloating(true);
    return true;
}

void TcmsDockTree::MouseLeave(TcmsDockCaption*)
{
    // Leaving the caption clears hover and any press, and repaints the button that was lit.
    QWidget* old = FCloseBtnControl.data();
    FHotControl = nullptr;
    FCloseBtnControl = nullptr;
    FCloseButtonPressed = false;
    RepaintButton(old);
}

void TcmsDockTree::Adopt(QDockWidget* Dock)
{
    // A dock already in the list is not adopted twice.
    for (const TAdopted& entry : FAdopted)
        if (entry.Dock.data() == Dock)
            return;
    TAdopted entry;
    entry.Dock = Dock;
    // The dock's own vertical-title-bar flag is kept, so Release can restore it.
    entry.HadVerticalTitleBar = Dock->features().testFlag(QDockWidget::DockWidgetVerticalTitleBar);
    Dock->installEventFilter(this);
    // Children present now are watched here; later ones through ChildAdded.
    for (QObject* child : Dock->children())
        WatchPanel(Dock, child);
    // A vertical title bar makes Qt place the caption at the dock's left, matching the strip side.
    Dock->setFeatures(Dock->features().setFlag(QDockWidget::DockWidgetVerticalTitleBar, LeftStrips()));
    entry.Caption = new TcmsDockCaption(this, Dock);
    Dock->setTitleBarWidget(entry.Caption.data());
    FAdopted.push_back(entry);
}

void TcmsDockTree::Release(TAdopted& Entry)
{
    QDockWidget* dock = Entry.Dock.data();
    if (!dock)
        return;
    dock->removeEventFilter(this);
    // Removing a filter that was never installed does nothing in Qt, so every child is covered.
    for (QObject* child : dock->children())
        child->removeEventFilter(this);
    // A dock that another site's tree has taken keeps that tree's title bar and settings.
    if (Entry.Caption && dock->titleBarWidget() == Entry.Caption.data()) {
        dock->setTitleBarWidget(nullptr);
        dock->setFeatures(dock->features().setFlag(QDockWidget::DockWidgetVerticalTitleBar, Entry.HadVerticalTitleBar));
    }
    delete Entry.Caption.data();
}

void TcmsDockTree::Forget(QDockWidget* Dock)
{
    if (Dock && Dock->parent() == FSiteObject)
        return; // back in this site before it was let go
    for (auto it = FAdopted.begin(); it != FAdopted.end();) {
        // Entries whose dock has been destroyed are swept out along with the one being forgotten.
        if (!it->Dock || it->Dock.data() == Dock) {
            Release(*it);
            it = FAdopted.erase(it);
        } else {
            ++it;
        }
    }
}

void TcmsDockTree::WatchPanel(QDockWidget*, QObject* Child)
{
    // Only widgets are watched, and the tree's own captions are left out.
    if (Child->isWidgetType() && !qobject_cast<TcmsDockCaption*>(Child))
        Child->installEventFilter(this);
}

void TcmsDockTree::ApplyOrientation()
{
    const bool left = LeftStrips();
    for (const TAdopted& entry : FAdopted) {
        if (!entry.Dock)
            continue;
        // An alignment change flips every dock's title bar side and resizes its caption.
        entry.Dock->setFeatures(entry.Dock->features().setFlag(QDockWidget::DockWidgetVerticalTitleBar, left));
        if (entry.Caption)
            entry.Caption->updateGeometry();
    }
    PaintSite();
}

bool TcmsDockTree::IsAdopted(const QDockWidget* Dock) const
{
    return std::any_of(FAdopted.begin(), FAdopted.end(), [Dock](const TAdopted& e) { return e.Dock.data() == Dock; });
}

bool TcmsDockTree::eventFilter(QObject* Watched, QEvent* Event)
{
    switch (Event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildPolished: {
        // A dock is taken when polished: a new one is complete by then, and one moved in
        // from another site has finished its move.
        QObject* child = static_cast<QChildEvent*>(Event)->child();
        // ChildAdded reaches the site too, but a dock is adopted only on ChildPolished.
        if (Watched == FSiteObject) {
            if (Event->type() == QEvent::ChildPolished)
                if (auto* dock = qobject_cast<QDockWidget*>(child))
                    Adopt(dock);
        } else if (auto* dock = qobject_cast<QDockWidget*>(Watched); dock && IsAdopted(dock)) {
            // Any new child widget of an adopted dock is watched, which covers a panel set later
            // with setWidget.
            WatchPanel(dock, child);
        }
        break;
    }
    case QEvent::ChildRemoved:
        // A dock taken into another site is that site's business from now on; one being
        // destroyed is already gone from the list's guarded pointers.
        // The dock is half way through its move here; it is let go once the move is over.
        if (Watched == FSiteObject)
            if (auto* dock = qobject_cast<QDockWidget*>(static_cast<QChildEvent*>(Event)->child());
                dock && IsAdopted(dock))
                QMetaObject::invokeMethod(
                    this, [this, gone = QPointer<QDockWidget>(dock)] { Forget(gone.data()); }, Qt::QueuedConnection);
        break;
    case QEvent::DynamicPropertyChange:
        // Qt sends this event only for dynamic properties, which is how "align" is stored on the
        // site.
        if (Watched == FSiteObject
            && static_cast<QDynamicPropertyChangeEvent*>(Event)->propertyName() == QByteArrayLiteral("align"))
            ApplyOrientation();
        break;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::ToolTipChange: {
        auto* panel = qobject_cast<QWidget*>(Watched);
        auto* dock = panel ? qobject_cast<QDockWidget*>(panel->parentWidget()) : nullptr;
        // Only the dock's current widget drives these events; other children of the dock are
        // ignored.
        if (!dock || dock->widget() != panel || !IsAdopted(dock))
            break;
        if (Event->type() == QEvent::ToolTipChange) {
            if (TcmsDockCaption* caption = CaptionOf(panel))
                caption->update();
        } else if (Event->type() == QEvent::HideToParent) {
            // The dock hides only when the panel itself is explicitly hidden.
            if (panel->isHidden())
                dock->hide();
        } else {
            dock->show();
        }
        break;
    }
    default:
        break;
    }
    // The filter never consumes an event; every watched object still gets it.
    return false;
}

// --- TDockManagerPro ---------------------------------------------------------------------

TDockManagerPro::TDockManagerPro(TComponent* AOwner)
    : TQtComponent<QObject>(AOwner)
    , FFont(QStringLiteral("Arial"), 8)
    , FStartColor(clBtnFace)
    , FEndColor(clBtnFace)
{
}

TDockManagerPro::~TDockManagerPro()
{
    Destroying();
    // The tree goes first, so the docks get their own title bars back while the control is still
    // known.
    ReleaseTree();
    DropControl();
}

void TDockManagerPro::SetFont(const QFont& Value)
{
    FFont = Value;
    if (FTree)
        FTree->SetFont(Value);
}

void TDockManagerPro::SetCaptionStartColor(TColor Value)
{
    FStartColor = Value;
    if (FTree)
        FTree->SetCaptionStartColor(Value);
}

void TDockManagerPro::SetCaptionEndColor(TColor Value)
{
    FEndColor = Value;
    if (FTree)
        FTree->SetCaptionEndColor(Value);
}

void TDockManagerPro::SetTransparentButton(bool Value)
{
    FTransparentButton = Value;
    if (FTree)
        FTree->SetTransparentButton(Value);
}

bool TDockManagerPro::Serves(QWidget* Site) const
{
    // A site is taken when this manager or any sibling TDockManagerPro under the same owner
    // already serves it; without an owner only this manager is checked.
    if (FControl.data() == Site)
        return true;
    if (const TComponent* owner = Owner())
        for (int i = 0; i < owner->ComponentCount(); ++i)
            if (const auto* other = dynamic_cast<const TDockManagerPro*>(owner->Components(i)))
                if (other->FControl.data() == Site)
                    return true;
    return false;
}

void TDockManagerPro::SetControl(QWidget* Value)
{
    // The old site stops using its tree before anything else, so that no failure below
    // leaves a tree behind on a site that no manager serves any more.
    ReleaseTree();
    // Setting the control this manager already serves also fails, and Control is none afterwards.
    if (Value && Serves(Value)) {
        DropControl();
        throw Exception(ControlName(Value) + " already has a TDockManagerPro associated with it.");
    }
    DropControl();
    if (!Value)
        return;
    FControl = Value;
    // Abandon runs before the tree is destroyed, so its destructor touches none of the dying
    // site's docks.
    FControlGone = connect(Value, &QObject::destroyed, this, [this] {
        if (FTree)
            FTree->Abandon();
        FTree.reset();
        DropControl();
    });
    // FreeNotification makes Notification report the control's removal with opRemove.
    if ((FControlComponent = dynamic_cast<TComponent*>(Value)))
        FControlComponent->FreeNotification(this);
    // At design time the control is only remembered: no tree is built and it is not checked for
    // being a QMainWindow.
    if (IsDesigning())
        return;
    auto* site = qobject_cast<QMainWindow*>(Value);
    if (!site) {
        DropControl();
        throw Exception(ControlName(Value) + " cannot contain a TDockManagerPro control.");
    }
    // The manager's settings replace the tree's own defaults, e.g. the tree starts with a
    // transparent button but the manager's default is false.
    FTree = std::make_unique<TcmsDockTree>(this, site);
    FTree->SetFont(FFont);
    FTree->SetTransparentButton(FTransparentButton);
    FTree->SetCaptionStartColor(FStartColor);
    FTree->SetCaptionEndColor(FEndColor);
}

void TDockManagerPro::ReleaseTree()
{
    FTree.reset();
}

void TDockManagerPro::DropControl()
{
    // Disconnecting first keeps the destroyed handler from running against a control that is no
    // longer served.
    disconnect(FControlGone);
    FControlGone = {};
    if (FControlComponent)
        RemoveFreeNotification(FControlComponent);
    FControlComponent = nullptr;
    FControl = nullptr;
}

void TDockManagerPro::Notification(TComponent* AComponent, TOperation Operation)
{
    TQtComponent<QObject>::Notification(AComponent, Operation);
    // The served control leaving as a component releases its tree and clears Control.
    if (Operation == opRemove && AComponent && AComponent == FControlComponent) {
        ReleaseTree();
        DropControl();
    }
}
