#pragma once
// The template manager: the node that owns one application tree, reads it from and writes
// it to a template file (a compound file, previous file kept as a backup), streams it, and
// tells the program's windows when the model changes. Also the shared application list
// through which managers of a host process open each template once, and the start-up of
// the workbench's node classes and plug-in packages.

#include "uTwNodes.h"

#include <QEvent>
#include <QStringList>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class QWidget;
class TOVAdmin;

// The model-changed notice that every leaf widget of every top-level window receives,
// synchronously, when a node is added, removed or renamed (Kind: nkAdded, nkRemoved,
// nkDescChanged).
class TModelChangedEvent : public QEvent {
public:
    TModelChangedEvent(THostNode* Node, int Kind) : QEvent(EventType()), FNode(Node), FKind(Kind) {}
    static QEvent::Type EventType();
    THostNode* Node() const { return FNode; }
    int Kind() const { return FKind; }

private:
    THostNode* FNode;
    int FKind;
};

// Sends the notice to Widget when it is a leaf, else to each leaf below it.
void DeliverModelChanged(QWidget* Widget, THostNode* Node, int Kind);

// Applications shared by the managers of a process, one per template file (names compared
// without regard to letter case), counted by their users.
class TAppList {
public:
    TAppList() = default;
    ~TAppList();
    TAppList(const TAppList&) = delete;
    TAppList& operator=(const TAppList&) = delete;

    // The application of FileName: the one already open when the file has not changed
    // since, else a fresh load (the stale one stays for its users under "<name>*OLD").
    THostApp* Open(TOVAdmin* Manager, const std::string& FileName, bool Pin);
    // One user fewer; the last one frees the application.
    void Release(THostApp* App);

    int Count();
    std::string Name(int Index);
    THostApp* Item(int Index);

private:
    std::mutex FLock;
    std::vector<std::pair<std::string, THostApp*>> FItems;
};

// The process's shared list; nullptr while no manager in the shared mode exists.
TAppList* SharedAppList();
// How a manager gives up an application: a shared one through the list, any other freed.
void ReleaseApp(THostApp* App);

class TOVAdmin : public THostNode {
    Q_OBJECT
    // Kept with the form that holds the manager; nothing else reads it.
    Q_PROPERTY(QString ScreensFile READ ScreensFileText WRITE SetScreensFileText)
    ORV_NODE_CLASS(TOVAdmin)
public:
    explicit TOVAdmin(TComponent* Owner) : TOVAdmin(Owner, 0) {}
    TOVAdmin(TComponent* Owner, uint8_t Mode);
    ~TOVAdmin() override;

    bool Updating() const { return FUpdating; }
    void SetUpdating(bool Value);

    std::string DefaultPage;
    std::string FormAction;
    std::string LinkTag = "a";
    std::string LinkAttr = "href";
    std::string HTMLDirectoryOverride;
    // A file name: UTF-8 bytes.
    const std::string& ScreensFile() const { return FScreensFile; }
    void SetScreensFile(const std::string& Value) { FScreensFile = Value; }
    QString ScreensFileText() const;
    void SetScreensFileText(const QString& Value);

    // A manager dropped on a form is one of the form's top-level components.
    bool HasParent() const override { return false; }
    void Loaded() override;

    // Drops the current application and starts an empty one.
    void NewApp();
    // Reads FileName into an application under this manager; failures of the file or of
    // its structure raise "Can't load template file" with the name.
    THostApp* LoadTemplate(const std::string& FileName);
    // Replaces the application by the template of FileName (from the shared list in the
    // shared mode; Pin keeps it there one user longer).
    void Open(const std::string& FileName, bool Pin = false);
    // Writes the application to FileName; the file it replaces becomes the backup
    // "<name>.~<ext>". A save that fails raises and leaves both files as they were.
    void SaveTemplate(const std::string& FileName);
    // Numbers the application 1 and every node it owns from 2, in ownership order.
    void RenumberIds();

    // The application's change handler: tells every window, unless loading or run time.
    void BroadcastChange(THostNode* Node, int Kind);
    void NotifyChanged(THostNode* Node) { BroadcastChange(Node, nkDescChanged); }

    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;

    std::string GetHTMLDirectory() const;
    // Where generated forms go: GetHTMLDirectory, else the folder of the template file,
    // else (a template never saved) the user's documents folder. Never the program's
    // folder, which an installed program cannot write.
    QString HTMLFolder() const;
    // The template file last opened or saved; empty for a new template.
    const std::string& TemplateFile() const { return FTemplateFile; }
    // The HTML form of a screen's fields, with this manager's action and link settings.
    void BuildHTML(const THostFields& Fields, std::string& Text) const;
    // Writes the form to FileName (node text, as a model's HtmlFile) inside HTMLFolder;
    // false when the name leads out of it or the file could not be written.
    bool GenerateHTML(const THostFields& Fields, const std::string& FileName) const;

    // The backup name of FileName: the extension's second and third letters after ".~".
    static std::string BackupName(const std::string& FileName);

private:
    // Puts Value under this manager as its application, with this manager's change handler.
    void AdoptApp(THostApp* Value);
    // Gives up the application (ReleaseApp); the manager has none afterwards.
    void DropApp();

    bool FUpdating = false;
    std::string FScreensFile;
    std::string FTemplateFile;
};

// Fills the node-class registry and loads the plug-in packages beside the program; once
// per process, before the first manager is made (the manager's constructor calls it too).
void OvAdminStartup();
// Loads every "*.TWL" of Folder as a shared library, skipping those that fail; returns
// the names of the files loaded.
QStringList LoadPlugInPackages(const QString& Folder);
// The folder of the program, with a trailing '/'.
const QString& ProgramFolder();
