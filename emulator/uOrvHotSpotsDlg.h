#pragma once
// TOrvHotSpotsDlg: the dialog "Hot Spots Settings" that edits the hotspots of one
// component. Shown modally, or embedded in a parent widget (then freed with it). The
// work is done by TOrvHotSpotsDlgModel; the dialog moves values to and from its controls.
// A component freed while the dialog is open closes it as if cancelled.

#include "uOrvEditorGuard.h"
#include "uOrvHotSpotsDlgModel.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QStackedWidget;
class QWidget;
class TOrvColorBox;

class TOrvHotSpotsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TOrvHotSpotsDlg(TOrvHotSpots& HotSpots, QWidget* Parent = nullptr);

    // Modal without Parent; otherwise embedded in Parent and shown without waiting.
    void Edit(QWidget* Parent = nullptr);
    // For an embedding host: the hotspots to the current profile, recorded as current.
    void ApplyChanges();

    TOrvHotSpotsDlgModel& Model() { return FModel; }
    // The controls' values and their putting back.
    THotSpotValues Values() const;
    void ShowValues(const THotSpotValues& Values);

    // The buttons, as their clicks run them. Each shows its error in a box and goes on.
    void AddSpot();
    void ModifySpot();
    void DeleteSpot();
    void SetAsDefault();
    void TestPattern();
    void AddProfile();
    void RenameProfile();
    void DeleteProfile();
    void ExportFile();
    void ImportFile();
    void SelectProfile(const std::string& Name);
    void SelectSpot(int Index);

    // 0 "General", 1 "Style", 2 "Colors".
    void ShowPage(int Index);
    int CurrentPage() const;

    QLineEdit* DescriptionEdit() const { return FDescription; }
    QLineEdit* PatternEdit() const { return FPattern; }
    QLineEdit* ActionEdit() const { return FAction; }
    QLineEdit* TestEdit() const { return FTest; }
    QLabel* ResultLabel() const { return FResult; }
    QComboBox* SpotList() const { return FSpots; }
    QComboBox* ProfileList() const { return FProfileList; }
    QGroupBox* ProfilesPanel() const { return FProfilesBox; }

protected:
    void reject() override;

private:
    void ShowLists(int Spot);
    // Runs a handler's Step: an error is shown in a box, after which the lists and pages
    // show what the model holds.
    void Run(const std::function<void()>& Step);

    TOrvHotSpotsDlgModel FModel;
    TOrvEditorGuard FGuard{*this};
    QStackedWidget* FPages = nullptr;
    QButtonGroup* FTabs = nullptr;
    QWidget* FToolBar = nullptr;
    QWidget* FClosePanel = nullptr;
    QLineEdit* FDescription = nullptr;
    QLineEdit* FPattern = nullptr;
    QLineEdit* FAction = nullptr;
    QLineEdit* FTest = nullptr;
    QLabel* FResult = nullptr;
    QSpinBox* FPos[4] {};
    QComboBox* FViewAs = nullptr;
    TOrvColorBox* FFore = nullptr;
    TOrvColorBox* FBack = nullptr;
    QComboBox* FSpots = nullptr;
    QGroupBox* FProfilesBox = nullptr;
    QComboBox* FProfileList = nullptr;
};
