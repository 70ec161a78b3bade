/*
 * Edits one screen's look in a modal dialog. Flat checkable tab buttons switch three pages of
 * colour, font and style controls, and a profiles list with Add, Rename and Delete sits beside
 * them. FModel holds the props being edited: GetStyle copies them into the controls, and SetStyle
 * copies the controls back, both directly and through the callback the model receives. Every
 * profile and file action goes through Run, which rebuilds the list when ShowErrorOf reports
 * false. Ok writes the props to the screen, unless FGuard's OnGone has already cleared FScreen.
 */
#include "uScrSettings.h"

#include "platform/ByteString.h"
#include "session/ui/uOrvPrompter.h"
#include "uOrvCharSets.h"
#include "uOrvScreenControl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Item data for the "Default" entries; SetColor selects such an entry when it is given this value.
constexpr TColor clDefault = 0x20000000;

// Caption and colour of one entry that every TOrvColorBox lists.
struct TNamedColor {
    const char* Name;
    TColor Color;
};

// The standard and extended framework colours, then the system colours.
constexpr TNamedColor NamedColors[] = {
    { "Black", 0x000000 }, { "Maroon", 0x000080 }, { "Green", 0x008000 }, { "Olive", 0x008080 },
    { "Navy", 0x800000 }, { "Purple", 0x800080 }, { "Teal", 0x808000 }, { "Gray", 0x808080 },
    { "Silver", 0xC0C0C0 }, { "Red", 0x0000FF }, { "Lime", 0x00FF00 }, { "Yellow", 0x00FFFF },
    { "Blue", 0xFF0000 }, { "Fuchsia", 0xFF00FF }, { "Aqua", 0xFFFF00 }, { "White", 0xFFFFFF },
    { "Money Green", 0xC0DCC0 }, { "Sky Blue", 0xF0CAA6 }, { "Cream", 0xF0FBFF }, { "Medium Gray", 0xA4A0A0 },
    { "Scroll Bar", static_cast<TColor>(0xFF000000) }, { "Background", static_cast<TColor>(0xFF000001) },
    { "Active Caption", static_cast<TColor>(0xFF000002) }, { "Inactive Caption", static_cast<TColor>(0xFF000003) },
    { "Menu", static_cast<TColor>(0xFF000004) }, { "Window", static_cast<TColor>(0xFF000005) },
    { "Window Frame", static_cast<TColor>(0xFF000006) }, { "Menu Text", static_cast<TColor>(0xFF000007) },
    { "Window Text", static_cast<TColor>(0xFF000008) }, { "Caption Text", static_cast<TColor>(0xFF000009) },
    { "Active Border", static_cast<TColor>(0xFF00000A) }, { "Inactive Border", static_cast<TColor>(0xFF00000B) },
    { "Application Workspace", static_cast<TColor>(0xFF00000C) }, { "Highlight", static_cast<TColor>(0xFF00000D) },
    { "Highlight Text", static_cast<TColor>(0xFF00000E) }, { "Button Face", clBtnFace },
    { "Button Shadow", static_cast<TColor>(0xFF000010) }, { "Gray Text", static_cast<TColor>(0xFF000011) },
    { "Button Text", clBtnText }, { "Inactive Caption Text", static_cast<TColor>(0xFF000013) },
    { "Button Highlight", static_cast<TColor>(0xFF000014) }, { "3D Dark Shadow", static_cast<TColor>(0xFF000015) },
    { "3D Light", static_cast<TColor>(0xFF000016) }, { "Info Text", static_cast<TColor>(0xFF000017) },
    { "Info Background", static_cast<TColor>(0xFF000018) },
};

// Draws a 16x12 filled pixmap; when ColorToQColor gives an invalid colour, the swatch is
// transparent.
QIcon Swatch(TColor Color)
{
    QPixmap pixmap(16, 12);
    const QColor color = ColorToQColor(Color);
    pixmap.fill(color.isValid() ? color : QColor(Qt::transparent));
    return QIcon(pixmap);
}

// Red goes in the low byte, green next and blue third, and alpha is dropped: QColor(255,128,0)
// gives 0x0080FF.
TColor QColorToColor(const QColor& Color)
{
    return static_cast<TColor>(Color.red() | (Color.green() << 8) | (Color.blue() << 16));
}

// The host extended colours in the order the dialog's rows show them.
constexpr TTWExtendedColors ExtendedRows[ExtendedColorCount] = { ecBlue, ecRed, ecFuchsia, ecLime,
                                                                  ecAqua, ecYellow, ecWhite };
// ExtendedCaptions[i] labels the row for ExtendedRows[i], so both arrays must keep the same order.
constexpr const char* ExtendedCaptions[ExtendedColorCount] = { "Blue:", "Red:", "Fuchsia:", "Lime:",
                                                                "Aqua:", "Yellow:", "White:" };

// Returns a set holding only fsBold, or an empty set.
TFontStyles BoldStyle(bool Bold)
{
    return Bold ? TFontStyles { fsBold } : TFontStyles {};
}

} // namespace

// Entries run in this order: Default, None, or None then Default, depending on Extra; then every
// named colour with its swatch; and "Custom..." always last.
TOrvColorBox::TOrvColorBox(TExtra Extra, QWidget* Parent)
    : QComboBox(Parent)
{
    if (Extra == ceDefault)
        addItem("Default", QVariant::fromValue<qint64>(clDefault));
    if (Extra == ceNoneColor || Extra == ceNoneAndDefault)
        addItem("None", QVariant::fromValue<qint64>(clNone));
    if (Extra == ceNoneAndDefault)
        addItem("Default", QVariant::fromValue<qint64>(clDefault));
    for (const auto& named : NamedColors)
        addItem(Swatch(named.Color), named.Name, QVariant::fromValue<qint64>(named.Color));
    // Custom must stay last, because SetColor, SetCustom and Activated locate it at count() - 1;
    // its data starts at 0.
    addItem("Custom...", QVariant::fromValue<qint64>(0));
    // Fires only on a user's choice, so programmatic SetColor never opens the colour dialog.
    connect(this, &QComboBox::activated, this, &TOrvColorBox::Activated);
}

TColor TOrvColorBox::Color() const
{
    // With no current item the result is 0; item data round-trips through qint64.
    return currentIndex() < 0 ? 0 : static_cast<TColor>(currentData().value<qint64>());
}

// The search starts at count() - 2, skipping Custom, so Custom only receives a value that no named
// entry holds.
void TOrvColorBox::SetColor(TColor Value)
{
    // The last entry naming the colour, as a colour known by two names shows its later one.
    for (int i = count() - 2; i >= 0; --i)
        if (static_cast<TColor>(itemData(i).value<qint64>()) == Value) {
            setCurrentIndex(i);
            return;
        }
    // An unmatched value, e.g. 0x123456, becomes Custom's data and icon while its text stays
    // "Custom...".
    SetCustom(Value);
}

void TOrvColorBox::SetCustom(TColor Value)
{
    const int last = count() - 1;
    // Overwritten on each call, so only one custom colour is kept.
    setItemData(last, QVariant::fromValue<qint64>(Value));
    setItemIcon(last, Swatch(Value));
    setCurrentIndex(last);
}

void TOrvColorBox::Activated(int Index)
{
    // Other entries take effect just by being selected; only Custom opens the dialog.
    if (Index != count() - 1)
        return;
    // The dialog starts at the current colour; on cancel it returns an invalid colour and Custom
    // keeps its earlier data.
    const QColor chosen = QColorDialog::getColor(ColorToQColor(Color()), this);
    if (chosen.isValid())
        SetCustom(QColorToColor(chosen));
}

QWidget* NewFileMenuButton(QWidget* Parent, std::function<void()> Export, std::function<void()> Import)
{
    auto* button = new QToolButton(Parent);
    button->setText("&File");
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    // Parent is the context object, so both handlers are dropped when the parent is destroyed.
    QObject::connect(menu->addAction("&Export"), &QAction::triggered, Parent, std::move(Export));
    QObject::connect(menu->addAction("&Import"), &QAction::triggered, Parent, std::move(Import));
    button->setMenu(menu);
    return button;
}

// Tabs get ids 0, 1, 2… in caption order, and those ids are the page indices ShowPage receives;
// the trailing stretch packs the tabs to the left.
QLayout* NewTabRow(QWidget* Parent, QButtonGroup* Group, std::initializer_list<const char*> Captions)
{
    auto* row = new QHBoxLayout;
    int id = 0;
    for (const char* caption : Captions) {
        auto* tab = new QPushButton(caption, Parent);
        tab->setFlat(true);
        tab->setCheckable(true);
        Group->addButton(tab, id++);
        row->addWidget(tab);
    }
    row->addStretch();
    return row;
}

TScrSettings::TScrSettings(orvscreen::TOrvScreen& Screen, QWidget* Parent)
    : QDialog(Parent)
    , FScreen(&Screen)
    , FGuard(*this, &Screen)
{
    // FScreen is null after this, so the Ok handler, FontChosen and ApplyChanges each test it
    // before use.
    FGuard.OnGone = [this] { FScreen = nullptr; };
    setWindowTitle("Screen Properties");
    auto* layout = new QVBoxLayout(this);
    // The dialog takes its contents' size, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    layout->addWidget(NewFileMenuButton(this, [this] { ExportFile(); }, [this] { ImportFile(); }), 0, Qt::AlignLeft);

    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    FTabs = new QButtonGroup(this);
    FPages = new QStackedWidget(this);
    QLayout* tabRow = NewTabRow(this, FTabs, { "Basic Colors", "Extended Colors", "General" });
    connect(FTabs, &QButtonGroup::idClicked, this, &TScrSettings::ShowPage);
    // Pages are added in the same order as the tab captions, so tab id i shows page i.
    FPages->addWidget(BuildBasicPage());
    FPages->addWidget(BuildExtendedPage());
    FPages->addWidget(BuildGeneralPage());
    left->addLayout(tabRow);
    left->addWidget(FPages);
    body->addLayout(left);

    FProfilesBox = new QGroupBox("Profiles", this);
    auto* profiles = new QVBoxLayout(FProfilesBox);
    FLooks = new QListWidget(FProfilesBox);
    profiles->addWidget(FLooks);
    auto* add = new QPushButton("&Add", FProfilesBox);
    FRename = new QPushButton("&Rename", FProfilesBox);
    FDelete = new QPushButton("&Delete", FProfilesBox);
    // Both stay disabled until ShowLooks finds a current look that is not built in.
    FRename->setEnabled(false);
    FDelete->setEnabled(false);
    for (auto* button : { add, FRename, FDelete })
        profiles->addWidget(button);
    connect(add, &QPushButton::clicked, this, &TScrSettings::AddLook);
    connect(FRename, &QPushButton::clicked, this, &TScrSettings::RenameLook);
    connect(FDelete, &QPushButton::clicked, this, &TScrSettings::DeleteLook);
    connect(FLooks, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* Item) { ChooseLook(QStringToBytes(Item->text())); });
    body->addWidget(FProfilesBox);
    layout->addLayout(body);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton("&Ok", QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    // The dialog closes only when the screen still exists and Run returns true; otherwise it stays
    // open.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (FScreen && Run([this] { ApplyChanges(); }))
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    FModel.SetOnStoreControls([this] { SetStyle(FModel.Props()); });

    // What showing does: the font list, the screen's look, the store's looks.
    FillFonts();
    // FillFonts must run first, because GetStyle selects the stored face from that list.
    FModel.Begin(Screen.ScreenProps(), Screen.StyleName(), Screen.OrvProfiles(), Screen.ProfileKey());
    GetStyle(FModel.Props());
    // Without a store the profile box is hidden, and the controls keep the enabled state they were
    // created with.
    if (!FModel.HasStore()) {
        FProfilesBox->hide();
    } else {
        ShowLooks();
        SetEditable(FModel.Editable());
    }
    // Opens on the General page and checks its tab.
    ShowPage(2);
}

QWidget* TScrSettings::BuildBasicPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* back = new QGroupBox("Background", page);
    auto* backGrid = new QGridLayout(back);
    FBack = new TOrvColorBox(TOrvColorBox::ceDefault, back);
    FEditBack = new TOrvColorBox(TOrvColorBox::ceDefault, back);
    backGrid->addWidget(new QLabel("Protected:", back), 0, 0);
    backGrid->addWidget(FBack, 0, 1);
    backGrid->addWidget(new QLabel("Unprotected:", back), 1, 0);
    backGrid->addWidget(FEditBack, 1, 1);
    layout->addWidget(back);

    auto* fore = new QGroupBox("Foreground", page);
    auto* foreGrid = new QGridLayout(fore);
    // Index i must match the order of the colors and styles arrays in GetStyle and SetStyle.
    const char* captions[] = { "Unprotected Normal:", "Unprotrected High:", "Protected Normal:", "Protected High:" };
    for (int i = 0; i < 4; ++i) {
        FBasic[i] = new TOrvColorBox(TOrvColorBox::ceDefault, fore);
        FBasicBold[i] = new QCheckBox("Bold", fore);
        foreGrid->addWidget(new QLabel(captions[i], fore), i, 0);
        foreGrid->addWidget(FBasic[i], i, 1);
        foreGrid->addWidget(FBasicBold[i], i, 2);
    }
    layout->addWidget(fore);
    layout->addStretch();
    return page;
}

QWidget* TScrSettings::BuildExtendedPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox("Color Mapping", page);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel("Foreground", group), 0, 1);
    grid->addWidget(new QLabel("Background", group), 0, 2);
    grid->addWidget(new QLabel("Bold", group), 0, 3);
    for (int i = 0; i < ExtendedColorCount; ++i) {
        // Extended rows offer None but not Default.
        FExtFore[i] = new TOrvColorBox(TOrvColorBox::ceNoneColor, group);
        FExtBack[i] = new TOrvColorBox(TOrvColorBox::ceNoneColor, group);
        FExtBold[i] = new QCheckBox(group);
        grid->addWidget(new QLabel(ExtendedCaptions[i], group), i + 1, 0);
        grid->addWidget(FExtFore[i], i + 1, 1);
        grid->addWidget(FExtBack[i], i + 1, 2);
        grid->addWidget(FExtBold[i], i + 1, 3, Qt::AlignCenter);
    }
    layout->addWidget(group);
    layout->addStretch();
    return page;
}

QWidget* TScrSettings::BuildGeneralPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* font = new QGroupBox("Font", page);
    auto* grid = new QGridLayout(font);
    FFontName = new QComboBox(font);
    FCharSet = new QComboBox(font);
    FSize = new QComboBox(font);
    FAuto = new QCheckBox("Auto", font);
    FFontBold = new QCheckBox("Bold", font);
    // Hidden, yet GetStyle and SetStyle still read and write it, so font.Bold passes through
    // unchanged.
    FFontBold->hide();
    FSpacing = new QSpinBox(font);
    FSpacing->setRange(0, 9);
    // Both the range and this start value are replaced by GetStyle.
    FSpacing->setValue(2);
    FMono = new QCheckBox("Mono", font);
    FMono->setChecked(true);
    grid->addWidget(new QLabel("Name:", font), 0, 0);
    grid->addWidget(FFontName, 0, 1, 1, 2);
    grid->addWidget(FCharSet, 1, 1, 1, 2);
    grid->addWidget(new QLabel("Size:", font), 2, 0);
    grid->addWidget(FSize, 2, 1);
    grid->addWidget(FAuto, 2, 2);
    grid->addWidget(new QLabel("Ch.Spacing.:", font), 3, 0);
    grid->addWidget(FSpacing, 3, 1);
    grid->addWidget(FMono, 3, 2);
    layout->addWidget(font);
    // activated fires only on user picks, so setCurrentText in GetStyle does not trigger
    // FontChosen.
    connect(FFontName, &QComboBox::activated, this, &TScrSettings::FontChosen);
    // clicked, not toggled, so setChecked in GetStyle does not call MonoChanged.
    connect(FMono, &QCheckBox::clicked, this, &TScrSettings::MonoChanged);
    // toggled also fires on programmatic changes, but only when the state actually changes.
    connect(FAuto, &QCheckBox::toggled, this, [this](bool On) { FSize->setEnabled(!On); });

    // Each call builds one group box, gives its radios ids 0, 1… in caption order, and collects
    // them in FRadios for SetEditable.
    auto radios = [&](const char* Title, std::initializer_list<const char*> Captions, QButtonGroup*& Group) {
        auto* box = new QGroupBox(Title, page);
        auto* row = new QHBoxLayout(box);
        Group = new QButtonGroup(box);
        int id = 0;
        for (const char* caption : Captions) {
            auto* radio = new QRadioButton(caption, box);
            Group->addButton(radio, id++);
            row->addWidget(radio);
            FRadios.push_back(radio);
        }
        layout->addWidget(box);
    };
    // Id 1 stands for 3D in both border groups; the cursor ids 0..2 are the CursorKind values.
    radios("Reverse Video", { "Normal", "3D" }, FReverse);
    radios("Unprotected Field", { "Normal", "3D" }, FUnprotected);
    radios("Cursor", { "Block", "I-Beam", "Underline" }, FCursor);
    layout->addStretch();
    return page;
}

void TScrSettings::ShowPage(int Index)
{
    FPages->setCurrentIndex(Index);
    // Checks the tab as well, so a page chosen from code also shows its tab pressed.
    FTabs->button(Index)->setChecked(true);
}

int TScrSettings::CurrentPage() const
{
    return FPages->currentIndex();
}

void TScrSettings::FillFonts()
{
    FFontName->clear();
    // The face list depends on the Mono checkbox, so callers set it before calling this.
    for (const std::string& face : TScrSettingsModel::FontFaces(FMono->isChecked()))
        FFontName->addItem(BytesToQString(face));
}

void TScrSettings::FillCharSetsAndSizes(int WantedSize)
{
    const std::string face = QStringToBytes(FFontName->currentText());
    FCharSet->clear();
    for (int number : TScrSettingsModel::FaceCharSets(face)) {
        const TOrvCharSet* set = FindCharSet(number);
        // A number FindCharSet does not know is listed as "Western", with the number kept as item
        // data.
        FCharSet->addItem(set ? set->Script : "Western", number);
    }
    FCharSet->setCurrentIndex(0);
    FSize->clear();
    for (int size : TScrSettingsModel::FaceSizes(face))
        FSize->addItem(QString::number(size));
    const int at = FSize->findText(QString::number(WantedSize));
    // With sizes 8, 10 and 12 and WantedSize 11, nothing matches and index 0 (size 8) is chosen.
    FSize->setCurrentIndex(at >= 0 ? at : 0);
}

void TScrSettings::FontChosen()
{
    // The size comes from the screen's props while the screen exists, else from the model's props.
    FillCharSetsAndSizes(FScreen ? FScreen->ScreenProps().Font().Size : FModel.Props().Font().Size);
}

// Rebuilds the faces for the new Mono state, then reselects the model's face, size and charset
// where they are offered.
void TScrSettings::MonoChanged()
{
    FillFonts();
    const TScreenFont& font = FModel.Props().Font();
    FFontName->setCurrentText(BytesToQString(font.Name));
    FillCharSetsAndSizes(font.Size);
    const int at = FCharSet->findData(font.Charset);
    FCharSet->setCurrentIndex(at >= 0 ? at : 0);
}

void TScrSettings::GetStyle(const TScreenProps& Props)
{
    // Set for the whole copy and cleared at its end.
    FUpdating = true;
    FBack->SetColor(Props.BackColor());
    FEditBack->SetColor(Props.EditBackColor());
    const auto& basic = Props.BasicColors();
    const TColor colors[] = { basic.UnprotectedNormal, basic.UnprotectedHigh, basic.ProtectedNormal, basic.ProtectedHigh };
    const TFontStyles styles[] = { basic.UnprotectedNormalStyle, basic.UnprotectedHighStyle, basic.ProtectedNormalStyle,
                                   basic.ProtectedHighStyle };
    for (int i = 0; i < 4; ++i) {
        FBasic[i]->SetColor(colors[i]);
        FBasicBold[i]->setChecked(styles[i].Contains(fsBold));
    }
    const auto& ext = Props.ExtendedColors();
    for (int i = 0; i < ExtendedColorCount; ++i) {
        FExtFore[i]->SetColor(ext.Fore(ExtendedRows[i]));
        FExtBack[i]->SetColor(ext.Back(ExtendedRows[i]));
        FExtBold[i]->setChecked(ext.Style(ExtendedRows[i]).Contains(fsBold));
    }
    // Set before FillFonts, so the face list is built with the stored mono filter.
    FMono->setChecked(Props.MonoSpacedOnly());
    FillFonts();
    const TScreenFont& font = Props.Font();
    const QString name = BytesToQString(font.Name);
    if (FFontName->findText(name) < 0)
        FFontName->addItem(name); // a face not installed here stays shown as stored
    FFontName->setCurrentText(name);
    FillCharSetsAndSizes(font.Size);
    // A character set the face does not report stays shown as stored, so that opening
    // and closing the dialog does not change the look.
    if (FCharSet->findData(font.Charset) < 0) {
        const TOrvCharSet* set = FindCharSet(font.Charset);
        FCharSet->addItem(set ? QString(set->Script) : QString::number(font.Charset), font.Charset);
    }
    // After the add above, findData always finds the charset.
    FCharSet->setCurrentIndex(FCharSet->findData(font.Charset));
    // A size the face does not offer is kept as stored: stored 11 with sizes 8, 10 and 12 appends
    // "11" and selects it.
    if (FSize->findText(QString::number(font.Size)) < 0)
        FSize->addItem(QString::number(font.Size));
    FSize->setCurrentText(QString::number(font.Size));
    FFontBold->setChecked(font.Bold);
    FSpacing->setValue(Props.CharSpacing());
    FAuto->setChecked(Props.FontAutoSize());
    // Set explicitly, because toggled does not fire when FAuto's state was already the same.
    FSize->setEnabled(!Props.FontAutoSize());
    // ebs3D selects button 1; any other style selects 0.
    FReverse->button(Props.ReverseStyle() == ebs3D ? 1 : 0)->setChecked(true);
    FUnprotected->button(Props.EditBorderStyle() == ebs3D ? 1 : 0)->setChecked(true);
    const int cursor = Props.CursorKind();
    // A cursor kind outside 0..2 is shown as button 0.
    FCursor->button(cursor >= 0 && cursor <= 2 ? cursor : 0)->setChecked(true);
    FUpdating = false;
}

void TScrSettings::SetStyle(TScreenProps& Props)
{
    // Writes into the Props the caller passes, which is FModel.Props() in both callers shown.
    Props.SetBackColor(FBack->Color());
    Props.SetEditBackColor(FEditBack->Color());
    auto& basic = Props.BasicColors();
    TColor* colors[] = { &basic.UnprotectedNormal, &basic.UnprotectedHigh, &basic.ProtectedNormal, &basic.ProtectedHigh };
    TFontStyles* styles[] = { &basic.UnprotectedNormalStyle, &basic.UnprotectedHighStyle, &basic.ProtectedNormalStyle,
                              &basic.ProtectedHighStyle };
    for (int i = 0; i < 4; ++i) {
        *colors[i] = FBasic[i]->Color();
        *styles[i] = BoldStyle(FBasicBold[i]->isChecked());
    }
    auto& ext = Props.ExtendedColors();
    for (int i = 0; i < ExtendedColorCount; ++i) {
        ext.Fore(ExtendedRows[i]) = FExtFore[i]->Color();
        ext.Back(ExtendedRows[i]) = FExtBack[i]->Color();
        ext.Style(ExtendedRows[i]) = BoldStyle(FExtBold[i]->isChecked());
    }
    // Mirrors GetStyle: button 1 gives ebs3D, anything else ebsNone.
    Props.SetEditBorderStyle(FUnprotected->checkedId() == 1 ? ebs3D : ebsNone);
    Props.SetReverseStyle(FReverse->checkedId() == 1 ? ebs3D : ebsNone);
    // checkedId() is -1 when no radio is checked, which is stored as 0.
    Props.SetCursor(std::max(0, FCursor->checkedId()));
    // Starts from the stored font, so fields without a control keep their values.
    TScreenFont font = Props.Font();
    font.Name = QStringToBytes(FFontName->currentText());
    font.Charset = FCharSet->currentIndex() >= 0 ? FCharSet->currentData().toInt() : 0;
    bool number = false;
    const int size = FSize->currentText().toInt(&number);
    // Non-numeric size text, e.g. empty, stores 0.
    font.Size = number ? size : 0;
    font.Bold = FFontBold->isChecked();
    Props.SetFont(font);
    Props.SetCharSpacing(FSpacing->value());
    Props.SetFontAutoSize(FAuto->isChecked());
    Props.SetMonoSpacedOnly(FMono->isChecked());
}

// Only look-editing controls: the tabs, the profile list and its buttons stay usable on a
// read-only look.
QList<QWidget*> TScrSettings::EditingControls() const
{
    QList<QWidget*> controls { FBack, FEditBack, FFontName, FCharSet, FSize, FAuto, FSpacing, FMono };
    for (int i = 0; i < 4; ++i)
        controls << FBasic[i] << FBasicBold[i];
    for (int i = 0; i < ExtendedColorCount; ++i)
        controls << FExtFore[i] << FExtBack[i] << FExtBold[i];
    for (auto* radio : FRadios)
        controls << radio;
    return controls;
}

void TScrSettings::SetEditable(bool Editable)
{
    for (QWidget* control : EditingControls())
        control->setEnabled(Editable);
    // Reapplies the Auto rule, so Size is not enabled while Auto is on.
    if (Editable)
        FSize->setEnabled(!FAuto->isChecked());
}

void TScrSettings::ShowLooks()
{
    FLooks->clear();
    for (const std::string& name : FModel.Names())
        FLooks->addItem(BytesToQString(name));
    // MatchFixedString compares whole strings without regard to case.
    const auto found = FLooks->findItems(BytesToQString(FModel.Current()), Qt::MatchFixedString);
    if (!found.isEmpty())
        FLooks->setCurrentItem(found.first());
    // Built-in looks cannot be renamed or deleted.
    const bool stored = !TScrSettingsModel::IsBuiltIn(FModel.Current());
    FRename->setEnabled(stored);
    FDelete->setEnabled(stored);
}

// The list is rebuilt first, then editability, then the controls load the current look's props.
void TScrSettings::ShowCurrent()
{
    ShowLooks();
    SetEditable(FModel.Editable());
    GetStyle(FModel.Props());
}

bool TScrSettings::Run(const std::function<void()>& Step)
{
    // Anything other than true leads to the list being rebuilt from the model below.
    if (ShowErrorOf(this, Step))
        return true;
    // The step changed no look; a click may have moved the list's selection.
    ShowLooks();
    return false;
}

void TScrSettings::ChooseLook(const std::string& Name)
{
    // Run executes the lambda before returning, so capturing Name by reference holds for the call.
    Run([&] {
        FModel.Choose(this, Name);
        ShowCurrent();
    });
}

void TScrSettings::AddLook()
{
    Run([this] {
        // Refreshes only when Add returns true.
        if (FModel.Add(this))
            ShowCurrent();
    });
}

void TScrSettings::RenameLook()
{
    Run([this] {
        // Renames the selected item's look; only the list is rebuilt, since the props are
        // unchanged.
        if (auto* item = FLooks->currentItem(); item && FModel.Rename(this, QStringToBytes(item->text())))
            ShowLooks();
    });
}

void TScrSettings::DeleteLook()
{
    Run([this] {
        // After a delete, the controls show whichever look the model reports as current.
        if (auto* item = FLooks->currentItem(); item && FModel.Delete(this, QStringToBytes(item->text())))
            ShowCurrent();
    });
}

void TScrSettings::ExportFile()
{
    Run([this] { FModel.Export(this); });
}

void TScrSettings::ImportFile()
{
    Run([this] {
        // Reloads the controls; the list is left as it was.
        if (FModel.Import(this))
            GetStyle(FModel.Props());
    });
}

// Order matters: controls into model props, Commit, copy to the screen's props, then font, caret,
// profile name and repaint.
void TScrSettings::ApplyChanges()
{
    if (!FScreen)
        return;
    SetStyle(FModel.Props());
    FModel.Commit();
    FScreen->ScreenProps().Assign(FModel.Props());
    FScreen->setFont(ScreenFontToQFont(FModel.Props().Font()));
    FScreen->RecreateCaret();
    FScreen->SetProfile(FModel.Current());
    FScreen->update();
}

bool TScrSettings::ShowDialog()
{
    // Accepted only through the Ok handler.
    return FGuard.Exec() == QDialog::Accepted;
}
