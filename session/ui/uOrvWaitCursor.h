#pragma once
// TWaitCursor: the hourglass while it lives (a print job, a file being written), where
// there is a screen to show it on.

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

class TWaitCursor {
public:
    TWaitCursor()
        : FShown(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (FShown)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TWaitCursor()
    {
        if (FShown)
            QGuiApplication::restoreOverrideCursor();
    }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    const bool FShown;
};
