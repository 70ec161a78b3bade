// Drawing a screen's text: the font scaler's one glyph run per run of cells, against a
// text call per character (what centring each character would cost without it).

#include "uOrvFontScaler.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <string>

namespace {

const int Rows = 24;
const int Cols = 80;

struct TScreenCanvas {
    explicit TScreenCanvas(const char* family)
        : Image(800, 384, QImage::Format_RGB32)
        , Scaler(&Widget)
    {
        Widget.setFont(QFont(family, 10));
        Scaler.SetParent(&Widget);
        Scaler.SetClientArea(Image.height(), Image.width());
        for (int r = 0; r < Rows; ++r) {
            std::string line;
            for (int c = 0; c < Cols; ++c)
                line += static_cast<char>(0x21 + (r * Cols + c) % 94);
            Lines.push_back(line);
        }
    }
    QWidget Widget;
    QImage Image;
    TOrvFontScaler Scaler;
    std::vector<std::string> Lines;
};

void BM_ScreenByGlyphRuns(benchmark::State& state, const char* family)
{
    TScreenCanvas canvas(family);
    QPainter p(&canvas.Image);
    p.setBackground(Qt::black);
    p.setPen(Qt::green);
    for (auto _ : state)
        for (int r = 0; r < Rows; ++r)
            canvas.Scaler.TextOut(p, 0, r * canvas.Scaler.CellHeight(), canvas.Lines[static_cast<size_t>(r)]);
    state.SetItemsProcessed(state.iterations() * Rows * Cols);
}

void BM_ScreenByCharacter(benchmark::State& state, const char* family)
{
    TScreenCanvas canvas(family);
    QPainter p(&canvas.Image);
    p.setFont(canvas.Scaler.Font());
    p.setPen(Qt::green);
    const int cw = canvas.Scaler.CellWidth();
    const int ch = canvas.Scaler.CellHeight();
    for (auto _ : state)
        for (int r = 0; r < Rows; ++r) {
            p.fillRect(0, r * ch, Cols * cw, ch, Qt::black);
            for (int c = 0; c < Cols; ++c)
                p.drawText(QRect(c * cw, r * ch, cw, ch), Qt::AlignCenter,
                    QString(QChar(canvas.Lines[static_cast<size_t>(r)][static_cast<size_t>(c)])));
        }
    state.SetItemsProcessed(state.iterations() * Rows * Cols);
}

BENCHMARK_CAPTURE(BM_ScreenByGlyphRuns, scalable, "DejaVu Sans Mono");
BENCHMARK_CAPTURE(BM_ScreenByCharacter, scalable, "DejaVu Sans Mono");

} // namespace
