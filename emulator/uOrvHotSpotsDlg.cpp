/*
 * Builds the hot spot editor window and keeps its controls in step with a TOrvHotSpotsDlgModel
 * bound to one component. The constructor lays out a tool bar, three tab buttons over stacked
 * pages, a hotspot combo with its buttons, a profile group and a close row, then binds the model
 * and fills the lists. Actions read the pages through Values, call one model operation and redraw
 * through ShowLists, which refills both combos and picks a hotspot through SelectSpot. Most
 * actions catch their errors here, so a failed operation shows a box and the dialog stays open.
 */
#include "uOrvHotSpotsDlg.h"

#include "platform/ByteString.h"
#include "platform/Exception.h"
#include "session/ui/uOrvPrompter.h"
#include "uScrSettings.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>
#include <tuple>
#include <vector>

namespace {

// Turns the model's byte text into a QString for display; B below is the reverse, used on
// everything read back from the controls.
QString Q(const std::string& Text)
{
    return BytesToQString(Text);
}

std::string B(const QString& Text)
{
    return QStringToBytes(Text);
}

// Everything the lists and pages take from the model.
auto ModelView(const TOrvHotSpotsDlgModel& Model)
{
    // Slot 0 holds the component defaults from Values(-1), then one entry per hotspot in list
    // order, so a comparison also sees a change to the default position or format, not only to the
    // items.
    std::vector<THotSpotValues> spots { Model.Values(-1) };
    for (int i = 0; i < int(Model.Descriptions().size()); ++i)
        spots.push_back(Model.Values(i));
    return std::tuple(Model.Profiles(), Model.Current(), std::move(spots));
}

} // namespace

TOrvHotSpotsDlg::TOrvHotSpotsDlg(TOrvHotSpots& HotSpots, QWidget* Parent)
    : QDialog(Parent)
{
    setWindowTitle("Hot Spots Settings");
    auto* layout = new QVBoxLayout(this);

    // Export and import are reachable only from this button, and Edit hides it when the dialog is
    // embedded.
    FToolBar = NewFileMenuButton(this, [this] { ExportFile(); }, [this] { ImportFile(); });
    layout->addWidget(FToolBar, 0, Qt::AlignLeft);

    FTabs = new QButtonGroup(this);
    QLayout* tabRow = NewTabRow(this, FTabs, { "General", "Style", "Colors" });
    // ShowPage uses the clicked id both as the page index and to look the button up again, so tab
    // ids must equal the order the three pages are added below.
    connect(FTabs, &QButtonGroup::idClicked, this, &TOrvHotSpotsDlg::ShowPage);
    layout->addLayout(tabRow);

    FPages = new QStackedWidget(this);
    auto* general = new QWidget;
    auto* generalGrid = new QGridLayout(general);
    FDescription = new QLineEdit(general);
    FPattern = new QLineEdit(general);
    FAction = new QLineEdit(general);
    FTest = new QLineEdit(general);
    auto* testButton = new QPushButton("...", general);
    testButton->setToolTip("Evaluate the first occurrence");
    connect(testButton, &QPushButton::clicked, this, &TOrvHotSpotsDlg::TestPattern);
    FResult = new QLabel("No Errors", general);
    FResult->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FResult->setWordWrap(true);
    generalGrid->addWidget(new QLabel("Description:", general), 0, 0);
    generalGrid->addWidget(FDescription, 0, 1, 1, 2);
    generalGrid->addWidget(new QLabel("Pattern:", general), 1, 0);
    generalGrid->addWidget(FPattern, 1, 1, 1, 2);
    generalGrid->addWidget(new QLabel("Action Data:", general), 2, 0);
    generalGrid->addWidget(FAction, 2, 1, 1, 2);
    generalGrid->addWidget(new QLabel("Test String:", general), 3, 0);
    generalGrid->addWidget(FTest, 3, 1);
    generalGrid->addWidget(testButton, 3, 2);
    generalGrid->addWidget(FResult, 4, 0, 1, 3);
    FPages->addWidget(general);

    auto* style = new QWidget;
    auto* styleLayout = new QVBoxLayout(style);
    auto* position = new QGroupBox(" Position ", style);
    auto* posGrid = new QGridLayout(position);
    const char* posCaptions[] = { "Start row:", "Start col:", "End row:", "End col:" };
    for (int i = 0; i < 4; ++i) {
        FPos[i] = new QSpinBox(position);
        // QSpinBox defaults to 0..99 and clamps setValue into its range; the full int range lets
        // any stored position show and come back through Values unchanged.
        FPos[i]->setRange(INT_MIN, INT_MAX);
        // Two captioned boxes per row: i=0 and 1 fill row 0 at columns 0-1 and 2-3, and i=2 and 3
        // fill row 1 the same way.
        posGrid->addWidget(new QLabel(posCaptions[i], position), i / 2, (i % 2) * 2);
        posGrid->addWidget(FPos[i], i / 2, (i % 2) * 2 + 1);
    }
    styleLayout->addWidget(position);
    auto* look = new QGroupBox(" S&tyle ", style);
    auto* lookRow = new QHBoxLayout(look);
    FViewAs = new QComboBox(look);
    // Values casts the combo index straight to TOrvHotSpotViewAs and ShowValues sets it from the
    // enum, so this order must follow the enum's.
    FViewAs->addItems({ "None", "Plain", "Link", "Button" });
    lookRow->addWidget(new QLabel("Display format:", look));
    lookRow->addWidget(FViewAs);
    styleLayout->addWidget(look);
    auto* setDefault = new QPushButton("Set as default", style);
    connect(setDefault, &QPushButton::clicked, this, &TOrvHotSpotsDlg::SetAsDefault);
    styleLayout->addWidget(setDefault, 0, Qt::AlignRight);
    FPages->addWidget(style);

    auto* colors = new QWidget;
    auto* colorGrid = new QGridLayout(colors);
    FFore = new TOrvColorBox(TOrvColorBox::ceNoneAndDefault, colors);
    FBack = new TOrvColorBox(TOrvColorBox::ceNoneAndDefault, colors);
    colorGrid->addWidget(new QLabel("Foreground:", colors), 0, 0);
    colorGrid->addWidget(FFore, 0, 1);
    colorGrid->addWidget(new QLabel("Background:", colors), 1, 0);
    colorGrid->addWidget(FBack, 1, 1);
    colorGrid->setRowStretch(2, 1);
    FPages->addWidget(colors);
    layout->addWidget(FPages);

    auto* spotBar = new QHBoxLayout;
    FSpots = new QComboBox(this);
    FSpots->setMinimumContentsLength(20);
    spotBar->addWidget(new QLabel("Hot Spots:", this));
    spotBar->addWidget(FSpots, 1);
    for (auto [caption, slot] : { std::pair { "Add", &TOrvHotSpotsDlg::AddSpot },
                                  std::pair { "Modify", &TOrvHotSpotsDlg::ModifySpot },
                                  std::pair { "Delete", &TOrvHotSpotsDlg::DeleteSpot } }) {
        auto* button = new QPushButton(caption, this);
        connect(button, &QPushButton::clicked, this, slot);
        spotBar->addWidget(button);
    }
    // activated fires only on a user's choice, not on the setCurrentIndex calls in ShowLists and
    // SelectSpot, so refreshing the list never re-enters SelectSpot.
    connect(FSpots, &QComboBox::activated, this, &TOrvHotSpotsDlg::SelectSpot);
    layout->addLayout(spotBar);

    FProfilesBox = new QGroupBox("Profiles", this);
    auto* profileRow = new QHBoxLayout(FProfilesBox);
    FProfileList = new QComboBox(FProfilesBox);
    profileRow->addWidget(FProfileList, 1);
    for (auto [caption, slot] : { std::pair { "&Add", &TOrvHotSpotsDlg::AddProfile },
                                  std::pair { "&Rename", &TOrvHotSpotsDlg::RenameProfile },
                                  std::pair { "&Delete", &TOrvHotSpotsDlg::DeleteProfile } }) {
        auto* button = new QPushButton(caption, FProfilesBox);
        connect(button, &QPushButton::clicked, this, slot);
        profileRow->addWidget(button);
    }
    connect(FProfileList, &QComboBox::activated, this,
            [this](int Index) { SelectProfile(B(FProfileList->itemText(Index))); });
    layout->addWidget(FProfilesBox);

    FClosePanel = new QWidget(this);
    auto* closeRow = new QHBoxLayout(FClosePanel);
    closeRow->addStretch();
    auto* close = new QPushButton("&Close", FClosePanel);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    closeRow->addWidget(close);
    layout->addWidget(FClosePanel);

    // The model must be bound before UsesProfiles is asked and before ShowLists reads it; Begin
    // may also load the store's current profile into the component.
    FModel.Begin(HotSpots);
    FGuard.Follow(&HotSpots);
    // The guard calls this when the followed component goes; the model's operations check again
    // for a component after each prompt for that reason.
    FGuard.OnGone = [this] { FModel.Forget(); };
    FProfilesBox->setVisible(FModel.UsesProfiles());
    ShowLists(0);
    ShowPage(0);
    adjustSize();
}

void TOrvHotSpotsDlg::reject()
{
    accept(); // Escape closes like "&Close"
}

void TOrvHotSpotsDlg::ShowPage(int Index)
{
    FPages->setCurrentIndex(Index);
    FTabs->button(Index)->setChecked(true);
}

int TOrvHotSpotsDlg::CurrentPage() const
{
    return FPages->currentIndex();
}

void TOrvHotSpotsDlg::ShowLists(int Spot)
{
    // Both combos are rebuilt from scratch, so each caller that changes the model passes the
    // hotspot index it wants shown afterwards.
    FProfileList->clear();
    for (const std::string& name : FModel.Profiles())
        FProfileList->addItem(Q(name));
    // MatchFixedString compares without case; when no item matches, findText gives -1 and the
    // combo shows no profile.
    FProfileList->setCurrentIndex(FProfileList->findText(Q(FModel.Current()), Qt::MatchFixedString));
    FSpots->clear();
    for (const std::string& description : FModel.Descriptions())
        FSpots->addItem(Q(description));
    // Clamps the request to the last entry: Spot 5 with 3 hotspots selects 2, an empty list gives
    // -1, which shows the component defaults, and a negative Spot passes through unchanged.
    SelectSpot(Spot < FSpots->count() ? Spot : FSpots->count() - 1);
}

void TOrvHotSpotsDlg::SelectSpot(int Index)
{
    FSpots->setCurrentIndex(Index);
    // Values(-1) returns the component's default position and display format rather than a
    // hotspot.
    const THotSpotValues values = FModel.Values(Index);
    if (Index >= 0) {
        ShowValues(values);
        return;
    }
    // Without a hotspot only the Style page takes the component's defaults.
    const int pos[] = { values.StartRow, values.StartCol, values.EndRow, values.EndCol };
    for (int i = 0; i < 4; ++i)
        FPos[i]->setValue(pos[i]);
    FViewAs->setCurrentIndex(values.ViewAs);
}

THotSpotValues TOrvHotSpotsDlg::Values() const
{
    THotSpotValues v;
    v.Description = B(FDescription->text());
    v.Pattern = B(FPattern->text());
    v.ActionData = B(FAction->text());
    v.StartRow = FPos[0]->value();
    v.StartCol = FPos[1]->value();
    v.EndRow = FPos[2]->value();
    v.EndCol = FPos[3]->value();
    // currentIndex is -1 while the combo has no selection; that case is read as the first format.
    v.ViewAs = static_cast<TOrvHotSpotViewAs>(std::max(0, FViewAs->currentIndex()));
    v.Color = FFore->Color();
    v.Background = FBack->Color();
    return v;
}

void TOrvHotSpotsDlg::ShowValues(const THotSpotValues& Values)
{
    FDescription->setText(Q(Values.Description));
    FPattern->setText(Q(Values.Pattern));
    FAction->setText(Q(Values.ActionData));
    const int pos[] = { Values.StartRow, Values.StartCol, Values.EndRow, Values.EndCol };
    for (int i = 0; i < 4; ++i)
        FPos[i]->setValue(pos[i]);
    FViewAs->setCurrentIndex(Values.ViewAs);
    FFore->SetColor(Values.Color);
    FBack->SetColor(Values.Background);
}

void TOrvHotSpotsDlg::Run(const std::function<void()>& Step)
{
    // Taken before the step so the path below can tell whether the model was left changed.
    const auto before = ModelView(FModel);
    // ShowErrorOf runs Step and reports its error in a box; a true result returns at once, leaving
    // whatever Step itself redrew.
    if (ShowErrorOf(this, Step))
        return;
    // A step that failed after a write of its own shows what it left. Any other left the
    // model as it was, and the person's values stay in the pages; only the profile list,
    // which a click may have moved, is put back.
    if (ModelView(FModel) != before)
        ShowLists(0);
    else
        FProfileList->setCurrentIndex(FProfileList->findText(Q(FModel.Current()), Qt::MatchFixedString));
}

void TOrvHotSpotsDlg::AddSpot()
{
    // A refused or unstored hotspot changes nothing; the person corrects it on "General".
    try {
        // The model refuses before changing anything or rolls its change back, so on error the
        // typed values stay for correction; on success the new spot, the last one, is selected.
        ShowLists(FModel.AddHotSpot(Values()));
    } catch (...) {
        ShowPage(0);
        ShowCurrentError(this);
    }
}

void TOrvHotSpotsDlg::ModifySpot()
{
    try {
        // With no hotspot selected currentIndex is -1, the model returns -1, and ShowLists(-1)
        // falls back to showing the defaults.
        ShowLists(FModel.ModifyHotSpot(FSpots->currentIndex(), Values()));
    } catch (...) {
        ShowPage(0);
        ShowCurrentError(this);
    }
}

void TOrvHotSpotsDlg::DeleteSpot()
{
    Run([this] {
        // After a deletion the first hotspot is shown, since the old index now points at another
        // spot or past the end.
        if (FModel.DeleteHotSpot(this, FSpots->currentIndex()))
            ShowLists(0);
    });
}

void TOrvHotSpotsDlg::SetAsDefault()
{
    Run([this] {
        // The selection is kept because only positions and format changed; the refresh shows the
        // new values on the Style page.
        if (FModel.SetAsDefault(this, Values()))
            ShowLists(FSpots->currentIndex());
    });
}

void TOrvHotSpotsDlg::TestPattern()
{
    // A static model call that stores nothing; it reads the three edits directly rather than
    // through Values.
    const TPatternTest result = TOrvHotSpotsDlgModel::TestPattern(B(FPattern->text()), B(FTest->text()), B(FAction->text()));
    QPalette palette = FResult->palette();
    palette.setColor(QPalette::WindowText, ColorToQColor(result.Matched ? clNavy : clRed));
    FResult->setPalette(palette);
    FResult->setText(Q(result.Text));
}

void TOrvHotSpotsDlg::SelectProfile(const std::string& Name)
{
    Run([&] {
        FModel.SelectProfile(Name);
        // Switching profile replaces the component's items, so the list restarts at the first
        // hotspot.
        ShowLists(0);
    });
}

void TOrvHotSpotsDlg::AddProfile()
{
    Run([this] {
        if (FModel.AddProfile(this))
            ShowLists(0);
    });
}

void TOrvHotSpotsDlg::RenameProfile()
{
    Run([this] {
        if (FModel.RenameProfile(this))
            ShowLists(FSpots->currentIndex());
    });
}

void TOrvHotSpotsDlg::DeleteProfile()
{
    Run([this] {
        if (FModel.DeleteProfile(this))
            ShowLists(0);
    });
}

void TOrvHotSpotsDlg::ExportFile()
{
    Run([this] { FModel.Export(this); });
}

void TOrvHotSpotsDlg::ImportFile()
{
    Run([this] {
        if (FModel.Import(this))
            ShowLists(0);
    });
}

void TOrvHotSpotsDlg::ApplyChanges()
{
    FModel.ApplyChanges();
}

void TOrvHotSpotsDlg::Edit(QWidget* Parent)
{
    if (!Parent) {
        FGuard.Exec();
        return;
    }
    // Embedded: a plain child filling the parent, without caption, tool bar or close panel.
    setParent(Parent);
    // setParent and setWindowFlags both leave a widget hidden, which is why show() comes last.
    setWindowFlags(Qt::Widget);
    FToolBar->hide();
    FClosePanel->hide();
    move(0, 0);
    // A layout is created only when the parent has none, with zero margins so the dialog fills it;
    // an existing layout keeps its own margins.
    if (!Parent->layout()) {
        auto* fill = new QVBoxLayout(Parent);
        fill->setContentsMargins(0, 0, 0, 0);
    }
    Parent->layout()->addWidget(this);
    show();
}
