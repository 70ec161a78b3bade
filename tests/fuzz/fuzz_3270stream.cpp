// Fuzz target of the 3270 data stream: records as a host might send them, then the
// field lists built from the screen they leave and the reply to a typed field. A second
// stream paints every field at once instead of in batches; after every record both must
// leave the same screen and have sent the same bytes (the host's own read commands
// included).
//
// Input: one byte of settings (bit 0 TN3270E headers, bits 1-2 the model, bit 3 a
// transfer hook, bit 4 CLEAR instead of ENTER, bits 5-6 the application's read: Read
// Modified, Read Modified All, Read Buffer, or all three), then records separated by FF EF.
//
// Speed: every screen-sized pass costs much in an unoptimised sanitizer build, so each
// input makes only the passes its checks need (planes compared with memcmp; the field
// lists and the application's read once, from the final screen).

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
    const size_t n = static_cast<size_t>(size);
    if (std::memcmp(a.CharPlane.data(), b.CharPlane.data(), n) != 0 || std::memcmp(a.AttrPlane.data(), b.AttrPlane.data(), n) != 0 ||
        std::memcmp(a.ExtPlane.data(), b.ExtPlane.data(), n) != 0)
        __builtin_trap();
    // The changed bit may differ: a batch leaves a cell alone whose other flags already
    // match. The flags are compared eight cells at a time with that bit set in both.
    const uint8_t* fa = a.FlagPlane.data();
    const uint8_t* fb = b.FlagPlane.data();
    constexpr uint64_t changed = 0x0808080808080808ULL;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t wa, wb;
        std::memcpy(&wa, fa + i, 8);
        std::memcpy(&wb, fb + i, 8);
        if ((wa | changed) != (wb | changed))
            __builtin_trap();
    }
    for (; i < n; ++i)
        if ((fa[i] | 0x08) != (fb[i] | 0x08))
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

    {
        TORVFields fields, edit;
        Gen3270Fields(*Take3270Screen(*batched.S.Display3270()), false, fields, edit);
        edit.Clear();
    }

    // The two screens are equal now, so the application's side runs on one: the replies
    // depend on nothing the comparison left out.
    TOrv3270stream& s = batched.S;
    s.Display3270()->putField(1, 5, "typed");
    s.SetAidByte((settings & 16) ? 0x6D : 0x7D);
    const int read = (settings >> 5) & 3;
    if (read == 0 || read == 3)
        s.readModifiedCommand();
    if (read == 1 || read == 3)
        s.readModifiedAll();
    if (read == 2 || read == 3)
        s.readBufferCommand();
    return 0;
}
