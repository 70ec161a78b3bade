// Painting a host screen with the screen control: a full repaint of a 27 x 132 screen of
// 300 fields into an offscreen image, and the repaint of one changed run, with the
// generated bitmap test face and with a scalable face.

#include "uOrvScreenControl.h"

#include <QFontDatabase>
#include <QImage>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

const int Rows = 27;
const int Cols = 132;
const int FieldCount = 300;

std::string FontFixture(const char* File)
{
    std::string dir = __FILE__;
    dir.erase(dir.rfind('/'));
    return dir + "/../../tests/fixtures/screenfont/" + File;
}

void RegisterTestFace()
{
    static const bool done = [] {
        for (const char* f : { "orvane-8x12.otb", "orvane-10x16.otb", "orvane-10x16-bold.otb" })
            QFontDatabase::addApplicationFont(QString::fromStdString(FontFixture(f)));
        return true;
    }();
    (void)done;
}

// 300 fields over 27 rows of 132 columns: protected and input fields, intensified ones,
// host colours, reverse and underlined ones, as a busy host screen has them.
std::unique_ptr<TORVFields> BusyScreen()
{
    auto list = std::make_unique<TORVFields>();
    const int perRow = (FieldCount + Rows - 1) / Rows;
    const int width = Cols / perRow;
    int n = 0;
    for (int row = 1; row <= Rows && n < FieldCount; ++row)
        for (int k = 0; k < perRow && n < FieldCount; ++k, ++n) {
            auto* f = new TOrvField(Cols, Rows);
            f->SetRow(row);
            f->SetCol(k * width + 2);
            f->SetLen(width - 1);
            const bool input = n % 3 == 0;
            f->SetAttr(input ? TORVFieldAttribute { attUnProtected, attAlphanumeric, attNormal, attDisplay, attNonModified }
                             : TORVFieldAttribute { attProtected, attAlphanumeric, n % 2 ? attHigh : attNormal, attDisplay,
                                   attNonModified });
            f->SetEab(static_cast<uint8_t>(((n % 8) << 3) | (n % 11 == 0 ? 0x80 : 0) | (n % 7 == 0 ? 0x04 : 0)));
            std::string text;
            for (int i = 0; i < width - 1; ++i)
                text += static_cast<char>('A' + (n + i) % 26);
            f->SetData(text);
            list->Add(f);
        }
    return list;
}

struct TBenchScreen {
    explicit TBenchScreen(const char* Family)
    {
        RegisterTestFace();
        Screen = std::make_unique<orvscreen::TOrvScreen>();
        Screen->SetEmulationType("TN3270");
        Screen->SetRowCount(Rows);
        Screen->SetColCount(Cols);
        Screen->resize(Cols * 10, Rows * 16);
        Screen->Loaded();
        if (Family) {
            Screen->setFont(QFont(QString::fromLatin1(Family)));
            Screen->CheckFontSizes();
        }
        Fields = BusyScreen();
        Screen->SetOrvFields(Fields.get());
        Image = QImage(Screen->size(), QImage::Format_RGB32);
    }
    std::unique_ptr<orvscreen::TOrvScreen> Screen;
    std::unique_ptr<TORVFields> Fields;
    QImage Image;
};

void BM_FullRepaint(benchmark::State& state, const char* Family)
{
    TBenchScreen b(Family);
    for (auto _ : state)
        b.Screen->render(&b.Image);
    state.SetItemsProcessed(state.iterations() * Rows * Cols);
}

void BM_OneRunRepaint(benchmark::State& state, const char* Family)
{
    TBenchScreen b(Family);
    // One input field changed: the run of its cells is what the paint event gets.
    const TOrvField* field = b.Fields->Items(150);
    const QRect run = b.Screen->CellRect(field->Col() - 1, field->Row() - 1)
                          .united(b.Screen->CellRect(field->Col() + field->Len() - 2, field->Row() - 1))
                          .adjusted(-2, 0, 0, 0);
    for (auto _ : state) {
        b.Screen->PaintCell(field->Col() - 1, field->Row() - 1);
        b.Screen->RealPaint(false);
        b.Screen->render(&b.Image, run.topLeft(), QRegion(run));
    }
}

BENCHMARK_CAPTURE(BM_FullRepaint, bitmap_face, nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullRepaint, scalable_face, "DejaVu Sans Mono")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OneRunRepaint, bitmap_face, nullptr)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OneRunRepaint, scalable_face, "DejaVu Sans Mono")->Unit(benchmark::kMicrosecond);

} // namespace
