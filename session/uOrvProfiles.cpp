#include "uOrvProfiles.h"

#include "ByteString.h"
#include "CLocale.h"
#include "ModulePath.h"
#include "uOrvCD.h"
#include "uOrvLog.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TProfileFetcher& DefaultFetcher()
{
    static TProfileFetcher fetcher;
    return fetcher;
}

// Profiles hold connection strings with passwords: nobody else may read a new file.
constexpr unsigned kProfileFileMode = 0600;
constexpr size_t kMaxCurrentName = 255;

bool Exists(const std::string& FileName)
{
    struct stat st {};
    return ::stat(FileName.c_str(), &st) == 0;
}

// A connection string's password (PWD=, GWPWD=), in any case.
bool HoldsPassword(std::string_view Bytes)
{
    return UpperCase(Bytes).find("PWD=") != std::string::npos;
}

// A profile file that others may read must not hold a password: it is narrowed to its
// owner before a save that would leave a password in it (the save keeps the file's mode).
void NarrowWhenSecret(const std::string& File, std::string_view NewBytes)
{
    struct stat st {};
    if (::stat(File.c_str(), &st) != 0 || (st.st_mode & 077) == 0)
        return;
    bool secret = HoldsPassword(NewBytes);
    if (!secret) {
        try {
            secret = HoldsPassword(LoadFileBytes(File));
        } catch (const EStreamError&) {
            secret = true; // cannot tell: the safe side
        }
    }
    if (secret && ::chmod(File.c_str(), st.st_mode & 07700) == 0)
        MsgLog(1, "The profile file " + File + " holds a password and could be read by others: it is now " +
                      "readable by its owner only.");
}

bool SameName(const std::string& A, const std::string& B)
{
    return cfb::CompareNames(BytesToQString(A).toStdU16String(), BytesToQString(B).toStdU16String()) == 0;
}

// The storages of a path opened one below the other, freed innermost first.
class TPathWalk {
public:
    // Read walks open existing storages read-only; write walks create what is missing.
    TPathWalk(TStorage& Root, const std::string& Path, bool Write) : FTarget(&Root)
    {
        std::string rest = Path;
        while (!rest.empty()) {
            const size_t slash = rest.find('\\');
            const std::string part = rest.substr(0, slash);
            rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
            FLevels.push_back(std::make_unique<TStorage>(part, FTarget, Write ? amReadWrite : amRead, tmDirect, Write));
            FTarget = FLevels.back().get();
        }
    }
    ~TPathWalk()
    {
        while (!FLevels.empty())
            FLevels.pop_back();
    }
    TStorage& Target() { return *FTarget; }

private:
    TStorage* FTarget;
    std::vector<std::unique_ptr<TStorage>> FLevels;
};

std::string ReadCurrent(TStorage& Storage)
{
    TStorageStream current("Current", &Storage, amRead, false);
    std::string name(kMaxCurrentName, '\0');
    const int64_t n = current.Read(name.data(), int64_t(name.size()));
    current.CheckError("stream read failed");
    name.resize(size_t(n));
    return name;
}

void WriteCurrent(TStorage& Storage, const std::string& Name)
{
    TStorageStream current("Current", &Storage, amWrite, true);
    current.WriteBuffer(Name.data(), int64_t(Name.size()));
}

} // namespace

bool TOrvProfiles::IsAddress(const std::string& Value)
{
    if (Value.size() <= 5)
        return false;
    const std::string head = UpperCase(Value.substr(0, 6));
    return head.compare(0, 5, "HTTP:") == 0 || head == "HTTPS:";
}

TOrvProfiles::TOrvProfiles(TComponent* AOwner) : TQtComponent<QObject>(AOwner) {}

TOrvProfiles::~TOrvProfiles()
{
    Destroying();
    RemoveDownload();
}

void TOrvProfiles::SetDefaultFetcher(TProfileFetcher Fetcher) { DefaultFetcher() = std::move(Fetcher); }

void TOrvProfiles::RemoveDownload()
{
    if (!FDownloadFile.empty()) {
        ::unlink(FDownloadFile.c_str());
        FDownloadFile.clear();
    }
}

void TOrvProfiles::SetFileName(const std::string& Value)
{
    RemoveDownload();
    FFileName = Value;
    FLocalFileName = Value;
    FReadOnly = false;
    if (IsAddress(Value)) {
        FReadOnly = true;
        const TProfileFetcher& fetch = FFetcher ? FFetcher : DefaultFetcher();
        if (!fetch)
            throw Exception("Cannot download \"" + Value + "\": no HTTP client is set up for profile files");
        // An exception here means the address was accepted and the transfer failed.
        const TProfileDownload got = fetch(Value);
        if (got.Accepted) {
            if (got.StatusCode != 200)
                throw Exception(std::string(got.Body.c_str())); // the page's text, up to a NUL
            std::string temp = QDir::tempPath().toStdString() + "/ORVXXXXXX";
            const int fd = ::mkstemp(temp.data()); // mode 0600
            if (fd < 0)
                throw Exception("Cannot create a temporary file for \"" + Value + "\": " + SystemErrorText(errno));
            ::close(fd);
            FDownloadFile = temp;
            try {
                TFileStream(temp, fmOpenWrite | fmShareDenyNone).WriteBuffer(got.Body.data(), int64_t(got.Body.size()));
            } catch (const EStreamError&) {
                RemoveDownload();
                throw Exception("Cannot write a temporary copy of \"" + Value + "\"");
            }
            FLocalFileName = temp;
            return;
        }
        // The client refused the address: the name is a file name after all.
    }
    const std::string file = LocalFileName();
    FReadOnly = Exists(file) && ::access(file.c_str(), W_OK) != 0;
}

std::string TOrvProfiles::LocalFileName() const
{
    if (FLocalFileName.find('/') != std::string::npos || FLocalFileName.find('\\') != std::string::npos)
        return FLocalFileName;
    // A bare name lives beside the module; where that folder is not writable, in the
    // user's configuration folder.
    const std::string besideModule = ModuleDir() + FLocalFileName;
    if (Exists(besideModule))
        return besideModule;
    const std::string config = UserConfigDir() + FLocalFileName;
    if (Exists(config))
        return config;
    return WritableDirOr(ModuleDir(), UserConfigDir()) + FLocalFileName;
}

void TOrvProfiles::Enum(const std::string& SubKey, std::vector<std::string>& Strings) { EnumEx(FKey + "\\" + SubKey, Strings); }

void TOrvProfiles::EnumEx(const std::string& Path, std::vector<std::string>& Strings)
{
    Strings.clear();
    const std::string file = LocalFileName();
    // No file, or a file of another kind, holds no profiles. A file that could not be
    // read is no empty store: that error reaches the caller.
    const int32_t kind = cfb::IsStorageFile(file);
    if (kind == cfb::S_FALSE || kind == cfb::STG_E_FILENOTFOUND)
        return;
    TRootStorage root(file, amRead, smDenyWrite, tmDirect, false);
    std::unique_ptr<TPathWalk> walk;
    try {
        walk = std::make_unique<TPathWalk>(root, Path, false);
    } catch (const ECompDocError&) {
        return; // no profiles of this kind yet
    }
    walk->Target().ListStorages(Strings);
    // The file keeps its entries ordered by name length; people look for a name, so the
    // list comes in alphabetical order, regardless of letter case.
    std::stable_sort(Strings.begin(), Strings.end(),
                     [](const std::string& A, const std::string& B) { return CompareText(A, B) < 0; });
}

std::string TOrvProfiles::GetCurrent(const std::string& SubKey) { return GetCurrentEx(FKey + "\\" + SubKey); }

std::string TOrvProfiles::GetCurrentEx(const std::string& Path)
{
    const std::string file = LocalFileName();
    if (!FileIsCompoundDoc(file))
        return {};
    try {
        TRootStorage root(file, amRead, smDenyWrite, tmDirect, false);
        TPathWalk walk(root, Path, false);
        return ReadCurrent(walk.Target());
    } catch (const std::exception&) {
        return {};
    }
}

void TOrvProfiles::SetCurrent(const std::string& SubKey, const std::string& Name) { SetCurrentEx(FKey + "\\" + SubKey, Name); }

void TOrvProfiles::SetCurrentEx(const std::string& Path, const std::string& Name)
{
    const std::string file = LocalFileName();
    if (FReadOnly || !FileIsCompoundDoc(file))
        return;
    TRootStorage root(file, amReadWrite, smExclusive, tmDirect, true, kProfileFileMode);
    {
        TPathWalk walk(root, Path, true);
        WriteCurrent(walk.Target(), Name);
    }
    root.Commit();
}

void TOrvProfiles::Read(const std::string& SubKey, const std::string& Name, TStream& Stream) { ReadEx(FKey + "\\" + SubKey, Name, Stream); }

void TOrvProfiles::ReadEx(const std::string& Path, const std::string& Name, TStream& Stream)
{
    TRootStorage root(LocalFileName(), amRead, smDenyWrite, tmDirect, false);
    TPathWalk walk(root, Path + "\\" + Name, false);
    TStorageStream data("Data", &walk.Target(), amRead, false);
    Stream.CopyFrom(data, 0);
}

void TOrvProfiles::Write(const std::string& SubKey, const std::string& Name, TStream& Stream) { WriteEx(FKey + "\\" + SubKey, Name, Stream); }

void TOrvProfiles::WriteEx(const std::string& Path, const std::string& Name, TStream& Stream)
{
    if (FReadOnly)
        return;
    const std::string file = LocalFileName();
    TRootStorage root(file, amReadWrite, smExclusive, tmDirect, true, kProfileFileMode);
    {
        TPathWalk walk(root, Path + "\\" + Name, true);
        TStorageStream data("Data", &walk.Target(), amWrite, true);
        Stream.SetPosition(0);
        const int64_t size = Stream.Size();
        std::string buffer(size_t(size > 0 ? size : 0), '\0');
        Stream.ReadBuffer(buffer.data(), int64_t(buffer.size()));
        data.WriteBuffer(buffer.data(), int64_t(buffer.size()));
        NarrowWhenSecret(file, buffer);
    }
    // The save: a failure is raised here rather than lost when the storage is freed.
    root.Commit();
}

void TOrvProfiles::Delete(const std::string& SubKey, const std::string& Name) { DeleteEx(FKey + "\\" + SubKey, Name); }

void TOrvProfiles::DeleteEx(const std::string& Path, const std::string& Name)
{
    TRootStorage root(LocalFileName(), amReadWrite, smExclusive, tmDirect, true, kProfileFileMode);
    {
        TPathWalk walk(root, Path, true);
        try {
            walk.Target().DeleteElement(Name);
        } catch (const ECompDocError&) {
            // Deleting a profile that is not there is no error.
        }
        // The current name goes only with the profile it names.
        std::string current;
        try {
            current = ReadCurrent(walk.Target());
        } catch (const ECompDocError&) {
        }
        if (!current.empty() && SameName(current, Name) && !FReadOnly)
            WriteCurrent(walk.Target(), std::string());
    }
    root.Commit();
}

void TOrvProfiles::Rename(const std::string& SubKey, const std::string& OldName, const std::string& NewName)
{
    RenameEx(FKey + "\\" + SubKey, OldName, NewName);
}

void TOrvProfiles::RenameEx(const std::string& Path, const std::string& OldName, const std::string& NewName)
{
    TRootStorage root(LocalFileName(), amReadWrite, smExclusive, tmDirect, true, kProfileFileMode);
    {
        TPathWalk walk(root, Path, true);
        walk.Target().RenameElement(OldName, NewName);
        std::string current;
        try {
            current = ReadCurrent(walk.Target());
        } catch (const ECompDocError&) {
        }
        // The current profile keeps being current under its new name.
        if (!current.empty() && SameName(current, OldName) && !FReadOnly)
            WriteCurrent(walk.Target(), NewName);
    }
    root.Commit();
}

QString TOrvProfiles::FileNameProperty() const { return BytesToFileName(FFileName); }
void TOrvProfiles::SetFileNameProperty(const QString& Value) { SetFileName(Value.toStdString()); }
QString TOrvProfiles::KeyProperty() const { return BytesToQString(FKey); }
void TOrvProfiles::SetKeyProperty(const QString& Value) { FKey = QStringToBytes(Value); }

TProfileOrFile ProfileOrFile(const QString& Name)
{
    return {FitsByteString(Name) ? QStringToBytes(Name) : std::string(), Name.toUtf8().toStdString()};
}
