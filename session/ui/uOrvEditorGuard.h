#pragma once
// TOrvEditorGuard: a modal editor follows the object it edits. When that object goes while
// the editor is open (an application frees it from a host event that runs inside the
// editor's loop), the editor's OnGone drops its references, the editor closes as if
// cancelled, and whoever runs it learns from Gone() that nothing of the object is left
// to touch.
//
// A component is followed by free notification. An object that is no component follows
// through the component that frees it, or reports its own end by calling Release from its
// destructor. GUI thread only.

#include "Component.h"

#include <QPointer>

#include <functional>

class QDialog;

class TOrvEditorGuard : private TComponent {
public:
    explicit TOrvEditorGuard(QDialog& Dialog, TComponent* Component = nullptr);
    ~TOrvEditorGuard() override;
    TOrvEditorGuard(const TOrvEditorGuard&) = delete;
    TOrvEditorGuard& operator=(const TOrvEditorGuard&) = delete;

    // The component followed from now on; null follows none.
    void Follow(TComponent* Component);
    // The object went, or its component is being destroyed.
    bool Gone() const;
    // The object is going: the editor closes as cancelled (once).
    void Release();
    // Runs the editor modally; Rejected, without showing it, when the object went already,
    // and Rejected when it went meanwhile.
    int Exec();

    // Runs once as the object goes, before the editor closes.
    std::function<void()> OnGone;

private:
    QObject* AsQObject() override { return nullptr; }
    void Notification(TComponent* AComponent, TOperation Operation) override;

    QPointer<QDialog> FDialog;
    TComponent* FComponent = nullptr;
    bool FGone = false;
};
