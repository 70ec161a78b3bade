// Feeds arbitrary host bytes through the whole receive path of a TN5250E printer session
// without a socket: the telnet parser, the TERMINAL-TYPE and NEW-ENVIRON sub-negotiations,
// and 5250 print records of any header into the print stream, which checks their
// lengths, collects and interprets jobs, reads start-up responses and builds
// acknowledgements. Answers to the negotiation fail to send (there is no connection); as
// on a reader thread, such a failure drops the rest of its chunk.
#include "FeedChunks.h"
#include "uOrv3812.h"

#include <algorithm>

namespace {

class TFuzzPrinter : public TOrv3812 {
public:
    // Binary mode on or off as the input chose, whatever the negotiation says.
    void SetBinary(bool On) { FBinary = On; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static TFuzzPrinter* session = [] {
        auto* s = new TFuzzPrinter();
        // The acknowledgements go nowhere, but are built and doubled all the same.
        s->PrintStream()->SetOnOutput(TOrvOutputEvent::FromCallable([](const uint8_t*, int) {}));
        return s;
    }();
    if (Size == 0)
        return 0;
    session->SetBinary(Data[0] & 1);
    // A printer without a device: records fail the way they do when the printer does.
    session->SetSendToPrinter(Data[0] & 4);
    FeedInChunks(*session, Data + 1, Size - 1);
    if (Data[0] & 8) {
        try {
            session->PrintText();
        } catch (const std::exception&) {
        }
    }
    return 0;
}
