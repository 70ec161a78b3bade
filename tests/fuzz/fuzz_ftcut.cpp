// Arbitrary screens through the screen protocol of IND$FILE, one transfer per input: the
// first byte picks the starting state, the screen size and the file to send; the rest is
// a series of screens, each a field count and then, per field, a 16-bit position (its top
// bit makes the field autoskip with the modified flag, as a frame's is), a length and its
// text. The fields are the screen and its unprotected ones the input fields. Nothing may
// fault or write outside a field or the frame.

#include "uOrvCut.h"

#include "Stream.h"
#include "uOrvFields.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

class TOwner : public TOrvDftOwner, public TOrvCutOwner {
public:
    void DftOpened(bool) override {}
    void DftProgress() override {}
    void DftAborting() override {}
    void DftComplete(const std::string&) override {}
    void CutSendAid(const std::string&) override {}
    void CutPutCell(int Offset, char) override
    {
        if (Offset < 0 || Offset >= TOrvCut::ScreenSize)
            std::abort();
    }
    void CutRunning() override { Dft.ChangeState({stAwaitAck}, stRunning); }
    void CutProgress() override {}
    void CutAborting() override
    {
        Dft.ChangeState({stRunning, stAbortWait}, stAbortSent);
        Cut.AbortSent();
    }
    void CutComplete(const std::string&) override { Dft.SetState(stNone); }
    TOrvDft Dft{*this};
    TOrvCut Cut{Dft, *this};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    const uint8_t pick = Data[0];
    static const int kSizes[][2] = {{24, 80}, {32, 80}, {43, 80}, {27, 132}};
    const int rows = kSizes[pick & 3][0], cols = kSizes[pick & 3][1];
    TOwner o;
    TCodeTable a2e, e2a;
    LoadTable("CP037", a2e, e2a);
    o.Cut.SetTables(a2e, e2a);
    o.Cut.SetAscii(pick & 8);
    TMemoryStream file(std::string(static_cast<size_t>(pick) * 13, static_cast<char>(pick)));
    o.Dft.SetStream(&file);
    o.Dft.SetState(static_cast<TFtState>(1 + (pick >> 4) % 4));

    size_t p = 1;
    while (p < Size && o.Dft.State() != stNone) {
        auto screen = std::make_unique<TORVFields>();
        TORVFields edit;
        const int count = Data[p++] % 40;
        for (int i = 0; i < count && p + 3 <= Size; ++i) {
            auto* f = new TOrvField(cols, rows);
            const bool autoskip = Data[p] & 0x80;
            const int pos = (((Data[p] & 0x7F) << 8) | Data[p + 1]) % (rows * cols + 200);
            const size_t len = std::min<size_t>(Data[p + 2], Size - p - 3);
            p += 3;
            f->SetRow(pos / cols + 1);
            f->SetCol(pos % cols + 1);
            f->SetLen(static_cast<int>(len) + (pick & 1) * 40);
            f->SetData(std::string(reinterpret_cast<const char*>(Data + p), len));
            if (autoskip)
                f->SetAttr({attProtected, attNumeric, attModified});
            p += len;
            screen->Add(f);
            if (f->Editable())
                edit.Add(f);
        }
        o.Cut.FtCutData(screen.get(), &edit);
        // The edit list shares the screen's fields.
        edit.Clear();
        for (int i = 0; i < screen->Count(); ++i)
            if (static_cast<int>(screen->Items(i)->Data().size()) > std::max(screen->Items(i)->Len(), 0))
                std::abort();
    }
    return 0;
}
