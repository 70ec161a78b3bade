#pragma once
// TThSocketRead: the trace viewer's remote reader. On its own thread it reads the trace
// server's frames from a connected socket: first the session list, whose choice (made on
// the GUI thread) it sends back, then one record a frame, each handed to the GUI thread and
// answered "OK". Frames are taken whole up to traceframe::MaxTraceRecord; a larger one, or
// a connection that ends inside a frame, ends the reader.

#include "Socket.h"
#include "uOrvTraceRecord.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace traceframe {

class TThSocketRead {
public:
    struct TCallbacks {
        // The session to follow; nullopt ends the connection.
        std::function<std::optional<std::string>(const std::vector<TTraceSessionEntry>&)> Choose;
        std::function<void(std::string_view)> Record;
        // A Record call failed, with its text as a component string; reading goes on.
        std::function<void(const std::string&)> Error;
        // The connection ended by itself (not through the destructor).
        std::function<void()> Ended;
    };

    // Every callback runs on the GUI thread.
    TThSocketRead(std::unique_ptr<TClientSocket> Socket, TCallbacks Callbacks);
    // Stops the thread, waiting for it while running GUI calls, and closes the socket.
    ~TThSocketRead();
    TThSocketRead(const TThSocketRead&) = delete;
    TThSocketRead& operator=(const TThSocketRead&) = delete;

    bool Finished() const { return FFinished.load(); }

private:
    void Execute();
    // One whole frame; false when the connection ended, failed or the frame is too long.
    bool ReadFrame(std::string& Frame);
    bool ReadExactly(char* Buf, size_t Len);

    std::unique_ptr<TClientSocket> FSocket;
    TCallbacks FCallbacks;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};

} // namespace traceframe
