/*
 * Keeps the connection preferences as a fixed run of filer values: a version, five strings and
 * three switches, written by WriteData and read back by ReadData. SaveToStream and LoadFromStream
 * wrap these in a writer or reader over a stream. Save and Load move that stream to and from the
 * profile store under Subkey and a name. The store is watched by free notification, so after the
 * store is removed the pointer is empty and Load and Save do nothing.
 */
#include "uORVPreferences.h"

#include "ByteString.h"
#include "Stream.h"
#include "uOrvProfiles.h"
#include "uOrvValueStream.h"

#include <QUtf8StringView>

TORVPreferences::TORVPreferences(TComponent* AOwner) : TQtComponent<QObject>(AOwner) {}

TORVPreferences::~TORVPreferences() { Destroying(); }

// The old store stops notifying before the new one is watched, so only the current store can clear
// the pointer.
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
    // The pointer is dropped when its store goes, so Load and Save find none instead of a dead
    // object.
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
    // Locals hold every value until the last switch is read, and only then are the members
    // assigned.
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
    // Read fills the stream, so the position goes back to 0 before the reader starts at the
    // version.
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

// The record keeps the macro's name in Windows-1252, as a store keeps profile names; a
// name with letters Windows-1252 lacks can only be a file's, and is kept as its UTF-8 file
// name. Read back, bytes are UTF-8 only when they spell such a name.
QString TORVPreferences::AutoStartMacroProperty() const
{
    // Bytes that are valid UTF-8 and spell a name Windows-1252 can't hold are read as UTF-8. Any
    // other bytes, plain ASCII included, are decoded as a byte string.
    const QUtf8StringView utf8(AutoStartMacro);
    if (utf8.isValidUtf8()) {
        const QString name = utf8.toString();
        if (!FitsByteString(name))
            return name;
    }
    return BytesToQString(AutoStartMacro);
}

void TORVPreferences::SetAutoStartMacroProperty(const QString& Value)
{
    // A name that fits is stored as single bytes, and any other name as UTF-8. The getter tells
    // the two apart by the same FitsByteString test.
    AutoStartMacro = FitsByteString(Value) ? QStringToBytes(Value) : Value.toUtf8().toStdString();
}
