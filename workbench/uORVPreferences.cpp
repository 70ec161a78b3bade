#include "uORVPreferences.h"

#include "ByteString.h"
#include "Stream.h"
#include "uOrvProfiles.h"
#include "uOrvValueStream.h"

TORVPreferences::TORVPreferences(TComponent* AOwner) : TQtComponent<QObject>(AOwner) {}

TORVPreferences::~TORVPreferences() { Destroying(); }

void TORVPreferences::SetORVProfiles(TOrvProfiles* Value)
{
    if (FORVProfiles)
        RemoveFreeNotification(FORVProfiles);
    FORVProfiles = Value;
    if (Value)
        FreeNotification(Value);
}

void TORVPreferences::Notification(TComponent* AComponent, TOperation Operation)
{
    TQtComponent<QObject>::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent && AComponent == static_cast<TComponent*>(FORVProfiles))
        FORVProfiles = nullptr;
}

void TORVPreferences::WriteData(TWriter& Writer) const
{
    Writer.WriteInteger(RecordVersion);
    Writer.WriteString(ConnectionName);
    Writer.WriteString(ConnSubKey);
    Writer.WriteString(ConnString);
    Writer.WriteString(AutoStartMacro);
    Writer.WriteString(Subkey);
    Writer.WriteBoolean(SPEnabled);
    Writer.WriteBoolean(CPEnabled);
    Writer.WriteBoolean(Autoconnect);
}

namespace {
// ReadBoolean takes any tag as false; a stored switch must be one of the two.
bool ReadSwitch(TReader& Reader)
{
    const TValueType tag = Reader.NextValue();
    if (tag != vaFalse && tag != vaTrue)
        Reader.CheckValue(vaTrue);  // raises "Invalid property value"
    return Reader.ReadBoolean();
}
}

void TORVPreferences::ReadData(TReader& Reader)
{
    Reader.ReadInteger();  // the version; every record so far has the same fields
    std::string name = Reader.ReadString();
    std::string subKind = Reader.ReadString();
    std::string conn = Reader.ReadString();
    std::string macro = Reader.ReadString();
    std::string subkey = Reader.ReadString();
    const bool sp = ReadSwitch(Reader);
    const bool cp = ReadSwitch(Reader);
    const bool autoConnect = ReadSwitch(Reader);

    ConnectionName = std::move(name);
    ConnSubKey = std::move(subKind);
    ConnString = std::move(conn);
    AutoStartMacro = std::move(macro);
    Subkey = std::move(subkey);
    SPEnabled = sp;
    CPEnabled = cp;
    Autoconnect = autoConnect;
}

void TORVPreferences::SaveToStream(TStream& Stream) const
{
    TWriter w(Stream, RecordBufSize);
    WriteData(w);
}

void TORVPreferences::LoadFromStream(TStream& Stream)
{
    TReader r(Stream, RecordBufSize);
    ReadData(r);
}

void TORVPreferences::Load(const std::string& Name)
{
    if (!FORVProfiles)
        return;
    TMemoryStream m;
    FORVProfiles->Read(Subkey, Name, m);
    m.SetPosition(0);
    LoadFromStream(m);
}

void TORVPreferences::Save(const std::string& Name)
{
    if (!FORVProfiles)
        return;
    TMemoryStream m;
    SaveToStream(m);
    FORVProfiles->Write(Subkey, Name, m);
}

QString TORVPreferences::SubkeyProperty() const { return BytesToQString(Subkey); }
void TORVPreferences::SetSubkeyProperty(const QString& Value) { Subkey = QStringToBytes(Value); }
QString TORVPreferences::ConnectionNameProperty() const { return BytesToQString(ConnectionName); }
void TORVPreferences::SetConnectionNameProperty(const QString& Value) { ConnectionName = QStringToBytes(Value); }
QString TORVPreferences::ConnStringProperty() const { return BytesToQString(ConnString); }
void TORVPreferences::SetConnStringProperty(const QString& Value) { ConnString = QStringToBytes(Value); }
QString TORVPreferences::ConnSubKeyProperty() const { return BytesToQString(ConnSubKey); }
void TORVPreferences::SetConnSubKeyProperty(const QString& Value) { ConnSubKey = QStringToBytes(Value); }
QString TORVPreferences::AutoStartMacroProperty() const { return BytesToQString(AutoStartMacro); }
void TORVPreferences::SetAutoStartMacroProperty(const QString& Value) { AutoStartMacro = QStringToBytes(Value); }
