#pragma once
// TOrvPrinterEd: the modal dialog "Printer Parameters" that edits one printer object:
// the printer, a fixed-pitch font with its size and character set, the orientation, lines
// per page, characters per line, line spacing and the four margins. Choices reach the
// printer object at once and stay when the dialog is cancelled; the margins only on "&Ok".
//
// TOrvPrinterEdModel does the work; the dialog binds controls to it. Messages go through
// OrvPrompter() and no exception leaves a handler. GUI thread only. The session that owns
// the printer object is followed: when it goes, the dialog closes as if cancelled.

#include "uOrvEditorGuard.h"
#include "uOrvPrinterEdModel.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

// The machine's fixed-pitch faces (QFontDatabase) and default printer (QPrinterInfo).
class TOrvQtPrinterEdSystem : public TOrvPrinterEdSystem {
public:
    std::vector<TOrvPrintFace> FixedPitchFaces() override;
    TOrvFaceSizes FaceSizes(const std::string& Face) override;
    std::string DefaultPrinter() override;

private:
    std::optional<std::vector<TOrvPrintFace>> FFaces;
};

// The printer setup dialog: starts from Setup and changes it; false when cancelled.
using TOrvPrintSetupDialog = std::function<bool(QWidget* Parent, TOrvPrintSetup& Setup)>;
// Replaces the printer setup dialog (null: Qt's print dialog again).
void SetOrvPrintSetupDialog(TOrvPrintSetupDialog Dialog);

class TOrvPrinterEd : public QDialog {
    Q_OBJECT
public:
    // System: where fonts and the default printer come from (null: this machine's); the
    // caller keeps it alive as long as the dialog.
    explicit TOrvPrinterEd(QWidget* Parent = nullptr, TOrvPrinterEdSystem* System = nullptr);
    ~TOrvPrinterEd() override;

    // The printer object to edit, before the dialog is shown; neither owned nor freed.
    // Session: the component whose end takes the printer object along (null: none).
    void SetOrvPrinter(TOrvPrinter* Printer, TComponent* Session = nullptr);
    TOrvPrinterEdModel& Model() { return FModel; }
    // Runs modally; false when cancelled or the session went meanwhile.
    bool Execute() { return FGuard.Exec() == QDialog::Accepted; }

    // The controls, named as in the form.
    QComboBox* cbPrinter;
    QToolButton* btnSetup;
    QRadioButton* rbPortrait;
    QRadioButton* rbLandscape;
    QSpinBox* udLines;
    QSpinBox* udCols;
    QSpinBox* udLineSpacing;
    QLineEdit* edLeft;
    QLineEdit* edRight;
    QLineEdit* edTop;
    QLineEdit* edBottom;
    QComboBox* cbFont;
    QComboBox* cbFontSize;
    QComboBox* cbCharSet;
    QLabel* lbTest;
    QPushButton* btnOk;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void BuildControls();
    void ToControls();
    void ToNumbers();
    QLineEdit* MarginEdit(TOrvMarginSide Side) const;
    // Runs a handler: an error is shown and the controls show the printer object again.
    void Guarded(const std::function<void()>& Handler);

    void OnSetup();
    void OnOk();

    std::unique_ptr<TOrvPrinterEdSystem> FOwnSystem;
    TOrvPrinterEdModel FModel;
    TOrvEditorGuard FGuard{*this};
    bool FUpdating = false;
};

// What a printer session's ShowPrinterEditor does: runs the dialog modally on Printer
// (on the GUI thread, whichever thread asks; nothing in a program without widgets), closed
// when Session goes. False when nothing was shown, it was cancelled or Session went.
bool ShowOrvPrinterEditor(TOrvPrinter& Printer, TComponent* Session = nullptr);
// Makes the printer sessions' ShowPrinterEditor open this dialog (done when the
// application object is made).
void InstallPrinterEditor();
