#pragma once
// Two small components: a timer that keeps time on a thread of its own and runs OnTimer
// on the GUI thread, and a notification-area (tray) icon.

#include "Component.h"
#include "Delegate.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

class QSystemTrayIcon;

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The timer's waiting happens on its own thread, so it keeps time while the GUI thread is
// busy, and Enabled and Interval may be set from any thread. Each tick runs OnTimer on
// the GUI thread while the timer thread waits, so ticks never overlap; a tick already on
// its way calls OnTimer only if the timer is still enabled when it arrives.
class TThreadedTimer : public TQtComponent<QObject> {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(unsigned Interval READ Interval WRITE SetInterval)
    Q_PROPERTY(bool AllowZero READ AllowZero WRITE SetAllowZero)
public:
    explicit TThreadedTimer(TComponent* AOwner = nullptr);
    // Stops the thread and waits for it; on the GUI thread it keeps serving GUI calls
    // meanwhile, so a tick in flight cannot hold it up.
    ~TThreadedTimer() override;

    bool Enabled() const;
    void SetEnabled(bool Value);
    unsigned Interval() const;
    void SetInterval(unsigned Value);
    bool AllowZero() const;
    void SetAllowZero(bool Value);
    TThreadPriority ThreadPriority() const;
    void SetThreadPriority(TThreadPriority Value);

    TNotifyEvent OnTimer() const;
    void SetOnTimer(TNotifyEvent Value);

    struct TShared;

private:
    std::shared_ptr<TShared> FShared;
};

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
