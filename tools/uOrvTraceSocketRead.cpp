#include "uOrvTraceSocketRead.h"

#include "Exception.h"
#include "GuiCall.h"
#include "OwnerFreed.h"
#include "uOrvTraceDecoder.h"

namespace traceframe {

namespace {
const char* const GuiCallClass = "TThSocketRead";
}

// What the thread uses; it holds a reference, so a reader freed while its thread still
// runs leaves this behind until the thread ends.
struct TThSocketRead::TShared {
    std::unique_ptr<TClientSocket> Socket;
    TCallbacks Callbacks;
    std::atomic<bool> Terminated{false};
    std::atomic<bool> Finished{false};

    bool ReadExactly(char* Buf, size_t Len);
    // One whole frame; false when the connection ended, failed or the frame is too long.
    bool ReadFrame(std::string& Frame);
    // Runs Call on the GUI thread unless the reader was freed; false once it was.
    bool Gui(const std::function<void()>& Call);
};

TThSocketRead::TThSocketRead(std::unique_ptr<TClientSocket> Socket, TCallbacks Callbacks)
    : FShared(std::make_shared<TShared>())
{
    FShared->Socket = std::move(Socket);
    FShared->Callbacks = std::move(Callbacks);
    TGuiCallWindow::Acquire(GuiCallClass);
    FThread = std::thread([S = FShared] { Execute(*S); });
}

TThSocketRead::~TThSocketRead()
{
    FShared->Terminated = true;
    FShared->Socket->Close();
    if (THandlerScope::Inside(FShared.get()) || FThread.get_id() == std::this_thread::get_id()) {
        // The thread waits for the callback we are in; back from it, it only ends.
        FThread.detach();
    } else {
        PumpingWait([S = FShared] { return S->Finished.load(); }, std::chrono::seconds(30));
        FThread.join();
    }
    TGuiCallWindow::Release(GuiCallClass);
}

bool TThSocketRead::Finished() const
{
    return FShared->Finished.load();
}

bool TThSocketRead::TShared::ReadExactly(char* Buf, size_t Len)
{
    size_t got = 0;
    while (got < Len) {
        if (Terminated)
            return false;
        const TClientSocket::TWaitResult w = Socket->WaitForData(10000);
        if (w == TClientSocket::wrTimeout)
            continue;
        if (w == TClientSocket::wrClosed)
            return false;
        const int n = Socket->Receive(Buf + got, int(std::min<size_t>(Len - got, 65536)));
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

bool TThSocketRead::TShared::ReadFrame(std::string& Frame)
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

bool TThSocketRead::TShared::Gui(const std::function<void()>& Call)
{
    if (auto w = TGuiCallWindow::Find(GuiCallClass))
        w->Send([this, &Call] {
            if (Terminated)
                return;
            // The destructor, called from inside the callback, must not wait for this thread.
            THandlerScope scope(this, this);
            Call();
        });
    return !Terminated;
}

void TThSocketRead::Execute(TShared& S)
{
    try {
        std::string frame;
        if (!S.ReadFrame(frame))
            throw std::runtime_error("no session list");
        const auto sessions = ReadTraceSessionList(frame);
        if (!sessions)
            throw std::runtime_error("bad session list");
        std::optional<std::string> choice;
        if (!S.Gui([&] {
                if (S.Callbacks.Choose)
                    choice = S.Callbacks.Choose(*sessions);
            })
            || !choice)
            throw std::runtime_error("no session chosen");
        S.Socket->Send(choice->data(), int(choice->size()));
        while (!S.Terminated && S.ReadFrame(frame)) {
            std::string error;
            if (!S.Gui([&] {
                    if (!S.Callbacks.Record)
                        return;
                    try {
                        S.Callbacks.Record(frame);
                    } catch (const std::exception& e) {
                        error = ExceptionBytes(e);
                    }
                }))
                break;
            if (!error.empty() && !S.Gui([&] {
                    if (S.Callbacks.Error)
                        S.Callbacks.Error(error);
                }))
                break;
            S.Socket->Send("OK", 2);
        }
    } catch (const std::exception&) {
        // The connection ends; nothing more to read.
    }
    S.Socket->Close();
    if (!S.Terminated) {
        try {
            S.Gui([&] {
                if (S.Callbacks.Ended)
                    S.Callbacks.Ended();
            });
        } catch (const std::exception&) {
        }
    }
    S.Finished = true;
}

} // namespace traceframe
