#pragma once
// TOrvConnDlg: the connection dialog of a session. It shows the session's connection
// string as controls, builds a new string from them and hands it to the session, and
// manages the session's named connection profiles in its profile store. It runs modally
// or embedded in a widget of the application.
//
// The reading and building of strings lives in TOrvConnDlgModel (no widgets); questions
// and messages go through OrvPrompter(). No exception leaves a handler: an error is shown
// and the dialog stays as it was.

#include "Component.h"
#include "uOrvConnDlgModel.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;
class TOrvProfiles;
class TOrvTelnet;

// The side of a session the dialog works with. A session hands itself over through one
// of these (TOrvTelnet does it in ShowEditor); tests give a stand-in.
class TOrvConnDlgSession {
public:
    virtual ~TOrvConnDlgSession() = default;
    virtual std::string SessionKind() = 0;
    virtual std::string GetConnString() = 0;
    virtual void SetConnString(const std::string& Value) = 0;
    virtual bool KeepAlive() = 0;
    virtual void SetKeepAlive(bool Value) = 0;
    // The linked profile store, or null.
    virtual TOrvProfiles* OrvProfiles() = 0;
    virtual std::string SubKey() = 0;
};

class TOrvConnDlg : public TQtComponent<QDialog> {
    Q_OBJECT
public:
    explicit TOrvConnDlg(TComponent* AOwner = nullptr);
    ~TOrvConnDlg() override;

    // Binds the dialog to a session and lays it out for the session's kind.
    void SetTelnet(TOrvTelnet* Session);
    void SetTelnet(std::shared_ptr<TOrvConnDlgSession> Session);
    TOrvConnDlgSession* Session() const { return FSession.get(); }

    // Where the dialog is embedded; with neither, Edit runs it modally.
    void SetParentWindow(QWidget* Window) { FParentWindow = Window; }
    void SetParentControl(QWidget* Control) { FParentControl = Control; }
    // Runs the dialog: modally (returns when it closed) or embedded (shown, returns at once).
    void Edit();

    void InitControls();
    // Reads a string into the controls (without a session it is only stored).
    void SetConnParam(const std::string& Text);
    // Builds the string from the controls; on an invalid value the control gets the focus
    // and Exception "Invalid input value" is raised.
    std::string GetConnParam();
    const std::string& ConnString() const { return FModel.ConnString(); }
    [[noreturn]] void DoErrorControl(QWidget* Control);

    void GetProfiles();
    void ReadProfile(const std::string& Name);
    void WriteProfile(const std::string& Name);
    void SetCurrentProfile(const std::string& Name);
    const std::string& CurrentProfile() const { return FCurrentProfile; }
    // Writes the current profile and gives the built string to the session.
    void ApplyChanges();

    const TOrvConnDlgModel& Model() const { return FModel; }
    const std::string& SignOnUser() const { return FModel.Params().User; }
    const std::string& SignOnPassword() const { return FModel.Params().Password; }

    // The controls, named as in the form.
    QGroupBox* grpHost;
    QLineEdit* eAddress;
    QLineEdit* ePort;
    QCheckBox* chkDebug;
    QCheckBox* chkKeepalive;
    QCheckBox* chkHTTP;
    QToolButton* bHttpParams;
    QCheckBox* chkSSL;
    QToolButton* bGWParams;
    QGroupBox* grpTerminal;
    QComboBox* cbTermType;
    QLineEdit* eLUName;
    QPushButton* bSecurity;
    QCheckBox* chExtended;
    QGroupBox* grpTable;
    QLineEdit* eTableName;
    QToolButton* bOpenDlg;
    QPushButton* bDefault;
    QComboBox* cbKbdCP;
    QGroupBox* grpMsgQueue;
    QLineEdit* edMsgQueueName;
    QLineEdit* edMsgQueueLib;
    QLineEdit* edWSCSTLib;
    QGroupBox* grpPrinter;
    QLineEdit* edPrinterType;
    QComboBox* cbPaper;
    QComboBox* cbEnvelop;
    QWidget* pnlSettings;
    QWidget* pnlOkCancel;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QGroupBox* Panel2;
    QComboBox* cbProfiles;
    QPushButton* bNew;
    QPushButton* bRename;
    QPushButton* bDelete;

public slots:
    // OK closes with the result Accepted (after ApplyChanges), Cancel with Rejected.
    void done(int Result) override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void BuildControls();
    void LayOut();
    void ToControls();
    void FromControls();
    void ShowErrorOf(const std::function<void()>& Action);
    TOrvProfiles* UsableStore() const;
    std::string SubKey() const;
    int ProfileIndex(const std::string& Name) const;
    // Runs Change with FUpdating set: list changes made by the dialog itself are not
    // the user choosing a profile.
    void Quietly(const std::function<void()>& Change);
    void SelectProfile(int Index);
    void InsertProfile(const std::string& Name);
    void UpdateProfileButtons();

    void OnOpenTable();
    void OnDefaultTable();
    void OnSecurity();
    void OnProfileChanged();
    void OnSaveAs();
    void OnRename();
    void OnDelete();

    std::shared_ptr<TOrvConnDlgSession> FSession;
    TOrvConnDlgModel FModel;
    std::string FCurrentProfile;
    QPointer<QWidget> FParentWindow;
    QPointer<QWidget> FParentControl;
    bool FUpdating = false;
};

// TOrvTelnet's ShowEditor and CloseEditor come here (hooked in when the application
// starts): an embedded editor is kept per session until CloseEditor or its closing.

// The side of a TOrvTelnet the dialog works with.
std::shared_ptr<TOrvConnDlgSession> ConnDlgSessionOf(TOrvTelnet* Session);

// What a session's ShowEditor does: a dialog bound to Session. Without Parent it runs
// modally, closed as cancelled when Owner goes, and nothing is returned (the dialog is gone
// when this returns); with Parent it is owned by Owner, embedded there and returned, for
// the session to keep until it calls CloseConnEditor or the dialog closes (the QPointer
// then reads null).
QPointer<TOrvConnDlg> ShowConnEditor(TComponent* Owner, std::shared_ptr<TOrvConnDlgSession> Session, QWidget* Parent);
// What a session's CloseEditor does: closes an open editor with OK (ApplyChanges first;
// the editor stays open when its values are invalid) or Cancel.
void CloseConnEditor(TOrvConnDlg* Editor, bool OK);

// Makes the sessions' ShowEditor and CloseEditor open and close this dialog.
void InstallTelnetEditor();
