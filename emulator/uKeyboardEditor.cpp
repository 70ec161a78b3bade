#include "uKeyboardEditor.h"

#include "uOrvKeyboardMap.h"

#include "platform/ByteString.h"
#include "platform/KeyTranslation.h"
#include "session/ui/uOrvPrompter.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

TKeyboardEditor* KeyboardEditor = nullptr;

namespace {

constexpr const char* kFileFilter = "Orvane keyboard files (*.kbd)";
constexpr const char* kTitle = "Keyboard Mapping";

constexpr int kLShift = 0x2A, kRShift = 0x36, kLCtrl = 0x1D, kRCtrl = 0x11D, kLAlt = 0x38, kRAlt = 0x138,
              kCapsLock = 0x3A;

// Keys whose caption is their name, upper-cased.
constexpr int kNamedKeys[] = {0x152, 0x153, 0x147, 0x14F, 0x149, 0x151};

std::vector<TKeyboardKey> BuildKeys()
{
    std::vector<TKeyboardKey> keys;
    auto key = [&](int code, double x, double y, const char* glyph = nullptr, double w = 1, double h = 1) {
        keys.push_back({code, x, y, w, h, glyph});
    };
    // A run of equal keys with consecutive codes.
    auto run = [&](int first, int last, double x, double y) {
        for (int c = first; c <= last; ++c)
            key(c, x + (c - first), y);
    };

    key(0x01, 0, 0, "Esc");
    const char* fkeys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    const int fcodes[] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};
    for (int i = 0; i < 12; ++i)
        key(fcodes[i], 2 + i + (i / 4) * 0.5, 0, fkeys[i]);
    key(0x137, 15.25, 0, "PrtSc");
    key(0x46, 16.25, 0, "ScrLk");
    key(0x45, 17.25, 0, "Pause");

    key(0x29, 0, 1.5);
    run(0x02, 0x0D, 1, 1.5);
    key(0x0E, 13, 1.5, "Bksp", 2);
    key(0x152, 15.25, 1.5);
    key(0x147, 16.25, 1.5);
    key(0x149, 17.25, 1.5);
    key(0x145, 18.5, 1.5, "Num");
    key(0x135, 19.5, 1.5, "/");
    key(0x37, 20.5, 1.5, "*");
    key(0x4A, 21.5, 1.5, "-");

    key(0x0F, 0, 2.5, "Tab", 1.5);
    run(0x10, 0x1B, 1.5, 2.5);
    key(0x1C, 13.75, 2.5, "Enter", 1.25, 2);
    key(0x153, 15.25, 2.5);
    key(0x14F, 16.25, 2.5);
    key(0x151, 17.25, 2.5);
    key(0x47, 18.5, 2.5, "7");
    key(0x48, 19.5, 2.5, "8");
    key(0x49, 20.5, 2.5, "9");
    key(0x4E, 21.5, 2.5, "+", 1, 2);

    key(kCapsLock, 0, 3.5, "Caps", 1.75);
    run(0x1E, 0x28, 1.75, 3.5);
    key(0x2B, 12.75, 3.5);
    key(0x4B, 18.5, 3.5, "4");
    key(0x4C, 19.5, 3.5, "5");
    key(0x4D, 20.5, 3.5, "6");

    key(kLShift, 0, 4.5, "Shift", 1.25);
    key(0x56, 1.25, 4.5);
    run(0x2C, 0x35, 2.25, 4.5);
    key(kRShift, 12.25, 4.5, "Shift", 2.75);
    key(0x148, 16.25, 4.5, "\u2191");
    key(0x4F, 18.5, 4.5, "1");
    key(0x50, 19.5, 4.5, "2");
    key(0x51, 20.5, 4.5, "3");
    key(0x11C, 21.5, 4.5, "Enter", 1, 2);

    key(kLCtrl, 0, 5.5, "Ctrl", 1.5);
    key(kLAlt, 2.5, 5.5, "Alt", 1.5);
    key(0x39, 4, 5.5, "", 7);
    key(kRAlt, 11, 5.5, "Alt Gr", 1.5);
    key(kRCtrl, 13.5, 5.5, "Ctrl", 1.5);
    key(0x14B, 15.25, 5.5, "\u2190");
    key(0x150, 16.25, 5.5, "\u2193");
    key(0x14D, 17.25, 5.5, "\u2192");
    key(0x52, 18.5, 5.5, "0", 2);
    key(0x53, 20.5, 5.5, ".");
    return keys;
}

} // namespace

// ---- the model ----------------------------------------------------------------------------

const std::vector<TKeyboardKey>& TKeyboardEditorModel::Keys()
{
    static const std::vector<TKeyboardKey> keys = BuildKeys();
    return keys;
}

int TKeyboardEditorModel::KeyIndexOf(int Code)
{
    const auto& keys = Keys();
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].Code == Code)
            return int(i);
    return -1;
}

bool TKeyboardEditorModel::IsModifierKey(int Code) { return ModifierVkOfScanCode(Code) != 0 || Code == ScanNumLock; }

bool TKeyboardEditorModel::IsToggleKey(int Code) { return IsModifierKey(Code) || Code == kCapsLock; }

void TKeyboardEditorModel::SetKeyboardMap(TOrvCustomKeyboardMap* Map)
{
    FMap = Map;
    FEditType = etNone;
    ShowKeyboard(Map ? Map->KeyboardIndex() : -1);
}

TOrvKeyboard* TKeyboardEditorModel::Keyboard() const { return FMap ? FMap->CurrentKeyboard() : nullptr; }

bool TKeyboardEditorModel::KeyboardEditable() const
{
    const TOrvKeyboard* k = Keyboard();
    return k && !k->ReadOnly();
}

void TKeyboardEditorModel::ShowKeyboard(int Index)
{
    if (FEditType != etNone)
        return;
    if (FMap)
        FMap->SetKeyboardIndex(Index);
    const TOrvKeyboard* k = Keyboard();
    FFunction = k && k->GetCount() > 0 ? 0 : -1;
    const TOrvKeybFunction* f = SelectedFunction();
    FMapIndex = f && f->KeyMaps().Count() > 0 ? 0 : -1;
    DrawMap();
}

void TKeyboardEditorModel::SelectFunction(int Index)
{
    const TOrvKeyboard* k = Keyboard();
    if (FEditType != etNone || !k || Index < 0 || Index >= k->GetCount())
        return;
    FFunction = Index;
    FMapIndex = SelectedFunction()->KeyMaps().Count() > 0 ? 0 : -1;
    DrawMap();
}

void TKeyboardEditorModel::SelectMap(int Index)
{
    const TOrvKeybFunction* f = SelectedFunction();
    if (FEditType != etNone || !f || Index < 0 || Index >= f->KeyMaps().Count())
        return;
    FMapIndex = Index;
    DrawMap();
}

TOrvKeybFunction* TKeyboardEditorModel::SelectedFunction() const
{
    const TOrvKeyboard* k = Keyboard();
    return k && FFunction >= 0 && FFunction < k->GetCount() ? k->GetItems(FFunction) : nullptr;
}

TOrvKeybMap* TKeyboardEditorModel::SelectedMap() const
{
    const TOrvKeybFunction* f = SelectedFunction();
    return f && FMapIndex >= 0 && FMapIndex < f->KeyMaps().Count() ? f->KeyMaps().Items(FMapIndex) : nullptr;
}

void TKeyboardEditorModel::ReleaseAll() { std::fill(FDown.begin(), FDown.end(), false); }

bool TKeyboardEditorModel::ClickKey(int Index)
{
    if (FEditType == etNone || Index < 0 || Index >= int(FDown.size()))
        return false;
    const int code = Keys()[size_t(Index)].Code;
    const bool down = !FDown[size_t(Index)];
    if (down && !IsToggleKey(code))
        for (size_t i = 0; i < FDown.size(); ++i)
            if (!IsToggleKey(Keys()[i].Code))
                FDown[i] = false;
    FDown[size_t(Index)] = down;
    return IsToggleKey(code);
}

void TKeyboardEditorModel::DrawMap()
{
    ReleaseAll();
    const TOrvKeybMap* m = SelectedMap();
    if (!m)
        return;
    const std::pair<bool, int> modifiers[] = {{m->LShift, kLShift}, {m->RShift, kRShift}, {m->LControl, kLCtrl},
                                              {m->RControl, kRCtrl}, {m->LMenu, kLAlt},   {m->RMenu, kRAlt},
                                              {m->NumLock, ScanNumLock}};
    for (const auto& [set, code] : modifiers)
        if (set)
            FDown[size_t(KeyIndexOf(code))] = true;
    if (!IsModifierKey(m->ScanCode))
        if (const int i = KeyIndexOf(m->ScanCode); i >= 0)
            FDown[size_t(i)] = true;
}

QString TKeyboardEditorModel::Caption(int Index) const
{
    const TKeyboardKey& key = Keys()[size_t(Index)];
    if (std::find(std::begin(kNamedKeys), std::end(kNamedKeys), key.Code) != std::end(kNamedKeys))
        return BytesToQString(UpperCase(KeyName(key.Code)));
    if (key.Glyph)
        return QString::fromUtf8(key.Glyph);
    return Hint(Index);
}

QString TKeyboardEditorModel::Hint(int Index) const
{
    const int code = Keys()[size_t(Index)].Code;
    auto down = [&](int c) { return FDown[size_t(KeyIndexOf(c))]; };
    if (UsKeyCharacter(code, false, false) != 0) {
        // AltGr is Ctrl with Alt, under which the US layout types nothing.
        if (down(kRAlt))
            return {};
        const char c = UsKeyCharacter(code, down(kLShift) || down(kRShift), down(kCapsLock));
        return QString(QChar(c));
    }
    return BytesToQString(KeyName(code));
}

void TKeyboardEditorModel::NewMap()
{
    TOrvKeybFunction* f = SelectedFunction();
    if (FEditType != etNone || !f || !KeyboardEditable())
        return;
    f->KeyMaps().Add();
    FMapIndex = f->KeyMaps().Count() - 1;
    DrawMap();
    FEditType = etInsert;
}

void TKeyboardEditorModel::EditMap()
{
    if (FEditType == etNone && SelectedMap() && KeyboardEditable())
        FEditType = etModify;
}

bool TKeyboardEditorModel::Accept()
{
    TOrvKeybMap* m = SelectedMap();
    if (FEditType == etNone || !m)
        return false;
    const auto& keys = Keys();
    int key = 0;
    for (size_t i = 0; i < keys.size() && key == 0; ++i)
        if (FDown[i] && !IsModifierKey(keys[i].Code))
            key = keys[i].Code;
    // A modifier alone is a key too (Reset on Left Ctrl).
    for (size_t i = 0; i < keys.size() && key == 0; ++i)
        if (FDown[i])
            key = keys[i].Code;
    if (key == 0) {
        OrvPrompter().MessageBox(FParent, "The mapped key is not selected", kTitle, TOrvPrompter::pbOk,
                                 TOrvPrompter::piWarning);
        return false;
    }
    auto down = [&](int c) { return FDown[size_t(KeyIndexOf(c))]; };
    m->LShift = down(kLShift);
    m->RShift = down(kRShift);
    m->LControl = down(kLCtrl);
    m->RControl = down(kRCtrl);
    m->LMenu = down(kLAlt);
    m->RMenu = down(kRAlt);
    m->NumLock = down(ScanNumLock);
    m->ScanCode = key;
    FEditType = etNone;
    DrawMap();
    return true;
}

void TKeyboardEditorModel::Cancel()
{
    if (FEditType == etNone)
        return;
    if (FEditType == etInsert)
        if (TOrvKeybFunction* f = SelectedFunction(); f && SelectedMap()) {
            f->KeyMaps().Delete(FMapIndex);
            FMapIndex = f->KeyMaps().Count() - 1;
        }
    FEditType = etNone;
    DrawMap();
}

bool TKeyboardEditorModel::Ask(const std::string& Question)
{
    return OrvPrompter().MessageBox(FParent, Question, "Confirm", TOrvPrompter::pbYesNo, TOrvPrompter::piQuestion)
        == TOrvPrompter::paYes;
}

void TKeyboardEditorModel::RemoveMap()
{
    if (FEditType != etNone || !SelectedMap() || !KeyboardEditable() || !Ask("Delete Map?"))
        return;
    // Looked up after the question: the map may have gone meanwhile.
    TOrvKeybFunction* f = SelectedFunction();
    if (!f || !SelectedMap())
        return;
    f->KeyMaps().Delete(FMapIndex);
    FMapIndex = std::min(FMapIndex, f->KeyMaps().Count() - 1);
    DrawMap();
}

void TKeyboardEditorModel::CopyAs()
{
    const TOrvKeyboard* k = Keyboard();
    if (FEditType != etNone || !k)
        return;
    std::string name = "Copy of " + k->KeyboardName();
    // Each box may outlast the map (FMap is null then).
    if (!OrvPrompter().InputQuery(FParent, kTitle, "New name", name) || !FMap)
        return;
    TOrvKeyboards& list = FMap->Keyboards();
    TOrvKeyboard* copy = list.Add();
    try {
        copy->SetKeyboardName(name);
        copy->Assign(*k);
    } catch (...) {
        // A cancelled name prompt (or any failure) leaves no half-made keyboard.
        if (FMap)
            list.Delete(copy->Index());
        return;
    }
    ShowKeyboard(copy->Index());
}

void TKeyboardEditorModel::DeleteKeyboard()
{
    if (FEditType != etNone || !KeyboardEditable() || !Ask("Delete Keyboard?") || !FMap)
        return;
    const int index = FMap->KeyboardIndex();
    try {
        FMap->DeleteKeyboard(index);
    } catch (const std::exception& e) {
        OrvPrompter().ShowError(FParent, e);
    }
    if (FMap)
        ShowKeyboard(std::min(index, FMap->Keyboards().Count() - 1));
}

void TKeyboardEditorModel::Rename()
{
    const TOrvKeyboard* k = Keyboard();
    if (FEditType != etNone || !KeyboardEditable())
        return;
    std::string name = k->KeyboardName();
    if (!OrvPrompter().InputQuery(FParent, kTitle, "New name", name) || !FMap)
        return;
    try {
        FMap->RenameKeyboard(FMap->KeyboardIndex(), name);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        OrvPrompter().ShowError(FParent, e);
    }
}

void TKeyboardEditorModel::Import()
{
    if (FEditType != etNone || !FMap)
        return;
    std::string file = FLastFile;
    if (!OrvPrompter().OpenFile(FParent, kFileFilter, FLastFile, file) || !FMap)
        return;
    FLastFile = file;
    TOrvKeyboards& list = FMap->Keyboards();
    TOrvKeyboard* k = list.Add();
    try {
        k->LoadFromFile(file);
    } catch (const EAbort&) {
        if (FMap)
            list.Delete(k->Index());
    } catch (const std::exception& e) {
        if (FMap)
            list.Delete(k->Index());
        OrvPrompter().ShowError(FParent, e);
    }
    SetKeyboardMap(FMap);
}

void TKeyboardEditorModel::Export()
{
    const TOrvKeyboard* k = Keyboard();
    if (FEditType != etNone || !k)
        return;
    std::string file = FLastFile;
    if (!OrvPrompter().SaveFile(FParent, kFileFilter, "kbd", file) || !FMap)
        return;
    FLastFile = file;
    try {
        k->SaveToFile(file);
    } catch (const std::exception& e) {
        OrvPrompter().ShowError(FParent, e);
    }
}

void TKeyboardEditorModel::SetKeyboardEnabled(bool Value)
{
    if (TOrvKeyboard* k = Keyboard())
        k->Enabled = Value;
}

// ---- the dialog ---------------------------------------------------------------------------

namespace {

constexpr int kKeyUnit = 34; // pixels per key width

// Makes the view's rows read Rows (reusing the items there are) and selects Current.
void SyncRows(QTreeWidget* View, const std::vector<QStringList>& Rows, int Current)
{
    while (View->topLevelItemCount() > int(Rows.size()))
        delete View->takeTopLevelItem(View->topLevelItemCount() - 1);
    for (size_t i = 0; i < Rows.size(); ++i) {
        QTreeWidgetItem* item =
            int(i) < View->topLevelItemCount() ? View->topLevelItem(int(i)) : new QTreeWidgetItem(View);
        for (int c = 0; c < Rows[i].size(); ++c)
            item->setText(c, Rows[i][c]);
    }
    View->setCurrentItem(Current >= 0 && Current < View->topLevelItemCount() ? View->topLevelItem(Current) : nullptr);
}

QTreeWidget* ReportList(const QString& Name, const QStringList& Columns)
{
    auto* view = new QTreeWidget;
    view->setObjectName(Name);
    view->setHeaderLabels(Columns);
    view->setRootIsDecorated(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAllColumnsShowFocus(true);
    return view;
}

QPushButton* Button(const QString& Name, const QString& Text)
{
    auto* b = new QPushButton(Text);
    b->setObjectName(Name);
    return b;
}

} // namespace

TKeyboardEditor::TKeyboardEditor(QWidget* Parent) : QDialog(Parent), FModel(this)
{
    setWindowTitle(QString::fromLatin1(kTitle));
    auto* outer = new QVBoxLayout(this);
    outer->setSizeConstraint(QLayout::SetFixedSize); // hiding the keyboard shrinks the form

    auto* bar = new QToolBar;
    auto* file = new QToolButton;
    file->setObjectName("btnFile");
    file->setText("&File");
    file->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(file);
    FImport = menu->addAction("&Import");
    FExport = menu->addAction("&Export");
    menu->addSeparator();
    QAction* exit = menu->addAction("E&xit");
    file->setMenu(menu);
    bar->addWidget(file);
    outer->setMenuBar(bar);

    FUpperPanel = new QWidget;
    auto* upper = new QVBoxLayout(FUpperPanel);
    upper->setContentsMargins(0, 0, 0, 0);
    auto* names = new QHBoxLayout;
    names->addWidget(new QLabel("Mapping Name:"));
    FListNames = new QComboBox;
    FListNames->setObjectName("cmbListNames");
    FListNames->setMinimumWidth(220);
    names->addWidget(FListNames, 1);
    names->addWidget(FCopyAs = Button("btnCopyAs", "&Copy As"));
    names->addWidget(FDelete = Button("btnDelete", "&Delete"));
    names->addWidget(FRename = Button("btnRename", "Rena&me"));
    upper->addLayout(names);

    auto* lists = new QHBoxLayout;
    FFuncList = ReportList("vwFuncList", {"FUNCTION", "MAPPED KEYS"});
    FFuncList->setColumnWidth(0, 170);
    FFuncList->setMinimumWidth(440);
    lists->addWidget(FFuncList, 2);
    FMapList = ReportList("vwMapList", {"MAPPED KEYS"});
    lists->addWidget(FMapList, 1);
    auto* mapButtons = new QVBoxLayout;
    mapButtons->addWidget(FNewMap = Button("btnNewMap", "&New"));
    mapButtons->addWidget(FEditMap = Button("btnEditMap", "&Edit"));
    mapButtons->addWidget(FRemoveMap = Button("btnRemoveMap", "&Remove"));
    mapButtons->addStretch();
    lists->addLayout(mapButtons);
    upper->addLayout(lists);
    outer->addWidget(FUpperPanel);

    auto* view = new QHBoxLayout;
    FEnabled = new QCheckBox("Enabled");
    FEnabled->setObjectName("chkEnabled");
    FEnabled->setVisible(false);
    FViewAll = new QCheckBox("View all mapped keys");
    FViewAll->setObjectName("chkViewAll");
    FViewAll->setVisible(false);
    view->addWidget(FEnabled);
    view->addWidget(FViewAll);
    view->addStretch();
    view->addWidget(FViewKeyb = Button("btnViewKeyb", "<< &Keyboard"));
    outer->addLayout(view);

    FKeyboardPanel = new QWidget;
    FKeyboardPanel->setObjectName("pnlKeyboard");
    BuildKeyboard(FKeyboardPanel);
    outer->addWidget(FKeyboardPanel);

    connect(FListNames, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (!FRefreshing)
            Run([this, i] { FModel.ShowKeyboard(i); });
    });
    connect(FFuncList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!FRefreshing && item)
            Run([this, item] { FModel.SelectFunction(FFuncList->indexOfTopLevelItem(item)); });
    });
    connect(FMapList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!FRefreshing && item)
            Run([this, item] { FModel.SelectMap(FMapList->indexOfTopLevelItem(item)); });
    });
    auto bind = [this](auto* sender, auto signal, void (TKeyboardEditorModel::*op)()) {
        connect(sender, signal, this, [this, op] { Run([this, op] { (FModel.*op)(); }); });
    };
    bind(FCopyAs, &QPushButton::clicked, &TKeyboardEditorModel::CopyAs);
    bind(FDelete, &QPushButton::clicked, &TKeyboardEditorModel::DeleteKeyboard);
    bind(FRename, &QPushButton::clicked, &TKeyboardEditorModel::Rename);
    bind(FNewMap, &QPushButton::clicked, &TKeyboardEditorModel::NewMap);
    bind(FEditMap, &QPushButton::clicked, &TKeyboardEditorModel::EditMap);
    bind(FRemoveMap, &QPushButton::clicked, &TKeyboardEditorModel::RemoveMap);
    bind(FKbdCancel, &QPushButton::clicked, &TKeyboardEditorModel::Cancel);
    bind(FImport, &QAction::triggered, &TKeyboardEditorModel::Import);
    bind(FExport, &QAction::triggered, &TKeyboardEditorModel::Export);
    connect(FKbdAccept, &QPushButton::clicked, this, [this] { Run([this] { FModel.Accept(); }); });
    connect(exit, &QAction::triggered, this, &QDialog::close);
    connect(FViewKeyb, &QPushButton::clicked, this, [this] { SetKeyboardShown(!FKeyboardShown); });
    connect(FEnabled, &QCheckBox::toggled, this, [this](bool on) {
        if (!FRefreshing)
            FModel.SetKeyboardEnabled(on);
    });
    connect(FKeyGroup, &QButtonGroup::idClicked, this, [this](int id) {
        const bool captions = FModel.ClickKey(id);
        RefreshKeys();
        if (captions)
            RefreshCaptions();
    });
    FGuard.OnGone = [this] { FModel.SetKeyboardMap(nullptr); };
    Refresh();
}

TKeyboardEditor::~TKeyboardEditor()
{
    if (KeyboardEditor == this)
        KeyboardEditor = nullptr;
    if (TOrvCustomKeyboardMap* map = FModel.Map())
        map->DetachEditor(&FGuard);
}

void TKeyboardEditor::BuildKeyboard(QWidget* Panel)
{
    QFont font = Panel->font();
    font.setPointSizeF(7);
    Panel->setFont(font);
    Panel->setFixedSize(int(22.5 * kKeyUnit) + 2, int(6.5 * kKeyUnit) + 2);

    FKeyGroup = new QButtonGroup(Panel);
    FKeyGroup->setExclusive(false); // one ordinary key at a time, and a second click releases it: our rule
    const auto& keys = TKeyboardEditorModel::Keys();
    for (size_t i = 0; i < keys.size(); ++i) {
        const TKeyboardKey& k = keys[i];
        auto* b = new QToolButton(Panel);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(int(k.X * kKeyUnit), int(k.Y * kKeyUnit), int(k.W * kKeyUnit) - 2, int(k.H * kKeyUnit) - 2);
        b->setProperty("Tag", k.Code);
        if (std::find(std::begin(kNamedKeys), std::end(kNamedKeys), k.Code) != std::end(kNamedKeys)) {
            QFont small = font;
            small.setPointSizeF(6); // the upper-cased names are the longest captions
            b->setFont(small);
        }
        FKeyGroup->addButton(b, int(i));
        FKeyButtons.push_back(b);
    }
    FKbdAccept = new QPushButton("Accept", Panel);
    FKbdAccept->setObjectName("btnKbdAccept");
    FKbdAccept->setGeometry(int(18.5 * kKeyUnit), 0, 2 * kKeyUnit - 2, kKeyUnit - 2);
    FKbdCancel = new QPushButton("Cancel", Panel);
    FKbdCancel->setObjectName("btnKbdCancel");
    FKbdCancel->setGeometry(int(20.5 * kKeyUnit), 0, 2 * kKeyUnit - 2, kKeyUnit - 2);
    // Over the keys while nothing is edited, so that clicks do not reach them.
    FCover = new QLabel(Panel);
    FCover->setObjectName("lblCover");
    FCover->setGeometry(Panel->rect());
    FCover->raise();
}

void TKeyboardEditor::SetKeyboardMap(TOrvCustomKeyboardMap* Map)
{
    if (TOrvCustomKeyboardMap* old = FModel.Map())
        old->DetachEditor(&FGuard);
    if (Map)
        Map->AttachEditor(&FGuard);
    FModel.SetKeyboardMap(Map);
    if (dynamic_cast<TOrv3270KeyboardMap*>(Map))
        setWindowTitle("3270 Keyboard Mapping");
    else if (dynamic_cast<TOrv5250KeyboardMap*>(Map))
        setWindowTitle("5250 Keyboard Mapping");
    Refresh();
}

void TKeyboardEditor::SetKeyboardShown(bool Value)
{
    FKeyboardShown = Value;
    FViewKeyb->setText(Value ? "<< &Keyboard" : "&Keyboard >>");
    FKeyboardPanel->setVisible(Value);
    layout()->activate(); // the form takes its new height now
    if (!Value)
        return;
    RefreshCaptions();
    // Keep the grown form on the screen, 30 pixels clear of its bottom.
    if (isVisible()) {
        if (const QScreen* s = screen()) {
            const int limit = s->availableGeometry().bottom() - 30;
            if (frameGeometry().bottom() > limit)
                move(x(), std::max(s->availableGeometry().top(), y() - (frameGeometry().bottom() - limit)));
        }
    }
}

void TKeyboardEditor::Run(const std::function<void()>& Operation)
{
    ShowErrorOf(this, Operation);
    Refresh();
}

void TKeyboardEditor::Refresh()
{
    FRefreshing = true;
    RefreshLists();
    RefreshKeys();
    RefreshCaptions();
    RefreshEnabled();
    FRefreshing = false;
}

void TKeyboardEditor::RefreshLists()
{
    const TOrvCustomKeyboardMap* map = FModel.Map();
    QStringList names;
    if (map)
        for (int i = 0; i < map->Keyboards().Count(); ++i)
            names << BytesToQString(map->Keyboards().Items(i)->KeyboardName());
    QStringList shown;
    for (int i = 0; i < FListNames->count(); ++i)
        shown << FListNames->itemText(i);
    if (shown != names) {
        FListNames->clear();
        FListNames->addItems(names);
    }
    FListNames->setCurrentIndex(map && FModel.Keyboard() ? map->KeyboardIndex() : -1);

    std::vector<QStringList> functions;
    if (const TOrvKeyboard* k = FModel.Keyboard())
        for (int i = 0; i < k->GetCount(); ++i)
            functions.push_back({BytesToQString(k->GetItems(i)->FunctionName()),
                                 BytesToQString(k->GetItems(i)->KeyMaps().DisplayName())});
    SyncRows(FFuncList, functions, FModel.FunctionIndex());

    std::vector<QStringList> maps;
    if (const TOrvKeybFunction* f = FModel.SelectedFunction())
        for (int i = 0; i < f->KeyMaps().Count(); ++i)
            maps.push_back({BytesToQString(f->KeyMaps().Items(i)->DisplayName())});
    SyncRows(FMapList, maps, FModel.MapIndex());

    const TOrvKeyboard* k = FModel.Keyboard();
    FEnabled->setChecked(k && k->Enabled);
}

void TKeyboardEditor::RefreshKeys()
{
    for (size_t i = 0; i < FKeyButtons.size(); ++i) {
        QToolButton* b = FKeyButtons[i];
        const bool down = FModel.KeyDown(int(i));
        b->setChecked(down);
        QPalette p = b->palette();
        p.setColor(QPalette::ButtonText, down ? Qt::blue : Qt::black);
        b->setPalette(p);
    }
}

void TKeyboardEditor::RefreshCaptions()
{
    if (!FKeyboardShown)
        return;
    for (size_t i = 0; i < FKeyButtons.size(); ++i) {
        QString caption = FModel.Caption(int(i));
        caption.replace('&', "&&");
        caption.replace(' ', '\n'); // two-word names on two lines
        FKeyButtons[i]->setText(caption);
        FKeyButtons[i]->setToolTip(FModel.Hint(int(i)));
    }
}

void TKeyboardEditor::RefreshEnabled()
{
    const bool editing = FModel.EditType() != etNone;
    const bool editable = FModel.KeyboardEditable();
    FUpperPanel->setEnabled(!editing);
    FCopyAs->setEnabled(FModel.Keyboard() != nullptr);
    for (QPushButton* b : {FDelete, FRename, FNewMap, FEditMap, FRemoveMap})
        b->setEnabled(editable && !editing);
    FImport->setEnabled(!editing);
    FExport->setEnabled(!editing);
    FKbdAccept->setEnabled(editing);
    FKbdCancel->setEnabled(editing);
    if (editing) {
        if (!FKeyboardShown)
            SetKeyboardShown(true);
        FCover->lower();
    } else {
        FCover->raise();
    }
}
