/*
 * A frame-only widget that paints one of three borders, in palette colours or plain black, and
 * leaves the rest of its area unpainted so the parent shows through; once disabled, it passes
 * mouse events to whatever lies beneath it.
 */
#include "uTwBevel.h"

#include <QEvent>
#include <QPainter>

TTwBevel::TTwBevel(QWidget* Parent)
    : QWidget(Parent)
{
    resize(50, 50);
    // Only the frame paints; the parent shows through the rest.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
}

void TTwBevel::SetStyle(uint8_t Value)
{
    if (Value == FStyle)
        return;
    FStyle = Value;
    update();
}

void TTwBevel::changeEvent(QEvent* Event)
{
    // A disabled marker lets clicks through to the control beneath it.
    if (Event->type() == QEvent::EnabledChange)
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
    QWidget::changeEvent(Event);
}

void TTwBevel::paintEvent(QPaintEvent*)
{
    // r and b are the last pixel column and row; a widget with no width or height has nothing to
    // draw.
    const int r = width() - 1;
    const int b = height() - 1;
    if (r < 0 || b < 0)
        return;
    QPainter p(this);
    const QPalette& pal = palette();
    const QColor shadow = pal.color(QPalette::Active, QPalette::Dark);
    const QColor light = pal.color(QPalette::Active, QPalette::Light);
    // Draws the left and top edges in the first colour and the right and bottom edges in the
    // second; the top-right and bottom-left corners are drawn twice, and the second colour wins.
    auto frame = [&p](int L, int T, int R, int B, const QColor& TopLeft, const QColor& BottomRight) {
        p.setPen(QPen(TopLeft, 1));
        p.drawLine(L, B, L, T);
        p.drawLine(L, T, R, T);
        p.setPen(QPen(BottomRight, 1));
        p.drawLine(R, T, R, B);
        p.drawLine(R, B, L, B);
    };
    switch (FStyle) {
    case 1:
        frame(0, 0, r, b, Qt::black, Qt::black);
        break;
    case 2:
        frame(0, 0, r, b, shadow, light);
        break;
    case 3:
        // Etched: a sunken outer line and a raised inner one.
        frame(0, 0, r, b, shadow, light);
        // The inner frame needs at least three pixels each way; a 50 x 50 bevel draws it from 1 to
        // 48.
        if (r >= 2 && b >= 2)
            frame(1, 1, r - 1, b - 1, light, shadow);
        break;
    default:
        break;
    }
}
