// Hotspots on the screen control: the fields a real hotspot component makes are painted as
// links and buttons (pixels sampled per cell, PNG kept), and a click on a button sends its
// action to a session as keys.

#include "emulator/ScreenControlSupport.h"
#include "uOrvComApi.h"
#include "uOrvHotSpots.h"

#include <vector>

namespace {

// A screen whose pressed hotspot the test sets, as the emulator does while a button is held.
class TPressScreen : public TOrvScreen {
public:
    void Press(TOrvField* Field) { FPressedHotSpot = Field; }
};

// A session that keeps the AIDs it is asked to send.
class TAidSession : public TOrvComApi {
public:
    ~TAidSession() override { MarkDestroying(); }
    void SetAidKey(TOrvAidKey Value) override
    {
        Sent.push_back(Value);
        TOrvComApi::SetAidKey(Value);
    }
    std::string GetConversionTable() override { return {}; }
    void SetConversionTable(const std::string&) override {}
    void GenHostFields() override {}
    void ShowEditor(QWidget*) override {}
    void SendAid(const std::string&) override {}
    bool IsConnected() override { return true; }
    std::string GetScreenRowEx(int, bool, bool) override { return {}; }
    std::vector<TOrvAidKey> Sent;
};

class HotSpotScreen : public ScreenTest {
protected:
    std::unique_ptr<TOrvScreen> NewScreen() override { return std::make_unique<TPressScreen>(); }
    TPressScreen& Pressable() { return static_cast<TPressScreen&>(*Screen); }

    void SetUp() override
    {
        ScreenTest::SetUp();
        TOrvHotSpot& button = *Spots.Items().Add();
        button.Pattern = "PF3";
        button.ViewAs = hsButton;
        button.ActionFieldData = "{PF3}";
        TOrvHotSpot& link = *Spots.Items().Add();
        link.Pattern = "PF ?(\\d\\d)";
        link.ViewAs = hsLink;
        link.ActionFieldData = "{PF$1}";
        Screen->SetOrvHotSpots(&Spots);
        // Row 2: "PF3" in cells 1-3, "PF 12" in cells 13-17 (0-based).
        Show({ NewField(2, 2, 40, "PF3=Exit    PF 12=Cancel", ProtNormal) });
    }

    // The hotspot field under a pixel, or null.
    TOrvHotSpotField* HotSpotAt(int X, int Y)
    {
        const QPoint cell = Screen->MouseCoord(X, Y);
        return dynamic_cast<TOrvHotSpotField*>(Screen->GetHostField(cell.x(), cell.y()));
    }

    TOrvHotSpots Spots;
};

} // namespace

TEST_F(HotSpotScreen, LinksAreUnderlinedAndButtonsRaisedOrSunkenWhilePressed)
{
    ASSERT_EQ(Screen->GeTOrvFields()->Count(), 3);
    const QImage raised = Grab("hotspots-link-and-button.png");

    // The link: its colours equal each other, so blue on the screen's background, with a
    // line along the bottom pixel row of its cells, the blank one inside it too, and none
    // under the cells beside it.
    const QColor background = ColorToQColor(Screen->ScreenProps().BackColor(), Screen->palette());
    for (int col = 13; col <= 17; ++col)
        for (int dx : { 0, 5, 9 })
            EXPECT_EQ(Px(raised, col, 1, dx, 15), QColor(Qt::blue)) << "cell " << col << " + " << dx;
    EXPECT_EQ(Px(raised, 15, 1, 5, 14), background) << "the blank cell shows only the line";
    for (int col : { 5, 12, 18 })
        EXPECT_NE(Px(raised, col, 1, 5, 15), QColor(Qt::blue)) << "cell " << col;

    // The button: an edge from 2 pixels left of its first cell to the end of its last;
    // raised, its top edge is lighter than its bottom edge.
    auto edges = [](const QImage& Image) {
        return std::pair(Px(Image, 2, 1, 0, 0).lightness(), Px(Image, 2, 1, 0, 15).lightness());
    };
    const auto [topRaised, bottomRaised] = edges(raised);
    EXPECT_GT(topRaised, bottomRaised);
    EXPECT_NE(Px(raised, 0, 1, 8, 0), Px(raised, 0, 1, 2, 0)) << "the edge starts 2 pixels left of the button";

    TOrvHotSpotField* button = HotSpotAt(25, 24);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->ViewAs(), hsButton);
    Pressable().Press(button);
    const QImage sunken = Grab("hotspots-button-pressed.png");
    const auto [topSunken, bottomSunken] = edges(sunken);
    EXPECT_LT(topSunken, bottomSunken);
    Pressable().Press(nullptr);
}

// What the emulator does with a click on a hotspot, through the screen's mouse events: the
// field under the press is held, and a release on the same field sends its action.
TEST_F(HotSpotScreen, AClickOnAButtonSendsItsActionOnce)
{
    TAidSession session;
    TOrvHotSpotField* pressed = nullptr;
    Screen->SetOnMouseDown(TOrvScreen::TMouseEvent::FromCallable(
        [&](TObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) { pressed = HotSpotAt(X, Y); }));
    Screen->SetOnMouseUp(TOrvScreen::TMouseEvent::FromCallable([&](TObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
        if (pressed && HotSpotAt(X, Y) == pressed)
            session.SendKeys(pressed->ActionData());
        pressed = nullptr;
    }));
    auto click = [&](QPoint Down, QPoint Up) {
        SendMouse(*Screen, QEvent::MouseButtonPress, Down, Qt::LeftButton, Qt::LeftButton);
        SendMouse(*Screen, QEvent::MouseButtonRelease, Up, Qt::LeftButton, Qt::NoButton);
    };

    click({ 25, 24 }, { 25, 24 }); // "PF3"
    EXPECT_EQ(session.Sent, std::vector<TOrvAidKey> { akPF3 });
    click({ 65, 24 }, { 65, 24 }); // "Exit": no hotspot
    click({ 25, 24 }, { 135, 24 }); // released on the link
    EXPECT_EQ(session.Sent, std::vector<TOrvAidKey> { akPF3 });
    click({ 165, 24 }, { 165, 24 }); // "PF 12": the link's group makes the key
    EXPECT_EQ(session.Sent, (std::vector<TOrvAidKey> { akPF3, akPF12 }));
}

TEST_F(HotSpotScreen, AScreenForgetsHotspotsThatAreFreed)
{
    auto spots = std::make_unique<TOrvHotSpots>();
    TOrvHotSpot& h = *spots->Items().Add();
    h.Pattern = "Exit";
    h.ViewAs = hsLink;
    Screen->SetOrvHotSpots(spots.get());
    Screen->ShowScreen();
    ASSERT_EQ(Screen->GeTOrvFields()->Count(), 2);
    spots.reset();
    EXPECT_EQ(Screen->OrvHotSpots(), nullptr);
    Screen->ShowScreen();
    EXPECT_EQ(Screen->GeTOrvFields()->Count(), 1);
}
