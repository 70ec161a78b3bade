/*
 * Connects the printer editor to Qt. TOrvQtPrinterEdSystem answers the model's questions about
 * fixed-pitch faces, sizes and the default printer from QFontDatabase and QPrinterInfo.
 * TOrvPrinterEd builds the widgets and passes each user action to TOrvPrinterEdModel through
 * Guarded, which then rewrites every control from the model. ToControls and ToNumbers set
 * FUpdating and block signals, so that these refreshes never feed back into the model.
 * ShowOrvPrinterEditor is installed as the session hook at startup and runs the dialog on the GUI
 * thread; the printer setup dialog can be swapped through SetOrvPrintSetupDialog.
 */
#include "uOrvPrintEd.h"

#include "ByteString.h"
#include "Exception.h"
#include "GuiCall.h"
#include "uOrvPrintStream.h"
#include "uOrvCharSetSystems.h"
#include "uOrvCharSets.h"
#include "uOrvPrompter.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace {

// The sample shows the font at its size, within reason for a small panel.
constexpr int kSampleMaxPoints = 48;

// The lock guards the swappable setup dialog. SetupDialog returns a copy, so the dialog runs
// without the lock held.
std::mutex gSetupLock;
TOrvPrintSetupDialog gSetupDialog;

// An empty printer name keeps Qt's default printer. The paper number is applied only when it is
// above 0 and names a known, non-custom Qt size, and copies are at least 1. With no dialog
// options, the choices that these options enable (page range, selection, print to file and the
// like) are not offered. On cancel, Setup stays untouched.
bool QtPrintSetup(QWidget* Parent, TOrvPrintSetup& Setup)
{
    QPrinter printer;
    if (!Setup.Printer.empty())
        printer.setPrinterName(BytesToQString(Setup.Printer));
    printer.setPageOrientation(Setup.Orientation == poPortrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    const QPageSize paper(QPageSize::id(Setup.PaperSize));
    if (Setup.PaperSize > 0 && paper.isValid() && paper.id() != QPageSize::Custom)
        printer.setPageSize(paper);
    printer.setCopyCount(std::max(Setup.Copies, 1));
    QPrintDialog dialog(&printer, Parent);
    dialog.setOptions(QAbstractPrintDialog::PrintDialogOptions());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Setup.Printer = QStringToBytes(printer.printerName());
    Setup.Orientation = printer.pageLayout().orientation() == QPageLayout::Portrait ? poPortrait : poLandscape;
    Setup.PaperSize = printer.pageLayout().pageSize().windowsId();
    Setup.Copies = printer.copyCount();
    return true;
}

TOrvPrintSetupDialog SetupDialog()
{
    std::lock_guard lock(gSetupLock);
    // An empty function falls back to the Qt print dialog.
    return gSetupDialog ? gSetupDialog : TOrvPrintSetupDialog(QtPrintSetup);
}

} // namespace

void InstallPrinterEditor()
{
    // The hook discards ShowOrvPrinterEditor's result.
    TOrvPrinterSession::SetPrinterEditorHook(
        [](TOrvPrinter& Printer, TComponent* Session) { ShowOrvPrinterEditor(Printer, Session); });
}
// The hook is set once the application exists.
Q_COREAPP_STARTUP_FUNCTION(InstallPrinterEditor)

void SetOrvPrintSetupDialog(TOrvPrintSetupDialog Dialog)
{
    // Passing an empty function restores the Qt print dialog.
    std::lock_guard lock(gSetupLock);
    gSetupDialog = std::move(Dialog);
}

// --- the machine ----------------------------------------------------------------------------

std::vector<TOrvPrintFace> TOrvQtPrinterEdSystem::FixedPitchFaces()
{
    // The list is built once per system object, so fonts installed later are missed until a new
    // one is made.
    if (FFaces)
        return *FFaces;
    std::vector<TOrvPrintFace> faces;
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isPrivateFamily(family) || !QFontDatabase::isFixedPitch(family))
            continue;
        // The settings record keeps the name in the display code page; a name that does
        // not survive it could not be found again.
        TOrvPrintFace face{QStringToBytes(family), {}};
        if (BytesToQString(face.Name) != family)
            continue;
        const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
        // Character sets follow OrvCharSets' order, and a face that has none of them is left out.
        for (const TOrvCharSet& charSet : OrvCharSets())
            if (OrvFaceHasCharSet(systems, charSet.CharSet))
                face.CharSets.push_back({charSet.CharSet, charSet.Script});
        if (!face.CharSets.empty())
            faces.push_back(std::move(face));
    }
    FFaces = faces;
    return faces;
}

TOrvFaceSizes TOrvQtPrinterEdSystem::FaceSizes(const std::string& Face)
{
    const QString family = BytesToQString(Face);
    // A scalable face returns the default {true, {}}, so the model takes the sizes from its own
    // list.
    if (QFontDatabase::isSmoothlyScalable(family))
        return {};
    TOrvFaceSizes sizes{false, {}};
    for (int points : QFontDatabase::pointSizes(family))
        sizes.Points.push_back(points);
    return sizes;
}

std::string TOrvQtPrinterEdSystem::DefaultPrinter()
{
    return QStringToBytes(QPrinterInfo::defaultPrinterName());
}

// --- the dialog -----------------------------------------------------------------------------

TOrvPrinterEd::TOrvPrinterEd(QWidget* Parent, TOrvPrinterEdSystem* System)
    : QDialog(Parent), FOwnSystem(System ? nullptr : std::make_unique<TOrvQtPrinterEdSystem>()),
      FModel(System ? *System : *FOwnSystem)
{
    setWindowTitle(QStringLiteral("Printer Parameters"));
    BuildControls();
    // When FGuard reports the session gone, the model drops its printer pointer, so later actions
    // find no printer object.
    FGuard.OnGone = [this] { FModel.SetOrvPrinter(nullptr); };
}

TOrvPrinterEd::~TOrvPrinterEd() = default;

void TOrvPrinterEd::SetOrvPrinter(TOrvPrinter* Printer, TComponent* Session)
{
    FModel.SetOrvPrinter(Printer);
    FGuard.Follow(Session);
}

void TOrvPrinterEd::BuildControls()
{
    cbPrinter = new QComboBox(this);
    cbPrinter->setMinimumContentsLength(28);
    btnSetup = new QToolButton(this);
    btnSetup->setText(QStringLiteral("..."));
    btnSetup->setToolTip(QStringLiteral("Printer setup"));
    auto* printerRow = new QHBoxLayout;
    printerRow->addWidget(new QLabel(QStringLiteral("Printer:"), this));
    printerRow->addWidget(cbPrinter, 1);
    printerRow->addWidget(btnSetup);

    auto* grpOrientation = new QGroupBox(QStringLiteral("Orientation"), this);
    rbPortrait = new QRadioButton(QStringLiteral("Portrait"), grpOrientation);
    rbLandscape = new QRadioButton(QStringLiteral("Landscape"), grpOrientation);
    auto* orientation = new QVBoxLayout(grpOrientation);
    orientation->addWidget(rbPortrait);
    orientation->addWidget(rbLandscape);

    auto spin = [this](int Min, int Max, int Value) {
        auto* box = new QSpinBox(this);
        box->setRange(Min, Max);
        box->setValue(Value);
        // A typed number counts when it is complete, not at every keystroke.
        box->setKeyboardTracking(false);
        return box;
    };
    // The line and column boxes start with the range 20..20; ToNumbers sets their real ranges
    // after Open.
    udLines = spin(TOrvPrinterEdModel::MinLines, TOrvPrinterEdModel::MinLines, TOrvPrinterEdModel::MinLines);
    udCols = spin(TOrvPrinterEdModel::MinCols, TOrvPrinterEdModel::MinCols, TOrvPrinterEdModel::MinCols);
    udLineSpacing = spin(TOrvPrinterEdModel::MinLineSpacing, TOrvPrinterEdModel::MaxLineSpacing, 2);
    auto* grpParameters = new QGroupBox(QStringLiteral("Parameters"), this);
    auto* parameters = new QFormLayout(grpParameters);
    parameters->addRow(QStringLiteral("Line Nb:"), udLines);
    parameters->addRow(QStringLiteral("Col. Nb:"), udCols);
    parameters->addRow(QStringLiteral("Line Sp:"), udLineSpacing);

    auto margin = [this] {
        auto* edit = new QLineEdit(QStringLiteral("0"), this);
        edit->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000.000")) + 12);
        return edit;
    };
    edLeft = margin();
    edRight = margin();
    edTop = margin();
    edBottom = margin();
    auto* grpMargins = new QGroupBox(QStringLiteral("Margins"), this);
    auto* margins = new QFormLayout(grpMargins);
    margins->addRow(QStringLiteral("Left:"), edLeft);
    margins->addRow(QStringLiteral("Right:"), edRight);
    margins->addRow(QStringLiteral("Top:"), edTop);
    margins->addRow(QStringLiteral("Bottom:"), edBottom);

    cbFont = new QComboBox(this);
    cbFont->setMinimumContentsLength(20);
    cbFontSize = new QComboBox(this);
    cbCharSet = new QComboBox(this);
    cbCharSet->setMinimumContentsLength(16);
    lbTest = new QLabel(QStringLiteral("Sample"), this);
    lbTest->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lbTest->setAlignment(Qt::AlignCenter);
    lbTest->setFixedHeight(64);
    auto* grpFont = new QGroupBox(QStringLiteral("Font"), this);
    auto* font = new QFormLayout(grpFont);
    font->addRow(QStringLiteral("Name:"), cbFont);
    font->addRow(QStringLiteral("Size:"), cbFontSize);
    font->addRow(QStringLiteral("Charset:"), cbCharSet);
    font->addRow(lbTest);

    btnOk = new QPushButton(QStringLiteral("&Ok"), this);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    // Cancel is the default button, so Return in a field cancels, and margins are taken only by
    // clicking Ok.
    btnOk->setAutoDefault(false);
    btnCancel->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto* left = new QVBoxLayout;
    left->addWidget(grpOrientation);
    left->addWidget(grpParameters);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(grpMargins);
    right->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addLayout(left);
    middle->addLayout(right);
    auto* all = new QVBoxLayout(this);
    all->addLayout(printerRow);
    all->addLayout(middle);
    all->addWidget(grpFont);
    all->addLayout(buttons);
    all->setSizeConstraint(QLayout::SetFixedSize);

    // activated fires only on a user choice, not on setCurrentIndex, so ToControls' refill does
    // not call the model.
    connect(cbPrinter, &QComboBox::activated, this, [this](int Index) { Guarded([&] { FModel.ChoosePrinter(Index); }); });
    connect(btnSetup, &QToolButton::clicked, this, [this] { OnSetup(); });
    connect(cbFont, &QComboBox::activated, this, [this](int Index) { Guarded([&] { FModel.ChooseFace(Index); }); });
    connect(cbFontSize, &QComboBox::activated, this, [this](int Index) { Guarded([&] { FModel.ChooseSize(Index); }); });
    connect(cbCharSet, &QComboBox::activated, this, [this](int Index) { Guarded([&] { FModel.ChooseCharSet(Index); }); });
    // toggled also fires for setChecked in ToControls, hence the FUpdating check. Each switch
    // fires for both buttons, so only the one turned on acts.
    connect(rbPortrait, &QRadioButton::toggled, this, [this](bool On) {
        if (On && !FUpdating)
            Guarded([&] { FModel.ChooseOrientation(poPortrait); });
    });
    connect(rbLandscape, &QRadioButton::toggled, this, [this](bool On) {
        if (On && !FUpdating)
            Guarded([&] { FModel.ChooseOrientation(poLandscape); });
    });
    auto number = [this](QSpinBox* Box, bool (TOrvPrinterEdModel::*Change)(int)) {
        // With keyboard tracking off, a typed value arrives on Return or focus loss, while an
        // arrow step arrives at once.
        connect(Box, &QSpinBox::valueChanged, this, [this, Change](int Value) {
            if (!FUpdating)
                Guarded([&] { (FModel.*Change)(Value); });
        });
    };
    number(udLines, &TOrvPrinterEdModel::ChangeLines);
    number(udCols, &TOrvPrinterEdModel::ChangeCols);
    number(udLineSpacing, &TOrvPrinterEdModel::ChangeLineSpacing);
    // textEdited fires only for typing, not for setText. It bypasses Guarded, so typing does not
    // rewrite the edits under the caret, and the text is checked only in Accept.
    for (TOrvMarginSide side : {msLeft, msRight, msTop, msBottom})
        connect(MarginEdit(side), &QLineEdit::textEdited, this,
                [this, side](const QString& Text) { FModel.SetMarginText(side, Text); });
    connect(btnOk, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QLineEdit* TOrvPrinterEd::MarginEdit(TOrvMarginSide Side) const
{
    switch (Side) {
    case msLeft:
        return edLeft;
    case msRight:
        return edRight;
    case msTop:
        return edTop;
    case msBottom:
        break;
    }
    // msBottom and any other value both give the bottom edit.
    return edBottom;
}

void TOrvPrinterEd::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Without a parent, the dialog is centered on the primary screen.
    if (!parentWidget())
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    // Each show reopens the model in the dialog's locale, so the lists reflect the printer and
    // machine at that moment.
    Guarded([&] {
        FModel.SetLocale(locale());
        FModel.Open();
    });
}

void TOrvPrinterEd::Guarded(const std::function<void()>& Handler)
{
    // The controls are rewritten from the model after the handler, so a refused or adjusted change
    // shows as the model now holds it.
    ShowErrorOf(this, Handler);
    ToControls();
}

void TOrvPrinterEd::ToControls()
{
    FUpdating = true;
    auto fill = [](QComboBox* Box, const QStringList& Items, int Index) {
        const QSignalBlocker block(Box);
        Box->clear();
        Box->addItems(Items);
        // An index of -1 leaves the box with no selection.
        Box->setCurrentIndex(Index);
    };
    QStringList printers;
    for (const std::string& name : FModel.Printers())
        printers << BytesToQString(name);
    fill(cbPrinter, printers, FModel.PrinterIndex());
    QStringList faces;
    for (const std::string& name : FModel.Faces())
        faces << BytesToQString(name);
    fill(cbFont, faces, FModel.FaceIndex());
    QStringList sizes;
    for (int points : FModel.Sizes())
        sizes << QString::number(points);
    fill(cbFontSize, sizes, FModel.SizeIndex());
    QStringList scripts;
    for (const TOrvFaceCharSet& charSet : FModel.CharSets())
        scripts << BytesToQString(charSet.Script);
    fill(cbCharSet, scripts, FModel.CharSetIndex());

    (FModel.Orientation() == poPortrait ? rbPortrait : rbLandscape)->setChecked(true);

    // The sample uses the printer's current font, sized between 1 and 48 points.
    if (TOrvPrinter* printer = FModel.OrvPrinter()) {
        const TOrvPrintFont font = printer->GetFont();
        QFont sample(BytesToQString(font.Name));
        sample.setPointSize(std::clamp(font.Size, 1, kSampleMaxPoints));
        lbTest->setFont(sample);
    }
    FUpdating = false;
    ToNumbers();
}

void TOrvPrinterEd::ToNumbers()
{
    FUpdating = true;
    // A value outside the usual range (a page too small for 20 lines, a record's odd
    // number) is shown as it is; the model refuses every step that leaves the range.
    auto show = [](QSpinBox* Box, int Min, int Max, int Value) {
        const QSignalBlocker block(Box);
        Box->setRange(std::min(Min, Value), std::max(Max, Value));
        Box->setValue(Value);
    };
    show(udLines, TOrvPrinterEdModel::MinLines, FModel.MaxLines(), FModel.Lines());
    show(udCols, TOrvPrinterEdModel::MinCols, FModel.MaxCols(), FModel.Cols());
    show(udLineSpacing, TOrvPrinterEdModel::MinLineSpacing, TOrvPrinterEdModel::MaxLineSpacing, FModel.LineSpacing());
    // The texts come from the model, which holds what was typed, so typed margins survive a
    // refresh.
    for (TOrvMarginSide side : {msLeft, msRight, msTop, msBottom})
        MarginEdit(side)->setText(FModel.MarginText(side));
    FUpdating = false;
}

void TOrvPrinterEd::OnSetup()
{
    Guarded([&] {
        TOrvPrintSetup setup = FModel.SetupSelection();
        // The model sees the setup only when the dialog was accepted.
        if (SetupDialog()(this, setup))
            FModel.ApplySetup(setup);
    });
}

void TOrvPrinterEd::OnOk()
{
    TOrvMarginSide failed = msLeft;
    std::string error;
    bool accepted = false;
    // This bypasses Guarded, so typed margins stay as they are after a refusal. An exception
    // becomes the message, and focus then goes to the left margin.
    try {
        accepted = FModel.Accept(failed, error);
    } catch (const std::exception& e) {
        error = ExceptionBytes(e);
    }
    if (accepted) {
        accept();
        return;
    }
    OrvPrompter().ShowError(this, error);
    // The side the model named gets focus with its text selected, ready for retyping.
    QLineEdit* edit = MarginEdit(failed);
    edit->setFocus();
    edit->selectAll();
}

// --- use by the printer sessions ------------------------------------------------------------

bool ShowOrvPrinterEditor(TOrvPrinter& Printer, TComponent* Session)
{
    // A program without widgets (a QCoreApplication only) has no dialog to show.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    // From another thread, the same call is sent to the GUI thread and repeated there; taken is
    // read after Send returns.
    if (!TGuiCallWindow::IsGuiThread()) {
        bool taken = false;
        TGuiCallUse use("TOrvPrinterEd");
        use.Acquire()->Send([&Printer, Session, &taken] { taken = ShowOrvPrinterEditor(Printer, Session); });
        return taken;
    }
    // With no system given, the dialog makes its own Qt system and has no parent, so it is
    // centered on the screen.
    TOrvPrinterEd dialog;
    dialog.SetOrvPrinter(&Printer, Session);
    return dialog.Execute();
}
