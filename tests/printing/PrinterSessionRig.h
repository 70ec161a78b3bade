#pragma once
// What the printer-session tests share: a record of the document events in the order they
// came, a fake printer for the printer objects the sessions create, and a TN3270E printer
// session connected to a fake host.

#include "FakePrintDevice.h"
#include "hosts/FakeTn3270Host.h"
#include "printing/ui/uOrvQtPrintDevice.h"
#include "support/TestSupport.h"
#include "uOrv3287.h"
#include "uOrv3812.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

// The events of a printer session in order: "ceStartDocument" for a notification,
// "OnStartDocument" for the published handler, and so on. With Texts, the handlers of
// OnDataAvailable and OnEndDocument also note the session's text then.
class TPrintEventLog {
public:
    static std::string TextOf(TOrv3287& S) { return S.GetText(); }
    static std::string TextOf(TOrv3812& S) { return S.GetOutputStr(); }

    template <class TSession>
    void Attach(TSession& S, bool Handlers = true)
    {
        for (auto [event, name] : {std::pair{ceStartDocument, "ceStartDocument"}, std::pair{ceEndDocument, "ceEndDocument"},
                                   std::pair{ceScreenChanged, "ceScreenChanged"}})
            S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([this, name = std::string(name)](TObject*) { Add(name); }), event);
        if (!Handlers)
            return;
        S.OnStartDocument() = TNotifyEvent::FromCallable([this](TObject*) { Add("OnStartDocument"); });
        S.OnDataAvailable() = TNotifyEvent::FromCallable([this, &S](TObject*) { Add("OnDataAvailable", TextOf(S)); });
        S.OnEndDocument() = TNotifyEvent::FromCallable([this, &S](TObject*) { Add("OnEndDocument", TextOf(S)); });
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FEvents;
    }
    // The texts noted by OnDataAvailable ("data") or OnEndDocument ("end"), in order.
    std::vector<std::string> Texts(const std::string& Which) const
    {
        std::lock_guard<std::mutex> g(FLock);
        return Which == "end" ? FEndTexts : FDataTexts;
    }
    int Count(const std::string& Name) const
    {
        std::lock_guard<std::mutex> g(FLock);
        return static_cast<int>(std::count(FEvents.begin(), FEvents.end(), Name));
    }
    bool WaitCount(const std::string& Name, int N, std::chrono::milliseconds Timeout = 10s) const
    {
        return WaitFor([&] { return Count(Name) >= N; }, Timeout);
    }

private:
    void Add(const std::string& Name, const std::string& Text = {})
    {
        std::lock_guard<std::mutex> g(FLock);
        FEvents.push_back(Name);
        if (Name == "OnDataAvailable")
            FDataTexts.push_back(Text);
        if (Name == "OnEndDocument")
            FEndTexts.push_back(Text);
    }
    mutable std::mutex FLock;
    std::vector<std::string> FEvents, FDataTexts, FEndTexts;
};

// New printer objects print on one shared fake device while this lives.
struct TFakeDeviceFactory {
    std::shared_ptr<TFakePrinterState> S = std::make_shared<TFakePrinterState>();
    TFakeDeviceFactory()
    {
        SetPrintDeviceFactory([s = S] { return std::make_unique<TFakePrintDevice>(s); });
    }
    ~TFakeDeviceFactory()
    {
        SetPrintDeviceFactory([] { return std::make_unique<TOrvQtPrintDevice>(); });
    }
};

// A printer session on a fake host playing Script, its events recorded.
template <class TSession>
struct TSessionRig {
    explicit TSessionRig(TFakeScript Script, const std::string& ConnItems = "")
    {
        Port = Host.Start(std::move(Script));
        S.SetConnString("127.0.0.1;PORT=" + std::to_string(Port) + ConnItems);
        S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([this](TObject*) { ++Disconnects; }), ceSessionDisconnected);
        Log.Attach(S);
    }
    ~TSessionRig()
    {
        S.Disconnect();
        WaitFor([this] { return !S.HasReader(); }, 5s);
        Host.Stop();
    }
    std::string HostErrors() const
    {
        std::string all;
        for (const std::string& e : Host.Errors())
            all += e + "\n";
        return all;
    }
    // Waits until the host has played a printer script of Played's log (or failed).
    template <class TPlayedLog>
    bool WaitPlayed(const TPlayedLog& Played)
    {
        return WaitFor(
            [&] {
                std::lock_guard<std::mutex> g(Played.Lock);
                return Played.Played || !Host.Errors().empty();
            },
            20s);
    }

    TFakeHost Host;
    int Port = 0;
    TSession S;
    TPrintEventLog Log;
    std::atomic<int> Disconnects{0};
};

// A TN3270E printer session, with its end-of-job time-out.
struct TPrinterRig : TSessionRig<TOrv3287> {
    explicit TPrinterRig(TFakeScript Script, const std::string& ConnItems = "", unsigned EndOfJobMs = 5000)
        : TSessionRig(std::move(Script), ConnItems)
    {
        S.PrintStream()->SetEndOfJobMs(EndOfJobMs);
    }
};

// A printer host: it agrees to RESPONSES and SCS-CTL-CODES.
inline FakeTn3270::TOptions PrinterHost()
{
    FakeTn3270::TOptions o;
    o.Functions = FakeTn3270::PrinterFunctions();
    return o;
}

// Printed text to compare: LF line ends, no blank lines at the end; a form feed counts as
// the blank lines that fill its page (pr3287 may write one where the session pads the page).
inline std::string Normalised(std::string Text, int PageLines)
{
    std::string out;
    int line = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\r')
            continue;
        if (c == '\f') {
            for (; line % PageLines != 0; ++line)
                out += '\n';
            continue;
        }
        out += c;
        if (c == '\n')
            ++line;
    }
    while (out.size() >= 2 && out.substr(out.size() - 2) == "\n\n")
        out.pop_back();
    return out;
}

// pr3287 printing Records that the fake printer host plays (with its job on standard
// output through "cat"): whether it is installed, whether it ended, what it printed (empty
// when it started no job), and what the host said of its answers.
struct TPr3287Run {
    bool Installed = false;
    bool Ended = false;
    std::string Printed;
    std::vector<std::string> HostErrors;
    std::shared_ptr<FakeTn3270::TLog> Log = std::make_shared<FakeTn3270::TLog>();
};

inline TPr3287Run RunPr3287(std::vector<FakeTn3270::TPrintRecord> Records)
{
    TPr3287Run run;
    const QString pr3287 = QStandardPaths::findExecutable("pr3287");
    run.Installed = !pr3287.isEmpty();
    if (!run.Installed)
        return run;
    QTemporaryDir dir;
    const QString printed = dir.filePath("pr3287-job.txt");
    TFakeHost host;
    const int port = host.Start(FakeTn3270::PrinterScript(PrinterHost(), run.Log, std::move(Records)).Close());
    QProcess p;
    p.start(pr3287, {"-command", "cat > " + printed, "127.0.0.1:" + QString::number(port)});
    run.Ended = p.waitForStarted(5000) && p.waitForFinished(60000);
    if (!run.Ended)
        p.kill();
    host.Stop();
    run.HostErrors = host.Errors();
    QFile file(printed);
    if (file.open(QIODevice::ReadOnly))
        run.Printed = file.readAll().toStdString();
    return run;
}
