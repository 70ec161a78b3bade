// Feeds arbitrary bytes as a field-list stream (what trace files and the trace protocol
// carry) to the screen control: whatever list loads is shown, painted, read back as text
// and put through the error line and a blink step. Nothing may touch a cell outside the
// grid; the texts must have the sizes the screen promises.

#include "FuzzQtApp.h"
#include "uOrvScreenControl.h"

#include <QApplication>
#include <QImage>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

QApplication* gApp = nullptr;
orvscreen::TOrvScreen* gScreen = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    gApp = StartOffscreenApplication(argc, argv);
    gScreen = new orvscreen::TOrvScreen;
    gScreen->resize(660, 432);
    gScreen->Loaded();
    // Font lookups fill their caches on first use; that is not a leak of an input.
    TORVFields warm;
    auto* field = new TOrvField(80, 24);
    field->SetRow(1);
    field->SetCol(2);
    field->SetLen(3);
    field->SetData("abc");
    warm.Add(field);
    gScreen->SetOrvFields(&warm);
    QImage image(gScreen->size(), QImage::Format_RGB32);
    gScreen->render(&image);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TORVFields list;
    TMemoryStream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        list.LoadFromStream(in, FieldClassOf<THostBasicField>);
    } catch (const std::exception&) {
        // The records read before the damage still make a screen.
    }
    orvscreen::TOrvScreen& screen = *gScreen;
    // The list's own size as a trace viewer would take it.
    screen.SetEmulationType(list.Spare & 1 ? "TN3270" : "TN5250");
    screen.SetRowCount(list.Rows);
    screen.SetColCount(list.Cols);
    screen.SetOrvFields(&list);
    screen.ShowSentFields();

    const int rows = screen.RowCount();
    const int cols = screen.GetColCount();
    if (rows < 0 || rows > TScreenCells::MaxRows || cols < 0 || cols > TScreenCells::MaxCols)
        std::abort();
    for (int row = 1; row <= rows; ++row)
        if (screen.GetScreenRowEx(row, true, true).size() != static_cast<size_t>(2 * cols))
            std::abort();
    if (screen.GetScreenText(list.CursorPos, list.Reserved, true, false).size() > static_cast<size_t>(rows * cols))
        std::abort();

    screen.BlinkFields();
    screen.CleanErrorField();
    QImage image(screen.size(), QImage::Format_RGB32);
    screen.render(&image);
    return 0;
}
