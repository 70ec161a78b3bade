// The emulator on a 3270 session fed with records: a keystroke's way to the AID (a field's
// text typed into the control and ENTER, through the typed fields handed to the session
// and the read-modified reply), and the repaint of a new host screen (the control's copy
// of the published lists with a hot spot, laid into cells and painted offscreen).

#include "uOrv3270Consts.h"
#include "uOrv3270e.h"
#include "uOrvEmulator.h"
#include "uOrvHotSpots.h"

#include <QCoreApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Erase/Write of a 24 x 80 screen: rows of a protected label ("PF3" in the first, for the
// hot spot) and an input field of 20 cells; Mark changes the first label.
std::vector<uint8_t> Form(int Mark)
{
    std::vector<uint8_t> r { 0xF5, 0xC3 };
    auto sba = [&](int Pos) {
        uint8_t b1 = 0;
        uint8_t b2 = 0;
        orv3270::EncodeAddress(Pos, b1, b2);
        r.insert(r.end(), { orv3270::ORDER_SBA, b1, b2 });
    };
    for (int row = 0; row < 22; ++row) {
        sba(row * 80);
        r.insert(r.end(), { orv3270::ORDER_SF, 0x60 });
        const std::string label = row == 0 ? "PF3=EXIT " + std::to_string(Mark) : "LABEL " + std::to_string(row);
        for (char c : label)
            r.push_back(c == ' ' ? 0x40 : c == '=' ? 0x7E : c >= '0' && c <= '9' ? 0xF0 + (c - '0') : 0xC1);
        sba(row * 80 + 30);
        r.insert(r.end(), { orv3270::ORDER_SF, 0x40 });
        sba(row * 80 + 51);
        r.insert(r.end(), { orv3270::ORDER_SF, 0x60 });
    }
    return r;
}

void Play(TOrvComApi& Session, const std::vector<uint8_t>& Record)
{
    TOrvRecord r;
    r.Data = Record.data();
    r.Len = Record.size();
    r.Binary = true;
    Session.PlayRecord(r);
}

// The control as it is on a connected session (the engine here is fed, not connected).
class TBenchEmulator : public TOrvEmulator {
public:
    bool Connected() override { return true; }
};

struct TBench {
    TBench()
    {
        TOrvHotSpot& button = *Spots.Items().Add();
        button.Pattern = "PF3";
        button.ViewAs = hsButton;
        button.ActionFieldData = "{PF3}";
        Emu.SetOrvHotSpots(&Spots);
        Emu.SetOrvCom(&Session);
        Emu.resize(800, 400);
        Emu.Loaded();
        Play(Session, Form(0));
        QCoreApplication::processEvents();
        Image = QImage(Emu.size(), QImage::Format_RGB32);
    }
    ~TBench() { Emu.SetOrvCom(nullptr); }
    TOrv3270E Session;
    TOrvHotSpots Spots;
    TBenchEmulator Emu;
    QImage Image;
};

void BM_KeystrokesToAid(benchmark::State& State)
{
    gOrvDll = true; // the fed engine builds and "sends" its reply
    {
        TBench b;
        const std::string text = "KEYSTROKES";
        for (auto _ : State) {
            b.Emu.SetCursorPos(31);
            for (char c : text) {
                char key = c;
                b.Emu.KeyPress(key);
            }
            b.Emu.AidKeyPressed("ENTER");
            // The host would unlock with its answer.
            b.Emu.OnUnlock(&b.Session);
        }
        State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(text.size() + 1));
    }
    gOrvDll = false;
}

void BM_NewScreenRepaint(benchmark::State& State)
{
    TBench b;
    const std::vector<uint8_t> screens[] = { Form(1), Form(2) };
    int n = 0;
    for (auto _ : State) {
        State.PauseTiming();
        Play(b.Session, screens[n++ % 2]);
        State.ResumeTiming();
        // The posted screen change: the control's copy, its hot spot, the cells, the paint.
        QCoreApplication::processEvents();
        b.Emu.render(&b.Image);
    }
}

BENCHMARK(BM_KeystrokesToAid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewScreenRepaint)->Unit(benchmark::kMicrosecond);

} // namespace
