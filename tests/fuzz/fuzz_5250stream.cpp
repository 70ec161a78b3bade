// Any record a host may send, fed to a 5250 stream of each screen size; then the replies
// the application may ask for are built from whatever the screen holds.
//
// Input: one byte of settings (bit 0 the wide screen, bit 1 monochrome, bit 2 two records
// instead of one; bits 3-6 the replies: 3 the AID replies, 4 Read Screen, 5 the two
// immediate reads, 6 Save Screen), then the record bytes. Each reply is a pass over the
// whole screen, which costs much in an unoptimised sanitizer build, so an input builds
// only those it asks for; the host's own read commands inside the records run as sent.

#include "uOrv5250Stream.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    const uint8_t settings = Data[0];
    const bool wide = settings & 1;
    TOrv5250stream s(wide ? 27 : 24, wide ? 132 : 80, (settings & 2) != 0);
    size_t sent = 0;
    s.SetOnOutput(TOrvOutputEvent::FromCallable([&](const uint8_t*, int n) { sent += static_cast<size_t>(n); }));
    // One record, or two when bit 2 of the first byte is set.
    const bool two = settings & 4;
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
    const uint8_t replies = settings >> 3;
    if (replies & 1)
        for (uint8_t aid : {uint8_t(0xF1), uint8_t(0x33), uint8_t(0xF3), uint8_t(0x60)}) {
            s.SetMaySend(true);
            s.SetAidByte(aid);
            s.readModifiedCommand();
        }
    if (replies & 2)
        s.ReadScreen();
    if (replies & 4) {
        s.ReadImmediate(false);
        s.ReadImmediate(true);
    }
    if (replies & 8)
        s.SaveScreen();
    return 0;
}
