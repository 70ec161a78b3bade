#pragma once
// TfrmCharTable: a grid of the characters 32..255 in the emulator's font. A double click
// on a character d swaps it with the character c under the emulator's cursor, in the
// session's code tables and on the screen, and closes with "ok"; a click on an empty
// cell closes with "cancel".

#include "Component.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QTableWidget;
class TOrvEmulator;

class TfrmCharTable : public TQtComponent<QDialog> {
    Q_OBJECT
public:
    static constexpr int ColCount = 20;
    static constexpr int RowCount = 12;
    static constexpr int CellSize = 16;
    static constexpr int FirstChar = 32;

    explicit TfrmCharTable(TComponent* AOwner = nullptr, QWidget* Parent = nullptr);

    // The character of a cell (both 0-based), or none for a cell past 255.
    static std::optional<unsigned char> CellChar(int Col, int Row);
    // The character under the emulator's cursor, or none outside the screen.
    static std::optional<unsigned char> CursorChar(const TOrvEmulator& Emulator);

    // Runs the table modally for Emulator; the dialog's result.
    int Execute(TOrvEmulator* Emulator);
    // What a double click on a cell does.
    void CellDoubleClicked(int Row, int Col);

    QTableWidget* StringGrid1;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void FillCells();

    QPointer<TOrvEmulator> FEmulator;
};
