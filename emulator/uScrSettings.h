#pragma once
// TScrSettings: the dialog "Screen Properties" in which a person edits the look of a
// screen control, picks and manages its named looks and reads or writes *.tns files.
// The values live in the model's working copy; the dialog only moves them between that
// copy and its controls. TOrvColorBox is its colour chooser. A screen freed while the
// dialog is open closes it as if cancelled.

#include "uOrvEditorGuard.h"
#include "uScrSettingsModel.h"

#include <QComboBox>
#include <QDialog>

#include <functional>
#include <initializer_list>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLayout;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace orvscreen {
class TOrvScreen;
}

// A drop-down of named framework colours (standard, extended, system), optionally led by
// "Default" or "None", and a last entry for any other colour chosen in QColorDialog. A
// value no entry names is held by that custom entry.
class TOrvColorBox : public QComboBox {
    Q_OBJECT
public:
    enum TExtra { ceNone, ceDefault, ceNoneColor, ceNoneAndDefault };
    explicit TOrvColorBox(TExtra Extra = ceNone, QWidget* Parent = nullptr);

    TColor Color() const;
    void SetColor(TColor Value);
    // True while the custom entry is selected.
    bool IsCustom() const { return currentIndex() == count() - 1; }

private:
    void Activated(int Index);
    void SetCustom(TColor Value);
};

// Parts the editors of this folder share: the tool button "&File" with "&Export" and
// "&Import", and a row of flat, checkable tab buttons numbered from 0 in Group.
QWidget* NewFileMenuButton(QWidget* Parent, std::function<void()> Export, std::function<void()> Import);
QLayout* NewTabRow(QWidget* Parent, QButtonGroup* Group, std::initializer_list<const char*> Captions);

class TScrSettings : public QDialog {
    Q_OBJECT
public:
    // Prepares everything showing needs: the screen's look, the font lists, the store's looks.
    explicit TScrSettings(orvscreen::TOrvScreen& Screen, QWidget* Parent = nullptr);

    TScrSettingsModel& Model() { return FModel; }
    // Properties to controls and back.
    void GetStyle(const TScreenProps& Props);
    void SetStyle(TScreenProps& Props);
    // What "&Ok" does: the current look to the store, then the working copy to the
    // screen. A look that cannot be stored raises and leaves the screen as it was. Without
    // the screen (freed meanwhile) nothing is written.
    void ApplyChanges();
    // Runs modally and applies on OK; false when cancelled or the screen went meanwhile.
    bool ShowDialog();

    // Chooses a look as a click in the profiles list does.
    void ChooseLook(const std::string& Name);
    // The buttons, as their clicks run them. Each shows a store's error in a box; the
    // dialog stays open with the person's values.
    void AddLook();
    void RenameLook();
    void DeleteLook();
    void ExportFile();
    void ImportFile();
    // "Mono" changed.
    void MonoChanged();
    // A face chosen in "Name:".
    void FontChosen();
    // Shows page 0 "Basic Colors", 1 "Extended Colors" or 2 "General".
    void ShowPage(int Index);
    int CurrentPage() const;

    // Every control whose value is a look value (made read-only for built-in looks).
    QList<QWidget*> EditingControls() const;
    QListWidget* LookList() const { return FLooks; }
    QGroupBox* ProfilesPanel() const { return FProfilesBox; }
    QComboBox* FontNames() const { return FFontName; }
    QComboBox* CharSets() const { return FCharSet; }
    QComboBox* Sizes() const { return FSize; }
    QCheckBox* MonoBox() const { return FMono; }
    QCheckBox* AutoBox() const { return FAuto; }
    TOrvColorBox* BackBox() const { return FBack; }
    QPushButton* RenameButton() const { return FRename; }
    QPushButton* DeleteButton() const { return FDelete; }

private:
    QWidget* BuildBasicPage();
    QWidget* BuildExtendedPage();
    QWidget* BuildGeneralPage();
    void FillFonts();
    void FillCharSetsAndSizes(int WantedSize);
    void ShowLooks();
    void ShowCurrent();
    void SetEditable(bool Editable);
    // Runs a handler's Step; on an error, shown in a box, the look list shows the current
    // look again. True when Step ran through.
    bool Run(const std::function<void()>& Step);

    orvscreen::TOrvScreen* FScreen;
    TOrvEditorGuard FGuard;
    TScrSettingsModel FModel;
    bool FUpdating = false;

    QStackedWidget* FPages = nullptr;
    QButtonGroup* FTabs = nullptr;
    TOrvColorBox* FBack = nullptr;
    TOrvColorBox* FEditBack = nullptr;
    TOrvColorBox* FBasic[4] {};
    QCheckBox* FBasicBold[4] {};
    TOrvColorBox* FExtFore[ExtendedColorCount] {};
    TOrvColorBox* FExtBack[ExtendedColorCount] {};
    QCheckBox* FExtBold[ExtendedColorCount] {};
    QComboBox* FFontName = nullptr;
    QComboBox* FCharSet = nullptr;
    QComboBox* FSize = nullptr;
    QCheckBox* FAuto = nullptr;
    QCheckBox* FFontBold = nullptr;
    QSpinBox* FSpacing = nullptr;
    QCheckBox* FMono = nullptr;
    QButtonGroup* FReverse = nullptr;
    QButtonGroup* FUnprotected = nullptr;
    QButtonGroup* FCursor = nullptr;
    QList<QAbstractButton*> FRadios;
    QGroupBox* FProfilesBox = nullptr;
    QListWidget* FLooks = nullptr;
    QPushButton* FRename = nullptr;
    QPushButton* FDelete = nullptr;
};
