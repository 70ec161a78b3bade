#include "uWindowStatus.h"

#include <QMainWindow>
#include <QStatusBar>

void ShowWindowStatus(QWidget* Frame, const QString& Text)
{
    for (QWidget* w = Frame ? Frame->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* main = qobject_cast<QMainWindow*>(w); main && main->isWindow()) {
            if (Text.isEmpty())
                main->statusBar()->clearMessage();
            else
                main->statusBar()->showMessage(Text);
            return;
        }
}
