#include "uOvAdmin.h"

#include "uTWConst.h"
#include "uTwActionNodes.h"
#include "uTwHtml.h"

#include "platform/ByteString.h"
#include "platform/CLocale.h"
#include "platform/Stream.h"
#include "session/uOrvCD.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

ORV_NODE_CLASS_IMPL(TOVAdmin, THostNode)

namespace {

// Guards the shared list's creation and freeing and the count of shared managers.
std::mutex& SharedLock()
{
    static std::mutex lock;
    return lock;
}
TAppList* gSharedList = nullptr;
int gSharedManagers = 0;

// The file's time stamp as the shared list compares it; -1 when there is no such file.
double FileAgeOf(const std::string& FileName)
{
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0)
        return -1;
    return double(st.st_mtim.tv_sec) * 1e9 + double(st.st_mtim.tv_nsec);
}

// A new file of this process beside FileName, for a save to prepare; removed again unless
// it was moved to its place or kept.
class TFileBeside {
public:
    TFileBeside(const std::string& FileName, unsigned Permissions) : FName(FileName + ".~newXXXXXX")
    {
        const int fd = ::mkstemp(FName.data());
        if (fd < 0)
            throw EFCreateError("Cannot create file \"" + FileName + "\". " + SystemErrorText(errno));
        ::fchmod(fd, Permissions);
        ::close(fd);
    }
    ~TFileBeside()
    {
        if (!FName.empty())
            ::unlink(FName.c_str());
    }
    TFileBeside(const TFileBeside&) = delete;
    TFileBeside& operator=(const TFileBeside&) = delete;

    const std::string& Name() const { return FName; }
    // Renames the file to Target, replacing what is there; false (errno set) when it failed.
    bool MoveTo(const std::string& Target)
    {
        if (::rename(FName.c_str(), Target.c_str()) != 0)
            return false;
        FName.clear();
        return true;
    }
    void Keep() { FName.clear(); }

private:
    std::string FName;
};

std::string CantLoadMessage(const std::string& FileName)
{
    std::string text = TwConst::SCantLoadTemplate;
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, FileName);
    return text;
}

// A widget's parts that count as controls of their own for the change notice. An item
// view is one control with its viewport, scroll bars and header; another scroll area
// holds its controls in its viewport.
QList<QWidget*> ControlsOn(QWidget* Widget)
{
    if (qobject_cast<QAbstractItemView*>(Widget))
        return {};
    QWidget* holder = Widget;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(Widget))
        holder = area->viewport();
    QList<QWidget*> controls;
    if (!holder)
        return controls;
    for (QWidget* child : holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            controls.push_back(child);
    return controls;
}

void RenumberOwned(TComponent* Owner, int32_t& Next)
{
    for (int i = 0; i < Owner->ComponentCount(); ++i)
        if (auto* node = dynamic_cast<THostNode*>(Owner->Components(i))) {
            node->SetId(Next++);
            RenumberOwned(node, Next);
        }
}

} // namespace

// --- the change notice ------------------------------------------------------------------

QEvent::Type TModelChangedEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void DeliverModelChanged(QWidget* Widget, THostNode* Node, int Kind)
{
    const QList<QWidget*> controls = ControlsOn(Widget);
    if (controls.isEmpty()) {
        TModelChangedEvent event(Node, Kind);
        QCoreApplication::sendEvent(Widget, &event);
        return;
    }
    // A handler may free controls of the window it sits in.
    std::vector<QPointer<QWidget>> alive(controls.begin(), controls.end());
    for (const QPointer<QWidget>& control : alive)
        if (control)
            DeliverModelChanged(control, Node, Kind);
}

// --- the shared application list --------------------------------------------------------

TAppList::~TAppList()
{
    // Only pinned applications can remain once the last shared manager has gone; nobody
    // else can reach them now.
    std::vector<THostApp*> apps;
    for (const auto& item : FItems)
        if (std::find(apps.begin(), apps.end(), item.second) == apps.end())
            apps.push_back(item.second);
    FItems.clear();
    for (THostApp* app : apps)
        delete app;
}

THostApp* TAppList::Open(TOVAdmin* Manager, const std::string& FileName, bool Pin)
{
    std::lock_guard<std::mutex> guard(FLock);
    const auto load = [&] {
        THostApp* app = Manager->LoadTemplate(FileName);
        app->OpenCount = Pin ? 2 : 1;
        app->FileAge = FileAgeOf(FileName);
        FItems.emplace_back(FileName, app);
        return app;
    };
    const auto found = std::find_if(FItems.begin(), FItems.end(), [&](const auto& item) { return SameText(item.first, FileName); });
    if (found == FItems.end())
        return load();
    THostApp* app = found->second;
    try {
        if (FileAgeOf(FileName) == app->FileAge) {
            ++app->OpenCount;
            return app;
        }
        // The old application stays for those who have it.
        found->first += "*OLD";
        return load();
    } catch (const std::exception&) {
        // The caller becomes one more user of the application it gets.
        ++app->OpenCount;
        return app;
    }
}

void TAppList::Release(THostApp* App)
{
    if (!App)
        return;
    std::lock_guard<std::mutex> guard(FLock);
    if (--App->OpenCount > 0)
        return;
    std::erase_if(FItems, [App](const auto& item) { return item.second == App; });
    delete App;
}

int TAppList::Count()
{
    std::lock_guard<std::mutex> guard(FLock);
    return static_cast<int>(FItems.size());
}

std::string TAppList::Name(int Index)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (Index < 0 || Index >= static_cast<int>(FItems.size()))
        throw Exception(TwConst::SInvalidIndex);
    return FItems[static_cast<size_t>(Index)].first;
}

THostApp* TAppList::Item(int Index)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (Index < 0 || Index >= static_cast<int>(FItems.size()))
        throw Exception(TwConst::SInvalidIndex);
    return FItems[static_cast<size_t>(Index)].second;
}

TAppList* SharedAppList()
{
    std::lock_guard<std::mutex> guard(SharedLock());
    return gSharedList;
}

void ReleaseApp(THostApp* App)
{
    if (!App)
        return;
    if (App->Shared()) {
        std::lock_guard<std::mutex> guard(SharedLock());
        if (gSharedList) {
            gSharedList->Release(App);
            return;
        }
    }
    delete App;
}

// --- the manager ------------------------------------------------------------------------

TOVAdmin::TOVAdmin(TComponent* Owner, uint8_t Mode) : THostNode(Owner, Mode)
{
    OvAdminStartup();
    // The manager keeps the mode it was made for; the shared mode lives on it.
    SetMode(Mode);
    NewApp();
    if (Shared()) {
        std::lock_guard<std::mutex> guard(SharedLock());
        if (!gSharedList) {
            gSharedList = new TAppList;
            gSharedManagers = 0;
        }
        ++gSharedManagers;
    }
}

TOVAdmin::~TOVAdmin()
{
    Destroying();
    if (Shared()) {
        DropApp();
        std::lock_guard<std::mutex> guard(SharedLock());
        if (--gSharedManagers <= 0) {
            delete gSharedList;
            gSharedList = nullptr;
            gSharedManagers = 0;
        }
    } else {
        THostApp* app = App();
        SetApp(nullptr);
        delete app;
    }
}

void TOVAdmin::DropApp()
{
    THostApp* app = App();
    SetApp(nullptr);
    if (!app)
        return;
    // A shared application outlives this manager for its other users: it must not stay
    // in the tree that this manager frees.
    if (app->Shared() && app->ParentNode() == this) {
        app->OnChange = {};
        app->SetParentComponent(nullptr);
    }
    ReleaseApp(app);
}

void TOVAdmin::AdoptApp(THostApp* Value)
{
    // Parenting again would tell the windows of a removal and an addition that never happened.
    if (std::find(Children().begin(), Children().end(), Value) == Children().end())
        Value->SetParentComponent(this);
    SetApp(Value);
    Value->OnChange = THostApp::TChangeHandler(this, &TOVAdmin::BroadcastChange);
}

void TOVAdmin::NewApp()
{
    DropApp();
    AdoptApp(new THostApp(this));
    FTemplateFile.clear();
    // A new template's forms post to the application's default script, as an opened one's do.
    DefaultPage = App()->DefaultHTML();
    FormAction = App()->DefaultAsp();
}

void TOVAdmin::Loaded()
{
    THostNode::Loaded();
    if (ChildCount() == 1)
        if (auto* app = dynamic_cast<THostApp*>(Child(0)))
            AdoptApp(app);
}

void TOVAdmin::SetUpdating(bool Value)
{
    if (THostApp* app = App())
        app->SetUpdating(Value);
    FUpdating = Value;
}

THostApp* TOVAdmin::LoadTemplate(const std::string& FileName)
{
    SetUpdating(true);
    SetStorageName(FileName);
    THostNode* last = nullptr;
    QPointer<THostApp> loaded;
    const auto finish = [&] {
        SetUpdating(false);
        if (loaded)
            loaded->SetUpdating(false);
    };
    try {
        TRootStorage root(FileName, amRead, smDenyWrite, tmDirect, false);
        std::vector<std::string> names;
        root.ListStorages(names);
        for (const std::string& name : names) {
            const size_t dot = name.find('.');
            if (dot == std::string::npos)
                continue;
            const TNodeClass* cls = FindNodeClass(name.substr(0, dot));
            if (!cls || (RunTime() && cls->InheritsFrom(&THostScreenField::StaticClass())))
                continue;
            // A template has one application: a second one would take the first one's
            // place under the manager and free it while it is being read.
            if (loaded && cls->InheritsFrom(&THostApp::StaticClass()))
                continue;
            THostNode* node = cls->Create(Mode() == 0 ? this : nullptr);
            const bool first = !last;
            last = node;
            if (Mode() == 0 || Mode() == 2)
                node->SetManager(this);
            node->SetParentComponent(this);
            if (first) {
                loaded = dynamic_cast<THostApp*>(node);
                if (!loaded)
                    throw Exception("the first node is no application");
                loaded->SetApp(loaded);
                SetApp(loaded);
                loaded->OnChange = THostApp::TChangeHandler(this, &TOVAdmin::BroadcastChange);
                loaded->SetUpdating(true);
                loaded->SetMode(Mode());
            }
            node->LoadFromStorage(name, root);
        }
        auto* result = dynamic_cast<THostApp*>(last);
        if (!result)
            throw Exception("no application");
        finish();
        return result;
    } catch (const Exception&) {
        finish();
        throw Exception(CantLoadMessage(FileName));
    } catch (...) {
        finish();
        throw;
    }
}

void TOVAdmin::Open(const std::string& FileName, bool Pin)
{
    DropApp();
    THostApp* app = nullptr;
    if (Shared()) {
        // The list lives as long as this manager does.
        if (TAppList* list = SharedAppList()) {
            app = list->Open(this, FileName, Pin);
            SetApp(app);
        }
    } else {
        app = LoadTemplate(FileName);
    }
    if (app) {
        DefaultPage = app->DefaultHTML();
        FormAction = app->DefaultAsp();
    }
    FTemplateFile = FileName;
}

std::string TOVAdmin::BackupName(const std::string& FileName)
{
    const size_t slash = FileName.rfind('/');
    const size_t dot = FileName.rfind('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string base = hasExt ? FileName.substr(0, dot) : FileName;
    const std::string ext = hasExt ? FileName.substr(dot) : std::string();
    return base + ".~" + (ext.size() > 2 ? ext.substr(2, 2) : std::string());
}

void TOVAdmin::SaveTemplate(const std::string& FileName)
{
    THostApp* app = App();
    if (!app)
        return;
    const std::string backup = BackupName(FileName);
    struct stat old {};
    const bool hasOld = ::stat(FileName.c_str(), &old) == 0;
    if (hasOld && !S_ISREG(old.st_mode))
        throw EFCreateError("Cannot create file \"" + FileName + "\". " + SystemErrorText(S_ISDIR(old.st_mode) ? EISDIR : EINVAL));
    const bool keepsOld = hasOld && backup != FileName;
    // A file named like a backup would be its own backup: only a template is replaced without one.
    if (hasOld && !keepsOld && old.st_size > 0 && !FileIsCompoundDoc(FileName))
        throw ECompDocError("Cannot save \"" + FileName + "\": it is no template, and it would be lost");
    const unsigned mode = hasOld ? (old.st_mode & 07777) : 0644;

    // Nothing the person has is touched until the new file is complete beside it, and the
    // backup is a copy of the old file made before anything is renamed, so that a rename
    // that fails can be undone with both files as they were.
    TFileBeside fresh(FileName, mode);
    std::optional<TFileBeside> previous;
    try {
        {
            TRootStorage root(fresh.Name(), amWrite, smExclusive, tmDirect, true, mode);
            RenumberIds();
            app->SaveToStorage(root);
            root.Commit();
        }
        if (keepsOld) {
            previous.emplace(FileName, mode);
            SaveFileAtomically(previous->Name(), LoadFileBytes(FileName), mode);
            const struct timespec times[2] = {old.st_atim, old.st_mtim};
            ::utimensat(AT_FDCWD, previous->Name().c_str(), times, 0);
        }
    } catch (const Exception& e) {
        // The person knows the file, not the copies made beside it.
        std::string text = e.Message();
        for (const TFileBeside* copy : {&fresh, previous ? &*previous : &fresh})
            for (size_t at = text.find(copy->Name()); at != std::string::npos; at = text.find(copy->Name(), at + FileName.size()))
                text.replace(at, copy->Name().size(), FileName);
        throw EWriteError(text);
    }
    if (!fresh.MoveTo(FileName))
        throw EWriteError("Cannot write file \"" + FileName + "\". " + SystemErrorText(errno));
    if (previous && !previous->MoveTo(backup)) {
        std::string why = SystemErrorText(errno);
        // The new file may not stay without the old one as its backup.
        if (!previous->MoveTo(FileName)) {
            why += "; the previous version is in \"" + previous->Name() + "\"";
            previous->Keep();
        }
        throw EWriteError("Cannot write file \"" + backup + "\". " + why);
    }
    SyncFolderOf(FileName);
    FTemplateFile = FileName;
}

void TOVAdmin::RenumberIds()
{
    THostApp* app = App();
    if (!app)
        return;
    int32_t next = 1;
    app->SetId(next++);
    RenumberOwned(app, next);
}

void TOVAdmin::BroadcastChange(THostNode* Node, int Kind)
{
    if (RunTime() || FUpdating)
        return;
    Touch(App());
    bool onForm = false;
    for (TComponent* c = Owner(); c && !onForm; c = c->Owner())
        if (auto* widget = qobject_cast<QWidget*>(c->AsQObject()))
            onForm = widget->isWindow();
    // Widgets are reached only from the GUI thread.
    if (!onForm || !qobject_cast<QApplication*>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    std::vector<QPointer<QWidget>> forms;
    for (QWidget* form : QApplication::topLevelWidgets())
        forms.emplace_back(form);
    for (const QPointer<QWidget>& form : forms) {
        if (!form)
            continue;
        std::vector<QPointer<QWidget>> controls;
        for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow())
                controls.emplace_back(child);
        for (const QPointer<QWidget>& control : controls)
            if (control)
                DeliverModelChanged(control, Node, Kind);
    }
}

void TOVAdmin::LoadFromStream(TStream& Stream)
{
    DropApp();
    AdoptApp(new THostApp(this));
    SetUpdating(true);
    try {
        App()->LoadFromStream(Stream);
    } catch (...) {
        SetUpdating(false);
        throw;
    }
    SetUpdating(false);
}

void TOVAdmin::SaveToStream(TStream& Stream)
{
    if (THostApp* app = App())
        app->SaveToStream(Stream);
}

QString TOVAdmin::ScreensFileText() const
{
    return BytesToFileName(FScreensFile);
}

void TOVAdmin::SetScreensFileText(const QString& Value)
{
    FScreensFile = Value.toUtf8().toStdString();
}

std::string TOVAdmin::GetHTMLDirectory() const
{
    if (!HTMLDirectoryOverride.empty())
        return HTMLDirectoryOverride;
    const THostApp* app = App();
    return app ? app->HTMLDirectory() : std::string();
}

QString TOVAdmin::HTMLFolder() const
{
    // The HTML Directory is node text, Windows-1252 like all stored text.
    const std::string folder = GetHTMLDirectory();
    if (!folder.empty())
        return BytesToQString(folder);
    if (!FTemplateFile.empty())
        return QFileInfo(BytesToFileName(FTemplateFile)).absolutePath();
    // The documents folder where the desktop made one (a form cannot go into a folder that
    // is not there), else the home folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() || !QFileInfo(documents).isDir() ? QDir::homePath() : documents;
}

void TOVAdmin::BuildHTML(const THostFields& Fields, std::string& Text) const
{
    Text = BuildHtmlForm(Fields, THtmlFormStyle{FormAction, LinkTag, LinkAttr, RunTime()});
}

bool TOVAdmin::GenerateHTML(const THostFields& Fields, const std::string& FileName) const
{
    std::string text;
    BuildHTML(Fields, text);
    return WriteHtmlFile(HTMLFolder(), BytesToQString(FileName), text);
}

// --- start-up ---------------------------------------------------------------------------

const QString& ProgramFolder()
{
    static const QString folder = [] {
        const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        return QFileInfo(exe).absolutePath() + QLatin1Char('/');
    }();
    return folder;
}

QStringList LoadPlugInPackages(const QString& Folder)
{
    QStringList loaded;
    const QDir dir(Folder);
    const QStringList files = dir.entryList({QStringLiteral("*.TWL")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& file : files) {
        // Never unloaded: the classes it registered stay in use.
        QLibrary package(dir.absoluteFilePath(file));
        if (package.load())
            loaded.push_back(file);
    }
    return loaded;
}

void OvAdminStartup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterModelNodes();
        RegisterActionNodes();
        BuildAddItems();
        LoadPlugInPackages(ProgramFolder());
    });
}
