#pragma once
// A notification-area (tray) icon. Where the desktop has no notification area (or the
// platform is offscreen) the component keeps its properties and shows nothing.

#include "Component.h"
#include "Delegate.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <string>

class QSystemTrayIcon;

// Mouse event of the tray icon: sender, button, modifier keys, screen position.
using TOrvTrayMouseEvent =
    TMethod<void(TObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;

// A tray icon. Where the desktop has no notification area (or the platform is offscreen)
// the component keeps its properties and shows nothing.
class TOrvTrayIcon : public TQtComponent<QObject> {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(bool ShowDesigning READ ShowDesigning WRITE SetShowDesigning)
    Q_PROPERTY(QIcon Icon READ Icon WRITE SetIcon)
    Q_PROPERTY(QString ToolTip READ ToolTipText WRITE SetToolTipText)
public:
    static constexpr int MaxToolTip = 62;

    explicit TOrvTrayIcon(TComponent* AOwner = nullptr);
    ~TOrvTrayIcon() override;

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    bool ShowDesigning() const { return FShowDesigning; }
    void SetShowDesigning(bool Value);
    QIcon Icon() const { return FIcon; }
    void SetIcon(const QIcon& Value);
    // Stored cut to MaxToolTip characters.
    std::string ToolTip() const { return FToolTip; }
    void SetToolTip(const std::string& Value);
    QString ToolTipText() const;
    void SetToolTipText(const QString& Value);
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* Value) { FPopupMenu = Value; }

    // True while the icon is in the notification area.
    bool Shown() const;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TOrvTrayMouseEvent OnRightClick;

    // What a click of the icon does; the icon's activation signal lands here.
    void Click();
    void DblClick();
    void RightClick();

private:
    void AddIcon();
    void ModifyIcon();
    void DeleteIcon();

    bool FActive = false;
    bool FShowDesigning = false;
    QIcon FIcon;
    std::string FToolTip;
    QPointer<QMenu> FPopupMenu;
    QSystemTrayIcon* FTray = nullptr; // owned; only while shown and a tray exists
};
