#pragma once
// TThSocketRead: the trace viewer's remote reader. On its own thread it reads the trace
// server's frames from a connected socket: first the session list, whose choice (made on
// the GUI thread) it sends back, then one record a frame, each handed to the GUI thread and
// answered "OK". Frames are taken whole up to traceframe::MaxTraceRecord; a larger one, or
// a connection that ends inside a frame, ends the reader.
//
// The reader may be freed from inside one of its own callbacks (a viewer that disconnects
// or goes while a record is shown or the session chooser is open). The thread waits for
// that very callback, so it is not waited for: it keeps the socket and the callbacks in a
// state of its own, calls nothing more once back, and ends by itself.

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
    // Stops the thread and closes the socket. Waits for the thread while running GUI calls,
    // unless it runs inside one of this reader's callbacks: then no callback runs again and
    // the thread ends by itself.
    ~TThSocketRead();
    TThSocketRead(const TThSocketRead&) = delete;
    TThSocketRead& operator=(const TThSocketRead&) = delete;

    bool Finished() const;

private:
    struct TShared;
    static void Execute(TShared& S);

    std::shared_ptr<TShared> FShared;
    std::thread FThread;
};

} // namespace traceframe
