/*
 * Builds a frameless tool dialog whose 20 x 12 table shows the codes from 32 upward, one per cell,
 * row by row. CellChar maps a cell to its code, and FillCells writes each code into its cell.
 * CursorChar reads the code under the emulator's cursor. Execute stores the emulator and runs the
 * dialog modally, showEvent takes that emulator's font, and a double click swaps the two codes in
 * a telnet session and on the screen.
 */
#include "uCharTable.h"

#include "ByteString.h"
#include "uOrvEmulator.h"
#include "uOrvTelnet.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

TfrmCharTable::TfrmCharTable(TComponent* AOwner, QWidget* Parent) : TQtComponent<QDialog>(AOwner)
{
    setParent(Parent, Qt::Tool | Qt::FramelessWindowHint);
    setObjectName(QStringLiteral("frmCharTable"));

    StringGrid1 = new QTableWidget(RowCount, ColCount, this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->horizontalHeader()->setMinimumSectionSize(CellSize);
    StringGrid1->verticalHeader()->setMinimumSectionSize(CellSize);
    StringGrid1->horizontalHeader()->setDefaultSectionSize(CellSize);
    StringGrid1->verticalHeader()->setDefaultSectionSize(CellSize);
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setFrameShape(QFrame::NoFrame);
    // Each side is one pixel more than the cells. With the scroll bars off, the cells take 320 x
    // 192 pixels.
    StringGrid1->setFixedSize(ColCount * CellSize + 1, RowCount * CellSize + 1);
    connect(StringGrid1, &QTableWidget::cellDoubleClicked, this, &TfrmCharTable::CellDoubleClicked);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(1, 1, 1, 1);
    box->addWidget(StringGrid1);
    FillCells();
}

std::optional<unsigned char> TfrmCharTable::CellChar(int Col, int Row)
{
    if (Col < 0 || Col >= ColCount || Row < 0 || Row >= RowCount)
        return std::nullopt;
    // Codes run row by row from 32, so column 3, row 2 gives 32 + 2 * 20 + 3 = 75. The last cell
    // would be 32 + 239 = 271, so the 16 cells past 255 stay empty.
    const int ch = FirstChar + Row * ColCount + Col;
    if (ch > 255)
        return std::nullopt;
    return static_cast<unsigned char>(ch);
}

std::optional<unsigned char> TfrmCharTable::CursorChar(const TOrvEmulator& Emulator)
{
    const int cols = Emulator.GetColCount();
    const int pos = Emulator.GetCursorPos();
    // The cursor position is linear and 0-based, while GetCharAt counts from 1. On an 80-column
    // screen, position 85 becomes column 6, row 2.
    if (cols <= 0 || pos < 0 || pos >= cols * Emulator.RowCount())
        return std::nullopt;
    return static_cast<unsigned char>(Emulator.GetCharAt(pos % cols + 1, pos / cols + 1));
}

void TfrmCharTable::FillCells()
{
    for (int row = 0; row < RowCount; ++row)
        for (int col = 0; col < ColCount; ++col) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            if (auto ch = CellChar(col, row))
                item->setText(BytesToQString(std::string(1, static_cast<char>(*ch))));
            StringGrid1->setItem(row, col, item);
        }
}

void TfrmCharTable::showEvent(QShowEvent* Event)
{
    if (FEmulator) {
        QFont f = FEmulator->font();
        // The font is 4 pixels smaller than the cell, 12 pixels, so each glyph fits its 16-pixel
        // cell.
        f.setPixelSize(CellSize - 4);
        f.setStretch(QFont::Unstretched);
        StringGrid1->setFont(f);
    }
    QDialog::showEvent(Event);
}

int TfrmCharTable::Execute(TOrvEmulator* Emulator)
{
    FEmulator = Emulator;
    // The emulator is held by a QPointer, so if it is destroyed while the dialog is open, a double
    // click finds none and cancels.
    return exec();
}

void TfrmCharTable::CellDoubleClicked(int Row, int Col)
{
    const std::optional<unsigned char> d = CellChar(Col, Row);
    const std::optional<unsigned char> c = FEmulator ? CursorChar(*FEmulator) : std::nullopt;
    // A cell past 255, no emulator, or a cursor off the screen cancels instead of swapping.
    if (!d || !c) {
        reject();
        return;
    }
    // Only a telnet session takes the swap in its code tables. Any other connection gets only the
    // screen change.
    if (auto* session = dynamic_cast<TOrvTelnet*>(FEmulator->OrvCom()))
        session->ChangeAscChar(*c, *d);
    FEmulator->GlobalChangeChar(static_cast<char>(*c), static_cast<char>(*d));
    accept();
}
