// Feeds arbitrary host bytes through the whole receive path of a session without a socket:
// parser, negotiation, gateway and terminal-type answers, plain-text records drawn on the
// display, records handed to the data stream. Answers fail to send (there is no
// connection); as on a reader thread, such a failure drops the rest of its chunk.
#include "FeedChunks.h"
#include "uOrvTelnet.h"

#include <cstdlib>

namespace {

class TFuzzStream : public TOrvStream {
public:
    TFuzzStream() : TOrvStream(24, 80, false) { SetDisplay(new TOrvdisplay(24, 80)); }
    void eraseUnprotectedCharacter(int, int) override {}
    void readModifiedCommand() override {}
    void resetModifiedDataTab() override {}
    void ProcessData() override
    {
        if (FRecLen < 0 || FRecLen > MaxRecordSize)
            std::abort();
        Display()->SetUpdated(FRecLen % 2 == 1);
        TOrvStream::ProcessData();
    }
};

class TFuzzSession : public TOrvTelnet {
public:
    TFuzzSession()
    {
        CreateTnStream();
        SetConnString("host;PORT=992;GWIP=10.0.0.1");
    }
    ~TFuzzSession() override { ShutdownConnection(); }
    void CreateTnStream() override { SetStream(std::make_shared<TFuzzStream>()); }
    void GenHostFields() override {}
    void SendAid(const std::string&) override {}
    std::string GetScreenRowEx(int, bool, bool) override { return std::string(); }
    void SetConnString(const std::string& Text) override { ReadConnString(Text, TConnKind::Tn3270E); }
    // Binary mode on or off as the input chose, whatever the negotiation says.
    void SetBinary(bool On) { FBinary = On; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static TFuzzSession* session = new TFuzzSession();
    if (Size == 0)
        return 0;
    session->SetBinary(Data[0] & 1);
    FeedInChunks(*session, Data + 1, Size - 1);
    return 0;
}
