#include "uOrvIndFileDlg.h"

#include "ByteString.h"
#include "Stream.h"
#include "uOrvIndfile.h"
#include "uOrvLog.h"
#include "uOrvProfiles.h"
#include "uOrvPrompter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

const char* const kNoHostFile = "The host file name can't be empty";
const char* const kNoLocalFile = "The local file name can't be empty";
const char* const kNoProgram = "The Transfer program name can't be empty";
const char* const kReadOnly = "The transfer queue is read-only";
const char* const kAllFiles = "All Files (*)";
// A block size up to the largest a host data set takes.
constexpr int kMaxBlkSize = 32760;

QSpinBox* UpDown(int Min, int Max, int Step)
{
    auto* s = new QSpinBox;
    s->setRange(Min, Max);
    s->setSingleStep(Step);
    return s;
}

// A buddy label for a control.
QLabel* Caption(const char* Text, QWidget* Buddy)
{
    auto* l = new QLabel(QString::fromUtf8(Text));
    l->setBuddy(Buddy);
    return l;
}

} // namespace

TOrvIndFileSettings::TOrvIndFileSettings(TOrvIndFile* Component, TFtFilter Filter, QWidget* Parent)
    : QDialog(Parent), FComponent(Component), FGuard(*this, Component), FFilter(Filter)
{
    FGuard.OnGone = [this] { FComponent = nullptr; };
    setWindowTitle(QStringLiteral("File Transfer Settings"));
    setModal(true);

    TabControl1 = new QTabBar;
    TabControl1->setDocumentMode(true);
    TabControl1->setDrawBase(false);
    TabControl1->addTab(QStringLiteral("Transfers"));
    TabControl1->addTab(QStringLiteral("Advanced"));
    Pages = new QStackedWidget;
    auto* transfers = new QWidget;
    auto* advanced = new QWidget;
    BuildTransfers(transfers);
    BuildAdvanced(advanced);
    Pages->addWidget(transfers);
    Pages->addWidget(advanced);
    connect(TabControl1, &QTabBar::currentChanged, this, [this](int i) { TabControl1Change(i); });

    bCancel = new QPushButton(QStringLiteral("&Cancel"));
    bOk = new QPushButton(QStringLiteral("&Start"));
    bOk->setDefault(true);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(bOk, &QPushButton::clicked, this, [this] { bOkClick(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bCancel);
    buttons->addWidget(bOk);

    auto* main = new QVBoxLayout(this);
    main->addWidget(TabControl1);
    main->addWidget(Pages);
    main->addLayout(buttons);
    // A fixed border: the dialog keeps the size of its controls.
    main->setSizeConstraint(QLayout::SetFixedSize);
}

TOrvIndFileSettings::~TOrvIndFileSettings() = default;

void TOrvIndFileSettings::BuildTransfers(QWidget* Page)
{
    cbHostKind = new QComboBox;
    cbHostKind->addItems({QStringLiteral("VM/CMS"), QStringLiteral("TSO"), QStringLiteral("CICS")});
    connect(cbHostKind, &QComboBox::currentIndexChanged, this, [this](int) { cbHostKindChange(); });
    rbSend = new QRadioButton(QStringLiteral("&Send"));
    rbReceive = new QRadioButton(QStringLiteral("&Receive"));
    auto* top = new QHBoxLayout;
    top->addWidget(Caption("Host Kind:", cbHostKind));
    top->addWidget(cbHostKind);
    top->addSpacing(16);
    top->addWidget(rbSend);
    top->addWidget(rbReceive);
    top->addStretch();

    auto* transfer = new QGroupBox(QStringLiteral("Transfer"));
    eHostFile = new QLineEdit;
    ePcFile = new QLineEdit;
    bOpenDlg = new QPushButton(QStringLiteral("..."));
    bOpenDlg->setFixedWidth(28);
    connect(bOpenDlg, &QPushButton::clicked, this, [this] { bOpenDlgClick(); });
    cbAscii = new QCheckBox(QStringLiteral("Ascii"));
    cbCrLf = new QCheckBox(QStringLiteral("CrLf"));
    cbAppend = new QCheckBox(QStringLiteral("Append"));
    auto* g = new QGridLayout(transfer);
    g->addWidget(Caption("&Host File Name:", eHostFile), 0, 0);
    g->addWidget(eHostFile, 0, 1, 1, 2);
    g->addWidget(Caption("&PC File Name:", ePcFile), 1, 0);
    g->addWidget(ePcFile, 1, 1);
    g->addWidget(bOpenDlg, 1, 2);
    auto* checks = new QHBoxLayout;
    checks->addWidget(cbAscii);
    checks->addWidget(cbCrLf);
    checks->addWidget(cbAppend);
    checks->addStretch();
    g->addLayout(checks, 2, 1, 1, 2);
    g->setColumnMinimumWidth(1, 300);

    lvFiles = new QTreeWidget;
    lvFiles->setColumnCount(4);
    lvFiles->setHeaderLabels({QString(), QStringLiteral("PC File"), QStringLiteral("Dir"), QStringLiteral("Host File")});
    lvFiles->setColumnHidden(0, true);
    lvFiles->setRootIsDecorated(false);
    lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->setColumnWidth(1, 150);
    lvFiles->setColumnWidth(2, 40);
    lvFiles->setMinimumHeight(140);
    connect(lvFiles, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* i, int) { lvFilesDblClick(i); });
    bAdd = new QPushButton(QStringLiteral("&Add"));
    bReplace = new QPushButton(QStringLiteral("&Replace"));
    bDelete = new QPushButton(QStringLiteral("&Delete"));
    connect(bAdd, &QPushButton::clicked, this, [this] { bAddClick(); });
    connect(bReplace, &QPushButton::clicked, this, [this] { bReplaceClick(); });
    connect(bDelete, &QPushButton::clicked, this, [this] { bDeleteClick(); });
    auto* listButtons = new QVBoxLayout;
    listButtons->addWidget(bAdd);
    listButtons->addWidget(bReplace);
    listButtons->addWidget(bDelete);
    listButtons->addStretch();
    auto* list = new QHBoxLayout;
    list->addWidget(lvFiles, 1);
    list->addLayout(listButtons);

    auto* v = new QVBoxLayout(Page);
    v->addLayout(top);
    v->addWidget(transfer);
    v->addLayout(list);
}

void TOrvIndFileSettings::BuildAdvanced(QWidget* Page)
{
    auto* program = new QGroupBox(QStringLiteral("Host Program"));
    eProgram = new QLineEdit(QStringLiteral("IND$FILE"));
    udTimeout = UpDown(10, 240, 10);
    udTimeout->setValue(30);
    auto* pg = new QGridLayout(program);
    pg->addWidget(Caption("Transfer &Program Name:", eProgram), 0, 0);
    pg->addWidget(eProgram, 0, 1);
    pg->addWidget(Caption("&Timeout", udTimeout), 1, 0);
    pg->addWidget(udTimeout, 1, 1, Qt::AlignLeft);

    udBlkSize = UpDown(0, kMaxBlkSize, 10);
    lBlkSize = Caption("&Block Size:", udBlkSize);
    auto* blk = new QHBoxLayout;
    blk->addWidget(lBlkSize);
    blk->addWidget(udBlkSize);
    blk->addStretch();

    gbRecord = new QGroupBox(QStringLiteral("Record"));
    rbDefault = new QRadioButton(QStringLiteral("Default"));
    rbFixed = new QRadioButton(QStringLiteral("Fixed:"));
    udLRecl = UpDown(0, 32767, 10);
    rbVariable = new QRadioButton(QStringLiteral("Variable"));
    rbUndefined = new QRadioButton(QStringLiteral("Undefined"));
    FRecordGroup = new QButtonGroup(this);
    for (QRadioButton* r : {rbDefault, rbFixed, rbVariable, rbUndefined})
        FRecordGroup->addButton(r);
    auto* rg = new QGridLayout(gbRecord);
    rg->addWidget(rbDefault, 0, 0);
    rg->addWidget(rbFixed, 1, 0);
    rg->addWidget(udLRecl, 1, 1);
    rg->addWidget(rbVariable, 2, 0);
    rg->addWidget(rbUndefined, 3, 0);

    gbSpace = new QGroupBox(QStringLiteral("Space Allocation"));
    udSpace = UpDown(0, 32767, 1);
    udIncrement = UpDown(0, 32767, 1);
    rbBlocks = new QRadioButton(QStringLiteral("Blocks"));
    rbTracks = new QRadioButton(QStringLiteral("Tracks"));
    rbCylinders = new QRadioButton(QStringLiteral("Cylinders"));
    FUnitsGroup = new QButtonGroup(this);
    for (QRadioButton* r : {rbBlocks, rbTracks, rbCylinders})
        FUnitsGroup->addButton(r);
    auto* sg = new QGridLayout(gbSpace);
    sg->addWidget(Caption("&Space:", udSpace), 0, 0);
    sg->addWidget(udSpace, 0, 1);
    sg->addWidget(rbBlocks, 0, 2);
    sg->addWidget(Caption("&Increment:", udIncrement), 1, 0);
    sg->addWidget(udIncrement, 1, 1);
    sg->addWidget(rbTracks, 1, 2);
    sg->addWidget(rbCylinders, 2, 2);
    gbSpace->setEnabled(false);

    auto* lower = new QHBoxLayout;
    lower->addWidget(gbRecord);
    lower->addWidget(gbSpace);

    auto* v = new QVBoxLayout(Page);
    v->addWidget(program);
    v->addLayout(blk);
    v->addLayout(lower);
    v->addStretch();
}

void TOrvIndFileSettings::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

bool TOrvIndFileSettings::Execute()
{
    return FGuard.Exec() == QDialog::Accepted;
}

void TOrvIndFileSettings::FormShow()
{
    FShown = true;
    if (FFilter == fiSend) {
        rbSend->setChecked(true);
        rbReceive->setEnabled(false);
    } else if (FFilter == fiReceive) {
        rbReceive->setChecked(true);
        rbSend->setEnabled(false);
    }
    if (FComponent)
        ShowSettings(*FComponent);
    ShowProfiles();
    cbHostKindChange();
}

void TOrvIndFileSettings::ShowSettings(const TOrvIndFile& Component)
{
    const TOrvFtSettings& s = Component.Settings();
    cbHostKind->setCurrentIndex(s.HostKind);
    eProgram->setText(BytesToQString(s.FtCommand));
    udBlkSize->setValue(s.BlkSize);
    udTimeout->setValue(s.TimeOut);
    QRadioButton* const recfm[] = {rbDefault, rbFixed, rbVariable, rbUndefined};
    recfm[std::clamp<int>(s.Recfm, rfDefault, rfUndefined)]->setChecked(true);
    udLRecl->setValue(s.LRecl);
    udSpace->setValue(s.PrimSpace);
    udIncrement->setValue(s.SecSpace);
    // Average blocks have no button of their own: none is checked.
    FUnitsGroup->setExclusive(false);
    rbBlocks->setChecked(s.Units == uDefault);
    rbTracks->setChecked(s.Units == uTracks);
    rbCylinders->setChecked(s.Units == uCylinders);
    FUnitsGroup->setExclusive(true);
    eHostFile->setText(BytesToQString(s.HostFileName));
    ePcFile->setText(BytesToFileName(s.LocalFilename));
    if (rbSend->isEnabled() && rbReceive->isEnabled())
        (s.Direction == ftSend ? rbSend : rbReceive)->setChecked(true);
    cbAppend->setChecked(s.Append);
    cbCrLf->setChecked(s.CrLf);
    cbAscii->setChecked(s.Ascii);
}

void TOrvIndFileSettings::ApplyChanges(TOrvIndFile& Component)
{
    TOrvFtSettings s = Component.Settings();
    s.HostKind = static_cast<THostKind>(std::clamp(cbHostKind->currentIndex(), 0, 2));
    s.FtCommand = QStringToBytes(eProgram->text());
    s.BlkSize = udBlkSize->value();
    s.TimeOut = udTimeout->value();
    s.Recfm = rbDefault->isChecked() ? rfDefault : rbFixed->isChecked() ? rfFixed : rbVariable->isChecked() ? rfVariable : rfUndefined;
    s.LRecl = udLRecl->value();
    s.PrimSpace = udSpace->value();
    s.SecSpace = udIncrement->value();
    s.Units = rbBlocks->isChecked() ? uDefault : rbTracks->isChecked() ? uTracks : rbCylinders->isChecked() ? uCylinders : uAvBlock;
    s.Direction = rbSend->isChecked() ? ftSend : ftReceive;
    s.HostFileName = QStringToBytes(eHostFile->text());
    s.LocalFilename = ePcFile->text().toStdString();
    s.Append = cbAppend->isChecked();
    s.CrLf = cbCrLf->isChecked();
    s.Ascii = cbAscii->isChecked();
    Component.SetSettings(s);
}

void TOrvIndFileSettings::ShowProfiles()
{
    lvFiles->clear();
    TOrvProfiles* store = FComponent ? FComponent->OrvProfiles() : nullptr;
    const bool shown = store && !FComponent->IsDesigning();
    for (QWidget* w : std::initializer_list<QWidget*>{lvFiles, bAdd, bReplace, bDelete})
        w->setVisible(shown);
    if (!shown)
        return;
    std::vector<std::string> names;
    try {
        store->Enum(FComponent->SubKey(), names);
    } catch (const std::exception& e) {
        MsgLog(2, std::string("Stored transfers not listed: ") + e.what());
        return;
    }
    for (const std::string& name : names) {
        auto* item = new QTreeWidgetItem;
        SetListItem(item, name);
        const bool wanted = FFilter == fiNone || (FFilter == fiSend && item->text(2) == QLatin1String("-->")) ||
                            (FFilter == fiReceive && item->text(2) == QLatin1String("<--"));
        if (wanted && !item->text(2).isEmpty())
            lvFiles->addTopLevelItem(item);
        else
            delete item;
    }
}

void TOrvIndFileSettings::SetListItem(QTreeWidgetItem* Item, const std::string& Name)
{
    static const char* const kHosts[] = {"CMS: ", "TSO: ", "CICS: "};
    Item->setText(0, BytesToQString(Name));
    // The record is read into a copy: the component keeps the settings it has.
    TOrvFtSettings s = FComponent->Settings();
    try {
        TMemoryStream m;
        FComponent->OrvProfiles()->Read(FComponent->SubKey(), Name, m);
        m.SetPosition(0);
        s.LoadFromStream(m);
    } catch (const std::exception& e) {
        MsgLog(2, "Stored transfer " + Name + " not read: " + e.what());
        for (int c = 1; c < 4; ++c)
            Item->setText(c, QString());
        return;
    }
    Item->setText(1, QFileInfo(BytesToFileName(s.LocalFilename)).fileName());
    Item->setText(2, s.Direction == ftSend ? QStringLiteral("-->") : QStringLiteral("<--"));
    Item->setText(3, QString::fromLatin1(kHosts[std::clamp<int>(s.HostKind, hVM, hCics)]) + BytesToQString(s.HostFileName));
}

bool TOrvIndFileSettings::ValidarForm()
{
    QStringList messages;
    if (eHostFile->text().isEmpty())
        messages << QString::fromLatin1(kNoHostFile);
    if (ePcFile->text().isEmpty())
        messages << QString::fromLatin1(kNoLocalFile);
    if (eProgram->text().isEmpty())
        messages << QString::fromLatin1(kNoProgram);
    if (messages.isEmpty())
        return true;
    OrvPrompter().MessageBox(this, messages.join(QLatin1Char('\n')).toStdString(), windowTitle().toStdString(),
                             TOrvPrompter::pbOk, TOrvPrompter::piWarning);
    return false;
}

void TOrvIndFileSettings::bOkClick()
{
    if (!ValidarForm())
        return;
    if (FComponent)
        ApplyChanges(*FComponent);
    accept();
}

std::string TOrvIndFileSettings::FreeName(const std::string& Base)
{
    std::vector<std::string> names;
    FComponent->OrvProfiles()->Enum(FComponent->SubKey(), names);
    const auto taken = [&names](const std::string& N) { return std::find(names.begin(), names.end(), N) != names.end(); };
    std::string name = Base;
    for (int n = 2; taken(name); ++n)
        name = Base + "-" + std::to_string(n);
    return name;
}

void TOrvIndFileSettings::bAddClick()
{
    if (!ValidarForm() || !FComponent || !FComponent->OrvProfiles())
        return;
    ApplyChanges(*FComponent);
    if (FComponent->OrvProfiles()->ReadOnly()) {
        OrvPrompter().MessageBox(this, kReadOnly, windowTitle().toStdString(), TOrvPrompter::pbOk, TOrvPrompter::piWarning);
        return;
    }
    try {
        // Two adds within one second get names of their own.
        const std::string name = FreeName(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")).toStdString());
        FComponent->WriteProfile(name);
        auto* item = new QTreeWidgetItem;
        SetListItem(item, name);
        lvFiles->addTopLevelItem(item);
        lvFiles->setCurrentItem(item);
    } catch (const std::exception& e) {
        MsgLog(2, std::string("Transfer not stored: ") + e.what());
    }
}

void TOrvIndFileSettings::bReplaceClick()
{
    QTreeWidgetItem* item = lvFiles->currentItem();
    if (!item || !FComponent || !FComponent->OrvProfiles())
        return;
    ApplyChanges(*FComponent);
    try {
        const std::string name = QStringToBytes(item->text(0));
        FComponent->WriteProfile(name);
        SetListItem(item, name);
    } catch (const std::exception& e) {
        MsgLog(2, std::string("Transfer not replaced: ") + e.what());
    }
}

void TOrvIndFileSettings::bDeleteClick()
{
    QTreeWidgetItem* item = lvFiles->currentItem();
    if (!item || !FComponent || !FComponent->OrvProfiles())
        return;
    try {
        FComponent->OrvProfiles()->Delete(FComponent->SubKey(), QStringToBytes(item->text(0)));
        delete item;
    } catch (const std::exception& e) {
        MsgLog(2, std::string("Transfer not deleted: ") + e.what());
    }
}

void TOrvIndFileSettings::lvFilesDblClick(QTreeWidgetItem* Item)
{
    if (!Item || !FComponent)
        return;
    FComponent->FtName(QStringToBytes(Item->text(0)));
    ShowSettings(*FComponent);
    cbHostKindChange();
}

void TOrvIndFileSettings::bOpenDlgClick()
{
    std::string file = ePcFile->text().toStdString();
    const bool chosen = rbSend->isChecked() ? OrvPrompter().OpenFile(this, kAllFiles, QFileInfo(ePcFile->text()).path().toStdString(), file)
                                            : OrvPrompter().SaveFile(this, kAllFiles, std::string(), file);
    if (chosen)
        ePcFile->setText(BytesToFileName(file));
}

void TOrvIndFileSettings::cbHostKindChange()
{
    const int kind = cbHostKind->currentIndex();
    const bool tso = kind == hTSO;
    gbRecord->setEnabled(kind != hCics);
    rbUndefined->setEnabled(tso);
    gbSpace->setEnabled(tso);
    lBlkSize->setEnabled(tso);
    udBlkSize->setEnabled(tso);
    cbAppend->setVisible(tso);
}

void TOrvIndFileSettings::TabControl1Change(int Index) { Pages->setCurrentIndex(Index); }
