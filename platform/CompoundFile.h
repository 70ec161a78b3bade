#pragma once
// Compound files (structured storage): storages and streams in one file, read and written
// by our own code. The whole tree lives in memory while a file is open; a save writes the
// file anew (version 3, 512-byte sectors) to a temporary file and renames it over the old
// one, so a crash never leaves a half-written file. Share modes become advisory locks on
// the file: writers hold it alone, deny-write readers share it.
//
// Operations report failures as ECompoundFile carrying the result code the usual platform
// of this format gives (STG_E_...), so that callers can react to the code.

#include "Exception.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TFileStream;

namespace cfb {

// Result codes.
constexpr int32_t S_OK = 0;
constexpr int32_t S_FALSE = 1;
constexpr int32_t STG_S_CONVERTED = 0x00030200;
constexpr int32_t E_FAIL = int32_t(0x80004005);
constexpr int32_t STG_E_INVALIDFUNCTION = int32_t(0x80030001);
constexpr int32_t STG_E_FILENOTFOUND = int32_t(0x80030002);
constexpr int32_t STG_E_PATHNOTFOUND = int32_t(0x80030003);
constexpr int32_t STG_E_ACCESSDENIED = int32_t(0x80030005);
constexpr int32_t STG_E_INSUFFICIENTMEMORY = int32_t(0x80030008);
constexpr int32_t STG_E_WRITEFAULT = int32_t(0x8003001D);
constexpr int32_t STG_E_READFAULT = int32_t(0x8003001E);
constexpr int32_t STG_E_SHAREVIOLATION = int32_t(0x80030020);
constexpr int32_t STG_E_FILEALREADYEXISTS = int32_t(0x80030050);
constexpr int32_t STG_E_INVALIDPARAMETER = int32_t(0x80030057);
constexpr int32_t STG_E_MEDIUMFULL = int32_t(0x80030070);
constexpr int32_t STG_E_INVALIDHEADER = int32_t(0x800300FB);
constexpr int32_t STG_E_INVALIDNAME = int32_t(0x800300FC);
constexpr int32_t STG_E_INVALIDFLAG = int32_t(0x800300FF);
constexpr int32_t STG_E_REVERTED = int32_t(0x80030102);
constexpr int32_t STG_E_DOCFILECORRUPT = int32_t(0x80030109);
constexpr int32_t STG_E_DOCFILETOOLARGE = int32_t(0x80030111);

// The text this platform gives for a result code.
std::string ResultText(int32_t Code);

// A failed operation: Code, and a detail naming what went wrong (may be empty).
class ECompoundFile : public Exception {
public:
    ECompoundFile(int32_t Code, std::string Detail);
    int32_t Code() const { return FCode; }
    const std::string& Detail() const { return FDetail; }

private:
    int32_t FCode;
    std::string FDetail;
};

// Mode word: one access value, one share value, optionally transacted, create, convert.
enum : uint32_t {
    STGM_READ = 0x0,
    STGM_WRITE = 0x1,
    STGM_READWRITE = 0x2,
    STGM_SHARE_EXCLUSIVE = 0x10,
    STGM_SHARE_DENY_WRITE = 0x20,
    STGM_SHARE_DENY_READ = 0x30,
    STGM_SHARE_DENY_NONE = 0x40,
    STGM_CREATE = 0x1000,
    STGM_TRANSACTED = 0x10000,
    STGM_CONVERT = 0x20000,
    STGM_DELETEONRELEASE = 0x4000000,
};

enum TElementType : uint8_t { etStorage = 1, etStream = 2, etRoot = 5 };

using TClsid = std::array<uint8_t, 16>;

// Longest element name, in UTF-16 code units.
constexpr size_t MaxNameLength = 31;
// Streams below this size live in the mini stream.
constexpr uint32_t MiniStreamCutoff = 4096;

// The format's order of sibling names: shorter first, then by upper-cased UTF-16 units.
int CompareNames(std::u16string_view A, std::u16string_view B);
// 1 to 31 units, none of / \ : ! and no NUL.
bool IsValidName(std::u16string_view Name);

// One element in memory. Children of a storage are kept in the format's name order,
// which is also the order in which they are listed.
struct TNode {
    std::u16string Name;
    TElementType Type = etStorage;
    TClsid Clsid{};
    uint32_t StateBits = 0;
    uint64_t Created = 0;  // file times (100 ns since 1601), storages only
    uint64_t Modified = 0;
    std::string Data; // streams
    std::vector<std::shared_ptr<TNode>> Children;
    // Set when the element was deleted, replaced or reverted: handles on it fail.
    bool Removed = false;
    int OpenCount = 0;

    TNode() = default;
    TNode(const TNode&) = delete;
    TNode& operator=(const TNode&) = delete;
    ~TNode(); // frees deep trees without deep recursion
};
using TNodePtr = std::shared_ptr<TNode>;

// The format. Parse checks every header field, sector number, chain (against loops,
// cross-links and its stream's size), directory index and name, and throws
// ECompoundFile (STG_E_INVALIDHEADER or STG_E_DOCFILECORRUPT) with a detail.
TNodePtr ParseCompoundFile(std::string_view Bytes);
std::string WriteCompoundFile(const TNode& Root);
// Deep copy with fresh open counts.
TNodePtr CloneTree(const TNode& Node);

// What Stat and the element list report.
struct TStatInfo {
    std::u16string Name;
    TElementType Type = etStorage;
    uint64_t Size = 0;
    uint64_t Created = 0;
    uint64_t Accessed = 0;
    uint64_t Modified = 0;
    TClsid Clsid{};
};

struct TDocument;
class TCfStream;

// A storage opened in a file. Child storages and streams must be opened with
// STGM_SHARE_EXCLUSIVE and no more access than their parent has; an element that is
// already open cannot be opened a second time (a stream can be cloned).
// In direct mode changes reach the file at Commit, or when the last handle on the file is
// released (where a failed save can no longer be reported: call Commit to learn of it).
// In transacted mode they reach the parent (or for the root, the file) only at Commit;
// Revert or release without Commit drops them.
class TCfStorage {
public:
    ~TCfStorage();
    TCfStorage(const TCfStorage&) = delete;
    TCfStorage& operator=(const TCfStorage&) = delete;

    std::unique_ptr<TCfStorage> OpenStorage(std::u16string_view Name, uint32_t Mode);
    // Without STGM_CREATE an existing element of that name is an error; with it, replaced.
    std::unique_ptr<TCfStorage> CreateStorage(std::u16string_view Name, uint32_t Mode);
    std::unique_ptr<TCfStream> OpenStream(std::u16string_view Name, uint32_t Mode);
    std::unique_ptr<TCfStream> CreateStream(std::u16string_view Name, uint32_t Mode);

    void DestroyElement(std::u16string_view Name);
    void RenameElement(std::u16string_view OldName, std::u16string_view NewName);
    // Copies (or moves) the element Name into Dest as NewName, replacing an element there.
    void MoveElementTo(std::u16string_view Name, TCfStorage& Dest, std::u16string_view NewName, bool Copy);
    // Copies every element and the class id into Dest; storages of one name are merged.
    void CopyTo(TCfStorage& Dest);

    std::vector<TStatInfo> Elements();
    // For the root, the name is the file's and the times are the file system's.
    TStatInfo Stat();
    void SetClass(const TClsid& Clsid);

    void Commit();
    void Revert();

    bool IsRoot() const { return FIsRoot; }
    // The file of the root (also of a temporary file created without a name).
    const std::string& FileName() const;

private:
    friend std::unique_ptr<TCfStorage> MakeRootHandle(std::shared_ptr<TDocument>, uint32_t);
    TCfStorage(std::shared_ptr<TDocument> Doc, TNodePtr Node, uint32_t Mode, bool IsRoot);
    void CheckUsable() const;
    void CheckWritable() const;
    void CheckChildMode(uint32_t Mode) const;
    void Touch();

    std::shared_ptr<TDocument> FDoc;
    TNodePtr FNode;
    uint32_t FMode;
    bool FIsRoot;
    TNodePtr FSnapshot; // transacted: the state at open or last commit
};

// A stream opened in a storage: its own seek position over the element's bytes.
class TCfStream {
public:
    ~TCfStream();
    TCfStream(const TCfStream&) = delete;
    TCfStream& operator=(const TCfStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count);
    int64_t Write(const void* Buffer, int64_t Count);
    // Origin 0 start, 1 current, 2 end; returns the new position.
    uint64_t Seek(int64_t Offset, int Origin);
    void SetSize(uint64_t NewSize);
    TStatInfo Stat();
    // A second handle on the same bytes with its own position.
    std::unique_ptr<TCfStream> Clone();

private:
    friend class TCfStorage;
    TCfStream(std::shared_ptr<TDocument> Doc, TNodePtr Node, uint32_t Mode);
    void CheckUsable() const;

    std::shared_ptr<TDocument> FDoc;
    TNodePtr FNode;
    uint32_t FMode;
    uint64_t FPos = 0;
};

// An open that finds the file locked by another handle (another process, or another open
// in this one) waits up to this long for the lock before it fails with
// STG_E_SHAREVIOLATION. Process-wide; 5 s unless set.
void SetLockWait(std::chrono::milliseconds Wait);
std::chrono::milliseconds LockWait();

// S_OK for a compound file, S_FALSE for any other file, an error code when it cannot be read.
int32_t IsStorageFile(const std::string& FileName);
// Opens an existing compound file.
std::unique_ptr<TCfStorage> OpenStorageFile(const std::string& FileName, uint32_t Mode);
// Creates a compound file. Without STGM_CREATE an existing file is an error; with it the
// file is replaced (atomically), unless it is a compound file by the time this call holds
// its lock (another process made it meanwhile): that one is opened with its content, so
// that an open-or-create never destroys profiles. With STGM_CONVERT the file's bytes are
// kept in the stream "CONTENTS" of the new file and *Result becomes STG_S_CONVERTED. An
// empty name creates a temporary file that is removed when released. New files get
// Permissions.
std::unique_ptr<TCfStorage> CreateStorageFile(const std::string& FileName, uint32_t Mode,
                                              unsigned Permissions = 0644, int32_t* Result = nullptr);
// Sets the file's access and modification times (the creation time cannot be set here);
// a zero time is left as it is.
void SetFileTimes(const std::string& FileName, uint64_t Created, uint64_t Accessed, uint64_t Modified);

// File time (100 ns units since 1601-01-01 UTC) of now.
uint64_t FileTimeNow();

} // namespace cfb
