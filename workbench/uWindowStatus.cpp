/*
 * Walks up from Frame's parent to the nearest main window that is a top-level window, then shows
 * or clears Text in that window's existing status bar.
 */
#include "uWindowStatus.h"

#include <QMainWindow>
#include <QStatusBar>

void ShowWindowStatus(QWidget* Frame, const QString& Text)
{
    for (QWidget* w = Frame ? Frame->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* main = qobject_cast<QMainWindow*>(w); main && main->isWindow()) {
            // statusBar() would make one.
            auto* bar = main->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
            // The first such window ends the search even without a status bar, so outer main
            // windows are never tried.
            if (!bar)
                return;
            if (Text.isEmpty())
                bar->clearMessage();
            else
                bar->showMessage(Text);
            return;
        }
}
