#include "uOrvTraceInfo.h"

#include "uOrvLog.h"

#include <QDir>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The private folder, removed at the end of the process when nothing is left in it.
struct TSpoolFolder {
    std::mutex Lock;
    std::string Path;
    ~TSpoolFolder()
    {
        if (!Path.empty())
            ::rmdir(Path.c_str());
    }
};

TSpoolFolder& SpoolFolder()
{
    static TSpoolFolder folder;
    return folder;
}

// Len bytes at At through pread or pwrite, however many calls that takes.
template <class TOp, class TPtr>
bool Whole(TOp Op, int Fd, TPtr Data, size_t Len, int64_t At)
{
    while (Len > 0) {
        const ssize_t n = Op(Fd, Data, Len, At);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        Data += n;
        Len -= static_cast<size_t>(n);
        At += n;
    }
    return true;
}

// The entry at Offset of a spool file holding Size bytes of whole entries, appended to
// Record, and Offset moved past it.
bool ReadEntry(int Fd, int64_t Size, int64_t& Offset, std::string& Record)
{
    unsigned char len[4];
    if (!Whole(::pread, Fd, reinterpret_cast<char*>(len), 4, Offset))
        return false;
    const int64_t n = int64_t(len[0]) | int64_t(len[1]) << 8 | int64_t(len[2]) << 16 | int64_t(len[3]) << 24;
    if (Offset + 4 + n > Size)
        return false;
    const size_t at = Record.size();
    Record.resize(at + static_cast<size_t>(n));
    if (!Whole(::pread, Fd, Record.data() + at, static_cast<size_t>(n), Offset + 4)) {
        Record.resize(at);
        return false;
    }
    Offset += 4 + n;
    return true;
}

} // namespace

std::string TraceSpoolFolder()
{
    TSpoolFolder& f = SpoolFolder();
    std::lock_guard<std::mutex> g(f.Lock);
    if (f.Path.empty()) {
        // A fresh name of our own (mkdtemp: 0700, never an existing entry), so nobody can
        // put a file or a link where a spool file will go.
        std::string name = QDir::tempPath().toStdString() + "/orvtrace-XXXXXX";
        if (::mkdtemp(name.data()))
            f.Path = name;
        else
            MsgLog(1, "Trace: cannot create a spool folder in " + QDir::tempPath().toStdString());
    }
    return f.Path.empty() ? std::string() : f.Path + "/";
}

TTraceInfo::TTraceInfo(const std::string& Directory, bool PurgeTraceFiles, const TTraceLocalTime& Created, int Number)
    : FDirectory(Directory.empty()                ? TraceSpoolFolder()
                 : Directory.back() == '/' ? Directory
                                                  : Directory + "/"),
      FPurge(PurgeTraceFiles), FBase((Created.Date.toString(QStringLiteral("yyyyMMdd")) + Created.Time.toString(QStringLiteral("_HHmmss"))).toStdString()),
      FStart(TraceStampOf(Created)), FNumber(Number)
{
}

TTraceInfo::~TTraceInfo()
{
    Release();
}

std::string TTraceInfo::NameFor(int Number) const
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%.2d", Number);
    return FBase + suffix;
}

std::string TTraceInfo::Name() const
{
    std::lock_guard<std::mutex> g(FStateLock);
    return NameFor(FNumber);
}

TTraceStamp TTraceInfo::End() const
{
    std::lock_guard<std::mutex> g(FStateLock);
    return FEnd;
}

std::string TTraceInfo::FileName() const
{
    std::lock_guard<std::mutex> g(FStateLock);
    return FFileName;
}

bool TTraceInfo::OpenFile(const std::function<bool(const std::string&)>& NameTaken)
{
    std::lock_guard<std::mutex> g(FLock);
    if (FHandle >= 0)
        return true;
    if (FReleased.load() || FTerminated.load() || FDirectory.empty())
        return false;
    int number;
    {
        std::lock_guard<std::mutex> s(FStateLock);
        number = FNumber;
    }
    for (int tries = 0; tries < 1000; ++tries, ++number) {
        const std::string name = NameFor(number);
        if (NameTaken && NameTaken(name))
            continue;
        const std::string path = FDirectory + name + ".twt";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            MsgLog(2, "Trace: cannot create " + path);
            return false;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            ::unlink(path.c_str());
            MsgLog(2, "Trace: cannot create " + path);
            return false;
        }
        FHandle = fd;
        FCreated = true;
        FDevice = st.st_dev;
        FInode = st.st_ino;
        FSize = 0;
        std::lock_guard<std::mutex> s(FStateLock);
        FNumber = number;
        FFileName = path;
        return true;
    }
    return false;
}

bool TTraceInfo::addTrace(std::string_view Record)
{
    const std::string entry = TraceFrame(Record);
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FHandle < 0)
            return false;
        // A short write leaves the size where it was, so the next entry overwrites it and
        // readers never meet half an entry.
        if (!Whole(::pwrite, FHandle, entry.data(), entry.size(), FSize))
            return false;
        FSize += static_cast<int64_t>(entry.size());
    }
    FChanged.notify_all();
    return true;
}

int TTraceInfo::OpenToRead() const
{
    if (!FCreated)
        return -1;
    const int fd = ::open(FileName().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != FDevice || st.st_ino != FInode) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool TTraceInfo::getTrace(int64_t& Offset, std::string& Record)
{
    std::lock_guard<std::mutex> g(FLock);
    if (Offset < 0 || Offset + 4 > FSize)
        return false;
    if (FHandle >= 0)
        return ReadEntry(FHandle, FSize, Offset, Record);
    const int fd = OpenToRead();
    if (fd < 0)
        return false;
    const bool read = ReadEntry(fd, FSize, Offset, Record);
    ::close(fd);
    return read;
}

void TTraceInfo::Terminate()
{
    {
        std::lock_guard<std::mutex> s(FStateLock);
        if (!FTerminated.load())
            FEnd = TraceStampOf(TraceNow());
    }
    {
        std::lock_guard<std::mutex> g(FLock);
        FTerminated.store(true);
        // Nothing is written any more; readers open the file again when they need it.
        if (FHandle >= 0) {
            ::close(FHandle);
            FHandle = -1;
        }
    }
    FChanged.notify_all();
}

void TTraceInfo::Release()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FReleased.store(true);
        if (FHandle >= 0) {
            ::close(FHandle);
            FHandle = -1;
        }
        if (FCreated && FPurge)
            ::unlink(FileName().c_str());
        FCreated = false;
    }
    FChanged.notify_all();
}

void TTraceInfo::WaitForData(int64_t Offset, int TimeoutMs, const std::atomic<bool>& Stop)
{
    std::unique_lock<std::mutex> g(FLock);
    FChanged.wait_for(g, std::chrono::milliseconds(TimeoutMs), [&] {
        return FSize > Offset || FTerminated.load() || FReleased.load() || Stop.load();
    });
}

void TTraceInfo::Wake()
{
    // Taking the lock orders the wake after a waiter's check of Stop.
    { std::lock_guard<std::mutex> g(FLock); }
    FChanged.notify_all();
}
