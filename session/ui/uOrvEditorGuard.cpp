#include "uOrvEditorGuard.h"

#include "Exception.h"
#include "uOrvLog.h"

#include <QDialog>

TOrvEditorGuard::TOrvEditorGuard(QDialog& Dialog, TComponent* Component) : FDialog(&Dialog)
{
    Follow(Component);
}

TOrvEditorGuard::~TOrvEditorGuard()
{
    // Unlinked first, so that the followed component never hears of this guard's end.
    if (FComponent)
        RemoveFreeNotification(FComponent);
}

void TOrvEditorGuard::Follow(TComponent* Component)
{
    if (Component == FComponent)
        return;
    if (FComponent)
        RemoveFreeNotification(FComponent);
    FComponent = Component;
    if (Component)
        FreeNotification(Component);
}

bool TOrvEditorGuard::Gone() const
{
    // A followed component is still whole in memory until its notification comes.
    return FGone || (FComponent && FComponent->IsDestroying());
}

void TOrvEditorGuard::Release()
{
    if (FGone)
        return;
    FGone = true;
    Follow(nullptr);
    // This runs inside the destructor of whatever goes: nothing may leave it.
    try {
        if (OnGone) {
            const std::function<void()> gone = std::move(OnGone);
            gone();
        }
        QDialog* dialog = FDialog;
        if (!dialog)
            return;
        dialog->reject();
        // A parent that goes with the object (a control that is its own window) would free
        // the editor under whoever runs it.
        if (dialog->isWindow() && dialog->parentWidget())
            dialog->setParent(nullptr, dialog->windowFlags());
    } catch (...) {
        MsgLog(1, "Editor not closed: " + ExceptionMessage(std::current_exception()));
    }
}

int TOrvEditorGuard::Exec()
{
    if (Gone() || !FDialog)
        return QDialog::Rejected;
    const int result = FDialog->exec();
    return Gone() ? int(QDialog::Rejected) : result;
}

void TOrvEditorGuard::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent && AComponent == FComponent) {
        FComponent = nullptr;
        Release();
    }
}
