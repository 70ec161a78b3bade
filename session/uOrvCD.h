#pragma once
// Storages and streams of compound files: what the profile store and the workbench's
// templates are kept in. A thin layer over platform/CompoundFile.h: every object keeps the
// result code of its last call; storages raise ECDStorageError, streams ECDStreamError,
// with the text "<what failed>: <the platform's text for the code>".
//
// Element names are byte strings (Windows-1252) here and UTF-16 in the file; names have
// at most 31 characters, compare without case and may not contain / \ : or !.
//
// Changes in direct mode reach the file when the root storage (with everything opened in
// it) is freed; call Commit on the root first to learn whether the save succeeded.
// Transacted storages keep their changes only when committed.

#include "CompoundFile.h"
#include "Exception.h"
#include "Stream.h"

#include <QUuid>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TAccessMode { amRead, amWrite, amReadWrite };
enum TShareMode { smExclusive, smDenyWrite, smDenyRead, smDenyNone };
enum TTransactMode { tmDirect, tmTransacted };

// File times: 100-ns units since 1601-01-01 UTC.
struct TStorageTimes {
    uint64_t CreationTime = 0;
    uint64_t LastAccessTime = 0;
    uint64_t LastWriteTime = 0;
};

ORV_EXCEPTION(ECompDocError, Exception);
ORV_EXCEPTION(ECDStorageError, ECompDocError);
ORV_EXCEPTION(ECDStreamError, ECompDocError);

class TStorage {
public:
    // Opens the child storage Name of Parent; with CreateNew an existing child is opened
    // with its content and a missing one created.
    TStorage(const std::string& Name, TStorage* Parent, TAccessMode AccessMode, TTransactMode TransactMode, bool CreateNew);
    virtual ~TStorage();
    TStorage(const TStorage&) = delete;
    TStorage& operator=(const TStorage&) = delete;

    void Commit();
    void Revert();

    void CopyElement(const std::string& ElementName, const std::string& NewName, TStorage* Dest);
    void MoveElement(const std::string& ElementName, const std::string& NewName, TStorage* Dest);
    // Flag 1 copies, 0 moves.
    void CopyMoveElement(const std::string& ElementName, const std::string& NewName, TStorage* Dest, int Flag);
    void CopyTo(TStorage* Dest);
    void DeleteElement(const std::string& Name);
    void RenameElement(const std::string& OldName, const std::string& NewName);

    // Append the names of the child streams / storages, in the file's order.
    void ListStreams(std::vector<std::string>& Strings);
    void ListStorages(std::vector<std::string>& Strings);

    QUuid GetCLSID();
    void SetCLSID(const QUuid& Clsid);
    std::string GetName();
    TStorageTimes GetTimes();

    // Raises ECDStorageError "Message: <text of the code>" unless the last code is 0.
    void CheckError(const std::string& Message);

    TStorage* Parent() const { return FParent; }
    int32_t ResultCode() const { return FResult; }
    cfb::TCfStorage* Interface() const { return FStorage.get(); }

protected:
    TStorage() = default;
    // Runs Op and records its result code (0 when it succeeded).
    template <class Op>
    bool Call(Op&& op);
    void SetResult(int32_t Code, std::string Detail = {});
    // Appends the names of the children of Type.
    void ListElements(cfb::TElementType Type, std::vector<std::string>& Strings);

    std::string FName;
    TStorage* FParent = nullptr;
    std::unique_ptr<cfb::TCfStorage> FStorage;
    int32_t FResult = 0;
    std::string FDetail;
};

// A storage bound to a file.
class TRootStorage : public TStorage {
public:
    // Opens an existing compound file; with CreateNew opens it or, when there is no such
    // file (or it is empty), creates one with Permissions. An existing file that cannot
    // be opened as a compound file is reported and left as it is. Open-or-create always
    // opens exclusively. An empty name with CreateNew makes a temporary file, removed
    // when the storage is freed.
    TRootStorage(const std::string& FileName, TAccessMode AccessMode, TShareMode ShareMode, TTransactMode TransactMode,
                 bool CreateNew, unsigned Permissions = 0644);
    // Converts an ordinary file into a compound file that keeps its bytes in "CONTENTS".
    TRootStorage(const std::string& FileName, TAccessMode AccessMode, TShareMode ShareMode, TTransactMode TransactMode);
};

// A stream of a storage, usable wherever a TStream is. Read, Write, Seek and SetSize
// never raise: they record the result code; Read/Write return 0 and Seek -1 on failure.
class TStorageStream : public TStream {
public:
    // Opens the stream Name of Storage; with CreateNew creates it (an old one is replaced).
    TStorageStream(const std::string& Name, TStorage* Storage, TAccessMode AccessMode, bool CreateNew);
    // A second object on the same stream with its own position.
    explicit TStorageStream(TStorageStream& Stream);
    ~TStorageStream() override;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;

    std::string GetName();
    // Raises ECDStreamError "Message: <text of the code>" unless the last code is 0.
    void CheckError(const std::string& Message);
    int32_t ResultCode() const { return FResult; }
    TStorage* Storage() const { return FStorageObj; }

private:
    template <class Op>
    bool Call(Op&& op);

    std::string FName;
    TStorage* FStorageObj = nullptr;
    std::unique_ptr<cfb::TCfStream> FStream;
    int32_t FResult = 0;
    std::string FDetail;
};

// True exactly when FileName is a compound file.
bool FileIsCompoundDoc(const std::string& FileName);
// Wraps an ordinary file into a compound file; "already compound" when it is one.
void ConvertFileToCompoundDoc(const std::string& FileName);
// Rewrites the file with the same elements and class id, giving up unused space.
void PackCompoundDoc(const std::string& FileName);
// Sets the file's times; the creation time cannot be set on this system and is ignored.
void SetTimesOfCompoundDoc(const std::string& FileName, const TStorageTimes& Times);
