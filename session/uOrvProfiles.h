#pragma once
// Named settings ("profiles") of every kind of component, kept in one compound file:
//   <Key>\<SubKey>\<profile name>\Data   the profile's bytes, as the component wrote them
//   <Key>\<SubKey>\Current               the name of the current profile
// Every call opens the file, works and closes it again; nothing stays open in between.
// Readers share the file, a writer holds it alone (advisory locks); a call waits a few
// seconds for a lock held elsewhere before it fails. Files the store creates get mode
// 0600: profiles hold connection strings with passwords, and a save that leaves a
// password in a file others may read narrows the file to its owner.

#include "Component.h"
#include "Stream.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

// What fetching an "HTTP:" / "HTTPS:" profile file gave back.
struct TProfileDownload {
    // False when the HTTP client refused the address; the store then takes the name as a
    // local file name.
    bool Accepted = false;
    int StatusCode = 0;
    std::string Body;
};

// Fetches Url synchronously on the caller's thread. Throws when the transfer fails after
// the address was accepted. The HTTP client component provides the real one.
using TProfileFetcher = std::function<TProfileDownload(const std::string& Url)>;

class TOrvProfiles : public TQtComponent<QObject> {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileNameProperty WRITE SetFileNameProperty)
    Q_PROPERTY(QString Key READ KeyProperty WRITE SetKeyProperty)

public:
    explicit TOrvProfiles(TComponent* AOwner = nullptr);
    ~TOrvProfiles() override;

    // A path, a bare file name (looked up beside the module) or an "HTTP:"/"HTTPS:"
    // address, which is downloaded here, once, into a temporary read-only copy.
    const std::string& GetFileName() const { return FFileName; }
    void SetFileName(const std::string& Value);
    // Whether a FileName is meant as an address (it starts with "HTTP:" or "HTTPS:"); one
    // the HTTP client refuses is still a file name.
    static bool IsAddress(const std::string& Value);

    // The top-level storage under which every sub-key lives ("Default").
    const std::string& GetKey() const { return FKey; }
    void SetKey(const std::string& Value) { FKey = Value; }

    // The plain operations work on Key + "\" + SubKey; the Ex twins take a backslash-
    // separated storage path from the root of the file. Enum lists nothing for a missing
    // file, a file of another kind or a missing kind, and raises when it cannot read the
    // profile file.
    void Enum(const std::string& SubKey, std::vector<std::string>& Strings);
    void EnumEx(const std::string& Path, std::vector<std::string>& Strings);
    std::string GetCurrent(const std::string& SubKey);
    std::string GetCurrentEx(const std::string& Path);
    void SetCurrent(const std::string& SubKey, const std::string& Name);
    void SetCurrentEx(const std::string& Path, const std::string& Name);
    // Appends the profile's bytes to Stream at its position.
    void Read(const std::string& SubKey, const std::string& Name, TStream& Stream);
    void ReadEx(const std::string& Path, const std::string& Name, TStream& Stream);
    // Replaces the profile with the whole content of Stream (whatever its position).
    void Write(const std::string& SubKey, const std::string& Name, TStream& Stream);
    void WriteEx(const std::string& Path, const std::string& Name, TStream& Stream);
    void Delete(const std::string& SubKey, const std::string& Name);
    void DeleteEx(const std::string& Path, const std::string& Name);
    void Rename(const std::string& SubKey, const std::string& OldName, const std::string& NewName);
    void RenameEx(const std::string& Path, const std::string& OldName, const std::string& NewName);

    // True when Write and SetCurrent are ignored (a downloaded copy, or a file we may not write).
    bool ReadOnly() const { return FReadOnly; }
    // The file the operations open: FileName resolved, or the downloaded copy.
    std::string LocalFileName() const;

    // How "HTTP:"/"HTTPS:" names are fetched: this store's fetcher, else the process-wide one.
    void SetFetcher(TProfileFetcher Fetcher) { FFetcher = std::move(Fetcher); }
    static void SetDefaultFetcher(TProfileFetcher Fetcher);

private:
    QString FileNameProperty() const;
    void SetFileNameProperty(const QString& Value);
    QString KeyProperty() const;
    void SetKeyProperty(const QString& Value);

    void RemoveDownload();

    std::string FFileName;
    std::string FKey = "Default";
    std::string FLocalFileName;
    std::string FDownloadFile; // the temporary copy we own, removed when done
    bool FReadOnly = false;
    TProfileFetcher FFetcher;
};

// A name that names a profile of a store or else a file, given as text: the profile by its
// Windows-1252 letters (empty when Windows-1252 lacks some, so it can name none), the file
// by its UTF-8 ones. A name given as bytes in C++ is one name for both.
struct TProfileOrFile {
    std::string Profile;
    std::string File;
};
TProfileOrFile ProfileOrFile(const QString& Name);
