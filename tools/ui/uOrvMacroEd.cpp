/*
 * Manages the macros that a macro component keeps in its profile store. The constructor builds a
 * File menu and side buttons that share the same rename and delete slots; each show refills the
 * list from the store. Because FGuard nulls FMacro when the component is freed, every action
 * checks FMacro after any modal box it shows, not only before. Export first reads the selected
 * macro into the component and then writes it to a file; import loads a file into the component
 * and stores it under the file's base name. InstallMacroEditor registers the editor and message
 * hooks once the application starts.
 */
#include "uOrvMacroEd.h"

#include "ByteString.h"
#include "Exception.h"
#include "ModulePath.h"
#include "uOrvPrompter.h"

#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString FileNameText(const std::string& Name)
{
    return BytesToFileName(Name);
}

std::string FolderOf(const std::string& FileName)
{
    // E.g. "/data/m/a.tnm" gives "/data/m", the folder the next file dialog opens in.
    return QFileInfo(FileNameText(FileName)).absolutePath().toStdString(); // file names are UTF-8 bytes here
}

} // namespace

TfrmMacros::TfrmMacros(TOrvMacro& Macro, QWidget* Parent)
    : QDialog(Parent), FMacro(&Macro), FGuard(*this, &Macro), FOpenFolder(ProgramDir()), FSaveFolder(ProgramDir())
{
    // Every action tests FMacro, so after this they do nothing.
    FGuard.OnGone = [this] { FMacro = nullptr; };
    setWindowTitle("Macros");
    setObjectName("frmMacros");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(389, 271);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(0);

    auto* toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnFile = new QToolButton(toolBar);
    btnFile->setText("&File");
    btnFile->setAutoRaise(true);
    // The menu opens at once on click instead of after a press-and-hold.
    btnFile->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(btnFile);
    connect(menu->addAction("Rename"), &QAction::triggered, this, &TfrmMacros::Rename1Click);
    connect(menu->addAction("Delete"), &QAction::triggered, this, &TfrmMacros::Delete1Click);
    menu->addSeparator();
    // The Export entry runs File1Click.
    connect(menu->addAction("&Export"), &QAction::triggered, this, &TfrmMacros::File1Click);
    connect(menu->addAction("&Import"), &QAction::triggered, this, &TfrmMacros::Import1Click);
    btnFile->setMenu(menu);
    toolBar->addWidget(btnFile);
    layout->addWidget(toolBar);

    auto* header = new QLabel("  Macro name", this);
    header->setFrameShape(QFrame::Panel);
    header->setFrameShadow(QFrame::Raised);
    header->setMinimumHeight(20);
    layout->addWidget(header);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(6, 6, 6, 0);
    lvMacros = new QListWidget(this);
    lvMacros->setObjectName("lvMacros");
    body->addWidget(lvMacros, 1);

    auto* side = new QVBoxLayout;
    bDelete = new QPushButton("&Delete", this);
    bRename = new QPushButton("&Rename", this);
    eMacroName = new QLineEdit(this);
    eMacroName->setObjectName("eMacroName");
    btnClose = new QPushButton("&Close", this);
    for (QWidget* w : {static_cast<QWidget*>(bDelete), static_cast<QWidget*>(bRename), static_cast<QWidget*>(eMacroName),
                       static_cast<QWidget*>(btnClose)})
        w->setFixedWidth(100);
    side->addWidget(bDelete);
    side->addSpacing(12);
    side->addWidget(eMacroName);
    side->addWidget(bRename);
    side->addStretch();
    side->addWidget(btnClose);
    body->addLayout(side);
    layout->addLayout(body, 1);

    connect(bDelete, &QPushButton::clicked, this, &TfrmMacros::Delete1Click);
    connect(bRename, &QPushButton::clicked, this, &TfrmMacros::Rename1Click);
    // Closing only accepts; renames and deletes were already written to the store.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmMacros::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // The list is rebuilt each time the window is shown.
    FormShow();
}

void TfrmMacros::FormShow()
{
    EnumMacros();
}

void TfrmMacros::EnumMacros()
{
    // Cleared first, so a gone component or a failed enumeration leaves an empty list.
    lvMacros->clear();
    if (!FMacro)
        return;
    std::vector<std::string> names;
    try {
        FMacro->EnumMacros(names);
    } catch (const std::exception& e) {
        OrvPrompter().ShowError(this, e);
        return;
    }
    for (const std::string& name : names)
        lvMacros->addItem(BytesToQString(name));
}

std::string TfrmMacros::SelectedName() const
{
    const QListWidgetItem* item = lvMacros->currentItem();
    // A current item that is not selected counts as none; the empty result is what File1Click
    // tests.
    return item && item->isSelected() ? QStringToBytes(item->text()) : std::string();
}

void TfrmMacros::Rename1Click()
{
    QListWidgetItem* item = lvMacros->currentItem();
    const QString typed = eMacroName->text();
    // Every box may outlast the component (FMacro is null then).
    if (!item || !item->isSelected() || typed.isEmpty() || !OrvPrompter().AcceptsTypedText(this, typed) || !FMacro)
        return;
    const std::string newName = QStringToBytes(typed);
    try {
        TOrvProfiles* store = FMacro->OrvProfiles();
        if (!store)
            throw Exception("Property OrvProfiles is empty!");
        // The list text changes only after the store accepted the new name.
        store->Rename(FMacro->ProfileKey(), QStringToBytes(item->text()), newName);
        item->setText(BytesToQString(newName));
    } catch (const std::exception&) {
        // Any failure, a missing store included, ends in this one message.
        OrvPrompter().ShowError(this, "Invalid macro name or the name already exist!");
    }
}

void TfrmMacros::Delete1Click()
{
    QListWidgetItem* item = lvMacros->currentItem();
    if (!item || !item->isSelected())
        return;
    // Confirmation comes first; FMacro is tested after the box because the component may be freed
    // while it is open.
    if (OrvPrompter().MessageBox(this, "Are you sure?", "Confirm", TOrvPrompter::pbYesNo, TOrvPrompter::piQuestion) !=
            TOrvPrompter::paYes
        || !FMacro)
        return;
    try {
        // Without a store nothing is deleted and no message is shown.
        if (TOrvProfiles* store = FMacro->OrvProfiles()) {
            store->Delete(FMacro->ProfileKey(), QStringToBytes(item->text()));
            // Deleting the item takes it out of the list widget.
            delete item;
        }
    } catch (const std::exception&) {
        // A macro that could not go stays listed.
    }
}

void TfrmMacros::File1Click()
{
    if (SelectedName().empty()) {
        OrvPrompter().ShowError(this, "One macro must be selected.");
        return;
    }
    // The save dialog starts in the last export folder.
    std::string file = FSaveFolder;
    if (!OrvPrompter().SaveFile(this, Filter, DefaultExt, file) || !FMacro)
        return;
    // The folder is remembered once a file is chosen, even if the save then fails.
    FSaveFolder = FolderOf(file);
    try {
        SaveToFile(file);
    } catch (const std::exception& e) {
        OrvPrompter().ShowError(this, e);
    }
}

void TfrmMacros::Import1Click()
{
    std::string file;
    if (!OrvPrompter().OpenFile(this, Filter, FOpenFolder, file) || !FMacro)
        return;
    // Remembered before loading, so a failed import still moves the next start folder.
    FOpenFolder = FolderOf(file);
    try {
        LoadFromFile(file);
    } catch (const std::exception&) {
        OrvPrompter().ShowError(this, "Error importing macro file.");
    }
}

void TfrmMacros::LoadFromFile(const std::string& FileName)
{
    // completeBaseName drops only the last extension: "a.b.tnm" becomes "a.b".
    const QString baseName = QFileInfo(FileNameText(FileName)).completeBaseName();
    if (baseName.isEmpty())
        throw Exception("No macro name");
    // The macro is named after the file: a name the store cannot hold imports nothing.
    if (!OrvPrompter().AcceptsImportedName(this, baseName) || !FMacro)
        return;
    const std::string name = QStringToBytes(baseName);
    FMacro->LoadFromFile(FileName);
    // The loaded macro goes into the store under the file's base name.
    FMacro->WriteProfile(name);
    // A macro imported again keeps its one entry.
    if (lvMacros->findItems(BytesToQString(name), Qt::MatchFixedString).isEmpty())
        lvMacros->addItem(BytesToQString(name));
}

void TfrmMacros::SaveToFile(const std::string& FileName)
{
    if (!FMacro)
        return;
    // SelectedName is known non-empty here, since File1Click refused an empty selection.
    FMacro->ReadProfile(SelectedName());
    FMacro->SaveToFile(FileName);
}

void InstallMacroEditor()
{
    TOrvMacro::SetEditorHook([](TOrvMacro& Macro) {
        // The dialog lives on the stack for the call, parented to whichever window is active.
        TfrmMacros dialog(Macro, QApplication::activeWindow());
        dialog.Execute();
    });
    // Playback failures appear as an error box with no parent window.
    TOrvMacro::SetMessageHook([](const std::string& Text) { OrvPrompter().ShowError(nullptr, Text); });
}

// The hooks are set once the application exists.
Q_COREAPP_STARTUP_FUNCTION(InstallMacroEditor)
