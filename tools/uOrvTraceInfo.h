#pragma once
// TTraceInfo: one traced session (a session record). Its records go to a spool file, each
// behind a 4-byte little-endian length, from which the trace server's client threads read
// them. Shared: the trace component writing it, the server's list and the client threads
// streaming it each hold a reference; the server's stop releases it (file closed and, when
// asked, deleted) while the others may still hold it, and they see that.
//
// An ended record keeps no descriptor: its file is closed at the end and opened again for
// each read, so a process that traces many sessions holds only the files of those running.
//
// The spool file is created exclusively (mode 0600, never through a symlink, never over
// an existing file); a name already taken moves on to the next number. With no folder
// given, the files go to a private folder of this process under the temporary folder.

#include "uOrvTraceRecord.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>

class TTraceInfo {
public:
    // Named after Created ("yyyymmdd_hhnnss") and Number ("_00"); Directory empty for
    // the private folder. PurgeTraceFiles: the spool file goes when the record is released.
    TTraceInfo(const std::string& Directory, bool PurgeTraceFiles, const TTraceLocalTime& Created, int Number);
    ~TTraceInfo();
    TTraceInfo(const TTraceInfo&) = delete;
    TTraceInfo& operator=(const TTraceInfo&) = delete;

    std::string Name() const;
    TTraceStamp Start() const { return FStart; }
    TTraceStamp End() const;
    bool Terminated() const { return FTerminated.load(); }
    bool Released() const { return FReleased.load(); }
    // Folder (with its trailing separator) and the spool file's full path once created.
    const std::string& Directory() const { return FDirectory; }
    std::string FileName() const;

    // Creates the spool file when it is not open yet; false when it cannot be created (a
    // later call tries again) or the record ended. NameTaken tells of names used by other
    // session records.
    bool OpenFile(const std::function<bool(const std::string&)>& NameTaken = {});
    // Appends one entry (length and record); false when it could not be written whole.
    bool addTrace(std::string_view Record);
    // The entry at Offset appended to Record and Offset moved past it; false when no whole
    // entry stands there, or the file of an ended record is no longer the one written.
    bool getTrace(int64_t& Offset, std::string& Record);
    // The session ended: stamped, its file closed, and every waiting reader woken.
    void Terminate();
    // Closes the file (deleting it when purging) and wakes every reader; writes fail from now.
    void Release();

    // Waits up to TimeoutMs until an entry lies beyond Offset, the record ended or was
    // released, or Stop is set (tell with Wake).
    void WaitForData(int64_t Offset, int TimeoutMs, const std::atomic<bool>& Stop);
    void Wake();

private:
    std::string NameFor(int Number) const;

    const std::string FDirectory;
    const bool FPurge;
    const std::string FBase;
    const TTraceStamp FStart;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FReleased{false};

    // Name and end stamp, read by the server under its list lock.
    mutable std::mutex FStateLock;
    int FNumber;
    TTraceStamp FEnd;
    std::string FFileName;

    // Opens the ended record's file to read; -1 when it is gone or another file stands
    // in its place. FLock held.
    int OpenToRead() const;

    // The file (open while the record runs), which file it is, its size in whole entries,
    // and the waiters.
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    int FHandle = -1;
    bool FCreated = false;
    dev_t FDevice = 0;
    ino_t FInode = 0;
    int64_t FSize = 0;
};

// The private spool folder of this process (created 0700 on first use), with a trailing
// separator; empty when it cannot be created.
std::string TraceSpoolFolder();
