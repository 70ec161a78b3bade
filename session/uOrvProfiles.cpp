#include "uOrvProfiles.h"

#include "ByteString.h"

namespace {
TProfileFetcher& DefaultFetcher()
{
    static TProfileFetcher fetcher;
    return fetcher;
}
[[noreturn]] void NotYet() { throw Exception("The profile store is not available yet"); }
} // namespace

TOrvProfiles::TOrvProfiles(TComponent* AOwner) : TQtComponent<QObject>(AOwner) {}
TOrvProfiles::~TOrvProfiles() = default;

void TOrvProfiles::SetDefaultFetcher(TProfileFetcher Fetcher) { DefaultFetcher() = std::move(Fetcher); }
void TOrvProfiles::SetFileName(const std::string& Value) { FFileName = Value; FLocalFileName = Value; }
std::string TOrvProfiles::LocalFileName() const { return FLocalFileName; }
void TOrvProfiles::RemoveDownload() {}

void TOrvProfiles::Enum(const std::string& SubKey, std::vector<std::string>& Strings) { EnumEx(FKey + "\\" + SubKey, Strings); }
void TOrvProfiles::EnumEx(const std::string&, std::vector<std::string>& Strings) { Strings.clear(); }
std::string TOrvProfiles::GetCurrent(const std::string& SubKey) { return GetCurrentEx(FKey + "\\" + SubKey); }
std::string TOrvProfiles::GetCurrentEx(const std::string&) { return {}; }
void TOrvProfiles::SetCurrent(const std::string& SubKey, const std::string& Name) { SetCurrentEx(FKey + "\\" + SubKey, Name); }
void TOrvProfiles::SetCurrentEx(const std::string&, const std::string&) {}
void TOrvProfiles::Read(const std::string& SubKey, const std::string& Name, TStream& Stream) { ReadEx(FKey + "\\" + SubKey, Name, Stream); }
void TOrvProfiles::ReadEx(const std::string&, const std::string&, TStream&) { NotYet(); }
void TOrvProfiles::Write(const std::string& SubKey, const std::string& Name, TStream& Stream) { WriteEx(FKey + "\\" + SubKey, Name, Stream); }
void TOrvProfiles::WriteEx(const std::string&, const std::string&, TStream&) { NotYet(); }
void TOrvProfiles::Delete(const std::string& SubKey, const std::string& Name) { DeleteEx(FKey + "\\" + SubKey, Name); }
void TOrvProfiles::DeleteEx(const std::string&, const std::string&) { NotYet(); }
void TOrvProfiles::Rename(const std::string& SubKey, const std::string& OldName, const std::string& NewName) { RenameEx(FKey + "\\" + SubKey, OldName, NewName); }
void TOrvProfiles::RenameEx(const std::string&, const std::string&, const std::string&) { NotYet(); }

QString TOrvProfiles::FileNameProperty() const { return BytesToFileName(FFileName); }
void TOrvProfiles::SetFileNameProperty(const QString& Value) { SetFileName(Value.toStdString()); }
QString TOrvProfiles::KeyProperty() const { return BytesToQString(FKey); }
void TOrvProfiles::SetKeyProperty(const QString& Value) { FKey = QStringToBytes(Value); }
