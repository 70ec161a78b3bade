/*
 * Builds and runs the connection-settings editor of a telnet session. TOrvConnDlg lays out fixed
 * controls, binds to a session through the TOrvConnDlgSession interface and moves values both ways
 * between the controls and a TOrvConnDlgModel. The model parses and formats the connection string
 * and reports bad fields as EConnParamError, which is mapped back to a control. Named profiles in
 * a TOrvProfiles store can be switched, saved, renamed and deleted, and each switch first
 * validates the current values. ShowConnEditor runs the dialog modally under a TOrvEditorGuard
 * when there is no parent, or else embeds it in the parent. The hooks installed on TOrvTelnet keep
 * one embedded editor per session in gEditors.
 */
#include "uOrvTelnetEd.h"

#include "ByteString.h"
#include "ModulePath.h"
#include "uOrvEditorGuard.h"
#include "uOrvProfiles.h"
#include "uOrvTelnet.h"
#include "uOrvPrompter.h"
#include "uOrvUsrPwd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

// kNarrow and kWide are fixed pixel widths for cbTermType and eLUName: narrow for terminal kinds,
// wide for TN3812 (see SetTelnet).
constexpr int kNarrow = 154;
constexpr int kWide = 217;
// The usual maximum length of the device name; SetLimited raises it for a longer stored value.
constexpr int kNameLength = 10;

QLineEdit* NewEdit(QWidget* parent, const char* name, const char* text = "")
{
    auto* e = new QLineEdit(QString::fromLatin1(text), parent);
    e->setObjectName(name);
    return e;
}

QComboBox* NewList(QWidget* parent, const char* name)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(false);
    return c;
}

QCheckBox* NewCheck(QWidget* parent, const char* name, const char* caption)
{
    auto* c = new QCheckBox(QString::fromLatin1(caption), parent);
    c->setObjectName(name);
    return c;
}

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(name);
    // QPushButtons in a QDialog are auto-default otherwise, so Enter would press whichever one has
    // focus. With this off, Enter reaches btnOk, the only default button.
    b->setAutoDefault(false);
    return b;
}

QToolButton* NewToolButton(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(QString::fromLatin1(caption));
    return b;
}

QGroupBox* NewGroup(QWidget* parent, const char* name, const char* caption)
{
    auto* g = new QGroupBox(QString::fromLatin1(caption), parent);
    g->setObjectName(name);
    return g;
}

// A label for a control, as in "Address:".
QLabel* Caption(const char* text, QWidget* buddy)
{
    // The label has no parent until a grid layout adds it to the group's widget.
    auto* l = new QLabel(QString::fromLatin1(text));
    l->setBuddy(buddy);
    return l;
}

// Rows of a caption and its field, from the top.
void AddFieldRows(QGridLayout* Grid, std::initializer_list<std::pair<const char*, QWidget*>> Rows)
{
    int row = 0;
    for (const auto& [caption, field] : Rows) {
        Grid->addWidget(Caption(caption, field), row, 0);
        // row is bumped after the field is placed, so caption and field share a row: three pairs
        // fill rows 0, 1 and 2.
        Grid->addWidget(field, row++, 1);
    }
}

void FillList(QComboBox* box, const std::vector<std::string>& items, const std::string& chosen)
{
    box->clear();
    for (const std::string& item : items)
        box->addItem(BytesToQString(item));
    box->setCurrentIndex(TOrvConnDlgModel::IndexIn(items, chosen));
}

std::string Text(const QLineEdit* e)
{
    return QStringToBytes(e->text());
}

std::string Text(const QComboBox* c)
{
    // With no current entry the value reads as empty, not as the text of some entry.
    return c->currentIndex() < 0 ? std::string() : QStringToBytes(c->currentText());
}

// A value longer than a field's usual limit is shown whole, never cut.
void SetLimited(QLineEdit* e, const std::string& value, int limit)
{
    // For example, with limit 10 and a 12-byte stored name, the maximum length becomes 12, so the
    // whole name shows; an 8-byte name keeps the limit at 10.
    e->setMaxLength(std::max<int>(limit, static_cast<int>(value.size())));
    e->setText(BytesToQString(value));
}

} // namespace

TOrvConnDlg::TOrvConnDlg(TComponent* AOwner) : TQtComponent<QDialog>(AOwner)
{
    setObjectName("OrvConnDlg");
    setWindowTitle("Connection Setting");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // A closed dialog frees itself; ShowConnEditor turns this off for the stack-based modal one.
    setAttribute(Qt::WA_DeleteOnClose);
    BuildControls();
    LayOut();
    // InitControls reads FSession, and with none bound the model starts from the TN3270 kind.
    InitControls();
}

TOrvConnDlg::~TOrvConnDlg() = default;

void TOrvConnDlg::BuildControls()
{
    pnlSettings = new QWidget(this);
    pnlSettings->setObjectName("pnlSettings");

    grpHost = NewGroup(pnlSettings, "grpHost", "Host ");
    eAddress = NewEdit(grpHost, "eAddress");
    ePort = NewEdit(grpHost, "ePort", "23");
    chkDebug = NewCheck(grpHost, "chkDebug", "Dump");
    chkKeepalive = NewCheck(grpHost, "chkKeepalive", "Keep Alive");
    chkHTTP = NewCheck(grpHost, "chkHTTP", "HTTP");
    bHttpParams = NewToolButton(grpHost, "bHttpParams", "...");
    chkSSL = NewCheck(grpHost, "chkSSL", "SSL");
    bGWParams = NewToolButton(grpHost, "bGWParams", "...");
    // The HTTP and SSL controls stay hidden for every session kind; ToControls still sets their
    // checked state from the model.
    for (QWidget* w : std::initializer_list<QWidget*>{chkHTTP, bHttpParams, chkSSL, bGWParams})
        w->setVisible(false);
    bHttpParams->setEnabled(false);

    grpTerminal = NewGroup(pnlSettings, "grpTerminal", "Terminal");
    cbTermType = NewList(grpTerminal, "cbTermType");
    eLUName = NewEdit(grpTerminal, "eLUName");
    eLUName->setMaxLength(kNameLength);
    bSecurity = NewButton(grpTerminal, "bSecurity", "Security");
    chExtended = NewCheck(grpTerminal, "chExtended", "TN Extended");

    grpTable = NewGroup(pnlSettings, "grpTable", "Character Translation table  ");
    eTableName = NewEdit(grpTable, "eTableName", "Default");
    // Tab skips the table name; it is filled mainly by the open button or the default button.
    eTableName->setFocusPolicy(Qt::ClickFocus);
    bOpenDlg = NewToolButton(grpTable, "bOpenDlg", "");
    bOpenDlg->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    bDefault = NewButton(grpTable, "bDefault", "Use &default");
    cbKbdCP = NewList(grpTable, "cbKbdCP");

    grpMsgQueue = NewGroup(pnlSettings, "grpMsgQueue", "Message Queue ");
    edMsgQueueName = NewEdit(grpMsgQueue, "edMsgQueueName");
    edMsgQueueLib = NewEdit(grpMsgQueue, "edMsgQueueLib", "*LIBL");
    edWSCSTLib = NewEdit(grpMsgQueue, "edWSCSTLib", "*NONE");

    grpPrinter = NewGroup(pnlSettings, "grpPrinter", "Printer Settings ");
    edPrinterType = NewEdit(grpPrinter, "edPrinterType", "*NONE");
    cbPaper = NewList(grpPrinter, "cbPaper");
    cbEnvelop = NewList(grpPrinter, "cbEnvelop");

    pnlOkCancel = new QWidget(this);
    pnlOkCancel->setObjectName("pnlOkCancel");
    btnOk = NewButton(pnlOkCancel, "btnOk", "&Ok");
    btnOk->setDefault(true);
    btnOk->setAutoDefault(true);
    btnCancel = NewButton(pnlOkCancel, "btnCancel", "&Cancel");

    Panel2 = NewGroup(this, "Panel2", "Defined connections");
    cbProfiles = NewList(Panel2, "cbProfiles");
    cbProfiles->setMinimumContentsLength(16);
    cbProfiles->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    bNew = NewButton(Panel2, "bNew", "Save &As");
    bRename = NewButton(Panel2, "bRename", "&Rename");
    bDelete = NewButton(Panel2, "bDelete", "&Delete");

    // Device names are upper case, as typed.
    connect(eLUName, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            // setText moves the cursor to the end, so the position is saved and restored to keep
            // typing in place.
            const int at = eLUName->cursorPosition();
            eLUName->setText(upper);
            eLUName->setCursorPosition(at);
        }
    });
    connect(chkHTTP, &QCheckBox::toggled, bHttpParams, &QWidget::setEnabled);
    connect(bOpenDlg, &QToolButton::clicked, this, [this] { ShowErrorOf([this] { OnOpenTable(); }); });
    connect(bDefault, &QPushButton::clicked, this, [this] { ShowErrorOf([this] { OnDefaultTable(); }); });
    connect(bSecurity, &QPushButton::clicked, this, [this] { ShowErrorOf([this] { OnSecurity(); }); });
    // currentIndexChanged also fires on changes made in code. Those go through Quietly, and
    // OnProfileChanged ignores them while FUpdating is set.
    connect(cbProfiles, &QComboBox::currentIndexChanged, this, [this] { ShowErrorOf([this] { OnProfileChanged(); }); });
    // Each handler runs inside ShowErrorOf, so an exception such as an invalid field ends in an
    // error box instead of leaving the slot.
    connect(bNew, &QPushButton::clicked, this, [this] { ShowErrorOf([this] { OnSaveAs(); }); });
    connect(bRename, &QPushButton::clicked, this, [this] { ShowErrorOf([this] { OnRename(); }); });
    connect(bDelete, &QPushButton::clicked, this, [this] { ShowErrorOf([this] { OnDelete(); }); });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TOrvConnDlg::LayOut()
{
    auto* host = new QGridLayout(grpHost);
    host->addWidget(Caption("Address:", eAddress), 0, 0);
    host->addWidget(eAddress, 0, 1, 1, 3);
    host->addWidget(Caption("Port:", ePort), 1, 0);
    ePort->setFixedWidth(60);
    host->addWidget(ePort, 1, 1);
    host->addWidget(chkDebug, 1, 2);
    host->addWidget(chkKeepalive, 1, 3);
    host->addWidget(chkHTTP, 2, 0);
    host->addWidget(bHttpParams, 2, 1);
    host->addWidget(chkSSL, 2, 2);
    host->addWidget(bGWParams, 2, 3);
    eAddress->setMinimumWidth(200);

    auto* terminal = new QGridLayout(grpTerminal);
    terminal->addWidget(Caption("Type:", cbTermType), 0, 0);
    terminal->addWidget(cbTermType, 0, 1);
    terminal->addWidget(Caption("Name:", eLUName), 1, 0);
    terminal->addWidget(eLUName, 1, 1);
    terminal->addWidget(bSecurity, 0, 2);
    terminal->addWidget(chExtended, 1, 2);
    terminal->setColumnStretch(3, 1);

    auto* table = new QGridLayout(grpTable);
    table->addWidget(Caption("Table Name:", eTableName), 0, 0);
    table->addWidget(eTableName, 0, 1);
    table->addWidget(bOpenDlg, 0, 2);
    table->addWidget(bDefault, 0, 3);
    table->addWidget(Caption("Code Page:", cbKbdCP), 1, 0);
    table->addWidget(cbKbdCP, 1, 1, 1, 3);

    AddFieldRows(new QGridLayout(grpMsgQueue), {{"Name:", edMsgQueueName}, {"Library:", edMsgQueueLib}, {"SCS Lib:", edWSCSTLib}});
    AddFieldRows(new QGridLayout(grpPrinter), {{"Model:", edPrinterType}, {"Paper:", cbPaper}, {"Envelope:", cbEnvelop}});

    auto* settings = new QGridLayout(pnlSettings);
    settings->setContentsMargins(0, 0, 0, 0);
    settings->addWidget(grpHost, 0, 0, 1, 2);
    settings->addWidget(grpTerminal, 1, 0, 1, 2);
    settings->addWidget(grpTable, 2, 0, 1, 2);
    settings->addWidget(grpMsgQueue, 3, 0);
    settings->addWidget(grpPrinter, 3, 1);

    auto* okCancel = new QHBoxLayout(pnlOkCancel);
    okCancel->setContentsMargins(0, 0, 0, 0);
    okCancel->addStretch();
    okCancel->addWidget(btnOk);
    okCancel->addWidget(btnCancel);

    auto* profiles = new QHBoxLayout(Panel2);
    profiles->addWidget(cbProfiles, 1);
    profiles->addWidget(bNew);
    profiles->addWidget(bRename);
    profiles->addWidget(bDelete);

    auto* main = new QVBoxLayout(this);
    main->addWidget(Panel2);
    main->addWidget(pnlSettings);
    main->addWidget(pnlOkCancel);
    // With a fixed size the dialog follows its size hint, so groups hidden or shown in SetTelnet
    // and ToControls shrink or grow the window.
    main->setSizeConstraint(QLayout::SetFixedSize);
}

// ---------------------------------------------------------------------------------------
// Binding and the connection string.

namespace {

// A TOrvTelnet as the dialog sees it; a session freed meanwhile reads as empty.
class TTelnetSide : public TOrvConnDlgSession {
public:
    // FAlive watches the session as a QObject, so a freed session is noticed even though FSession
    // keeps its old address.
    explicit TTelnetSide(TOrvTelnet* Session) : FSession(Session), FAlive(Session) {}
    std::string SessionKind() override { return Live() ? FSession->SessionKind() : std::string("TN3270"); }
    std::string GetConnString() override { return Live() ? FSession->GetConnString() : std::string(); }
    void SetConnString(const std::string& Value) override
    {
        if (Live())
            FSession->SetConnString(Value);
    }
    bool KeepAlive() override { return Live() && FSession->KeepAlive(); }
    void SetKeepAlive(bool Value) override
    {
        if (Live())
            FSession->SetKeepAlive(Value);
    }
    TOrvProfiles* OrvProfiles() override { return Live() ? FSession->OrvProfiles() : nullptr; }
    std::string SubKey() override { return Live() ? FSession->SubKey() : std::string(); }

private:
    // Both conditions are needed: QPointer goes null only after the object is gone, and
    // DestroyingFlag covers the stretch while it is being destroyed.
    bool Live() const { return !FAlive.isNull() && !FSession->DestroyingFlag(); }
    TOrvTelnet* FSession;
    QPointer<QObject> FAlive;
};

// The embedded editor of each session (GUI thread only).
std::map<TOrvTelnet*, QPointer<TOrvConnDlg>> gEditors;

// An editor on a page not shown (a tab behind another) is open all the same: only a
// closed one is hidden itself.
void ForgetClosedEditors()
{
    // erase returns the next iterator, so the loop stays valid while it removes entries whose
    // dialog was freed or closed and hidden.
    for (auto it = gEditors.begin(); it != gEditors.end();)
        it = it->second.isNull() || it->second->isHidden() ? gEditors.erase(it) : std::next(it);
}

void ShowTelnetEditor(TOrvTelnet* Session, QWidget* Parent)
{
    ForgetClosedEditors();
    QPointer<TOrvConnDlg> dlg = ShowConnEditor(Session, ConnDlgSessionOf(Session), Parent);
    // Only the embedded case returns a dialog; the modal case has finished and returned null by
    // the time this runs.
    if (dlg)
        gEditors[Session] = dlg;
}

void CloseTelnetEditor(TOrvTelnet* Session, bool OK)
{
    ForgetClosedEditors();
    auto it = gEditors.find(Session);
    if (it == gEditors.end())
        return;
    QPointer<TOrvConnDlg> dlg = it->second;
    // done with OK applies the changes, and a failure leaves the dialog open on the bad control.
    CloseConnEditor(dlg, OK);
    // Kept while invalid values hold it open.
    if (dlg.isNull() || dlg->isHidden())
        gEditors.erase(Session);
}

} // namespace

void InstallTelnetEditor()
{
    // After this call, TOrvTelnet opens and closes its editor through these two functions.
    TOrvTelnet::SetEditorHook(&ShowTelnetEditor, &CloseTelnetEditor);
}

std::shared_ptr<TOrvConnDlgSession> ConnDlgSessionOf(TOrvTelnet* Session)
{
    // A null session gives a null adapter, so the dialog treats it as having no session.
    return Session ? std::make_shared<TTelnetSide>(Session) : nullptr;
}

void TOrvConnDlg::SetTelnet(TOrvTelnet* Session)
{
    SetTelnet(ConnDlgSessionOf(Session));
}

void TOrvConnDlg::SetTelnet(std::shared_ptr<TOrvConnDlgSession> Session)
{
    FSession = std::move(Session);
    // InitControls first shows the session's own string; GetProfiles may then replace it with the
    // current profile's values.
    InitControls(); // also reads the session's string
    GetProfiles();

    const std::string kind = FSession ? FSession->SessionKind() : std::string("TN3270");
    const bool printer3812 = kind == "TN3812";
    grpTable->setVisible(!printer3812);
    grpMsgQueue->setVisible(printer3812);
    grpPrinter->setVisible(printer3812);
    // For a TN3812 printer both fields get 217 pixels; every other kind gets 154.
    cbTermType->setFixedWidth(printer3812 ? kWide : kNarrow);
    eLUName->setFixedWidth(printer3812 ? kWide : kNarrow);
    bSecurity->setVisible(kind == "TN5250");
}

void TOrvConnDlg::InitControls()
{
    const std::string kind = FSession ? FSession->SessionKind() : std::string("TN3270");
    // Reset starts the model over for the session kind, so values of another session never carry
    // into this one.
    FModel.Reset(kind, FSession && FSession->KeepAlive());
    ToControls();
    if (FSession)
        SetConnParam(FSession->GetConnString());
}

void TOrvConnDlg::SetConnParam(const std::string& Text)
{
    // Without a session the model keeps the string but the controls are not refreshed.
    if (!FSession) {
        FModel.SetConnString(Text);
        return;
    }
    // The model's keep-alive is taken from the session first, since the parsed string does not
    // carry it (see ApplyChanges).
    FModel.SetSessionKeepAlive(FSession->KeepAlive());
    FModel.SetConnParam(Text);
    ToControls();
}

std::string TOrvConnDlg::GetConnParam()
{
    // The table's path goes into the connection string, in Windows-1252 like the rest.
    if (!FitsByteString(eTableName->text()))
        DoErrorControl(eTableName);
    // Not reached when the table name fails, because DoErrorControl throws.
    FromControls();
    try {
        return FModel.GetConnParam();
    } catch (const EConnParamError& e) {
        // eAddress is the fallback for a field not listed. DoErrorControl always throws, so the
        // catch never falls off the end without a value.
        QWidget* control = eAddress;
        switch (e.Field()) {
        case TConnField::Address:
        case TConnField::WebUrl: control = eAddress; break;
        case TConnField::Port: control = ePort; break;
        case TConnField::TermType: control = cbTermType; break;
        case TConnField::DeviceName: control = eLUName; break;
        case TConnField::User:
        case TConnField::Password: control = bSecurity; break;
        case TConnField::MsgQName: control = edMsgQueueName; break;
        case TConnField::MsgQLib: control = edMsgQueueLib; break;
        case TConnField::WscstLib: control = edWSCSTLib; break;
        case TConnField::MfrTypMdl: control = edPrinterType; break;
        case TConnField::PaperSource: control = cbPaper; break;
        case TConnField::Envelope: control = cbEnvelop; break;
        case TConnField::CodePage: control = cbKbdCP; break;
        case TConnField::TableFile: control = eTableName; break;
        }
        DoErrorControl(control);
    }
}

void TOrvConnDlg::DoErrorControl(QWidget* Control)
{
    // A disabled or null control is not focused, but the exception is still thrown.
    if (Control && Control->isEnabled())
        Control->setFocus(Qt::OtherFocusReason);
    throw Exception("Invalid input value");
}

// The controls show the model's values.
void TOrvConnDlg::ToControls()
{
    const TConnParams& p = FModel.Params();
    const std::string& kind = FModel.SessionKind();
    eAddress->setText(BytesToQString(p.Address));
    ePort->setText(BytesToQString(p.Port));
    chkDebug->setChecked(p.Debug);
    chkKeepalive->setChecked(p.KeepAlive);
    chkSSL->setChecked(p.Ssl);
    chkHTTP->setChecked(p.Web);
    bHttpParams->setEnabled(p.Web);
    FillList(cbTermType, TOrvConnDlgModel::TermTypes(kind), p.TermType);
    SetLimited(eLUName, UpperCase(p.DeviceName), kNameLength);
    chExtended->setChecked(p.Extended);
    // TN3287 uses the same box for its association setting; TN3812 hides it and bSecurity, which
    // has no role for a printer.
    chExtended->setText(kind == "TN3287" ? "Associate" : "TN Extended");
    chExtended->setVisible(kind != "TN3812");
    if (kind == "TN3812")
        bSecurity->setVisible(false);
    eTableName->setText(BytesToQString(p.TableFile));
    FillList(cbKbdCP, FModel.CodePageList(), p.CodePage);
    edMsgQueueName->setText(BytesToQString(p.MsgQName));
    edMsgQueueLib->setText(BytesToQString(p.MsgQLib));
    edWSCSTLib->setText(BytesToQString(p.WscstLib));
    edPrinterType->setText(BytesToQString(p.MfrTypMdl));
    FillList(cbPaper, FModel.PaperList(), p.PaperSource);
    FillList(cbEnvelop, FModel.EnvelopeList(), p.Envelope);
}

// The model takes the controls' values (the sign-on values live in the model already).
void TOrvConnDlg::FromControls()
{
    TConnParams& p = FModel.Params();
    p.Address = Text(eAddress);
    p.Port = Text(ePort);
    p.Debug = chkDebug->isChecked();
    p.KeepAlive = chkKeepalive->isChecked();
    p.Ssl = chkSSL->isChecked();
    p.Web = chkHTTP->isChecked();
    p.TermType = Text(cbTermType);
    // Upper-cased again here, so text set in code without an edit event is stored upper case too.
    p.DeviceName = UpperCase(Text(eLUName));
    p.Extended = chExtended->isChecked();
    p.TableFile = Text(eTableName);
    p.CodePage = Text(cbKbdCP);
    p.MsgQName = Text(edMsgQueueName);
    p.MsgQLib = Text(edMsgQueueLib);
    p.WscstLib = Text(edWSCSTLib);
    p.MfrTypMdl = Text(edPrinterType);
    p.PaperSource = Text(cbPaper);
    p.Envelope = Text(cbEnvelop);
}

void TOrvConnDlg::ShowErrorOf(const std::function<void()>& Action)
{
    ::ShowErrorOf(this, Action);
}

// ---------------------------------------------------------------------------------------
// Profiles.

TOrvProfiles* TOrvConnDlg::UsableStore() const
{
    // No store is offered without a session, without a profiles store, or while the store is
    // designing; the profile panel is then hidden and profile reads and writes do nothing.
    TOrvProfiles* store = FSession ? FSession->OrvProfiles() : nullptr;
    return store && !store->IsDesigning() ? store : nullptr;
}

std::string TOrvConnDlg::SubKey() const
{
    return FSession ? FSession->SubKey() : std::string();
}

int TOrvConnDlg::ProfileIndex(const std::string& Name) const
{
    // Matching ignores case, so "Prod" finds "PROD". The result is -1 when no entry matches.
    for (int i = 0; i < cbProfiles->count(); ++i)
        if (SameText(QStringToBytes(cbProfiles->itemText(i)), Name))
            return i;
    return -1;
}

void TOrvConnDlg::Quietly(const std::function<void()>& Change)
{
    // The previous flag is restored rather than cleared, so a Quietly call nested in another keeps
    // the outer one quiet.
    const bool was = FUpdating;
    FUpdating = true;
    Change();
    FUpdating = was;
}

void TOrvConnDlg::SelectProfile(int Index)
{
    Quietly([&] { cbProfiles->setCurrentIndex(Index); });
}

// The list is kept sorted, ignoring case.
void TOrvConnDlg::InsertProfile(const std::string& Name)
{
    int at = 0;
    // The new name goes after every entry that compares equal or lower. For example, inserting
    // "charlie" into "alpha", "Delta" stops at index 1.
    while (at < cbProfiles->count() && CompareText(QStringToBytes(cbProfiles->itemText(at)), Name) <= 0)
        ++at;
    Quietly([&] { cbProfiles->insertItem(at, BytesToQString(Name)); });
    UpdateProfileButtons();
}

void TOrvConnDlg::UpdateProfileButtons()
{
    // Rename and Delete act on the list's entry: nothing to act on in an empty list.
    const bool any = cbProfiles->count() > 0;
    bRename->setEnabled(any);
    bDelete->setEnabled(any);
}

void TOrvConnDlg::GetProfiles()
{
    TOrvProfiles* store = UsableStore();
    Panel2->setVisible(store != nullptr);
    Quietly([&] { cbProfiles->clear(); });
    if (store) {
        std::vector<std::string> names;
        store->Enum(SubKey(), names);
        for (const std::string& name : names)
            InsertProfile(name);
        if (!names.empty()) {
            // The store's current name may no longer exist; the first entry in the sorted list
            // then becomes current.
            FCurrentProfile = store->GetCurrent(SubKey());
            int at = ProfileIndex(FCurrentProfile);
            if (at < 0) {
                at = 0;
                FCurrentProfile = QStringToBytes(cbProfiles->itemText(0));
            }
            SelectProfile(at);
            ReadProfile(FCurrentProfile);
        }
    }
    UpdateProfileButtons();
}

void TOrvConnDlg::ReadProfile(const std::string& Name)
{
    TOrvProfiles* store = UsableStore();
    if (Name.empty() || !store)
        return;
    TMemoryStream data;
    // The profile holds the connection string as bytes, and SetConnParam parses it into the model
    // and the controls.
    store->Read(SubKey(), Name, data);
    SetConnParam(data.Bytes());
}

void TOrvConnDlg::WriteProfile(const std::string& Name)
{
    if (Name.empty())
        return;
    // The values are validated and formatted even when no store is usable, so an invalid field
    // throws here.
    const std::string text = GetConnParam();
    if (TOrvProfiles* store = UsableStore()) {
        TMemoryStream data(text);
        store->Write(SubKey(), Name, data);
    }
}

void TOrvConnDlg::SetCurrentProfile(const std::string& Name)
{
    // Without a usable store this does nothing, and so does ReadProfile, which leaves only the
    // selection and FCurrentProfile changed.
    if (TOrvProfiles* store = UsableStore())
        store->SetCurrent(SubKey(), Name);
    ReadProfile(Name);
    // An empty name or a name not in the list gives index -1, which leaves the list with no
    // selection.
    SelectProfile(ProfileIndex(Name));
    FCurrentProfile = Name;
}

void TOrvConnDlg::ApplyChanges()
{
    // This runs first so an invalid field throws before the store's current profile or the session
    // change.
    WriteProfile(FCurrentProfile);
    if (TOrvProfiles* store = UsableStore())
        store->SetCurrent(SubKey(), FCurrentProfile);
    if (FSession) {
        const std::string text = GetConnParam();
        // The box is the session's keep-alive: the sessions do not read KA themselves.
        FSession->SetKeepAlive(chkKeepalive->isChecked());
        FSession->SetConnString(text);
    }
}

void TOrvConnDlg::OnProfileChanged()
{
    if (FUpdating)
        return;
    const std::string chosen = Text(cbProfiles);
    try {
        // Validation runs before anything is written. On failure the list goes back quietly to the
        // current profile and the error is rethrown for ShowErrorOf to show.
        GetConnParam();
    } catch (...) {
        SelectProfile(ProfileIndex(FCurrentProfile));
        throw;
    }
    // The edits made so far are saved under the old profile before the chosen one is read in over
    // them.
    if (!FCurrentProfile.empty())
        WriteProfile(FCurrentProfile);
    SetCurrentProfile(chosen);
}

void TOrvConnDlg::OnSaveAs()
{
    // An invalid field stops Save As before any name is asked for.
    GetConnParam();
    std::string name;
    if (!OrvPrompter().InputQuery(this, "Save connection parameters", "Enter connection name:", name) || name.empty())
        return;
    // The duplicate check ignores case like ProfileIndex, so "prod" is refused while "PROD"
    // exists.
    if (ProfileIndex(name) >= 0) {
        OrvPrompter().MessageBox(this, "The specified connection already exists!", "Saving connection",
                                 TOrvPrompter::pbOk, TOrvPrompter::piQuestion);
        return;
    }
    WriteProfile(name);
    InsertProfile(name);
    SelectProfile(ProfileIndex(name));
    FCurrentProfile = name;
}

void TOrvConnDlg::OnRename()
{
    const std::string old = Text(cbProfiles);
    if (old.empty())
        return;
    // After a refused name, the box opens again with that name as its default.
    std::string name = old;
    for (;;) {
        // Cancel ends the rename, also after a refused name.
        if (!OrvPrompter().InputQuery(this, "Rename connection", "Enter connection name:", name))
            return;
        // An empty answer, or the old name in any case, ends the rename without a change.
        if (name.empty() || SameText(name, old))
            return;
        const int at = ProfileIndex(name);
        if (at < 0 || at == cbProfiles->currentIndex())
            break;
        OrvPrompter().MessageBox(this, "The connection name already exists!", "Renaming connection",
                                 TOrvPrompter::pbOk, TOrvPrompter::piWarning);
    }
    if (TOrvProfiles* store = UsableStore())
        store->Rename(SubKey(), old, name);
    // The old entry is removed quietly and the new name is inserted in sorted order, then re-read
    // as the current profile.
    Quietly([&] { cbProfiles->removeItem(cbProfiles->currentIndex()); });
    InsertProfile(name);
    SetCurrentProfile(name);
}

void TOrvConnDlg::OnDelete()
{
    if (OrvPrompter().MessageBox(this, "Do you wish to delete the connection?", "Deleting connection",
                                 TOrvPrompter::pbYesNo, TOrvPrompter::piQuestion) != TOrvPrompter::paYes)
        return;
    const std::string name = Text(cbProfiles);
    if (TOrvProfiles* store = UsableStore())
        store->Delete(SubKey(), name);
    Quietly([&] {
        cbProfiles->removeItem(cbProfiles->currentIndex());
        // After a delete the first remaining entry is selected, or none when the list is empty.
        cbProfiles->setCurrentIndex(cbProfiles->count() > 0 ? 0 : -1);
    });
    UpdateProfileButtons();
    // With an empty list the name is empty: no profile is read and the store's current name is set
    // to empty.
    SetCurrentProfile(Text(cbProfiles));
}

// ---------------------------------------------------------------------------------------
// The other controls.

void TOrvConnDlg::OnOpenTable()
{
    std::string file;
    // The box starts in the Languages folder under the program's directory; a cancel leaves the
    // table name as it was.
    if (!OrvPrompter().OpenFile(this, "Convertion Tables Files (*.ebc)", ProgramDir() + "Languages", file))
        return;
    // The path goes into the connection string, in Windows-1252 like the rest of it.
    const QString path = BytesToFileName(file);
    if (OrvPrompter().AcceptsTypedText(this, path))
        eTableName->setText(path);
}

void TOrvConnDlg::OnDefaultTable()
{
    eTableName->setText("Default");
    // findText gives -1 when the default code page is not in the list, which leaves the box with
    // no selection.
    cbKbdCP->setCurrentIndex(cbKbdCP->findText(TOrvConnDlgModel::DefaultCodePage));
}

void TOrvConnDlg::OnSecurity()
{
    // The caption check keeps the handler from running when the button shows any other caption.
    if (bSecurity->text() != "Security")
        return;
    // An embedded editor goes with its session, and the form with it, while the form is open.
    const QPointer<TOrvConnDlg> self(this);
    const QPointer<TfrmSecurity> form = new TfrmSecurity(this);
    form->SetValues(FModel.Params().User, FModel.Params().Password);
    // Both pointers are checked: the values are taken only when the dialog and the form outlived
    // exec(). Deleting a form that was taken along frees nothing.
    const bool taken = form->exec() == QDialog::Accepted && self && form;
    if (taken) {
        TConnParams& p = FModel.Params();
        p.User = form->User();
        p.Password = form->Password();
    }
    delete form.data();
}

// ---------------------------------------------------------------------------------------
// Running and closing.

void TOrvConnDlg::Edit()
{
    // A parent control is preferred to a parent window. With neither, the dialog runs modally in
    // its own loop.
    QWidget* host = FParentControl ? FParentControl.data() : FParentWindow.data();
    if (!host) {
        exec();
        return;
    }
    setWindowTitle(QString());
    pnlOkCancel->setVisible(false);
    // Qt::Widget turns the dialog into a plain child of host, so it is no longer a separate
    // window.
    setParent(host, Qt::Widget);
    move(0, 0);
    if (FParentControl) {
        // A host without a layout gets a margin-free one so the editor fills it.
        if (!host->layout()) {
            auto* fill = new QVBoxLayout(host);
            fill->setContentsMargins(0, 0, 0, 0);
        }
        host->layout()->addWidget(this);
        // The host takes the size of the settings alone, since the OK/Cancel row is hidden when
        // embedded.
        host->resize(pnlSettings->sizeHint());
    }
    show();
}

void TOrvConnDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Only a top-level window with no parent is centered on the primary screen; an embedded editor
    // stays where Edit put it.
    if (isWindow() && !parentWidget())
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    // The session applies its own string again.
    ShowErrorOf([this] {
        // The session's string is read and applied again each time the editor is shown, and any
        // failure is shown in an error box.
        if (FSession)
            FSession->SetConnString(FSession->GetConnString());
    });
}

void TOrvConnDlg::done(int Result)
{
    // Only acceptance applies changes; a rejection closes without writing anything.
    if (Result == QDialog::Accepted) {
        try {
            ApplyChanges();
        } catch (const std::exception& e) {
            // Nothing written: the dialog stays open on the offending control.
            OrvPrompter().ShowError(this, e);
            // Returning before QDialog::done keeps the dialog open, and GetConnParam has already
            // focused the failing control.
            return;
        }
    }
    QDialog::done(Result);
}

QPointer<TOrvConnDlg> ShowConnEditor(TComponent* Owner, std::shared_ptr<TOrvConnDlgSession> Session, QWidget* Parent)
{
    if (!Parent) {
        // Owned by no one and freed here: a session freed while it is open (from a host
        // event) closes it as cancelled instead of freeing it under its own handlers.
        TOrvConnDlg dialog;
        // The dialog lives on this stack, so closing must not free it.
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        TOrvEditorGuard guard(dialog, Owner);
        dialog.SetTelnet(std::move(Session));
        // Exec returns Rejected without showing the dialog if the owner is already gone, and
        // closes it as cancelled if the owner goes while it runs.
        guard.Exec();
        return nullptr;
    }
    // The embedded dialog belongs to Owner and frees itself when closed; the returned QPointer
    // goes null when it does.
    QPointer<TOrvConnDlg> dlg = new TOrvConnDlg(Owner);
    dlg->SetTelnet(std::move(Session));
    dlg->SetParentWindow(Parent);
    dlg->Edit();
    return dlg;
}

void CloseConnEditor(TOrvConnDlg* Editor, bool OK)
{
    // Accepting applies the changes and may leave the editor open when a field is invalid.
    if (Editor)
        Editor->done(OK ? QDialog::Accepted : QDialog::Rejected);
}
