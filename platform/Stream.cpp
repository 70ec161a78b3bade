/*
 * Provides byte streams and crash-tolerant saves on top of POSIX files. TStream builds
 * whole-buffer reads, copies and size queries from the virtual Read, Write and Seek; TMemoryStream
 * keeps its bytes in a vector with its own position; TFileStream wraps a descriptor and turns
 * share modes into flock locks. Whole-file saves write a copy named FileName plus kCopyInfix plus
 * six mkstemp characters beside the target, fsync it, rename it over the target and fsync the
 * folder. The copy stays locked while it exists, and RemoveStaleCopies deletes only copies it can
 * lock itself.
 */
#include "Stream.h"

#include "CLocale.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Three seeks give the size and restore the position: at position 10 of 100 bytes it returns 100
// and leaves the position at 10.
int64_t TStream::Size()
{
    const int64_t pos = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count)
{
    // A zero Count never calls Read, so it succeeds even on an empty stream; a short read, say 5
    // of 8 bytes, throws.
    if (Count != 0 && Read(Buffer, Count) != Count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count)
{
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count)
{
    // With Count 0, Source is rewound and copied whole, so an empty Source copies nothing and
    // returns 0.
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    const int64_t total = Count;
    char buf[65536];
    while (Count > 0) {
        // Moves at most 64 KiB per pass: 150000 bytes go as 65536, 65536 and 18928.
        const int64_t n = Count < int64_t(sizeof buf) ? Count : int64_t(sizeof buf);
        // When Source ends early this throws, and the chunks already written stay in this stream.
        Source.ReadBuffer(buf, n);
        WriteBuffer(buf, n);
        Count -= n;
    }
    return total;
}

std::string TStream::ReadRest()
{
    // A position past the end makes left negative, which gives an empty string.
    const int64_t left = Size() - Position();
    std::string out;
    if (left > 0) {
        out.resize(static_cast<size_t>(left));
        ReadBuffer(out.data(), left);
    }
    return out;
}

// --- memory ---------------------------------------------------------------------------

TMemoryStream::TMemoryStream(std::string_view Bytes) : FData(Bytes.begin(), Bytes.end()) {}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count)
{
    // Seek does not clamp upward, so the position can lie past the end; a read there returns 0.
    if (Count <= 0 || FPos >= Size())
        return 0;
    const int64_t n = std::min(Count, Size() - FPos);
    std::memcpy(Buffer, FData.data() + FPos, static_cast<size_t>(n));
    FPos += n;
    return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    // Writing past the end grows the vector and zero-fills the gap: writing 2 bytes at position 10
    // of a 4-byte stream gives 12 bytes, with bytes 4 to 9 set to zero.
    if (FPos + Count > Size())
        FData.resize(static_cast<size_t>(FPos + Count));
    std::memcpy(FData.data() + FPos, Buffer, static_cast<size_t>(Count));
    FPos += Count;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    // Only a negative result is clamped to 0: soEnd with -20 on an 8-byte stream gives 0.
    int64_t pos = Origin == soBeginning ? Offset : Origin == soCurrent ? FPos + Offset : Size() + Offset;
    FPos = pos < 0 ? 0 : pos;
    return FPos;
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    // A negative size is an empty stream; the position must not go below the start.
    if (NewSize < 0)
        NewSize = 0;
    FData.resize(static_cast<size_t>(NewSize));
    // Shrinking below the position pulls the position back to the new end.
    if (FPos > NewSize)
        FPos = NewSize;
}

void TMemoryStream::Clear()
{
    FData.clear();
    FPos = 0;
}

// Reads the source from its start whatever its position, replaces all content and rewinds this
// stream.
void TMemoryStream::LoadFromStream(TStream& Source)
{
    Source.SetPosition(0);
    const int64_t n = Source.Size();
    FData.resize(static_cast<size_t>(n));
    Source.ReadBuffer(FData.data(), n);
    FPos = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName)
{
    // The shared lock makes this throw EFLockError while another handle holds an exclusive lock;
    // the file closes when f leaves scope.
    TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

void TMemoryStream::SaveToStream(TStream& Dest) const
{
    // Writes all bytes whatever FPos is, at Dest's current position.
    Dest.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

// --- files ----------------------------------------------------------------------------

namespace {

// Repeats Io (one read or write of up to Left bytes after the first Done) until Count
// bytes have moved, the file ends or a call fails; returns how many moved.
template <class Io>
int64_t Transfer(int64_t Count, Io&& io)
{
    // EINTR retries the same remainder; a 0 (end of file) or any other failure stops, leaving
    // errno from that call, and the caller compares the count returned with Count.
    int64_t done = 0;
    while (done < Count) {
        const ssize_t n = io(done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

TFileStream::TFileStream(const std::string& FileName, unsigned Mode, unsigned Permissions) : FFileName(FileName)
{
    // The high byte picks creation: 0xFF00 creates or truncates, 0xFE00 adds O_EXCL so an existing
    // file fails; either way the file opens read-write.
    const bool createNew = (Mode & 0xFF00) == fmCreateNew;
    const bool create = (Mode & 0xFF00) == fmCreate || createNew;
    const unsigned access = create ? fmOpenReadWrite : (Mode & 0x3);
    const unsigned share = create ? (Mode & 0xF0) : (Mode & 0xF0);
    int flags = O_CLOEXEC;
    flags |= access == fmOpenRead ? O_RDONLY : access == fmOpenWrite ? O_WRONLY : O_RDWR;
    if (create)
        flags |= O_CREAT;
    if (createNew)
        flags |= O_EXCL;
    // Permissions count only when O_CREAT makes a new file, and the umask still applies; an
    // existing file keeps its mode.
    FHandle = ::open(FileName.c_str(), flags, Permissions);
    if (FHandle < 0) {
        const std::string why = SystemErrorText(errno);
        if (create)
            throw EFCreateError("Cannot create file \"" + FileName + "\". " + why);
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + why);
    }
    // Lock before truncating, so that a file another writer holds is never emptied.
    int lock = 0;
    // For example, fmOpenRead|fmShareDenyWrite takes LOCK_SH, fmOpenReadWrite|fmShareDenyWrite
    // takes LOCK_EX, and fmOpenRead with no share bits takes no lock.
    if (share == fmShareExclusive || (share != fmShareDenyNone && access != fmOpenRead))
        lock = LOCK_EX;
    else if (share == fmShareDenyWrite)
        lock = LOCK_SH;
    FLock = lock;
    // With LOCK_NB a lock held elsewhere fails at once instead of waiting.
    if (lock && ::flock(FHandle, lock | LOCK_NB) != 0) {
        ::close(FHandle);
        FHandle = -1;
        throw EFLockError("Cannot open file \"" + FileName + "\". The file is in use by another process");
    }
    // fmCreateNew needs no truncation, since O_EXCL guarantees the file is new.
    if (create && !createNew && ::ftruncate(FHandle, 0) != 0) {
        const std::string why = SystemErrorText(errno);
        ::close(FHandle);
        FHandle = -1;
        throw EFCreateError("Cannot create file \"" + FileName + "\". " + why);
    }
}

// Takes ownership of Handle, which the destructor closes.
TFileStream::TFileStream(std::string FileName, int Handle, int Lock) : FFileName(std::move(FileName)), FHandle(Handle), FLock(Lock) {}

TFileStream::~TFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count)
{
    // Returns less than Count at end of file or on failure; ReadBuffer turns that into EReadError.
    return Transfer(Count, [&](int64_t Done, size_t Left) { return ::read(FHandle, static_cast<char*>(Buffer) + Done, Left); });
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count)
{
    return Transfer(Count, [&](int64_t Done, size_t Left) { return ::write(FHandle, static_cast<const char*>(Buffer) + Done, Left); });
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    // A failed lseek gives -1, which Position passes on unchanged.
    const off_t pos = ::lseek(FHandle, Offset, whence);
    return pos < 0 ? -1 : pos;
}

void TFileStream::SetSize(int64_t NewSize)
{
    if (::ftruncate(FHandle, NewSize) != 0)
        throw EWriteError("Stream write error");
}

void TFileStream::Flush()
{
    ::fsync(FHandle);
}

namespace {

// Temporary copies are named FileName + this + six characters of mkstemp's choosing, so
// that a stale one can be told from anything a person keeps beside the file.
constexpr std::string_view kCopyInfix = ".~orvsave";
// mkstemp needs exactly six X characters, and RemoveStaleCopies matches names of exactly this many
// trailing characters.
constexpr size_t kCopyRandom = 6;

// A new, empty file beside FileName; returns its handle and sets TempName. Lock (LOCK_EX /
// LOCK_SH) is taken before anything is written; a copy is always locked while it is
// written, which marks it as live.
int CreateTempFile(const std::string& FileName, unsigned Permissions, int Lock, std::string& TempName)
{
    // For "/d/a.txt" the pattern is "/d/a.txt.~orvsave" followed by "XXXXXX"; mkstemp rewrites the
    // X characters in place, so TempName ends up holding the real name. A Lock of 0 still takes
    // LOCK_EX.
    TempName = FileName + std::string(kCopyInfix) + std::string(kCopyRandom, 'X');
    const int fd = ::mkstemp(TempName.data());
    if (fd < 0)
        throw EFCreateError("Cannot create file \"" + FileName + "\". " + SystemErrorText(errno));
    ::fchmod(fd, Permissions);
    ::flock(fd, (Lock ? Lock : LOCK_EX) | LOCK_NB); // nobody else knows the name yet
    return fd;
}

// A new file beside FileName holding Bytes, flushed to the disk; returns its handle and
// sets TempName (see CreateTempFile).
int WriteTempFile(const std::string& FileName, std::string_view Bytes, unsigned Permissions, int Lock, std::string& TempName)
{
    const int fd = CreateTempFile(FileName, Permissions, Lock, TempName);
    const int64_t size = static_cast<int64_t>(Bytes.size());
    // Cleared so that a write returning 0, which sets no errno, is reported as EIO rather than as
    // an older error.
    errno = 0;
    bool ok = Transfer(size, [&](int64_t Done, size_t Left) { return ::write(fd, Bytes.data() + Done, Left); }) == size;
    ok = ok && ::fsync(fd) == 0;
    // On failure the copy is closed and unlinked before EWriteError, which names the target rather
    // than the copy.
    if (!ok) {
        const std::string why = SystemErrorText(errno ? errno : EIO);
        ::close(fd);
        ::unlink(TempName.c_str());
        throw EWriteError("Cannot write file \"" + FileName + "\". " + why);
    }
    return fd;
}

} // namespace

void SyncFolderOf(const std::string& FileName)
{
    const size_t slash = FileName.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/", and "a/b/c" gives "a/b". When the folder cannot be
    // opened, no sync happens and no error is raised.
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : FileName.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string ResolvedFileName(const std::string& FileName)
{
    // When realpath fails, for example because the file does not exist yet, the name comes back
    // unchanged.
    char buf[PATH_MAX];
    if (::realpath(FileName.c_str(), buf))
        return buf;
    return FileName;
}

void TFileStream::ReplaceContent(std::string_view Bytes)
{
    struct stat st {};
    // The copy takes all mode bits of the current file, including the setuid, setgid and sticky
    // bits, or 0600 when fstat fails.
    const unsigned perms = ::fstat(FHandle, &st) == 0 ? (st.st_mode & 07777) : 0600;
    std::string temp;
    const int fd = WriteTempFile(FFileName, Bytes, perms, FLock, temp);
    // The rename swaps the folder entry in one step; FHandle keeps referring to the old file until
    // it is closed below.
    if (::rename(temp.c_str(), FFileName.c_str()) != 0) {
        const std::string why = SystemErrorText(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        throw EWriteError("Cannot write file \"" + FFileName + "\". " + why);
    }
    SyncFolderOf(FFileName);
    ::close(FHandle);
    // The new handle already carries the lock taken in CreateTempFile, which is LOCK_EX when this
    // stream held none.
    FHandle = fd;
    ::lseek(FHandle, 0, SEEK_SET);
}

void SaveFileAtomically(const std::string& FileName, std::string_view Bytes, unsigned Permissions)
{
    std::string temp;
    // A Lock of 0 still makes CreateTempFile take LOCK_EX, which marks the copy as live.
    const int fd = WriteTempFile(FileName, Bytes, Permissions, 0, temp);
    // Renamed while still held, so that no clean-up takes the copy for a stale one.
    const bool renamed = ::rename(temp.c_str(), FileName.c_str()) == 0;
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (!renamed) {
        ::unlink(temp.c_str());
        throw EWriteError("Cannot write file \"" + FileName + "\". " + SystemErrorText(err));
    }
    SyncFolderOf(FileName);
}

// Carries the copy's name and handle from the delegating lambda to the private constructor, so the
// copy exists before TFileStream is built around it.
struct TReplacingFileStream::TCopy {
    std::string Name;
    int Handle;
};

TReplacingFileStream::TReplacingFileStream(const std::string& Target, unsigned Permissions)
    : TReplacingFileStream(Target, [&] {
          // A folder of that name would refuse the rename only at the end.
          struct stat st {};
          if (::stat(Target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
              throw EFCreateError("Cannot create file \"" + Target + "\". " + SystemErrorText(EISDIR));
          TCopy copy;
          copy.Handle = CreateTempFile(Target, Permissions, LOCK_EX, copy.Name);
          return copy;
      }())
{
}

// The base class owns the copy's handle under LOCK_EX; FileName() names the copy and FTarget names
// the file it replaces.
TReplacingFileStream::TReplacingFileStream(const std::string& Target, TCopy Copy)
    : TFileStream(std::move(Copy.Name), Copy.Handle, LOCK_EX), FTarget(Target)
{
}

// The base destructor closes the handle only after this unlink, so the copy stays locked until it
// is gone.
TReplacingFileStream::~TReplacingFileStream()
{
    // Removed while still held, so that no clean-up of stale copies races with it.
    if (!FCommitted)
        ::unlink(FileName().c_str());
}

void TReplacingFileStream::Commit()
{
    // When fsync fails, the rename is not tried; errno comes from whichever call failed.
    if (::fsync(Handle()) != 0 || ::rename(FileName().c_str(), FTarget.c_str()) != 0)
        throw EWriteError("Cannot write file \"" + FTarget + "\". " + SystemErrorText(errno));
    // Set only after the rename succeeds, so when Commit throws, the destructor still removes the
    // copy. Afterwards FileName() names a path that no longer exists.
    FCommitted = true;
    SyncFolderOf(FTarget);
}

int RemoveStaleCopies(const std::string& FileName)
{
    const size_t slash = FileName.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : FileName.substr(0, slash);
    // For "/d/a.txt", dir is "/d" and prefix is "a.txt.~orvsave"; only names with that prefix
    // followed by exactly six alphanumerics qualify.
    const std::string prefix = (slash == std::string::npos ? FileName : FileName.substr(slash + 1)) + std::string(kCopyInfix);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (name.size() != prefix.size() + kCopyRandom || !name.starts_with(prefix) ||
            !std::all_of(name.end() - kCopyRandom, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            continue;
        // O_NOFOLLOW skips symbolic links, and O_NONBLOCK keeps a FIFO from blocking the open. The
        // dev and inode comparison below makes sure the name still refers to the locked file when
        // it is unlinked.
        const int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held {}, named {};
        // Only our own plain files, and only when no save holds them.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(::dirfd(d), e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino && ::unlinkat(::dirfd(d), e->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(d);
    // Counts only successful unlinks; an unreadable folder gives 0.
    return removed;
}

std::string LoadFileBytes(const std::string& FileName)
{
    // Takes no lock and reads from the start to the end.
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    return f.ReadRest();
}
