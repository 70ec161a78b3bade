// Fuzz target of the 3270 data stream: records as a host might send them, then the
// replies and the field lists built from the screen they leave. A second stream paints
// every field at once instead of in batches; both must leave the same screen and send
// the same bytes.
//
// Input: one byte of settings (bit 0 TN3270E headers, bits 1-2 the model, bit 3 a
// transfer hook, bit 4 CLEAR instead of ENTER), then records separated by FF EF.

#include "uOrv3270Display.h"
#include "uOrv3270Stream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TRun {
    TRun(int Rows, int Cols, uint8_t Settings, bool Batching) : S(Rows, Cols, false)
    {
        S.Display3270()->SetBatching(Batching);
        S.SetOnOutput(TOrvOutputEvent::FromCallable([this](const uint8_t* b, int n) { Sent.append(reinterpret_cast<const char*>(b), n); }));
        S.SetTN3270EMode(Settings & 1);
        if (Settings & 8)
            S.SetOnFtData(TOrvOnFtData::FromCallable([](char* In, char* Out, int& Len) {
                // Echo a few bytes of the field back, as a transfer reply would.
                Len = Len > 16 ? 16 : Len;
                for (int i = 0; i < Len; ++i)
                    Out[i] = In[i];
            }));
    }
    std::string Feed(const uint8_t* p, size_t n)
    {
        S.AddBuffer(p, static_cast<int>(n));
        try {
            S.ProcessData();
        } catch (const std::exception& e) {
            S.DiscardRecord();
            return e.what();
        }
        return {};
    }
    TOrv3270stream S;
    std::string Sent;
};

void Same(TRun& A, TRun& B)
{
    TOrv3270display& a = *A.S.Display3270();
    TOrv3270display& b = *B.S.Display3270();
    a.Flush();
    const int size = a.GetSize();
    if (size != b.GetSize() || a.CursorPosition() != b.CursorPosition() || A.Sent != B.Sent || a.Formatted() != b.Formatted())
        __builtin_trap();
    for (int i = 0; i < size; ++i)
        if (a.CharPlane[i] != b.CharPlane[i] || a.AttrPlane[i] != b.AttrPlane[i] || a.ExtPlane[i] != b.ExtPlane[i] ||
            (a.FlagPlane[i] | 0x08) != (b.FlagPlane[i] | 0x08))
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    static const int models[4][2] = {{24, 80}, {32, 80}, {43, 80}, {27, 132}};
    const uint8_t settings = Data[0];
    const int* model = models[(settings >> 1) & 3];
    TRun batched(model[0], model[1], settings, true);
    TRun plain(model[0], model[1], settings, false);

    auto feed = [&](const uint8_t* p, size_t n) {
        if (batched.Feed(p, n) != plain.Feed(p, n))
            __builtin_trap();
        Same(batched, plain);
        TORVFields fields, edit;
        Gen3270Fields(*Take3270Screen(*batched.S.Display3270()), false, fields, edit);
        edit.Clear();
    };
    size_t start = 1;
    for (size_t i = 1; i + 1 < Size; ++i) {
        if (Data[i] == 0xFF && Data[i + 1] == 0xEF) {
            feed(Data + start, i - start);
            start = i + 2;
            ++i;
        }
    }
    if (start < Size)
        feed(Data + start, Size - start);

    for (TRun* r : {&batched, &plain}) {
        r->S.Display3270()->putField(1, 5, "typed");
        r->S.SetAidByte((settings & 16) ? 0x6D : 0x7D);
        r->S.readModifiedCommand();
        r->S.readModifiedAll();
        r->S.readBufferCommand();
    }
    Same(batched, plain);
    return 0;
}
