#pragma once
// TTwBevel: a frame-only marker that a view lays over other controls (the screen grid
// marks its selected fields with it). It takes no clicks once disabled, so the control
// beneath keeps getting them.

#include <QWidget>

#include <cstdint>

class TTwBevel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Style READ StyleValue WRITE SetStyleValue)

public:
    // 1: a black outline; 2: shadow on the top and left, highlight on the bottom and
    // right; 3: an etched edge; any other value draws nothing.
    static constexpr uint8_t DefaultStyle = 2;

    explicit TTwBevel(QWidget* Parent = nullptr);

    uint8_t Style() const { return FStyle; }
    void SetStyle(uint8_t Value);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    int StyleValue() const { return FStyle; }
    void SetStyleValue(int Value) { SetStyle(static_cast<uint8_t>(Value)); }

    uint8_t FStyle = DefaultStyle;
};
