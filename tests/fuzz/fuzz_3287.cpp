// Feeds arbitrary host bytes through the whole receive path of a TN3270E printer session
// without a socket: the telnet parser, the TN3270E sub-negotiation, and records of every
// data type into the print stream, which interprets SCS, ends jobs and builds responses.
// Answers to the negotiation fail to send (there is no connection); as on a reader
// thread, such a failure drops the rest of its chunk.
#include "FeedChunks.h"
#include "uOrv3287.h"

#include <algorithm>

namespace {

class TFuzzPrinter : public TOrv3287 {
public:
    // Binary mode on or off as the input chose, whatever the negotiation says.
    void SetBinary(bool On) { FBinary = On; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static TFuzzPrinter* session = new TFuzzPrinter();
    if (Size == 0)
        return 0;
    session->SetBinary(Data[0] & 1);
    session->PrintStream()->SetTN3270EMode(Data[0] & 2);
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
