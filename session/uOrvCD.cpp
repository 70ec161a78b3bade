#include "uOrvCD.h"

#include "ByteString.h"

#include <sys/stat.h>

#include <utility>

using namespace cfb;

namespace {

std::u16string Wide(const std::string& Name) { return BytesToQString(Name).toStdU16String(); }
std::string Narrow(const std::u16string& Name) { return QStringToBytes(QString::fromStdU16String(Name)); }

uint32_t ModeWord(TAccessMode Access, uint32_t Share, TTransactMode Transact)
{
    return uint32_t(Access) | Share | (uint32_t(Transact) << 16);
}

uint32_t ShareBits(TShareMode Share) { return (uint32_t(Share) + 1) << 4; }

std::string ErrorText(const std::string& Message, int32_t Code, const std::string& Detail)
{
    return Message + ": " + ResultText(Code) + (Detail.empty() ? std::string() : " (" + Detail + ")");
}

QUuid ToUuid(const TClsid& c)
{
    return QUuid(uint(c[0]) | uint(c[1]) << 8 | uint(c[2]) << 16 | uint(c[3]) << 24, ushort(c[4] | c[5] << 8),
                 ushort(c[6] | c[7] << 8), c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15]);
}

TClsid FromUuid(const QUuid& u)
{
    // The Windows layout: the first three groups little-endian.
    TClsid c{};
    for (int i = 0; i < 4; ++i)
        c[i] = uint8_t(u.data1 >> (8 * i));
    c[4] = uint8_t(u.data2);
    c[5] = uint8_t(u.data2 >> 8);
    c[6] = uint8_t(u.data3);
    c[7] = uint8_t(u.data3 >> 8);
    for (int i = 0; i < 8; ++i)
        c[8 + i] = u.data4[i];
    return c;
}

// Runs Op and keeps the result code (0 when it succeeded) and the failure's detail.
template <class Op>
bool RecordResult(Op&& op, int32_t& Result, std::string& Detail)
{
    Result = 0;
    Detail.clear();
    try {
        op();
        return true;
    } catch (const ECompoundFile& e) {
        Result = e.Code();
        Detail = e.Detail();
    } catch (const std::bad_alloc&) {
        Result = STG_E_INSUFFICIENTMEMORY;
    }
    return false;
}

} // namespace

// --- storages ---------------------------------------------------------------------------

template <class Op>
bool TStorage::Call(Op&& op)
{
    return RecordResult(std::forward<Op>(op), FResult, FDetail);
}

void TStorage::SetResult(int32_t Code, std::string Detail)
{
    FResult = Code;
    FDetail = std::move(Detail);
}

void TStorage::CheckError(const std::string& Message)
{
    if (FResult != 0)
        throw ECDStorageError(ErrorText(Message, FResult, FDetail));
}

TStorage::TStorage(const std::string& Name, TStorage* Parent, TAccessMode AccessMode, TTransactMode TransactMode, bool CreateNew)
{
    const uint32_t mode = ModeWord(AccessMode, STGM_SHARE_EXCLUSIVE, TransactMode);
    if (!Parent) {
        SetResult(E_FAIL);
        CheckError("no parent storage speciified");
    }
    cfb::TCfStorage* parent = Parent->Interface();
    if (CreateNew) {
        const std::u16string name = Wide(Name);
        if (!Call([&] { FStorage = parent->OpenStorage(name, mode); }) && FResult == STG_E_FILENOTFOUND) {
            // Create only what is missing: a stream of that name is reported, not replaced.
            bool exists = false;
            try {
                for (const auto& e : parent->Elements())
                    exists = exists || CompareNames(e.Name, name) == 0;
            } catch (const ECompoundFile&) {
            }
            if (exists)
                SetResult(STG_E_FILEALREADYEXISTS, "\"" + Name + "\" is a stream");
            else
                Call([&] { FStorage = parent->CreateStorage(name, mode | STGM_CREATE); });
        }
        CheckError("storage create failed");
    } else {
        if (Name.empty()) {
            SetResult(E_FAIL);
            CheckError("no storage name given");
        }
        Call([&] { FStorage = parent->OpenStorage(Wide(Name), mode); });
        CheckError("storage open failed");
    }
    FName = Name;
    FParent = Parent;
}

TStorage::~TStorage() = default;

void TStorage::Commit()
{
    Call([&] { FStorage->Commit(); });
    CheckError("storage failed to commit");
}

void TStorage::Revert()
{
    Call([&] { FStorage->Revert(); });
    CheckError("storage failed to revert");
}

void TStorage::CopyElement(const std::string& ElementName, const std::string& NewName, TStorage* Dest)
{
    CopyMoveElement(ElementName, NewName, Dest, 1);
}

void TStorage::MoveElement(const std::string& ElementName, const std::string& NewName, TStorage* Dest)
{
    CopyMoveElement(ElementName, NewName, Dest, 0);
}

void TStorage::CopyMoveElement(const std::string& ElementName, const std::string& NewName, TStorage* Dest, int Flag)
{
    if (!Dest)
        SetResult(STG_E_INVALIDPARAMETER, "no destination storage");
    else
        Call([&] { FStorage->MoveElementTo(Wide(ElementName), *Dest->Interface(), Wide(NewName), Flag == 1); });
    CheckError("storage failed to copy/move");
}

void TStorage::CopyTo(TStorage* Dest)
{
    if (!Dest)
        SetResult(STG_E_INVALIDPARAMETER, "no destination storage");
    else
        Call([&] { FStorage->CopyTo(*Dest->Interface()); });
    CheckError("failed copyto operation");
}

void TStorage::DeleteElement(const std::string& Name)
{
    Call([&] { FStorage->DestroyElement(Wide(Name)); });
    CheckError("failed to delete element");
}

void TStorage::RenameElement(const std::string& OldName, const std::string& NewName)
{
    Call([&] { FStorage->RenameElement(Wide(OldName), Wide(NewName)); });
    CheckError("failed to rename element");
}

void TStorage::ListStreams(std::vector<std::string>& Strings) { ListElements(etStream, Strings); }

void TStorage::ListStorages(std::vector<std::string>& Strings) { ListElements(etStorage, Strings); }

void TStorage::ListElements(cfb::TElementType Type, std::vector<std::string>& Strings)
{
    std::vector<TStatInfo> elements;
    if (!Call([&] { elements = FStorage->Elements(); }))
        throw ECompDocError("failed enumeration");
    for (const auto& e : elements)
        if (e.Type == Type)
            Strings.push_back(Narrow(e.Name));
}

QUuid TStorage::GetCLSID()
{
    TStatInfo s;
    Call([&] { s = FStorage->Stat(); });
    CheckError("fail to get CLSID");
    return ToUuid(s.Clsid);
}

void TStorage::SetCLSID(const QUuid& Clsid)
{
    Call([&] { FStorage->SetClass(FromUuid(Clsid)); });
    CheckError("failed to set CLSID");
}

std::string TStorage::GetName()
{
    if (!FName.empty())
        return FName;
    if (FStorage && FStorage->IsRoot())
        return FStorage->FileName(); // a file name is already bytes on this system
    TStatInfo s;
    Call([&] { s = FStorage->Stat(); });
    CheckError("storage stat failed");
    return Narrow(s.Name);
}

TStorageTimes TStorage::GetTimes()
{
    TStatInfo s;
    Call([&] { s = FStorage->Stat(); });
    CheckError("fail to get CLSID");
    return {s.Created, s.Accessed, s.Modified};
}

// --- root storages --------------------------------------------------------------------

TRootStorage::TRootStorage(const std::string& FileName, TAccessMode AccessMode, TShareMode ShareMode,
                           TTransactMode TransactMode, bool CreateNew, unsigned Permissions)
{
    if (CreateNew) {
        const uint32_t mode = ModeWord(AccessMode, STGM_SHARE_EXCLUSIVE, TransactMode);
        const int32_t kind = FileName.empty() ? STG_E_FILENOTFOUND : IsStorageFile(FileName);
        if (kind == S_OK) {
            // Never replace a compound file that merely failed to open (locked, damaged).
            Call([&] { FStorage = OpenStorageFile(FileName, mode); });
            CheckError("root storage open failed");
        } else {
            struct stat st {};
            const bool emptyFile = kind == S_FALSE && ::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
            if (kind == STG_E_FILENOTFOUND || emptyFile)
                Call([&] { FStorage = CreateStorageFile(FileName, mode | STGM_CREATE, Permissions); });
            else if (kind == S_FALSE)
                SetResult(STG_E_FILEALREADYEXISTS, FileName + " is not a compound file; it was left as it is");
            else
                SetResult(kind, FileName);
            CheckError("root storage create failed");
        }
    } else {
        if (FileName.empty()) {
            SetResult(E_FAIL);
            CheckError("no storage name given");
        }
        SetResult(IsStorageFile(FileName), FileName);
        CheckError("not a storage file");
        Call([&] { FStorage = OpenStorageFile(FileName, ModeWord(AccessMode, ShareBits(ShareMode), TransactMode)); });
        CheckError("root storage open failed");
    }
    FName = FileName;
}

TRootStorage::TRootStorage(const std::string& FileName, TAccessMode AccessMode, TShareMode ShareMode, TTransactMode TransactMode)
{
    const uint32_t mode = ModeWord(AccessMode, ShareBits(ShareMode), TransactMode);
    if (FileName.empty()) {
        SetResult(E_FAIL);
        CheckError("no storage name given");
    }
    if (IsStorageFile(FileName) == S_OK)
        throw ECDStorageError("already a storage file");
    int32_t converted = S_OK;
    Call([&] { FStorage = CreateStorageFile(FileName, mode | STGM_CONVERT, 0644, &converted); });
    CheckError("root storage convert failed");
    FName = FileName;
}

// --- streams --------------------------------------------------------------------------

template <class Op>
bool TStorageStream::Call(Op&& op)
{
    return RecordResult(std::forward<Op>(op), FResult, FDetail);
}

void TStorageStream::CheckError(const std::string& Message)
{
    if (FResult != 0)
        throw ECDStreamError(ErrorText(Message, FResult, FDetail));
}

TStorageStream::TStorageStream(const std::string& Name, TStorage* Storage, TAccessMode AccessMode, bool CreateNew)
{
    uint32_t mode = ModeWord(AccessMode, STGM_SHARE_EXCLUSIVE, tmDirect);
    if (!CreateNew && Name.empty()) {
        FResult = E_FAIL;
        CheckError("no stream name given");
    }
    const char* failed = CreateNew ? "stream create failed" : "stream open failed";
    if (!Storage) {
        FResult = E_FAIL;
        FDetail = "no storage";
        CheckError(failed);
    }
    if (CreateNew) {
        if (Name.empty())
            mode |= STGM_DELETEONRELEASE;
        Call([&] { FStream = Storage->Interface()->CreateStream(Wide(Name), mode | STGM_CREATE); });
    } else {
        Call([&] { FStream = Storage->Interface()->OpenStream(Wide(Name), mode); });
    }
    CheckError(failed);
    FName = Name;
    FStorageObj = Storage;
}

TStorageStream::TStorageStream(TStorageStream& Stream)
{
    if (!Stream.FStream) {
        FResult = E_FAIL;
    } else {
        Call([&] { FStream = Stream.FStream->Clone(); });
    }
    CheckError("stream clone failed");
    FName = Stream.FName;
    FStorageObj = Stream.FStorageObj;
}

TStorageStream::~TStorageStream() = default;

int64_t TStorageStream::Read(void* Buffer, int64_t Count)
{
    int64_t n = 0;
    return Call([&] { n = FStream->Read(Buffer, Count); }) ? n : 0;
}

int64_t TStorageStream::Write(const void* Buffer, int64_t Count)
{
    int64_t n = 0;
    return Call([&] { n = FStream->Write(Buffer, Count); }) ? n : 0;
}

int64_t TStorageStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    uint64_t pos = 0;
    return Call([&] { pos = FStream->Seek(Offset, int(Origin)); }) ? int64_t(pos) : -1;
}

void TStorageStream::SetSize(int64_t NewSize)
{
    if (NewSize < 0) {
        FResult = STG_E_INVALIDPARAMETER;
        return;
    }
    Call([&] { FStream->SetSize(uint64_t(NewSize)); });
}

std::string TStorageStream::GetName()
{
    if (!FName.empty())
        return FName;
    TStatInfo s;
    Call([&] { s = FStream->Stat(); });
    CheckError("stream stat failed");
    return Narrow(s.Name);
}

// --- free functions -------------------------------------------------------------------

bool FileIsCompoundDoc(const std::string& FileName)
{
    return !FileName.empty() && IsStorageFile(FileName) == S_OK;
}

void ConvertFileToCompoundDoc(const std::string& FileName)
{
    if (FileIsCompoundDoc(FileName))
        throw ECompDocError("already compound");
    TRootStorage root(FileName, amReadWrite, smExclusive, tmDirect);
    root.Commit();
}

void PackCompoundDoc(const std::string& FileName)
{
    auto source = std::make_unique<TRootStorage>(FileName, amReadWrite, smExclusive, tmDirect, false);
    const QUuid clsid = source->GetCLSID();
    TRootStorage temp("", amReadWrite, smExclusive, tmDirect, true);
    source->CopyTo(&temp);
    source.reset();
    TRootStorage dest(FileName, amReadWrite, smExclusive, tmDirect, true);
    dest.SetCLSID(clsid);
    temp.CopyTo(&dest);
    dest.Commit();
}

void SetTimesOfCompoundDoc(const std::string& FileName, const TStorageTimes& Times)
{
    try {
        SetFileTimes(FileName, Times.CreationTime, Times.LastAccessTime, Times.LastWriteTime);
    } catch (const ECompoundFile&) {
        throw ECompDocError("set times failed");
    }
}
