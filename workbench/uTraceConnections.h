#pragma once
// TDlgConn: "Connections Settings", the editor of the trace frame's named trace-server
// connections. Each is a profile under "Connections" of the frame's store holding the host
// (a name or a dotted address) and the port. The frame hands the store over before showing it.
// Names and hosts are store strings (Windows-1252 bytes); one typed with other letters is
// refused where it is typed.

#include <QDialog>

#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TOrvProfiles;

// A stored connection's host and port; false when it is missing or does not read, or
// its port is outside 1 to 65535.
bool ReadTraceConnection(TOrvProfiles& Profiles, const std::string& Name, std::string& Host, int& Port);
// Throws when the store cannot be written.
void WriteTraceConnection(TOrvProfiles& Profiles, const std::string& Name, const std::string& Host, int Port);

class TDlgConn : public QDialog {
    Q_OBJECT
public:
    explicit TDlgConn(QWidget* Parent = nullptr);

    void SetProfiles(TOrvProfiles* Profiles) { FProfiles = Profiles; }
    // The names, the current connection and its host and port read again.
    void Refresh();

    QComboBox* cbName;
    QLineEdit* eAddress;
    QSpinBox* udPort; // the port edit with its up-down
    QPushButton *bAdd, *bModify, *bDelete, *bClose;

    const std::string& StoredName() const { return FName; }

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void LoadConnection(const std::string& Name);
    bool Changed() const;
    bool Validate();
    void Save();
    void UpdateButtons();
    void AddClick();
    void ModifyClick();
    void DeleteClick();
    void CloseClick();
    void NamePicked(int Index);

    TOrvProfiles* FProfiles = nullptr;
    std::string FName;
    std::string FHost;
    int FPort = 1024;
    bool FLoading = false;
};
