/*
 * Keeps named trace-server connections as host-and-port records under one key of a profile store,
 * and provides the dialog that lists, adds, renames and deletes them. ReadTraceConnection and
 * WriteTraceConnection stream a record as a string and then an integer, and the dialog reaches the
 * store only through them and the store's enum, current-name and delete calls. The dialog
 * remembers the loaded record in FName, FHost and FPort; Changed compares the edits against them,
 * and UpdateButtons uses that to enable Add, Modify and Delete. FLoading silences UpdateButtons
 * while code fills the editors. Without a store the list stays empty and saving does nothing.
 */
#include "uTraceConnections.h"

#include "ByteString.h"
#include "Stream.h"
#include "uOrvProfiles.h"
#include "uOrvPrompter.h"
#include "uOrvValueStream.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const char* const ConnectionsKey = "Connections";
constexpr int DefaultPort = 1024;

} // namespace

// Any exception from the store or the reader ends in false. Host and Port are assigned only after
// the whole record has read and the port is in range, so a failed read leaves the caller's values
// as they were.
bool ReadTraceConnection(TOrvProfiles& Profiles, const std::string& Name, std::string& Host, int& Port)
{
    try {
        TMemoryStream s;
        Profiles.Read(ConnectionsKey, Name, s);
        // The reader starts at the beginning of what the store put into s.
        s.SetPosition(0);
        TReader r(s, 1024);
        std::string host = r.ReadString();
        const int port = r.ReadInteger();
        if (port < 1 || port > 65535)
            return false;
        Host = std::move(host);
        Port = port;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void WriteTraceConnection(TOrvProfiles& Profiles, const std::string& Name, const std::string& Host, int Port)
{
    TMemoryStream s;
    {
        TWriter w(s, 1024);
        w.WriteString(Host);
        w.WriteInteger(Port);
    }
    Profiles.Write(ConnectionsKey, Name, s);
}

TDlgConn::TDlgConn(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("DlgConn"));
    setWindowTitle(QStringLiteral("Connections Settings"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    cbName = new QComboBox(this);
    cbName->setEditable(true);
    eAddress = new QLineEdit(this);
    udPort = new QSpinBox(this);
    // This is the same range that ReadTraceConnection accepts, so a stored port always fits the
    // spin box.
    udPort->setRange(1, 65535);
    udPort->setValue(DefaultPort);
    udPort->setWrapping(false);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), cbName);
    form->addRow(QStringLiteral("Host:"), eAddress);
    form->addRow(QStringLiteral("Port:"), udPort);
    bAdd = new QPushButton(QStringLiteral("&Add"), this);
    bModify = new QPushButton(QStringLiteral("&Modify"), this);
    bDelete = new QPushButton(QStringLiteral("&Delete"), this);
    bClose = new QPushButton(QStringLiteral("&Close"), this);
    bClose->setDefault(true);
    // These stay disabled until UpdateButtons finds a typed name or a loaded connection.
    for (QPushButton* b : {bAdd, bModify, bDelete})
        b->setEnabled(false);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {bAdd, bModify, bDelete, bClose})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* main = new QHBoxLayout(this);
    main->addLayout(form, 1);
    main->addLayout(buttons);

    connect(bAdd, &QPushButton::clicked, this, [this] { AddClick(); });
    connect(bModify, &QPushButton::clicked, this, [this] { ModifyClick(); });
    connect(bDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
    connect(bClose, &QPushButton::clicked, this, [this] { CloseClick(); });
    // activated is emitted only when the user picks an item. LoadConnection's setEditText does not
    // reach NamePicked.
    connect(cbName, &QComboBox::activated, this, [this](int Index) { NamePicked(Index); });
    // These signals also fire when code changes the editors; UpdateButtons ignores them while
    // FLoading is set.
    connect(cbName, &QComboBox::editTextChanged, this, [this] { UpdateButtons(); });
    connect(eAddress, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    connect(udPort, &QSpinBox::valueChanged, this, [this] { UpdateButtons(); });
}

void TDlgConn::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // The store is read again each time the dialog is shown.
    Refresh();
}

void TDlgConn::Refresh()
{
    FLoading = true;
    cbName->clear();
    cbName->setEditText(QString());
    eAddress->clear();
    udPort->setValue(DefaultPort);
    FLoading = false;
    std::vector<std::string> names;
    if (FProfiles) {
        try {
            FProfiles->Enum(ConnectionsKey, names);
        } catch (const std::exception&) {
            names.clear();
        }
    }
    for (const std::string& n : names)
        cbName->addItem(BytesToQString(n));
    // With no stored names, FName is cleared, so Delete and Close have nothing to act on.
    if (names.empty()) {
        FName.clear();
        UpdateButtons();
        return;
    }
    std::string current;
    try {
        current = FProfiles->GetCurrent(ConnectionsKey);
    } catch (const std::exception&) {
        current.clear();
    }
    // When the store names no current connection, or reading it fails, the first listed name is
    // loaded.
    if (current.empty())
        current = names.front();
    LoadConnection(current);
}

void TDlgConn::LoadConnection(const std::string& Name)
{
    FLoading = true;
    cbName->setEditText(BytesToQString(Name));
    FName = Name;
    std::string host;
    int port = 0;
    // If the record does not read, the editors keep whatever they held before. After Refresh that
    // is an empty host and port 1024; after NamePicked it is the previous connection's values.
    if (!FName.empty() && FProfiles && ReadTraceConnection(*FProfiles, FName, host, port)) {
        eAddress->setText(BytesToQString(host));
        udPort->setValue(port);
    }
    // What is shown is what counts as stored: an unread record then shows as changed.
    FHost = QStringToBytes(eAddress->text());
    FPort = udPort->value();
    FLoading = false;
    UpdateButtons();
}

// Only host and port count here. A changed name is detected separately in UpdateButtons.
bool TDlgConn::Changed() const { return udPort->value() != FPort || eAddress->text() != BytesToQString(FHost); }

bool TDlgConn::Validate()
{
    const char* message = nullptr;
    if (cbName->currentText().trimmed().isEmpty())
        message = "A connection name is required!";
    else if (eAddress->text().trimmed().isEmpty())
        message = "A host name or ip address is required!";
    if (message) {
        OrvPrompter().MessageBox(this, message, "Input error", TOrvPrompter::pbOk, TOrvPrompter::piError);
        return false;
    }
    // Name and host are kept in the store as Windows-1252 bytes.
    return OrvPrompter().AcceptsTypedText(this, cbName->currentText()) && OrvPrompter().AcceptsTypedText(this, eAddress->text());
}

void TDlgConn::Save()
{
    // With no store or no name, nothing is written.
    if (!FProfiles || FName.empty())
        return;
    try {
        WriteTraceConnection(*FProfiles, FName, FHost, FPort);
        // The saved name becomes the store's current one, so the next Refresh loads it again.
        FProfiles->SetCurrent(ConnectionsKey, FName);
    } catch (const std::exception& e) {
        OrvPrompter().ShowError(this, e);
    }
}

void TDlgConn::AddClick()
{
    if (!Validate())
        return;
    FName = QStringToBytes(cbName->currentText().trimmed());
    FHost = QStringToBytes(eAddress->text().trimmed());
    FPort = udPort->value();
    Save();
    Refresh();
    bAdd->setEnabled(false);
}

void TDlgConn::ModifyClick()
{
    if (!Validate())
        return;
    const std::string name = QStringToBytes(cbName->currentText().trimmed());
    // A rename deletes the old record before the new one is written. When the name is unchanged,
    // the record is simply written again.
    if (FProfiles && !FName.empty() && name != FName) {
        try {
            FProfiles->Delete(ConnectionsKey, FName);
        } catch (const std::exception&) {
            // The old name stays listed; the new one is written all the same.
        }
    }
    FName = name;
    FHost = QStringToBytes(eAddress->text().trimmed());
    FPort = udPort->value();
    Save();
    Refresh();
    bModify->setEnabled(false);
}

void TDlgConn::DeleteClick()
{
    if (!FProfiles || FName.empty())
        return;
    try {
        FProfiles->Delete(ConnectionsKey, FName);
    } catch (const std::exception& e) {
        OrvPrompter().ShowError(this, e);
    }
    // After the deletion, Refresh loads the store's current name or, failing that, the first one
    // left.
    Refresh();
}

void TDlgConn::CloseClick()
{
    // The loaded name is remembered for next time only when the host and port are unedited.
    // Unsaved edits are dropped, and the dialog always closes as rejected.
    if (FProfiles && !FName.empty() && !Changed()) {
        try {
            FProfiles->SetCurrent(ConnectionsKey, FName);
        } catch (const std::exception&) {
            // Only the choice for next time is lost.
        }
    }
    reject();
}

void TDlgConn::NamePicked(int Index)
{
    const std::string picked = QStringToBytes(cbName->itemText(Index));
    // The prompt appears only for a loaded connection with edits. The edits are saved under the
    // old FName before the switch. Answering No, or refusing the host text, discards them.
    if (Changed() && !FName.empty()
        && OrvPrompter().MessageBox(this, "Apply changes?", "Connection has changed!", TOrvPrompter::pbYesNo,
                                    TOrvPrompter::piQuestion)
            == TOrvPrompter::paYes
        && OrvPrompter().AcceptsTypedText(this, eAddress->text())) {
        FHost = QStringToBytes(eAddress->text().trimmed());
        FPort = udPort->value();
        Save();
    }
    LoadConnection(picked);
}

void TDlgConn::UpdateButtons()
{
    if (FLoading)
        return;
    const QString name = cbName->currentText();
    // Example with "prod" loaded: leaving the name as "prod" with no edits gives Delete only.
    // Typing "test" gives Add and Modify, and Delete is off. Editing the host while the name is
    // still "prod" gives Modify and Delete.
    if ((!Changed() && name == BytesToQString(FName)) || name.isEmpty()) {
        bModify->setEnabled(false);
        bAdd->setEnabled(false);
        bDelete->setEnabled(!FName.empty());
        return;
    }
    bModify->setEnabled(true);
    const bool renamed = name != BytesToQString(FName);
    bDelete->setEnabled(!renamed);
    bAdd->setEnabled(renamed);
}
