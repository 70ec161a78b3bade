#include "uOrvPanel.h"

#include "uOrvScreenProps.h"

#include <QPainter>
#include <QResizeEvent>

TOrvPanel::TOrvPanel(TComponent* AOwner, QWidget* Parent)
    : TQtComponent<QScrollArea>(AOwner)
{
    setParent(Parent);
    setAlignment(Qt::AlignCenter);
    setWidgetResizable(false);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
}

void TOrvPanel::Loaded()
{
    TQtComponent<QScrollArea>::Loaded();
    SetColor();
    TryResize();
}

void TOrvPanel::SetControl(QWidget* Control)
{
    if (FControl && FControl != Control && widget() == FControl)
        takeWidget();
    FControl = Control;
    if (Control && widget() != Control)
        setWidget(Control);
    FScaler.SetParent(Control);
    SetColor();
    TryResize();
}

bool TOrvPanel::TryResize(int Width, int Height)
{
    const QSize client = maximumViewportSize();
    if (Width == 0)
        Width = client.width();
    if (Height == 0)
        Height = client.height();
    const bool fits = FScaler.SetClientArea(Height, Width);
    // The scroll area centres a control smaller than the box and puts a larger one at 0,0.
    if (FControl)
        FControl->resize(FScaler.CellWidth() * FScaler.Cols(), FScaler.CellHeight() * FScaler.Rows());
    return fits;
}

void TOrvPanel::SetColor()
{
    auto* screen = dynamic_cast<TScreenPropsHolder*>(FControl.data());
    const auto* component = dynamic_cast<TComponent*>(FControl.data());
    if (!screen || (component && component->IsDestroying()))
        return;
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, ColorToQColor(screen->ScreenProps().BackColor(), pal));
    viewport()->setPalette(pal);
}

void TOrvPanel::WriteLines(const std::vector<std::string>& Lines)
{
    FScaler.SetParent(FControl ? FControl.data() : viewport());
    TryResize();
    FLines = Lines;
    viewport()->update();
}

void TOrvPanel::resizeEvent(QResizeEvent* Event)
{
    QScrollArea::resizeEvent(Event);
    TryResize();
}

void TOrvPanel::changeEvent(QEvent* Event)
{
    QScrollArea::changeEvent(Event);
    if (Event->type() == QEvent::FontChange) {
        if (FControl)
            FControl->setFont(font());
        FScaler.EnumFontSizes();
        TryResize();
    }
}

bool TOrvPanel::viewportEvent(QEvent* Event)
{
    if (Event->type() == QEvent::Paint && !FLines.empty() && !FControl) {
        QPainter p(viewport());
        p.setBackground(viewport()->palette().color(QPalette::Window));
        p.setPen(viewport()->palette().color(QPalette::WindowText));
        FScaler.Clear(p);
        FScaler.WriteLines(p, FLines);
        return true;
    }
    return QScrollArea::viewportEvent(Event);
}
