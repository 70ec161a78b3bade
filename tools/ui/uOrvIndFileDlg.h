#pragma once
// TOrvIndFileSettings: "File Transfer Settings", the dialog that edits a file transfer's
// settings, keeps the stored transfers (settings records in the component's profile
// store) and starts a transfer. TOrvIndFile's run shows it when ShowEditor is set; the
// form designer opens it on a component too. A component freed while it is open closes
// it as if cancelled.

#include "uOrvEditorGuard.h"
#include "uOrvFtSettings.h"

#include <QDialog>

#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class TOrvIndFile;

class TOrvIndFileSettings : public QDialog {
    Q_OBJECT
public:
    // The component is not owned. Filter limits the direction offered and the stored
    // transfers listed.
    TOrvIndFileSettings(TOrvIndFile* Component, TFtFilter Filter = fiNone, QWidget* Parent = nullptr);
    ~TOrvIndFileSettings() override;

    // Runs modally: true when the settings were taken with OK and the component is still there.
    bool Execute();

    void FormShow();
    void ShowSettings(const TOrvIndFile& Component);
    void ApplyChanges(TOrvIndFile& Component);
    void ShowProfiles();
    // The item shows the stored record Name.
    void SetListItem(QTreeWidgetItem* Item, const std::string& Name);
    // Every missing name, one message per line, in one box; false when any was missing.
    bool ValidarForm();

    void bOkClick();
    void bAddClick();
    void bReplaceClick();
    void bDeleteClick();
    void lvFilesDblClick(QTreeWidgetItem* Item);
    void bOpenDlgClick();
    void cbHostKindChange();
    void TabControl1Change(int Index);

    // The controls, for the form's callers and tests.
    QTabBar* TabControl1 = nullptr;
    QStackedWidget* Pages = nullptr;
    QComboBox* cbHostKind = nullptr;
    QRadioButton* rbSend = nullptr;
    QRadioButton* rbReceive = nullptr;
    QLineEdit* eHostFile = nullptr;
    QLineEdit* ePcFile = nullptr;
    QPushButton* bOpenDlg = nullptr;
    QCheckBox* cbAscii = nullptr;
    QCheckBox* cbCrLf = nullptr;
    QCheckBox* cbAppend = nullptr;
    QTreeWidget* lvFiles = nullptr;
    QPushButton* bAdd = nullptr;
    QPushButton* bReplace = nullptr;
    QPushButton* bDelete = nullptr;
    QLineEdit* eProgram = nullptr;
    QSpinBox* udTimeout = nullptr;
    QLabel* lBlkSize = nullptr;
    QSpinBox* udBlkSize = nullptr;
    QGroupBox* gbRecord = nullptr;
    QRadioButton* rbDefault = nullptr;
    QRadioButton* rbFixed = nullptr;
    QSpinBox* udLRecl = nullptr;
    QRadioButton* rbVariable = nullptr;
    QRadioButton* rbUndefined = nullptr;
    QGroupBox* gbSpace = nullptr;
    QSpinBox* udSpace = nullptr;
    QSpinBox* udIncrement = nullptr;
    QRadioButton* rbBlocks = nullptr;
    QRadioButton* rbTracks = nullptr;
    QRadioButton* rbCylinders = nullptr;
    QPushButton* bCancel = nullptr;
    QPushButton* bOk = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    // A record name not yet in the store: Base, or Base with a suffix.
    std::string FreeName(const std::string& Base);
    void BuildTransfers(QWidget* Page);
    void BuildAdvanced(QWidget* Page);

    TOrvIndFile* FComponent;
    TOrvEditorGuard FGuard;
    TFtFilter FFilter;
    QButtonGroup* FRecordGroup = nullptr;
    QButtonGroup* FUnitsGroup = nullptr;
    bool FShown = false;
};
