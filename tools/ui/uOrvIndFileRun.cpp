/*
 * Tracks one running transfer in a small modal tool window. On the first show it saves the
 * component's four event handlers and puts its own in their place; FormClose puts the saved ones
 * back and is reached from both done() and the destructor, so however the window ends the
 * application's handlers return once. FGuard clears FComponent if the component is freed, and
 * every handler checks it. Completion or abort starts a single-shot timer whose timeout accepts
 * the dialog after CloseDelayMs.
 */
#include "uOrvIndFileRun.h"

#include "ByteString.h"
#include "uOrvIndfile.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmRun::TfrmRun(TOrvIndFile* Component, QWidget* Parent)
    : QDialog(Parent, Qt::Tool), FComponent(Component), FGuard(*this, Component)
{
    // Its events went with it: there is nothing to give back.
    FGuard.OnGone = [this] {
        FComponent = nullptr;
        FHooked = false;
    };
    setWindowTitle(QString());
    setModal(true);
    lMessage = new QLabel;
    QFont bold = lMessage->font();
    bold.setBold(true);
    lMessage->setFont(bold);
    lMessage->setAlignment(Qt::AlignCenter);
    lMessage->setWordWrap(true);
    bAbort = new QPushButton(QStringLiteral("&Abort"));
    connect(bAbort, &QPushButton::clicked, this, [this] { bAbortClick(); });
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 6, 8, 6);
    v->addWidget(lMessage, 1);
    v->addWidget(bAbort, 0, Qt::AlignHCenter);
    setFixedSize(296, 71);
    // With CloseDelayMs at 3000 the window stays 3 seconds after FtComplete or FtAborting before
    // it accepts itself.
    Timer1.setInterval(CloseDelayMs);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

// Restores the handlers even when the dialog is destroyed without passing through done().
TfrmRun::~TfrmRun() { FormClose(); }

void TfrmRun::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Without this check a second show would save the dialog's own handlers as the application's
    // and hand them back on close.
    if (!FHooked)
        FormShow();
}

void TfrmRun::done(int Result)
{
    // Handlers are restored before the base closes the dialog, so exec() returns with the
    // application's handlers already in place.
    FormClose();
    QDialog::done(Result);
}

void TfrmRun::FormShow()
{
    // Set before the check, so a window whose component is gone still shows a starting text.
    lMessage->setText(QStringLiteral("Starting file transfer..."));
    if (!FComponent || FHooked)
        return;
    FHooked = true;
    // FormClose reads FSaved by the same index, so this order must match there.
    FSaved[0] = FComponent->OnUpdateLength.Get();
    FSaved[1] = FComponent->OnRunning.Get();
    FSaved[2] = FComponent->OnComplete.Get();
    FSaved[3] = FComponent->OnAborting.Get();
    FComponent->OnUpdateLength = TNotifyEvent(this, &TfrmRun::FtUpdateLength);
    FComponent->OnRunning = TNotifyEvent(this, &TfrmRun::FtRunning);
    FComponent->OnComplete = TNotifyEvent(this, &TfrmRun::FtComplete);
    FComponent->OnAborting = TNotifyEvent(this, &TfrmRun::FtAborting);
}

void TfrmRun::FormClose()
{
    Timer1.stop();
    // Safe to call twice (done, then the destructor): the second call sees FHooked false and only
    // stops the timer.
    if (!FComponent || !FHooked)
        return;
    FHooked = false;
    // The application's handlers, as they were when the window opened.
    FComponent->OnUpdateLength = FSaved[0];
    FComponent->OnRunning = FSaved[1];
    FComponent->OnComplete = FSaved[2];
    FComponent->OnAborting = FSaved[3];
}

// Running and a length update show the same count.
void TfrmRun::FtRunning(TObject* Sender) { FtUpdateLength(Sender); }

void TfrmRun::FtUpdateLength(TObject*)
{
    if (!FComponent)
        return;
    // For a receive with FtLength 4096 the label reads "File transfer started: 4096 bytes
    // received."
    const QString text = FComponent->Direction() == ftReceive ? QStringLiteral("File transfer started: %1 bytes received.")
                                                              : QStringLiteral("File transfer started: %1 bytes sent.");
    lMessage->setText(text.arg(FComponent->FtLength()));
}

void TfrmRun::FtComplete(TObject*)
{
    lMessage->setText(QStringLiteral("File Transfer Complete."));
    Timer1.start();
}

void TfrmRun::FtAborting(TObject*)
{
    // With the component gone the reason is empty and the text ends "aborted. ."
    const QString why = FComponent ? BytesToQString(FComponent->FtMessage()) : QString();
    lMessage->setText(QStringLiteral("File transfer aborted. %1.").arg(why));
    Timer1.start();
}

void TfrmRun::Timer1Timer()
{
    Timer1.stop();
    // accept() goes through done(), which restores the handlers.
    accept();
}

void TfrmRun::bAbortClick()
{
    // Only asks the component to stop; the final text arrives later through FtAborting.
    if (FComponent)
        FComponent->Abort();
    lMessage->setText(QStringLiteral("Aborting file transfer ..."));
}
