// Any record a host may send, fed to a 5250 stream of each screen size; after each the
// AID reply and the immediate replies are built from whatever the screen then holds.

#include "uOrv5250Stream.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    const bool wide = Data[0] & 1;
    TOrv5250stream s(wide ? 27 : 24, wide ? 132 : 80, (Data[0] & 2) != 0);
    size_t sent = 0;
    s.SetOnOutput(TOrvOutputEvent::FromCallable([&](const uint8_t*, int n) { sent += static_cast<size_t>(n); }));
    // One record, or two when bit 2 of the first byte is set.
    const bool two = Data[0] & 4;
    ++Data;
    --Size;
    const size_t cut = two ? Size / 2 : Size;
    auto feed = [&](const uint8_t* P, size_t N) {
        s.AddBuffer(P, static_cast<int>(N));
        try {
            s.ProcessData();
        } catch (const std::exception&) {
            s.DiscardRecord();
        }
    };
    feed(Data, cut);
    if (cut < Size)
        feed(Data + cut, Size - cut);
    for (uint8_t aid : {uint8_t(0xF1), uint8_t(0x33), uint8_t(0xF3), uint8_t(0x60)}) {
        s.SetMaySend(true);
        s.SetAidByte(aid);
        s.readModifiedCommand();
    }
    s.ReadScreen();
    s.ReadImmediate(false);
    s.ReadImmediate(true);
    s.SaveScreen();
    return 0;
}
