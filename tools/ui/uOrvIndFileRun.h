#pragma once
// TfrmRun: the small tool window that shows a running file transfer, lets the person
// abort it and closes itself 3 seconds after the end. TOrvIndFile's run shows it when
// ShowDialog is set. While it is open it takes the component's four events; the
// application's own handlers come back when it closes. A component freed meanwhile
// closes it at once, as if cancelled.

#include "Delegate.h"
#include "uOrvEditorGuard.h"

#include <QDialog>
#include <QTimer>

class QLabel;
class QPushButton;
class TOrvIndFile;

class TfrmRun : public QDialog {
    Q_OBJECT
public:
    static constexpr int CloseDelayMs = 3000;

    explicit TfrmRun(TOrvIndFile* Component, QWidget* Parent = nullptr);
    ~TfrmRun() override;

    void FormShow();
    void FormClose();
    void FtRunning(TObject* Sender);
    void FtUpdateLength(TObject* Sender);
    void FtComplete(TObject* Sender);
    void FtAborting(TObject* Sender);
    void Timer1Timer();
    void bAbortClick();

    QLabel* lMessage = nullptr;
    QPushButton* bAbort = nullptr;
    QTimer Timer1;

    // The component went while the window was open.
    bool ComponentGone() const { return FGuard.Gone(); }

protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;

private:
    TOrvIndFile* FComponent;
    TOrvEditorGuard FGuard;
    bool FHooked = false;
    TNotifyEvent FSaved[4];
};
