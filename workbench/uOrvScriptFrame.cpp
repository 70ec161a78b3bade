/*
 * Gives the workbench an editor for VBScript files and runs the scripts against the emulator's
 * sessions, the sync component and file transfer. Before each run, RunExecute wraps each bound
 * component in a type info: TSyncASTypeInfo, TTelnetASTypeInfo or TIndFileASTypeInfo. These turn
 * script property and method calls into calls on that component, and host screen fields reach
 * scripts as read-only TFieldScriptObject values. Sessions are passed between script objects as
 * small integer handles kept in a process-wide table. MsgBox and InputBox go through the prompter.
 * While the editor has focus, its hidden menu bar and toolbar are offered to the main window for
 * merging.
 */
#include "uOrvScriptFrame.h"

#include "ByteString.h"
#include "GuiCall.h"
#include "Stream.h"
#include "VbsEngine.h"
#include "uOrv3270e.h"
#include "uOrv5250.h"
#include "uOrvCharSets.h"
#include "uOrvEvMgr.h"
#include "uOrvFields.h"
#include "uOrvIndfile.h"
#include "uOrvPrompter.h"
#include "uOrvSync.h"
#include "uOrvTelnet.h"
#include "uTwMenuMerge.h"

#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <string_view>
#include <vector>

namespace {

constexpr const char* FileFilter = "VbScript files (*.vbs)";
constexpr const char* DefaultExt = "vbs";
// Values for the Run action's "ImageIndex" property: RunImage while idle, StopImage while a script
// runs.
constexpr int RunImage = 4;
constexpr int StopImage = 14;

// Argument lists arrive in the order the dispatch call stores them: the last script argument
// first. First() is the element at the low bound, Last() the one at the high bound.
class TDispatchArgs {
public:
    // The span is not copied, so a TDispatchArgs must not outlive the argument array it is given.
    explicit TDispatchArgs(std::span<const TScriptValue> ScriptOrder) : FArgs(ScriptOrder) {}
    bool Empty() const { return FArgs.empty(); }
    const TScriptValue& First() const { return FArgs.back(); }
    const TScriptValue& Last() const { return FArgs.front(); }
    // The time-out of a sync call: the first element as a number, -1 when it is none.
    int Timeout() const
    {
        // Worked example: script WaitFor(10, "READY") arrives as ["READY", 10], so First() is 10
        // and Timeout() gives 10. A lone non-numeric argument such as "READY" gives -1.
        if (Empty())
            return -1;
        bool ok = false;
        const int t = ScriptToString(First()).trimmed().toInt(&ok);
        return ok ? t : -1;
    }

private:
    std::span<const TScriptValue> FArgs;
};

// Script text to bytes and back with the general conversions. Session text goes through a
// session's HostBytes/HostText instead.
std::string Bytes(const TScriptValue& V) { return QStringToBytes(ScriptToString(V)); }
QString Text(const std::string& Bytes) { return BytesToQString(Bytes); }

// Text for the host of the sync component's session, in that session's code page.
std::string SyncHostBytes(const TOrvSync& Sync, const TScriptValue& V)
{
    // Without a bound session, the text falls back to the general byte conversion.
    const TOrvComApi* session = Sync.OrvCom();
    return session ? session->HostBytes(ScriptToString(V)) : Bytes(V);
}

// Script names are compared case-insensitively, as VBScript identifiers are.
bool Is(const QString& A, const char* B) { return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0; }

QStringList With(QStringList Base, std::initializer_list<const char*> Names)
{
    for (const char* n : Names)
        Base.append(QString::fromLatin1(n));
    return Base;
}

// The wrapped object as the class a type info serves; error 424 when it is gone or of
// another class.
template <class T>
T* TargetAs(QObject* Object)
{
    // qobject_cast gives null both for a null object and for one of an unrelated class, so both
    // cases end in the same script error.
    T* t = qobject_cast<T*>(Object);
    if (!t)
        throw EScriptError(424);
    return t;
}

// Sessions get small numbers as handles; a freed session's number is never reused.
std::vector<QPointer<TOrvComApi>>& HandleTable()
{
    // Handle n is slot n-1. Slots are only appended, and a freed session leaves its QPointer slot
    // null rather than removed, so a stale handle maps to null, never to another session.
    static std::vector<QPointer<TOrvComApi>> table;
    return table;
}

// A field of a published screen, read-only to the script. The list reference keeps the
// screen (and so the field) alive as long as the script holds the object.
class TFieldScriptObject : public IScriptObject {
public:
    // CodePage: the session's host-text code page, which the field's data is in.
    TFieldScriptObject(std::shared_ptr<const TORVFields> List, const TOrvField* Field, int CodePage)
        : FList(std::move(List)), FField(Field), FCodePage(CodePage) {}

    // Name, position and flags of the field, as reported by TOrvField.
    QStringList PropertyNames() override
    {
        return With({}, { "Name", "Row", "Col", "Len", "Pos", "Data", "Editable", "Visible", "High", "Modified",
                          "Numeric" });
    }
    QStringList MethodNames() override { return {}; }
    TScriptValue GetOrCall(const QString& Name, std::span<const TScriptValue> Args) override
    {
        // Every member is a property without an index, so any argument is refused.
        if (!Args.empty())
            throw EScriptError(450);
        // FField points into the list that FList keeps alive, so this dereference holds for as
        // long as the object exists.
        const TOrvField& f = *FField;
        if (Is(Name, "Name"))
            return TScriptValue::String(Text(f.Name()));
        if (Is(Name, "Row"))
            return TScriptValue::Long(f.Row());
        if (Is(Name, "Col"))
            return TScriptValue::Long(f.Col());
        if (Is(Name, "Len"))
            return TScriptValue::Long(f.Len());
        if (Is(Name, "Pos"))
            return TScriptValue::Long(f.Pos());
        // An empty name is the default property, so a field used as a plain value yields its Data.
        if (Name.isEmpty() || Is(Name, "Data"))
            return TScriptValue::String(CodePageBytesToQString(FCodePage, f.Data()));
        if (Is(Name, "Editable"))
            return TScriptValue::Boolean(f.Editable());
        if (Is(Name, "Visible"))
            return TScriptValue::Boolean(f.Visible());
        if (Is(Name, "High"))
            return TScriptValue::Boolean(f.High());
        if (Is(Name, "Modified"))
            return TScriptValue::Boolean(f.Modified());
        if (Is(Name, "Numeric"))
            return TScriptValue::Boolean(f.Numeric());
        throw EScriptError(438);
    }
    // Both assignment forms are refused: fields cannot be changed from a script.
    void PutLet(const QString&, std::span<const TScriptValue>, const TScriptValue&) override { throw EScriptError(450); }
    void PutSet(const QString&, std::span<const TScriptValue>, const TScriptValue&) override { throw EScriptError(450); }

private:
    std::shared_ptr<const TORVFields> FList;
    const TOrvField* FField;
    int FCodePage;
};

TScriptValue FieldOf(const TOrvComApi& Session, std::shared_ptr<const TORVFields> List, const TScriptValue& Key)
{
    const TOrvField* f = nullptr;
    // A string key looks a field up by name, converted to bytes; any other key is taken as a
    // number and looked up by index. A null list or no match gives the "Invalid index" error.
    if (List)
        f = Key.IsString() ? List->GetItems(std::string_view(Bytes(Key))) : List->GetItems(ScriptToLong(Key));
    if (!f)
        throw EScriptError(9, QStringLiteral("Invalid index"));
    // The new object shares ownership of the list, so the screen it came from stays valid after
    // the session publishes a newer one.
    return TScriptValue::Object(std::make_shared<TFieldScriptObject>(std::move(List), f, Session.TextCodePage()));
}

// MsgBox and InputBox through the prompter, so that every question goes one way.
class TPrompterScriptUi : public IScriptUi {
public:
    explicit TPrompterScriptUi(QWidget* Parent) : FParent(Parent) {}

    int MsgBox(const QString& Prompt, int Buttons, const QString& Title) override
    {
        constexpr int vbOK = 1, vbCancel = 2, vbRetry = 4, vbYes = 6, vbNo = 7;
        TOrvPrompter::TIcon icon = TOrvPrompter::piInformation;
        // The icon bits of the Buttons argument choose the prompter icon; any other value keeps
        // the information icon.
        switch (Buttons & 0x70) {
        case 16: icon = TOrvPrompter::piError; break;
        case 32: icon = TOrvPrompter::piQuestion; break;
        case 48: icon = TOrvPrompter::piWarning; break;
        default: break;
        }
        // The low three bits pick the button set. Kinds 3 and 4 both become Yes/No, kinds 1 and 5
        // become a Yes/Cancel pair, and everything else is OK only.
        const int kind = Buttons & 7;
        const TOrvPrompter::TButtons buttons = kind == 3 || kind == 4 ? TOrvPrompter::pbYesNo
                                               : kind == 1 || kind == 5 ? TOrvPrompter::pbYesCancel
                                                                        : TOrvPrompter::pbOk;
        const auto answer = OrvPrompter().MessageBoxText(FParent, Prompt, Caption(Title), buttons, icon);
        // The prompter's Yes is mapped back to the script's expected answer. Example: Buttons = 36
        // gives the question icon and kind 4, so Yes/No; Yes then returns vbYes (6). With kind 1,
        // the same Yes button returns vbOK.
        switch (answer) {
        case TOrvPrompter::paYes: return kind == 1 ? vbOK : kind == 5 ? vbRetry : vbYes;
        case TOrvPrompter::paNo: return vbNo;
        case TOrvPrompter::paCancel: return vbCancel;
        case TOrvPrompter::paOk: break;
        }
        return vbOK;
    }
    // What was typed goes back whole: a script's string is no stored name.
    QString InputBox(const QString& Prompt, const QString& Title, const QString& Default) override
    {
        QString value = Default;
        // A cancelled input returns an empty string, as a script would expect from InputBox.
        if (!OrvPrompter().InputText(FParent, Caption(Title), Prompt, value))
            return {};
        return value;
    }

private:
    static QString Caption(const QString& Title) { return Title.isEmpty() ? QStringLiteral("Interactive Script") : Title; }
    QWidget* FParent;
};

// Prints the file name and date above each page and the page number below it.
class TScriptPrinter : public QsciPrinter {
public:
    explicit TScriptPrinter(QString FileName) : FFileName(std::move(FileName)) {}
    void formatPage(QPainter& Painter, bool Drawing, QRect& Area, int PageNumber) override
    {
        // Two lines of the current font's height are reserved above and below each page.
        const int h = Painter.fontMetrics().height();
        // Drawing is false when the page is only being laid out. The header and number are then
        // not painted, but the area is still shrunk below, so layout and print agree.
        if (Drawing) {
            const QString head = (FFileName.isEmpty() ? QStringLiteral("Untitled") : FFileName) + QStringLiteral("    ") +
                                 QDate::currentDate().toString(Qt::ISODate);
            Painter.drawText(Area.left(), Area.top() + h, head);
            Painter.drawText(QRect(Area.left(), Area.bottom() - h, Area.width(), h), Qt::AlignHCenter,
                             QString::number(PageNumber));
        }
        // The same adjustment in both passes keeps the text clear of the header and page number.
        Area.adjust(0, 2 * h, 0, -2 * h);
    }

private:
    QString FFileName;
};

// The VBScript keywords the editor colours.
constexpr const char* VbsKeywords =
    "and as byref byval call case class const dim do each else elseif empty end eqv erase error exit explicit false "
    "for function get goto if imp in is let loop me mod new next not nothing null on option or preserve private "
    "property public randomize redim rem resume select set step sub then to true until wend while with xor";

} // namespace

// ---- type infos -------------------------------------------------------------------------

int ScriptSessionHandle(TOrvComApi* Session)
{
    // A null session has handle 0, which ScriptSessionOfHandle never resolves.
    if (!Session)
        return 0;
    auto& table = HandleTable();
    // A session already in the table keeps its handle. Example: the first session seen gets 1 and
    // the second gets 2, and asking for the first again gives 1.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == Session)
            return static_cast<int>(i) + 1;
    table.emplace_back(Session);
    return static_cast<int>(table.size());
}

TOrvComApi* ScriptSessionOfHandle(int Handle)
{
    const auto& table = HandleTable();
    // Handles outside 1..size, including 0 and negatives, resolve to null.
    if (Handle < 1 || static_cast<size_t>(Handle) > table.size())
        return nullptr;
    return table[static_cast<size_t>(Handle) - 1].data();
}

// Wraps a component for a script. A null object becomes an empty object value.
TScriptValue ScriptTypeInfoValue(QObject* Object)
{
    if (!Object)
        return TScriptValue::Object(nullptr);
    // Most derived registration first, so that a class nearer the object's wins.
    if (qobject_cast<TOrvSync*>(Object))
        return TScriptValue::Object(std::make_shared<TSyncASTypeInfo>(Object));
    if (qobject_cast<TOrvTelnet*>(Object))
        return TScriptValue::Object(std::make_shared<TTelnetASTypeInfo>(Object));
    if (qobject_cast<TOrvIndFile*>(Object))
        return TScriptValue::Object(std::make_shared<TIndFileASTypeInfo>(Object));
    return ScriptObjectValue(Object);
}

QStringList TSyncASTypeInfo::PropertyNames()
{
    // Both names are the same property: the session handle the sync component is bound to.
    return With(TQObjectScriptObject::PropertyNames(), { "OrvCom", "TelnetControl" });
}

QStringList TSyncASTypeInfo::MethodNames()
{
    return With(TQObjectScriptObject::MethodNames(), { "Connect", "Disconnect", "Wait", "WaitFor", "WaitForUnlock", "SendKeys" });
}

TScriptValue TSyncASTypeInfo::GetProperty(const QString& Name)
{
    auto* sync = TargetAs<TOrvSync>(Target());
    // Reading gives a handle, not an object, so scripts pass sessions around as numbers.
    if (Is(Name, "OrvCom") || Is(Name, "TelnetControl"))
        return TScriptValue::Long(ScriptSessionHandle(sync->OrvCom()));
    throw EScriptError(438);
}

void TSyncASTypeInfo::SetProperty(const QString& Name, const TScriptValue& Value)
{
    auto* sync = TargetAs<TOrvSync>(Target());
    // Any other property is left to the generic QObject wrapper.
    if (!Is(Name, "OrvCom") && !Is(Name, "TelnetControl")) {
        TQObjectScriptObject::SetProperty(Name, Value);
        return;
    }
    // The value must be a script object that answers GetControlHandle, such as a session wrapped
    // by TTelnetASTypeInfo. Its handle is turned back into the session here.
    if (!Value.IsObject() || !Value.Obj())
        throw EScriptError(424);
    const TScriptValue handle = Value.Obj()->GetOrCall(QStringLiteral("GetControlHandle"), {});
    TOrvComApi* session = ScriptSessionOfHandle(ScriptToLong(handle));
    if (!session)
        throw EScriptError(5, QStringLiteral("Invalid session handle"));
    sync->SetOrvCom(session);
}

TScriptValue TSyncASTypeInfo::InvokeMethod(const QString& Name, std::span<const TScriptValue> Args)
{
    auto* sync = TargetAs<TOrvSync>(Target());
    // All sync waits take their optional time-out from the first script argument. A missing or
    // non-numeric one becomes -1.
    const TDispatchArgs a(Args);
    if (Is(Name, "Connect"))
        return TScriptValue::Boolean(sync->Connect(a.Timeout()));
    if (Is(Name, "Disconnect"))
        return TScriptValue::Boolean(sync->Disconnect(a.Timeout()));
    if (Is(Name, "Wait"))
        return TScriptValue::Boolean(sync->Wait(a.Timeout()));
    if (Is(Name, "WaitForUnlock"))
        return TScriptValue::Boolean(sync->WaitForUnlock(a.Timeout()));
    if (Is(Name, "WaitFor")) {
        if (a.Empty())
            throw EScriptError(450);
        // The text to wait for is the last script argument, converted in the bound session's code
        // page. With a single argument, that one argument serves as both text and time-out
        // candidate.
        return TScriptValue::Boolean(sync->WaitFor(SyncHostBytes(*sync, a.Last()), a.Timeout()));
    }
    if (Is(Name, "SendKeys")) {
        if (a.Empty())
            throw EScriptError(450);
        // Args[0] is the last script argument, the same element as a.Last().
        sync->SendKeys(SyncHostBytes(*sync, Args[0]));
        return {};
    }
    // Unknown names go to the generic wrapper, which exposes the object's own Qt methods.
    return TQObjectScriptObject::InvokeMethod(Name, Args);
}

QStringList TTelnetASTypeInfo::PropertyNames()
{
    return With(TQObjectScriptObject::PropertyNames(), { "AidKey" });
}

QStringList TTelnetASTypeInfo::MethodNames()
{
    return With(TQObjectScriptObject::MethodNames(),
                { "ScreenRow", "HostFields", "EditFields", "IsConnected", "SendKeys", "SendAid", "ScreenId",
                  "SessionState", "IsLocked", "GetControlHandle" });
}

TScriptValue TTelnetASTypeInfo::GetProperty(const QString& Name)
{
    auto* session = TargetAs<TOrvComApi>(Target());
    if (Is(Name, "AidKey"))
        return TScriptValue::Long(session->AidKey());
    // Any other property name reads as an empty value rather than an error.
    return {};
}

void TTelnetASTypeInfo::SetProperty(const QString& Name, const TScriptValue& Value)
{
    auto* session = TargetAs<TOrvComApi>(Target());
    if (Is(Name, "AidKey")) {
        // Only the keys the sessions know; any other number would be cast into the enumeration.
        const int key = ScriptToLong(Value);
        // Only values inside the TOrvAidKey range from akNoOp to akRecordBackSpace are accepted.
        if (key < akNoOp || key > akRecordBackSpace)
            throw EScriptError(5, QStringLiteral("Invalid AID key"));
        session->SetAidKey(static_cast<TOrvAidKey>(key));
        return;
    }
    // Assigning to any property named "AK..." sends the rest of the name as an AID. The assigned
    // value is ignored.
    if (Name.startsWith(QLatin1String("AK"), Qt::CaseInsensitive)) {
        session->SendAid(QStringToBytes(Name.mid(2)));
        return;
    }
    TQObjectScriptObject::SetProperty(Name, Value);
}

TScriptValue TTelnetASTypeInfo::InvokeMethod(const QString& Name, std::span<const TScriptValue> Args)
{
    auto* session = TargetAs<TOrvComApi>(Target());
    // Returns Args[0], the last script argument, and refuses a call without arguments.
    const auto arg = [&]() -> const TScriptValue& {
        if (Args.empty())
            throw EScriptError(450);
        return Args[0];
    };
    if (Is(Name, "ScreenRow")) {
        const int row = ScriptToLong(arg());
        // Rows count from 1. The row's text is converted from the session's host code page.
        if (row < 1 || row > session->Screen()->Rows)
            throw EScriptError(9, QStringLiteral("Invalid index"));
        return TScriptValue::String(session->HostText(session->GetScreenRow(row)));
    }
    // The current host fields and the editable fields are both looked up by name or index through
    // FieldOf.
    if (Is(Name, "HostFields"))
        return FieldOf(*session, session->OrvFields(), arg());
    if (Is(Name, "EditFields"))
        return FieldOf(*session, session->EditFields(), arg());
    if (Is(Name, "IsConnected"))
        return TScriptValue::Boolean(session->IsConnected());
    if (Is(Name, "IsLocked"))
        return TScriptValue::Boolean(session->IsLocked());
    if (Is(Name, "SendKeys")) {
        session->SendKeys(session->HostBytes(ScriptToString(arg())));
        return {};
    }
    if (Is(Name, "SendAid")) {
        session->SendAid(Bytes(arg()));
        return {};
    }
    // ScreenId reports the session's screen count, which lets a script tell whether a new screen
    // has arrived.
    if (Is(Name, "ScreenId"))
        return TScriptValue::Long(session->ScreenCount());
    if (Is(Name, "SessionState"))
        return TScriptValue::Long(session->GetSessionState());
    // This is the handle that the sync type info's OrvCom property accepts.
    if (Is(Name, "GetControlHandle"))
        return TScriptValue::Long(ScriptSessionHandle(session));
    return TQObjectScriptObject::InvokeMethod(Name, Args);
}

QStringList TIndFileASTypeInfo::MethodNames()
{
    return With(TQObjectScriptObject::MethodNames(), { "Run", "Send", "Receive" });
}

// The file-transfer object exposes no readable properties to scripts.
TScriptValue TIndFileASTypeInfo::GetProperty(const QString&) { throw EScriptError(438); }

TScriptValue TIndFileASTypeInfo::InvokeMethod(const QString& Name, std::span<const TScriptValue> Args)
{
    auto* ft = TargetAs<TOrvIndFile>(Target());
    // Each of these starts the transfer component and returns an empty value.
    if (Is(Name, "Run"))
        ft->run();
    else if (Is(Name, "Send"))
        ft->Send();
    else if (Is(Name, "Receive"))
        ft->Receive();
    else
        return TQObjectScriptObject::InvokeMethod(Name, Args);
    return {};
}

// ---- the frame ----------------------------------------------------------------------------

TScriptFrame::TScriptFrame(TComponent* AOwner, QWidget* Parent) : TQtComponent<QWidget>(AOwner)
{
    setParent(Parent);
    setObjectName(QStringLiteral("ScriptFrame"));
    // The engine is shared so that a running script can keep it alive after this frame is gone.
    FEngine = std::make_shared<TVbsEngine>();
    FUi = std::make_unique<TPrompterScriptUi>(this);
    // Script MsgBox and InputBox calls open prompter dialogs parented to this frame.
    FEngine->SetUi(FUi.get());
    CreateEditor();
    CreateActions();
    CreateBars();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The frame's own toolbar sits above the editor, and the editor takes all spare height.
    layout->addWidget(Toolbar1);
    layout->addWidget(mScript, 1);
}

TScriptFrame::~TScriptFrame()
{
    // A running script sees the abort at its next step; the engine outlives this frame
    // through the run's own reference.
    if (FScriptRunning) {
        // The wait is cancelled first, so a script blocked in the sync component returns and can
        // notice the abort.
        if (FSync)
            FSync->CancelWait();
        FEngine->Abort();
    }
    // The UI object and the progress callback refer to this frame. They are detached so that the
    // engine, which may live on, stops calling into it.
    FEngine->SetUi(nullptr);
    FEngine->SetProgressCallback({});
}

void TScriptFrame::CreateEditor()
{
    mScript = new QsciScintilla(this);
    mScript->setObjectName(QStringLiteral("mScript"));
    // Text is stored as UTF-8, matching how OpenExecute reads and SaveExecute writes files.
    mScript->setUtf8(true);
    QFont font(QStringLiteral("Courier New"), 10);
    font.setStyleHint(QFont::TypeWriter);
    mScript->setFont(font);
    mScript->setEdgeMode(QsciScintilla::EdgeLine);
    // A vertical guide line is drawn at column 80. PropertiesExecute can move it.
    mScript->setEdgeColumn(80);
    mScript->setTabWidth(4);
    mScript->setAutoIndent(true);
    mScript->setSelectionForegroundColor(Qt::white);
    mScript->setSelectionBackgroundColor(QColor(0x0A, 0x24, 0x6A)); // the selection colour 6956042
    mScript->setMarginLineNumbers(0, true);
    // The line-number margin is sized to fit five digits.
    mScript->setMarginWidth(0, QStringLiteral("00000"));
    mScript->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mScript->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Scintilla's own VBScript lexer, with the keywords and colours set here.
    mScript->SendScintilla(QsciScintillaBase::SCI_SETLEXER, QsciScintillaBase::SCLEX_VBSCRIPT);
    mScript->SendScintilla(QsciScintillaBase::SCI_SETKEYWORDS, 0ul, VbsKeywords);
    const auto style = [this](int Style, QColor Fore, bool Bold = false) {
        mScript->SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, static_cast<unsigned long>(Style), Fore);
        mScript->SendScintilla(QsciScintillaBase::SCI_STYLESETBOLD, static_cast<unsigned long>(Style), static_cast<long>(Bold));
    };
    style(1, QColor(0x00, 0x80, 0x00));            // comment
    style(2, QColor(0x80, 0x00, 0x80));            // number
    style(3, QColor(0x00, 0x00, 0x80), true);      // keyword
    style(4, QColor(0x80, 0x00, 0x00));            // string
    style(9, QColor(0x80, 0x00, 0x00));            // string not closed
    // Focus-in on the editor is caught by eventFilter, which starts the menu and toolbar merge.
    mScript->installEventFilter(this);
}

void TScriptFrame::CreateActions()
{
    const auto make = [this](QAction*& Action, const char* Name, const char* Caption) {
        Action = new QAction(QString::fromLatin1(Caption), this);
        Action->setObjectName(QString::fromLatin1(Name));
        // Every action is tagged with the "Script" category.
        Action->setProperty("Category", QStringLiteral("Script"));
    };
    make(actNew, "actNew", "&New");
    make(actOpen, "actOpen", "&Open");
    make(actSave, "actSave", "&Save");
    make(actRun, "actRun", "&Run");
    make(actCut, "actCut", "Cu&t");
    make(actCopy, "actCopy", "&Copy");
    make(actPaste, "actPaste", "&Paste");
    make(actDelete, "actDelete", "&Delete");
    make(actPrint, "actPrint", "P&rint");
    make(actProperties, "actProperties", "Properties");
    make(actHelp, "actHelp", "&Help");
    make(actSearch, "actSearch", "Search");
    make(actUndo, "actUndo", "&Undo");
    make(actRedo, "actRedo", "&Redo");
    // Run is checkable: while a script runs it is checked and acts as Stop.
    actRun->setCheckable(true);
    const QStyle* s = style();
    actNew->setIcon(s->standardIcon(QStyle::SP_FileIcon));
    actOpen->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
    actSave->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
    actSearch->setIcon(s->standardIcon(QStyle::SP_FileDialogContentsView));
    actUndo->setIcon(s->standardIcon(QStyle::SP_ArrowBack));
    actRedo->setIcon(s->standardIcon(QStyle::SP_ArrowForward));
    actDelete->setIcon(s->standardIcon(QStyle::SP_TrashIcon));
    actHelp->setIcon(s->standardIcon(QStyle::SP_DialogHelpButton));
    // Sets Run's initial icon and enables the actions that are disabled during a run.
    SetRunState(false);

    // The editing actions go straight to the editor's slots. The others go through this frame's
    // handlers.
    connect(actNew, &QAction::triggered, this, [this] { NewExecute(); });
    connect(actOpen, &QAction::triggered, this, [this] { OpenExecute(); });
    connect(actSave, &QAction::triggered, this, [this] { SaveExecute(); });
    connect(actRun, &QAction::triggered, this, [this] { RunExecute(); });
    connect(actCut, &QAction::triggered, mScript, &QsciScintilla::cut);
    connect(actCopy, &QAction::triggered, mScript, &QsciScintilla::copy);
    connect(actPaste, &QAction::triggered, mScript, &QsciScintilla::paste);
    connect(actDelete, &QAction::triggered, mScript, &QsciScintilla::removeSelectedText);
    connect(actPrint, &QAction::triggered, this, [this] { PrintExecute(); });
    connect(actProperties, &QAction::triggered, this, [this] { PropertiesExecute(); });
    connect(actSearch, &QAction::triggered, this, [this] { SearchExecute(); });
    connect(actUndo, &QAction::triggered, this, [this] {
        if (mScript->isUndoAvailable())
            mScript->undo();
    });
    connect(actRedo, &QAction::triggered, this, [this] {
        if (mScript->isRedoAvailable())
            mScript->redo();
    });
}

void TScriptFrame::CreateBars()
{
    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    // Toolbar1 is the frame's visible toolbar with file, run, search and undo commands. The group
    // numbers given to its actions are read when they are merged.
    Toolbar1->setProperty("Tag", 1);
    Toolbar1->setIconSize(QSize(16, 16));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    Toolbar1->addActions({ actNew, actOpen, actSave, actRun });
    Toolbar1->addSeparator();
    Toolbar1->addAction(actSearch);
    Toolbar1->addSeparator();
    Toolbar1->addActions({ actUndo, actRedo });
    SetGroup(actSearch, 2);
    SetGroup(actUndo, 3);
    SetGroup(actRedo, 3);

    // The dock, its toolbar and its menu bar stay hidden. They exist only so the main window can
    // copy them in mScriptEnter.
    TBDock = new QWidget(this);
    TBDock->setObjectName(QStringLiteral("TBDock"));
    TBDock->hide();
    Toolbar = new QToolBar(TBDock);
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->hide();
    // Keeps the main toolbar's group 1 as it is.
    QAction* keep = new QAction(Toolbar);
    keep->setProperty("Tag", 1);
    SetGroup(keep, 1);
    Toolbar->addAction(keep);
    Toolbar->addSeparator();
    // Clipboard actions go in group 2, Print in 7, Properties in 8 and Help in 10. These numbers
    // decide where the main window places them.
    for (QAction* a : { actCut, actCopy, actPaste, actDelete }) {
        Toolbar->addAction(a);
        SetGroup(a, 2);
    }
    Toolbar->addSeparator();
    Toolbar->addAction(actPrint);
    SetGroup(actPrint, 7);
    Toolbar->addSeparator();
    Toolbar->addAction(actProperties);
    SetGroup(actProperties, 8);
    Toolbar->addSeparator();
    Toolbar->addAction(actHelp);
    SetGroup(actHelp, 10);

    Menubar = new QMenuBar(TBDock);
    Menubar->setObjectName(QStringLiteral("Menubar"));
    Menubar->hide();
    // The Edit menu's group number is set on its menu action, which is what a menu bar holds.
    QMenu* edit = Menubar->addMenu(QStringLiteral("&Edit"));
    SetGroup(edit->menuAction(), 2);
    edit->addActions({ actUndo, actRedo });
    edit->addSeparator();
    edit->addActions({ actCut, actCopy, actPaste, actDelete });
    edit->addSeparator();
    edit->addAction(actSearch);
}

void TScriptFrame::BindComponents(TOrvSync* Sync, TOrv3270E* Session3270, TOrv5250* Session5250, TOrvIndFile* IndFile)
{
    // Nothing is wrapped here. RunExecute reads these components at each run, so a later rebinding
    // applies to the next run.
    FSync = Sync;
    F3270 = Session3270;
    F5250 = Session5250;
    FIndFile = IndFile;
}

void TScriptFrame::Guarded(const std::function<void()>& Action)
{
    // Action's exceptions are shown to the person by ShowErrorOf, with this frame as the dialog
    // parent.
    ShowErrorOf(this, Action);
}

bool TScriptFrame::Modified() const { return mScript->isModified(); }

void TScriptFrame::SetModified(bool Value) { mScript->setModified(Value); }

TOrvPrompter::TAnswer TScriptFrame::AskSave()
{
    // An unchanged script needs no question, and the caller goes on as if the person had saved.
    if (!Modified())
        return TOrvPrompter::paYes;
    const TOrvPrompter::TAnswer answer = OrvPrompter().MessageBox(this, "Save changes to the script?", "Interactive Script",
                                                                  TOrvPrompter::pbYesNoCancel, TOrvPrompter::piQuestion);
    if (answer == TOrvPrompter::paNo)
        SetModified(false);
    else if (answer == TOrvPrompter::paYes) {
        SaveExecute();
        // If the save dialog was cancelled or the save failed, the text is still modified. The
        // caller is then told Cancel, so nothing is thrown away.
        if (Modified())
            return TOrvPrompter::paCancel;
    }
    return answer;
}

void TScriptFrame::NewExecute()
{
    if (AskSave() == TOrvPrompter::paCancel)
        return;
    mScript->clear();
    SetModified(false);
}

void TScriptFrame::OpenExecute()
{
    std::string name;
    // The file is chosen before the save question, so cancelling the file dialog leaves the
    // current script untouched.
    if (!OrvPrompter().OpenFile(this, FileFilter, {}, name) || AskSave() == TOrvPrompter::paCancel)
        return;
    Guarded([&] {
        QFile f(BytesToFileName(name));
        if (!f.open(QIODevice::ReadOnly))
            throw Exception("Cannot open file \"" + name + "\". " + f.errorString().toStdString());
        const QByteArray data = f.readAll();
        // The name and text change only after the read succeeds. A failed open keeps the old
        // script and name.
        FScriptFileName = name;
        mScript->setText(QString::fromUtf8(data));
        SetModified(false);
    });
}

void TScriptFrame::SaveExecute()
{
    // The save dialog is seeded with the current name. An untitled script starts with an empty
    // one.
    std::string name = FScriptFileName;
    if (!OrvPrompter().SaveFile(this, FileFilter, DefaultExt, name))
        return;
    Guarded([&] {
        // The old script stays whole until the new one is; a linked script stays a link,
        // and the file keeps its permissions.
        const std::string target = ResolvedFileName(name);
        struct stat st {};
        // An existing file keeps its permission bits. A new file gets 0644.
        const unsigned mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
        const QByteArray data = mScript->text().toUtf8();
        SaveFileAtomically(target, std::string_view(data.constData(), size_t(data.size())), mode);
        FScriptFileName = name;
        SetModified(false);
    });
}

void TScriptFrame::SetRunState(bool Running)
{
    // FScriptRunning is what StopScript, RunExecute and the destructor check to see whether a run
    // is in progress.
    FScriptRunning = Running;
    actRun->setChecked(Running);
    actRun->setProperty("ImageIndex", Running ? StopImage : RunImage);
    actRun->setIcon(style()->standardIcon(Running ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    // Only these actions are disabled during a run. Editing, save and print stay available while
    // the script executes.
    for (QAction* a : { actNew, actOpen, actSearch, actUndo, actRedo })
        a->setEnabled(!Running);
}

void TScriptFrame::StopScript()
{
    if (!FScriptRunning)
        return;
    // The script is inside a pumping wait or a loop turn: end the wait, then the script.
    if (FSync)
        FSync->CancelWait();
    // Resetting the engine ends the running script. The running RunExecute then finishes and
    // clears the run state.
    FEngine->Reset();
}

void TScriptFrame::RunExecute()
{
    // During a run, Run is reached again through the events the progress callback pumps, and it
    // acts as Stop. Triggering toggled the check off, so it is set back until the run really ends.
    if (FScriptRunning) {
        StopScript();
        actRun->setChecked(true);
        return;
    }
    SetRunState(true);
    // Local owners keep the engine alive and detect deletion of this frame while the events pumped
    // by the script run.
    const std::shared_ptr<IScriptEngine> engine = FEngine;
    const QPointer<TScriptFrame> self(this);
    TScriptResult result;
    try {
        engine->Reset();
        // The named items are rebuilt before each run from the current bindings. A component that
        // is not bound becomes a null object.
        engine->AddNamedItem(QStringLiteral("OrvSync"), ScriptTypeInfoValue(FSync.data()).Obj());
        engine->AddNamedItem(QStringLiteral("Orv3270"), ScriptTypeInfoValue(F3270.data()).Obj());
        engine->AddNamedItem(QStringLiteral("Orv5250"), ScriptTypeInfoValue(F5250.data()).Obj());
        engine->AddNamedItem(QStringLiteral("OrvIndFile"), ScriptTypeInfoValue(FIndFile.data()).Obj());
        // "Telnet" exists only when the sync component is bound to a session.
        if (FSync && FSync->OrvCom())
            engine->AddNamedItem(QStringLiteral("Telnet"), ScriptTypeInfoValue(FSync->OrvCom()).Obj());
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        // Called as the script steps. At most every 40 ms it pumps pending events for up to 20 ms,
        // which keeps the window responsive and lets Stop be clicked.
        engine->SetProgressCallback([&sinceEvents, &engine](int) {
            if (sinceEvents.elapsed() >= 40) {
                // A script of an application that quits goes no further.
                if (!RunUnlessQuitting([](const std::function<bool()>&) {
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                    }))
                    engine->Reset();
                sinceEvents.restart();
            }
        });
        // Execute returns only when the script ends, is reset or fails, so this call can pump many
        // events before it does.
        result = engine->Execute(mScript->text());
    } catch (const std::exception& e) {
        // An exception thrown outside the script, such as while adding the named items, is
        // reported like a script error.
        result.Kind = TScriptResult::Error;
        result.Description = ExceptionText(e);
    }
    engine->SetProgressCallback({});
    // If the frame was destroyed during the run, nothing of it may be touched.
    if (!self)
        return;
    SetRunState(false);
    if (result.Kind != TScriptResult::Error)
        return;
    QString text = result.Description.isEmpty() ? ScriptErrorText(result.Number) : result.Description;
    if (result.Number)
        text += QStringLiteral(" (error %1)").arg(result.Number);
    if (result.Line > 0)
        text = QStringLiteral("Line %1: ").arg(result.Line) + text;
    OrvPrompter().ShowErrorText(this, text);
}

void TScriptFrame::SearchExecute()
{
    QString text = mScript->selectedText();
    const QString caption = QStringLiteral("Search");
    // The prompt is seeded with the selected text. A cancelled or empty search does nothing.
    if (!OrvPrompter().InputText(this, caption, QStringLiteral("Text to find:"), text) || text.isEmpty())
        return;
    // Searches as plain text, ignoring case, not whole words only, and wrapping past the end of
    // the text.
    if (!mScript->findFirst(text, false, false, false, true))
        OrvPrompter().MessageBoxText(this, QStringLiteral("Search string '%1' not found").arg(text), caption,
                                     TOrvPrompter::pbOk, TOrvPrompter::piInformation);
}

void TScriptFrame::PrintExecute()
{
    // The header shows the script's file name, or "Untitled" when it has none.
    TScriptPrinter printer(BytesToFileName(FScriptFileName));
    printer.setWrapMode(QsciScintilla::WrapWord);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        printer.printRange(mScript);
}

void TScriptFrame::PropertiesExecute()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Properties"));
    auto* form = new QFormLayout(&dialog);
    auto* tab = new QSpinBox(&dialog);
    // The ranges limit what can be typed: tab width 1 to 16, guide column 0 to 250.
    tab->setRange(1, 16);
    tab->setValue(mScript->tabWidth());
    auto* margin = new QSpinBox(&dialog);
    margin->setRange(0, 250);
    margin->setValue(mScript->edgeColumn());
    auto* indent = new QCheckBox(&dialog);
    indent->setChecked(mScript->autoIndent());
    form->addRow(QStringLiteral("Tab width"), tab);
    form->addRow(QStringLiteral("Right margin"), margin);
    form->addRow(QStringLiteral("Auto indent"), indent);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The settings apply only when the person presses OK. Cancel leaves the editor unchanged.
    if (dialog.exec() != QDialog::Accepted)
        return;
    mScript->setTabWidth(tab->value());
    mScript->setEdgeColumn(margin->value());
    mScript->setAutoIndent(indent->isChecked());
}

void TScriptFrame::mScriptEnter()
{
    // The dock stays hidden from the person while the main window copies from it.
    const bool updates = TBDock->updatesEnabled();
    TBDock->setUpdatesEnabled(false);
    // The toolbar and menu bar are shown only for the moment the event handlers run. They are
    // hidden again straight after.
    Toolbar->show();
    Menubar->show();
    // Without an event manager, no merge is requested.
    if (EvMgr)
        EvMgr->NotifyEvent(TBDock, evMergeToolbars);
    Toolbar->hide();
    Menubar->hide();
    TBDock->setUpdatesEnabled(updates);
}

bool TScriptFrame::eventFilter(QObject* Watched, QEvent* Event)
{
    // Each time the editor gains focus, the main window is asked again to merge this frame's bars.
    // The event is then passed on unchanged.
    if (Watched == mScript && Event->type() == QEvent::FocusIn)
        mScriptEnter();
    return TQtComponent<QWidget>::eventFilter(Watched, Event);
}
