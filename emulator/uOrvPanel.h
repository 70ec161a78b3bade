#pragma once
// A scroll box that hosts one screen control: its own font scaler fits the font to the
// box, the control is sized to the fitted grid and centred, or put at 0,0 with scroll
// bars when the grid is larger than the box. A screen control whose parent is a panel
// draws its text through the panel's scaler (Scaler()) and reads BoldUsable() here.

#include "platform/Component.h"
#include "uOrvFontScaler.h"

#include <QPointer>
#include <QScrollArea>

#include <string>
#include <vector>

class TOrvPanel : public TQtComponent<QScrollArea> {
    Q_OBJECT
public:
    explicit TOrvPanel(TComponent* AOwner = nullptr, QWidget* Parent = nullptr);

    void Loaded() override;

    // Hosts Control (the panel becomes its parent when it is not) and points the scaler
    // at it. A control hosted before is released, not freed.
    void SetControl(QWidget* Control);
    QWidget* Control() const { return FControl; }
    // Fits the scaler to Width x Height (0: the box's size without scroll bars) and sizes
    // and places the hosted control; answers whether a font size fits.
    bool TryResize(int Width = 0, int Height = 0);
    // The box takes the background colour of the hosted screen control.
    void SetColor();
    // Shows Lines through the scaler (on the box itself when it hosts no control).
    void WriteLines(const std::vector<std::string>& Lines);

    TOrvFontScaler& Scaler() { return FScaler; }
    bool BoldUsable() const { return FScaler.BoldUsable(); }
    // Kept for forms that set them; the panel does not use them.
    bool DynamicFont() const { return FDynamicFont; }
    void SetDynamicFont(bool Value) { FDynamicFont = Value; }
    bool AdjustedWindow() const { return FAdjustedWindow; }
    void SetAdjustedWindow(bool Value) { FAdjustedWindow = Value; }

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    bool viewportEvent(QEvent* Event) override;

private:
    TOrvFontScaler FScaler;
    QPointer<QWidget> FControl;
    bool FDynamicFont = true;
    bool FAdjustedWindow = false;
    std::vector<std::string> FLines;
};
