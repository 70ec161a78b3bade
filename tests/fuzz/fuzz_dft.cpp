// Arbitrary structured fields through the DFT handler, one transfer per input: the first
// byte picks the starting state, the settings and the file to send; the rest is a series
// of fields, each a 16-bit length (taken as the call's length, whatever the field's own
// length bytes say) and its bytes. The same bytes also as a settings record. Nothing may
// fault, read outside a field, reply beyond the reply buffer or the buffer size.

#include "uOrvDft.h"
#include "uOrvFtSettings.h"

#include "Exception.h"
#include "Stream.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

class TOwner : public TOrvDftOwner {
public:
    TOwner() : Dft(*this) {}
    void DftOpened(bool DataFile) override
    {
        if (DataFile)
            Dft.ChangeState({stAwaitAck}, stRunning);
    }
    void DftProgress() override {}
    void DftAborting() override { Dft.ChangeState({stRunning, stAbortWait}, stAbortSent); }
    void DftComplete(const std::string&) override { Dft.SetState(stNone); }
    TOrvDft Dft;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    const uint8_t pick = Data[0];
    TOwner o;
    TMemoryStream file(std::string(static_cast<size_t>(pick) * 37, 'f'));
    o.Dft.SetStream(&file);
    o.Dft.SetAscii(pick & 1);
    const int bufSize = (pick & 2) ? 1024 : 8192;
    o.Dft.SetBufSize(bufSize);
    o.Dft.SetReplyLimit((pick & 4) ? 2048 : 8192);
    o.Dft.SetState(static_cast<TFtState>((pick >> 3) % 5));

    std::vector<char> out(static_cast<size_t>(TOrvDft::OutBufferSize()));
    size_t p = 1;
    while (p + 2 <= Size) {
        size_t n = (static_cast<size_t>(Data[p]) << 8) | Data[p + 1];
        p += 2;
        n = std::min(n, Size - p);
        // An exact copy on the heap, so that a read past the field's end is caught.
        std::vector<char> field(Data + p, Data + p + n);
        p += n;
        int len = static_cast<int>(n);
        try {
            o.Dft.DftData(field.data(), out.data(), len);
        } catch (const Exception&) {
            continue;
        }
        Check(len >= 0 && len <= std::min(bufSize, static_cast<int>(out.size())));
    }

    TMemoryStream record(std::string(reinterpret_cast<const char*>(Data), Size));
    TOrvFtSettings s;
    try {
        s.LoadFromStream(record);
    } catch (const Exception&) {
    }
    Check(s.BufSize >= TOrvFtSettings::MinBufSize && s.BufSize <= TOrvFtSettings::MaxBufSize);
    (void)s.BuildParams();
    return 0;
}
