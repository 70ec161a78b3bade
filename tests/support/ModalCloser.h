#pragma once
// Closes every modal window that opens while it lives (rejecting dialogs) and notes what
// it saw, so a test can run code that shows a dialog modally and check which one it was.
// Inspect, when given, looks at each window before it is closed (and may close it itself).

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class TModalCloser {
public:
    explicit TModalCloser(std::function<void(QWidget*)> Inspect = {}) : FInspect(std::move(Inspect))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) {
                FLast = nullptr;
                return;
            }
            if (modal == FLast)
                return;
            FLast = modal;
            Seen << QString::fromLatin1(modal->metaObject()->className());
            if (FInspect)
                FInspect(modal);
            if (!modal->isVisible())
                return;  // the inspection closed it its own way
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
        FTimer.start();
    }

    QStringList Seen;

private:
    std::function<void(QWidget*)> FInspect;
    QTimer FTimer;
    QPointer<QWidget> FLast;
};
