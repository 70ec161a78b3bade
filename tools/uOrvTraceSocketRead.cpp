#include "uOrvTraceSocketRead.h"

#include "Exception.h"
#include "GuiCall.h"
#include "uOrvTraceDecoder.h"

namespace traceframe {

namespace {
const char* const GuiCallClass = "TThSocketRead";
}

TThSocketRead::TThSocketRead(std::unique_ptr<TClientSocket> Socket, TCallbacks Callbacks)
    : FSocket(std::move(Socket)), FCallbacks(std::move(Callbacks))
{
    TGuiCallWindow::Acquire(GuiCallClass);
    FThread = std::thread([this] { Execute(); });
}

TThSocketRead::~TThSocketRead()
{
    FTerminated = true;
    FSocket->Close();
    PumpingWait([this] { return FFinished.load(); }, std::chrono::seconds(30));
    FThread.join();
    TGuiCallWindow::Release(GuiCallClass);
}

bool TThSocketRead::ReadExactly(char* Buf, size_t Len)
{
    size_t got = 0;
    while (got < Len) {
        if (FTerminated)
            return false;
        const TClientSocket::TWaitResult w = FSocket->WaitForData(10000);
        if (w == TClientSocket::wrTimeout)
            continue;
        if (w == TClientSocket::wrClosed)
            return false;
        const int n = FSocket->Receive(Buf + got, int(std::min<size_t>(Len - got, 65536)));
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

bool TThSocketRead::ReadFrame(std::string& Frame)
{
    unsigned char len[4];
    if (!ReadExactly(reinterpret_cast<char*>(len), 4))
        return false;
    const uint32_t n = uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 | uint32_t(len[3]) << 24;
    if (n > MaxTraceRecord)
        return false;
    Frame.resize(n);
    return ReadExactly(Frame.data(), n);
}

void TThSocketRead::Execute()
{
    auto gui = [](const std::function<void()>& Call) {
        if (auto w = TGuiCallWindow::Find(GuiCallClass))
            w->Send(Call);
    };
    try {
        std::string frame;
        if (!ReadFrame(frame))
            throw std::runtime_error("no session list");
        const auto sessions = ReadTraceSessionList(frame);
        if (!sessions)
            throw std::runtime_error("bad session list");
        std::optional<std::string> choice;
        gui([&] {
            if (!FTerminated && FCallbacks.Choose)
                choice = FCallbacks.Choose(*sessions);
        });
        if (!choice || FTerminated)
            throw std::runtime_error("no session chosen");
        FSocket->Send(choice->data(), int(choice->size()));
        while (!FTerminated && ReadFrame(frame)) {
            std::string error;
            gui([&] {
                if (FTerminated || !FCallbacks.Record)
                    return;
                try {
                    FCallbacks.Record(frame);
                } catch (const std::exception& e) {
                    error = ExceptionBytes(e);
                }
            });
            if (!error.empty() && FCallbacks.Error)
                gui([&] {
                    if (!FTerminated)
                        FCallbacks.Error(error);
                });
            FSocket->Send("OK", 2);
        }
    } catch (const std::exception&) {
        // The connection ends; nothing more to read.
    }
    FSocket->Close();
    if (!FTerminated && FCallbacks.Ended) {
        try {
            gui([this] {
                if (!FTerminated)
                    FCallbacks.Ended();
            });
        } catch (const std::exception&) {
        }
    }
    FFinished = true;
}

} // namespace traceframe
