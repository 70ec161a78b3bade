#include "uOrvTrayIcon.h"

#include "ByteString.h"
#include "Exception.h"
#include "uOrvLog.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

TOrvTrayIcon::TOrvTrayIcon(TComponent* AOwner) : TQtComponent<QObject>(AOwner) {}

TOrvTrayIcon::~TOrvTrayIcon()
{
    DeleteIcon();
}

void TOrvTrayIcon::SetActive(bool Value)
{
    if (Value == FActive)
        return;
    FActive = Value;
    if (IsDesigning())
        return;
    if (Value)
        AddIcon();
    else
        DeleteIcon();
}

void TOrvTrayIcon::SetShowDesigning(bool Value)
{
    if (Value == FShowDesigning)
        return;
    FShowDesigning = Value;
    if (!IsDesigning())
        return;
    if (Value)
        AddIcon();
    else
        DeleteIcon();
}

void TOrvTrayIcon::SetIcon(const QIcon& Value)
{
    FIcon = Value;
    ModifyIcon();
}

void TOrvTrayIcon::SetToolTip(const std::string& Value)
{
    FToolTip = Value.substr(0, MaxToolTip);
    ModifyIcon();
}

QString TOrvTrayIcon::ToolTipText() const
{
    return BytesToQString(FToolTip);
}

void TOrvTrayIcon::SetToolTipText(const QString& Value)
{
    SetToolTip(QStringToBytes(Value));
}

bool TOrvTrayIcon::Shown() const
{
    return FTray && FTray->isVisible();
}

void TOrvTrayIcon::AddIcon()
{
    if (FTray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    FTray = new QSystemTrayIcon(FIcon, this);
    FTray->setToolTip(ToolTipText());
    QObject::connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        switch (Reason) {
        case QSystemTrayIcon::Trigger:
            Click();
            break;
        case QSystemTrayIcon::DoubleClick:
            DblClick();
            break;
        case QSystemTrayIcon::Context:
            RightClick();
            break;
        default:
            break;
        }
    });
    FTray->show();
}

void TOrvTrayIcon::ModifyIcon()
{
    if (!FTray)
        return;
    FTray->setIcon(FIcon);
    FTray->setToolTip(ToolTipText());
}

void TOrvTrayIcon::DeleteIcon()
{
    if (!FTray)
        return;
    QSystemTrayIcon* tray = FTray;
    FTray = nullptr;
    tray->hide();
    delete tray;
}

// Handlers are the application's: what they raise stays here, never in Qt's event loop.
static void LogTrayFailure()
{
    MsgLog(1, "Tray icon handler: " + ExceptionMessage(std::current_exception()));
}

void TOrvTrayIcon::Click()
{
    try {
        if (OnClick)
            OnClick(this);
    } catch (...) {
        LogTrayFailure();
    }
}

void TOrvTrayIcon::DblClick()
{
    try {
        if (OnDblClick)
            OnDblClick(this);
    } catch (...) {
        LogTrayFailure();
    }
}

void TOrvTrayIcon::RightClick()
{
    const QPoint pos = QCursor::pos();
    try {
        if (FPopupMenu) {
            if (QWidget* window = FPopupMenu->parentWidget() ? FPopupMenu->parentWidget()->window() : nullptr)
                window->activateWindow();
            FPopupMenu->popup(pos);
        }
        if (OnRightClick)
            OnRightClick(this, Qt::RightButton, Qt::NoModifier, pos.x(), pos.y());
    } catch (...) {
        LogTrayFailure();
    }
}
