// The mock IND$FILE host checked against an independent terminal (s3270's Transfer action).

#include "hosts/FakeIndFileHost.h"
#include "support/TestSupport.h"

#include "Stream.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

std::string RunS3270(const std::string& Script)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable("s3270"), {"-model", "3278-2"});
    if (!p.waitForStarted(5000))
        return std::string();
    p.write(Script.data(), static_cast<qint64>(Script.size()));
    p.closeWriteChannel();
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return "<timeout>" + p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
    }
    return p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
}

} // namespace

TEST(IndFileHost, Probe)
{
    if (QStandardPaths::findExecutable("s3270").isEmpty())
        GTEST_SKIP() << "s3270 is not installed";
    QTemporaryDir dir;
    const std::string up = dir.filePath("up.txt").toStdString();
    WriteTestFile(up, getenv("DATA"));
    auto files = std::make_shared<FakeIndFile::THostFiles>();
    auto log = std::make_shared<FakeIndFile::TLog>();
    TFakeHost host;
    FakeIndFile::TOptions o;
    o.LongOpen = getenv("LONG") != nullptr;
    o.CtrlZ = getenv("CTRLZ") != nullptr;
    const int port = host.Start(FakeIndFile::Dialogue(o, files, log));
    const char* env = getenv("XFER");
    const std::string out = RunS3270("Connect(127.0.0.1:" + std::to_string(port) + ")\nWait(10,InputField)\n"
        "Transfer(Direction=send,LocalFile=" + up + "," + env + ")\n"
        "Transfer(Direction=receive,LocalFile=" + up + ".back," + env + ")\n"
        "PF(3)\nQuit()\n");
    std::cout << "BACK " << ToHex(LoadFileBytes(up + ".back")) << std::endl;
    std::cout << out << std::endl;
    host.Stop();
    for (auto& e : log->ErrorsCopy()) std::cout << "ERR " << e << std::endl;
    for (auto& t : log->TransfersCopy()) std::cout << "T " << t.Command << " | " << t.Name << " in " << t.InboundLimit << " out " << t.OutboundLimit << " msg " << t.Message << std::endl;
    auto f = files->Get("MY FILE A");
    std::cout << "FILE " << (f ? ToHex(*f) : "none") << std::endl;
}
