#include "uOrvTrayIcon.h"

#include "Exception.h"

#include <QMenu>
#include <gtest/gtest.h>

TEST(TrayIcon, ToolTipIsCutTo62Characters)
{
    TOrvTrayIcon icon;
    icon.SetToolTip(std::string(70, 'x'));
    EXPECT_EQ(icon.ToolTip(), std::string(62, 'x'));
    icon.SetToolTipText(QString(10, QChar('y')));
    EXPECT_EQ(icon.ToolTip(), std::string(10, 'y'));
}

TEST(TrayIcon, WorksWithoutANotificationArea)
{
    TOrvTrayIcon icon;
    icon.SetActive(true);
    EXPECT_TRUE(icon.Active());
    icon.SetIcon(QIcon());
    icon.SetToolTip("tip");
    icon.SetActive(false);
    EXPECT_FALSE(icon.Shown());
    icon.SetActive(true); // freed while active
}

TEST(TrayIcon, ClicksReachTheirEvents)
{
    TOrvTrayIcon icon;
    int clicks = 0, doubles = 0, rights = 0;
    Qt::MouseButton button = Qt::NoButton;
    icon.OnClick = TNotifyEvent::FromCallable([&](TObject* s) {
        EXPECT_EQ(s, &icon);
        ++clicks;
    });
    icon.OnDblClick = TNotifyEvent::FromCallable([&](TObject*) { ++doubles; });
    icon.OnRightClick = TOrvTrayMouseEvent::FromCallable(
        [&](TObject*, Qt::MouseButton b, Qt::KeyboardModifiers shift, int, int) {
            button = b;
            EXPECT_EQ(shift, Qt::NoModifier);
            ++rights;
        });
    icon.Click();
    icon.DblClick();

    QMenu menu;
    menu.addAction("Open");
    icon.SetPopupMenu(&menu);
    icon.RightClick();
    menu.close();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(rights, 1);
    EXPECT_EQ(button, Qt::RightButton);

    // A handler that raises stays inside the component.
    icon.OnClick = TNotifyEvent::FromCallable([](TObject*) { throw Exception("x"); });
    EXPECT_NO_THROW(icon.Click());
}

TEST(TrayIcon, PopupMenuReferenceClearsWhenTheMenuIsFreed)
{
    TOrvTrayIcon icon;
    auto* menu = new QMenu;
    icon.SetPopupMenu(menu);
    delete menu;
    EXPECT_EQ(icon.PopupMenu(), nullptr);
    icon.RightClick();
}
