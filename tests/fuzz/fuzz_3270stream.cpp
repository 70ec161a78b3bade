// Fuzz target of the 3270 data stream: records as a host might send them, then the
// replies and the field lists built from the screen they leave.
//
// Input: one byte of settings (bit 0 TN3270E headers, bits 1-2 the model, bit 3 a
// transfer hook, bit 4 CLEAR instead of ENTER), then records separated by FF EF.

#include "uOrv3270Display.h"
#include "uOrv3270Stream.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    static const int models[4][2] = {{24, 80}, {32, 80}, {43, 80}, {27, 132}};
    const uint8_t settings = Data[0];
    const int* model = models[(settings >> 1) & 3];
    TOrv3270stream s(model[0], model[1], false);
    size_t sent = 0;
    s.SetOnOutput(TOrvOutputEvent::FromCallable([&sent](const uint8_t*, int n) { sent += static_cast<size_t>(n); }));
    s.SetTN3270EMode(settings & 1);
    if (settings & 8)
        s.SetOnFtData(TOrvOnFtData::FromCallable([](char* In, char* Out, int& Len) {
            // Echo a few bytes of the field back, as a transfer reply would.
            Len = Len > 16 ? 16 : Len;
            for (int i = 0; i < Len; ++i)
                Out[i] = In[i];
        }));

    auto feed = [&s](const uint8_t* p, size_t n) {
        s.AddBuffer(p, static_cast<int>(n));
        try {
            s.ProcessData();
        } catch (const std::exception&) {
            s.DiscardRecord();
        }
        TORVFields fields, edit;
        Gen3270Fields(*Take3270Snapshot(*s.Display3270()), false, fields, edit);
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

    s.Display3270()->putField(1, 5, "typed");
    s.SetAidByte((settings & 16) ? 0x6D : 0x7D);
    s.readModifiedCommand();
    s.readModifiedAll();
    s.readBufferCommand();
    return 0;
}
