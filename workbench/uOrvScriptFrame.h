#pragma once
// TScriptFrame: the workbench's script panel. The person writes a VBScript in the editor and
// runs it against the interactive mode's live session: the sync component, both sessions and
// the file-transfer component are handed to the script as named objects. Three script type
// infos decide what a script may reach of them; everything else stays out of its sight.
//
// The script runs on the GUI thread inside the Run command. The engine reports its progress
// about every 50 ms and the frame processes events there, and the sync component's waits
// pump events too, so a second Run (the stop) is seen while a script loops or waits.

#include "Component.h"
#include "ScriptEngine.h"
#include "uOrvPrompter.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenuBar;
class QToolBar;
class QsciScintilla;
class TOrv3270E;
class TOrv5250;
class TOrvComApi;
class TOrvIndFile;
class TOrvSync;

// What a script may do with an object of a registered class. The name lists are the base
// lists plus the class's own names; the base gets, sets and invokes published properties and
// public invokable methods.
class TSyncASTypeInfo : public TQObjectScriptObject {
public:
    using TQObjectScriptObject::TQObjectScriptObject;
    QStringList PropertyNames() override;
    QStringList MethodNames() override;
    TScriptValue GetProperty(const QString& Name) override;
    void SetProperty(const QString& Name, const TScriptValue& Value) override;
    TScriptValue InvokeMethod(const QString& Name, std::span<const TScriptValue> Args) override;
};

class TTelnetASTypeInfo : public TQObjectScriptObject {
public:
    using TQObjectScriptObject::TQObjectScriptObject;
    QStringList PropertyNames() override;
    QStringList MethodNames() override;
    TScriptValue GetProperty(const QString& Name) override;
    void SetProperty(const QString& Name, const TScriptValue& Value) override;
    TScriptValue InvokeMethod(const QString& Name, std::span<const TScriptValue> Args) override;
};

class TIndFileASTypeInfo : public TQObjectScriptObject {
public:
    using TQObjectScriptObject::TQObjectScriptObject;
    QStringList MethodNames() override;
    TScriptValue GetProperty(const QString& Name) override;
    TScriptValue InvokeMethod(const QString& Name, std::span<const TScriptValue> Args) override;
};

// Wraps Object for a script with the type info registered for its class or its nearest
// ancestor (TSyncASTypeInfo for TOrvSync, TTelnetASTypeInfo for TOrvTelnet and so both
// session kinds, TIndFileASTypeInfo for TOrvIndFile); other classes get the plain base.
// Null gives Nothing.
TScriptValue ScriptTypeInfoValue(QObject* Object);

// The handle a script sees for a session (GetControlHandle, OrvSync.OrvCom): a small number
// the frame hands out, never an address; 0 for none. GUI thread only.
int ScriptSessionHandle(TOrvComApi* Session);
// The live session of a handle, or null.
TOrvComApi* ScriptSessionOfHandle(int Handle);

class TScriptFrame : public TQtComponent<QWidget> {
    Q_OBJECT
public:
    // Raised on the event manager, with the hidden dock as sender, when the editor gets the
    // focus: the main window merges the dock's toolbar and menu bar.
    static constexpr uint32_t evMergeToolbars = 33;

    explicit TScriptFrame(TComponent* AOwner = nullptr, QWidget* Parent = nullptr);
    ~TScriptFrame() override;

    // The interactive mode's components; each may be null and is forgotten when freed.
    void BindComponents(TOrvSync* Sync, TOrv3270E* Session3270, TOrv5250* Session5250, TOrvIndFile* IndFile);

    // Commands.
    void NewExecute();
    void OpenExecute();
    void SaveExecute();
    void RunExecute();
    void SearchExecute();
    void PrintExecute();
    void PropertiesExecute();
    // The editor got the focus.
    void mScriptEnter();
    // Whether the editor holds text that was not saved (or opened) since.
    bool Modified() const;
    void SetModified(bool Value);
    // Before the text is dropped: "Save changes to the script?" with Yes, No and Cancel
    // when it was modified (Yes without a change). Yes saves; a save that is cancelled or
    // fails answers Cancel. No forgets the changes.
    TOrvPrompter::TAnswer AskSave();

    bool ScriptRunning() const { return FScriptRunning; }
    // Stops a running script as a second Run does: its wait ends, then the script, before
    // its next statement.
    void StopScript();
    const std::string& ScriptFileName() const { return FScriptFileName; }

    QsciScintilla* mScript;
    QToolBar* Toolbar1;
    // The hidden dock with what the main window merges.
    QWidget* TBDock;
    QToolBar* Toolbar;
    QMenuBar* Menubar;

    QAction* actNew;
    QAction* actOpen;
    QAction* actSave;
    QAction* actRun;
    QAction* actCut;
    QAction* actCopy;
    QAction* actPaste;
    QAction* actDelete;
    QAction* actPrint;
    QAction* actProperties;
    QAction* actHelp;
    QAction* actSearch;
    QAction* actUndo;
    QAction* actRedo;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreateEditor();
    void CreateActions();
    void CreateBars();
    void SetRunState(bool Running);
    // Runs Action; an error is shown, never thrown into the event loop.
    void Guarded(const std::function<void()>& Action);

    std::shared_ptr<IScriptEngine> FEngine;
    std::unique_ptr<IScriptUi> FUi;
    std::string FScriptFileName;
    bool FScriptRunning = false;
    QPointer<TOrvSync> FSync;
    QPointer<TOrv3270E> F3270;
    QPointer<TOrv5250> F5250;
    QPointer<TOrvIndFile> FIndFile;
};
