#pragma once
// A fake TN3270E host for tests of what an application does when the host ends the
// connection: it negotiates (as a display's or, with printer options, a printer's host),
// writes Screen when one is given, and closes the connection when the test calls HangUp.

#include "hosts/FakeTn3270Host.h"

#include <atomic>
#include <memory>
#include <string>

class THangUpHost {
public:
    explicit THangUpHost(FakeTn3270::TOptions Options = {}, std::string Screen = {});
    ~THangUpHost();
    THangUpHost(const THangUpHost&) = delete;
    THangUpHost& operator=(const THangUpHost&) = delete;

    // For a session's SetConnString.
    std::string ConnString() const;
    void HangUp() { FHangUp->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> FHangUp = std::make_shared<std::atomic<bool>>(false);
    TFakeHost FHost;
    int FPort = 0;
};
