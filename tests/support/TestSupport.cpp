#include "TestSupport.h"
#include "ThreadState.h"

#include "GuiCall.h"

#include <QFile>
#include <QProcess>

#include <cctype>
#include <fstream>
#include <cstdio>
#include <stdexcept>

#include <csignal>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

std::string Hex(const std::string& text)
{
    std::string out;
    int nibble = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw std::invalid_argument("bad hex: " + text);
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (nibble < 0)
            nibble = v;
        else {
            out.push_back(static_cast<char>(nibble * 16 + v));
            nibble = -1;
        }
    }
    if (nibble >= 0)
        throw std::invalid_argument("odd hex: " + text);
    return out;
}

std::string ToHex(const std::string& bytes)
{
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", c);
        out += buf;
    }
    return out;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return PumpingWait(done, timeout);
}

int ThisThreadId() { return static_cast<int>(::gettid()); }

bool ThreadSleeps(int Tid)
{
    // The state follows the name in parentheses, which may hold blanks.
    std::ifstream stat("/proc/self/task/" + std::to_string(Tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

bool ThreadWaitsInTheKernel(int Tid)
{
    if (!ThreadSleeps(Tid))
        return false;
    // "running", or the number of the call it sleeps in and its arguments.
    std::ifstream syscall("/proc/self/task/" + std::to_string(Tid) + "/syscall");
    long number = -1;
    return (syscall >> number) && number >= 0 && number != SYS_futex;
}

QProcessEnvironment PeerEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    return env;
}

std::string ThrownMessage(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

void WriteTestFile(const std::string& Name, const std::string& Bytes)
{
    QFile f(QString::fromStdString(Name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Bytes.data(), qint64(Bytes.size())) != qint64(Bytes.size()))
        throw std::runtime_error("cannot write the test file " + Name);
}

std::string OlefilePaths(const std::string& File)
{
    QProcess python;
    python.start("/usr/bin/python3", {"-c",
                                      "import olefile,sys\n"
                                      "f=olefile.OleFileIO(sys.argv[1],raise_defects=olefile.DEFECT_INCORRECT)\n"
                                      "print('\\n'.join(sorted('/'.join(e) for e in f.listdir(streams=True,storages=True))))",
                                      QString::fromStdString(File)});
    if (!python.waitForFinished(30000))
        return "python3 did not finish";
    return python.readAllStandardOutput().toStdString() + python.readAllStandardError().toStdString();
}

TFileSizeLimit::TFileSizeLimit(unsigned long long Bytes)
{
    rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("getrlimit(RLIMIT_FSIZE) failed");
    FOldLimit = limit.rlim_cur;
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = Bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("setrlimit(RLIMIT_FSIZE) failed");
}

TFileSizeLimit::~TFileSizeLimit()
{
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = FOldLimit;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, FOldHandler);
}
