#pragma once
// TOrvaneForm: the workbench's interactive mode. One emulator with its status bar and
// AID-key hook, a 3270 and a 5250 session of which one is current, and the session tools
// (trace, sync, macros, file transfer) bound to the current one. The last connection is
// kept in the preferences record "Default"; the Connect drop-down lists the connection
// profiles of both session kinds. The frame lends its menu bar and toolbar (kept in a
// hidden dock) to the main window, which merges them by their "GroupIndex" property.
//
// Everything runs on the GUI thread: the sessions deliver their events synchronised and
// the event-manager handlers are registered for synchronised delivery.

#include "Component.h"
#include "uOrvdeskMain4.h" // WorkbenchMode: the snapshot command works only in mode 1

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QFrame;
class QMenu;
class QMenuBar;
class QPrinter;
class QToolBar;
class QToolButton;
class TfrmCharTable;
class TfrmConnectingDlg;
class TORVPreferences;
class TOrv3270E;
class TOrv5250;
class TOrvAidHook;
class TOrvEmulator;
class TOrvIndFile;
class TOrvMacro;
class TOrvProfiles;
class TOrvStatusBar;
class TOrvSync;
class TOrvTelnet;
class TOrvTrace;


class TOrvaneForm : public TQtComponent<QWidget> {
    Q_OBJECT
public:
    // Event-manager ids the frame raises and handles.
    static constexpr uint32_t evInteractiveClosed = 17;
    static constexpr uint32_t evClearScreens = 2457;
    static constexpr uint32_t evSnapshotOn = 8211;
    static constexpr uint32_t evSnapshotOff = 8212;
    static constexpr uint32_t evSnapshotRequest = 8213;

    // Where the frame's geometry record lives: a value of the user's settings file.
    static constexpr const char* GeometryKey = "Software\\Vintrel\\Orvane";
    static constexpr const char* GeometryValue = "FormData";

    explicit TOrvaneForm(TComponent* AOwner = nullptr, QWidget* Parent = nullptr);
    ~TOrvaneForm() override;

    // Shows the settings commands whose profile store can be written.
    void Loaded() override;

    // Each entry into interactive mode: a fresh connecting dialog, the start settings, the
    // captions.
    void StartInteractiveMode();
    // The Connect drop-down: "&Settings", then the connection profiles of both kinds.
    void BuildConnectMenu(QMenu* Menu);

    void ConnectSession();
    void ShowConnectionSettings();
    void UpdateConnectionState(bool Connected);
    void UpdateConnectionCaption();
    void LoadStartSettings();
    void ReadFrameGeometry();
    // A profile picked in the Connect drop-down.
    void ProfileItemClick(QAction* Item);
    // Close and Exit: false when the person kept the connection.
    bool CloseInteractive();
    void ScreenSnapshotExecute();
    void ChangeCharacter();

    // Session handlers (both sessions).
    void TelnetConnect(QObject* Sender);
    void TelnetConnectionFail(QObject* Sender);
    void TelnetDisconnect(QObject* Sender);
    // Event-manager handlers.
    void SnapshotRequest(QObject* Sender);
    void ClearEmulatorScreen(QObject* Sender);

    TOrvTelnet* CurrentSession() const { return FCurrentSession; }
    bool ReconnectPending() const { return FReconnectPending; }
    TfrmConnectingDlg* ConnectingDlg() const;
    TfrmCharTable* CharTable() const;
    // What Printer setup chose; Print prints there.
    QPrinter& Printer() { return *FPrinter; }
    // The settings file that holds the geometry record.
    std::string GeometryFile;

    // Components, named as in the form.
    QFrame* pnlEmulator;
    TOrvEmulator* OrvEmulator1;
    QWidget* pnlStatus;
    TOrvStatusBar* OrvStatusBar1;
    TOrv3270E* ORV3270E1;
    TOrv5250* Orv52501;
    TOrvAidHook* OrvAidhook1;
    TOrvTrace* OrvTrace1;
    TOrvSync* OrvSync1;
    TOrvMacro* OrvMacro1;
    TOrvIndFile* OrvIndFile1;
    TORVPreferences* ORVPref;
    TOrvProfiles* OrvProfilesM;
    TOrvProfiles* OrvProfilesS;
    TOrvProfiles* OrvProfilesC;
    TOrvProfiles* OrvProfilesK;
    TOrvProfiles* OrvProfilesB;
    TOrvProfiles* OrvProfilesT;
    TOrvProfiles* OrvProfiles1;

    // Commands.
    QAction* actConnect;
    QAction* actCopy;
    // Copy Screen: the current host screen, for the application template.
    QAction* actCopyScreen;
    QAction* actPaste;
    QAction* actPrint;
    QAction* actConnSettings;
    QAction* actScreenSettings;
    QAction* actKeyboardSettings;
    QAction* actKbd3270;
    QAction* actKbd5250;
    QAction* actPrinterSetup;
    QAction* actScreenSnapshot;
    QAction* actClose;
    QAction* actExit;
    QAction* actAbout;
    QAction* actIndFileSend;
    QAction* actIndFileReceive;
    QAction* actHelpTopics;
    QAction* actSaveTrace;
    QAction* actCut;
    QAction* actDelete;
    QAction* actSaveEbcdic;

    // The hidden toolbar dock with what the main window merges.
    QWidget* TBDock;
    QMenuBar* MenuBar;
    QToolBar* Toolbar;
    QToolButton* tbConnect;
    QMenu* mnuConnect;
    QMenu* pmView;
    QAction* miChChar;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void CreateComponents();
    void CreateActions();
    void CreateMenus();
    // Binds the tools that follow the current session when it connects.
    void BindTools(TOrvTelnet* Session);
    // The session's answer to Connect: the note closes, the actions follow.
    void ConnectAnswered(bool Connected);
    // With port 0 its records go to the workbench's own viewer.
    void ActivateTrace();
    // Runs Action; an error is shown, never thrown into the event loop. It comes too late
    // for what a dialog that Action opens raises inside its own event loop: each dialog's
    // handlers show their own errors.
    void Guarded(const std::function<void()>& Action);

    TOrvTelnet* FCurrentSession = nullptr;
    bool FReconnectPending = false;
    // Set by the session's answer to Connect; the connecting dialog is not shown when
    // the answer came before it could be.
    bool FConnectAnswered = false;
    QPointer<TfrmConnectingDlg> FConnectingDlg;
    QPointer<TfrmCharTable> FCharTable;
    // The printer that Printer setup chooses and Print prints on.
    std::unique_ptr<QPrinter> FPrinter;
};
