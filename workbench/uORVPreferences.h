#pragma once
// TORVPreferences: the workbench's last connection (profile name, session kind, string)
// and a few switches, kept as one named profile in a profile store. The password is a
// property for the session's use only: it is never written to the record.

#include "Component.h"

#include <QObject>
#include <QString>

#include <string>

class TOrvProfiles;
class TReader;
class TStream;
class TWriter;

class TORVPreferences : public TQtComponent<QObject> {
    Q_OBJECT
    Q_PROPERTY(QString Subkey READ SubkeyProperty WRITE SetSubkeyProperty)
    Q_PROPERTY(QString ConnectionName READ ConnectionNameProperty WRITE SetConnectionNameProperty)
    Q_PROPERTY(QString ConnString READ ConnStringProperty WRITE SetConnStringProperty)
    Q_PROPERTY(QString ConnSubKey READ ConnSubKeyProperty WRITE SetConnSubKeyProperty)
    Q_PROPERTY(QString AutoStartMacro READ AutoStartMacroProperty WRITE SetAutoStartMacroProperty)
    Q_PROPERTY(bool Autoconnect MEMBER Autoconnect)
    Q_PROPERTY(bool CPEnabled MEMBER CPEnabled)
    Q_PROPERTY(bool SPEnabled MEMBER SPEnabled)

public:
    // The filer buffer of the record.
    static constexpr int RecordBufSize = 1024;
    static constexpr int RecordVersion = 257;

    explicit TORVPreferences(TComponent* AOwner = nullptr);
    ~TORVPreferences() override;

    TOrvProfiles* ORVProfiles() const { return FORVProfiles; }
    void SetORVProfiles(TOrvProfiles* Value);

    // The record. ReadData takes a whole record or changes nothing: a record that breaks
    // off or holds a wrong value raises EReadError and leaves the preferences as they were.
    void WriteData(TWriter& Writer) const;
    void ReadData(TReader& Reader);
    void SaveToStream(TStream& Stream) const;
    void LoadFromStream(TStream& Stream);

    // The record as the profile Name under Subkey; nothing without a store. Errors of the
    // store and of the record reach the caller.
    void Load(const std::string& Name);
    void Save(const std::string& Name);

    std::string Subkey = "ORVPreferences";
    std::string ConnectionName;
    std::string ConnString;
    std::string ConnSubKey;
    // A macro profile's name in Windows-1252, or, for a name Windows-1252 cannot hold, a
    // macro file's name in UTF-8.
    std::string AutoStartMacro;
    std::string Password;
    bool Autoconnect = false;
    bool CPEnabled = true;
    bool SPEnabled = true;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    QString SubkeyProperty() const;
    void SetSubkeyProperty(const QString& Value);
    QString ConnectionNameProperty() const;
    void SetConnectionNameProperty(const QString& Value);
    QString ConnStringProperty() const;
    void SetConnStringProperty(const QString& Value);
    QString ConnSubKeyProperty() const;
    void SetConnSubKeyProperty(const QString& Value);
    QString AutoStartMacroProperty() const;
    void SetAutoStartMacroProperty(const QString& Value);

    TOrvProfiles* FORVProfiles = nullptr;
};
