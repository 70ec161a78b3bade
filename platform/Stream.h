#pragma once
// Byte streams: what the value stream, storages and files read from and write to.

#include "Exception.h"

#include <cstdint>
#include <string>
#include <vector>

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Read and Write move up to Count bytes and return how many moved.
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
    virtual void SetSize(int64_t NewSize) = 0;
    virtual int64_t Size();

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }

    // All or nothing: EReadError "Stream read error" / EWriteError "Stream write error".
    void ReadBuffer(void* Buffer, int64_t Count);
    void WriteBuffer(const void* Buffer, int64_t Count);
    // Copies Count bytes from Source's position (Count 0: all of Source from its start).
    int64_t CopyFrom(TStream& Source, int64_t Count);

    // Everything from the current position to the end.
    std::string ReadRest();
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string_view Bytes);

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }

    void Clear();
    const uint8_t* Memory() const { return FData.data(); }
    std::string Bytes() const { return std::string(FData.begin(), FData.end()); }
    void LoadFromStream(TStream& Source);
    void LoadFromFile(const std::string& FileName);
    void SaveToStream(TStream& Dest) const;

private:
    std::vector<uint8_t> FData;
    int64_t FPos = 0;
};

// File modes: one open mode, optionally or'ed with one share mode.
enum : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
    fmCreateNew = 0xFE00, // like fmCreate, but fails (EFCreateError) when the file exists
};

// A file opened with POSIX calls. Share modes become advisory locks (flock): exclusive
// for fmShareExclusive and for writers, shared for fmShareDenyWrite readers. A lock that
// another handle holds makes the constructor throw EFLockError.
// Files created here get the mode Permissions (0600 for files that may hold secrets).
class TFileStream : public TStream {
public:
    TFileStream(const std::string& FileName, unsigned Mode, unsigned Permissions = 0644);
    ~TFileStream() override;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;

    // Flushes to the disk (fsync).
    void Flush();
    // Replaces the file's whole content without ever leaving it half-written: Bytes go to
    // a new file in the same folder (same permissions, locked as this stream is), fsync,
    // rename over FileName; this stream then continues on the new file, lock held throughout.
    void ReplaceContent(std::string_view Bytes);
    const std::string& FileName() const { return FFileName; }
    int Handle() const { return FHandle; }

protected:
    // Takes over Handle, open on FileName and locked with Lock (LOCK_EX / LOCK_SH, or 0).
    TFileStream(std::string FileName, int Handle, int Lock);

private:
    std::string FFileName;
    int FHandle = -1;
    int FLock = 0;
};

// A file written piece by piece that takes the place of Target only once it is whole. The
// constructor creates a temporary copy beside Target (EFCreateError "Cannot create file"
// naming Target when that folder cannot take it), so a bad path fails before anything is
// written; Commit flushes the copy and renames it over Target (EWriteError when that
// fails). Destroyed without a Commit, the copy goes and Target stays as it was.
class TReplacingFileStream : public TFileStream {
public:
    explicit TReplacingFileStream(const std::string& Target, unsigned Permissions = 0644);
    ~TReplacingFileStream() override;

    void Commit();

private:
    struct TCopy;
    TReplacingFileStream(const std::string& Target, TCopy Copy);

    std::string FTarget;
    bool FCommitted = false;
};

// Writes Bytes to FileName without ever leaving a half-written file: a temporary file in
// the same folder, fsync, rename over the old one.
void SaveFileAtomically(const std::string& FileName, std::string_view Bytes, unsigned Permissions = 0644);
// Makes the renames done in the folder of FileName durable.
void SyncFolderOf(const std::string& FileName);
// The file a save of FileName writes, so that a symbolic link stays a link: the file the
// link points to; FileName itself when it names no file yet.
std::string ResolvedFileName(const std::string& FileName);
// Removes the temporary copies of FileName that saves left behind when their process died
// (a copy that a live save is writing stays). For a caller that holds FileName's lock, so
// that no save of it is under way. Returns how many went.
int RemoveStaleCopies(const std::string& FileName);
// The whole file, or EFOpenError.
std::string LoadFileBytes(const std::string& FileName);
