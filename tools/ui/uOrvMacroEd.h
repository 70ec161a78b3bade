#pragma once
// TfrmMacros: the macro manager, "Macros". It lists the macros that a macro component keeps
// in its profile store and renames, deletes, exports them to *.tnm files and imports them
// from such files. TOrvMacro::ShowEditor opens it modally through the hook that
// InstallMacroEditor sets (done when the application object is made); the same
// installation shows a failed playback's message through the prompter. A component freed
// while the manager is open closes it as if cancelled.

#include "uOrvEditorGuard.h"
#include "uOrvMacro.h"

#include <QDialog>

#include <string>

class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

class TfrmMacros : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* Filter = "Macros file (*.tnm)";
    static constexpr const char* DefaultExt = "tnm";

    explicit TfrmMacros(TOrvMacro& Macro, QWidget* Parent = nullptr);

    // Runs modally (not at all when the component went already).
    int Execute() { return FGuard.Exec(); }

    // Fills the list with the component's macros.
    void EnumMacros();
    void Rename1Click();
    void Delete1Click();
    // Export.
    void File1Click();
    void Import1Click();
    void FormShow();
    // The file's macro into the store, under the file's name without folder and extension.
    void LoadFromFile(const std::string& FileName);
    // The selected macro into the file.
    void SaveToFile(const std::string& FileName);

    QListWidget* lvMacros;
    QPushButton* bDelete;
    QPushButton* bRename;
    QLineEdit* eMacroName;
    QPushButton* btnClose;
    QToolButton* btnFile;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    std::string SelectedName() const;

    TOrvMacro* FMacro;
    TOrvEditorGuard FGuard;
    // Where the file dialogs start; the program's folder until a file was chosen.
    std::string FOpenFolder;
    std::string FSaveFolder;
};

void InstallMacroEditor();
