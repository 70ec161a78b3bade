#pragma once
// TTelnetEditor: the workbench's connection settings. One page per session kind, each
// holding that session's own connection editor embedded; OK applies the editor of the
// page shown and drops the other's changes. Whichever page is shown when the form closes
// names the session the workbench goes on with.

#include "Component.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QCheckBox;
class QPushButton;
class QTabWidget;
class QWidget;
class TOrvTelnet;

class TTelnetEditor : public TQtComponent<QDialog> {
    Q_OBJECT
public:
    TTelnetEditor(TComponent* AOwner, TOrvTelnet* Session3270, TOrvTelnet* Session5250, QWidget* Parent = nullptr);

    // Told the session of the page shown when the form closes (Cancel included).
    std::function<void(TOrvTelnet*)> OnCurrentSession;

    // The session of the page shown.
    TOrvTelnet* ActiveSession() const;
    // True when the editors could not be placed (their store could not be read): the
    // error was shown and the form closed, with nothing edited.
    bool EditorsFailed() const { return FEditorsFailed; }
    void SelectSession(TOrvTelnet* Session);

    QTabWidget* PageControl1;
    QWidget* tsTN3270E;
    QWidget* tsTN5250E;
    QCheckBox* chkAutoConnect;
    QPushButton* btnOk;
    QPushButton* btnCancel;

public slots:
    // Closes both editors (applying the shown page's on OK); stays open while that editor
    // refuses its values, which it has reported itself.
    void done(int Result) override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void PlaceEditors();
    TOrvTelnet* SessionOfPage(int Index) const;
    QWidget* EditorOn(QWidget* Page) const;

    QPointer<TOrvTelnet> F3270;
    QPointer<TOrvTelnet> F5250;
    bool FEditorsFailed = false;
};
