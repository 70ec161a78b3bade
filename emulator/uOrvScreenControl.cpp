#include "uOrvScreenControl.h"
#include "uOrvWaitCursor.h"

#include "platform/ByteString.h"
#include "platform/Exception.h"
#include "uOrvCharSets.h"
#include "uOrvComApi.h"
#include "uOrvPanel.h"
#include "uOrvProfiles.h"
#include "uOrvPrompter.h"
#include "uScrSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPagedPaintDevice>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <qdrawutil.h>

#include <algorithm>
#include <array>
#include <limits>

namespace orvscreen {

namespace {

const std::array<const char*, 30> ErrorTexts = {
    "0000 Help key not allowed",
    "0001 Last keystroke not recognized",
    "0002 Last keystroke not recognized",
    "0003 Invalid CMDx of Fx key",
    "0004 ",
    "0005 Cursor in protected area of display",
    "0006 Invalid key followed SYS REQ key",
    "0007 Mandatory enter field, must enter data",
    "0008 This field requires alphabetic characters",
    "0009 This field requires numeric characters",
    "0010 Only characters 0-9 allowed",
    "0011 Invalid key for sign position of field",
    "0012 Insert mode, no room to insert data",
    "0013 Insert mode-only data keys allowed",
    "0014 Mandatory fill field-must fill to exit",
    "0015 Check digit error",
    "0016 FIELD- key invalid with this field",
    "0017 Mandatory fill field key is used invalidly",
    "0018 Invalid key used to exit this field",
    "0019 Dup key no allowed in this field",
    "0020 Function Ctrl key invalid in this field",
    "0021 Mandatory enter field, must enter data",
    "0022 Satus of field not known",
    "0023 ",
    "0024 Entry not valid in entry field",
    "0025 ",
    "0026 Character entered invalid for this field",
    "0027 Key not defined-key cannot be used",
    "0028 ",
    "0029 Invalid international character set",
};

const int BlinkInterval = 600;
// The outline of a sent field that the trace viewer marks as sent by the program.
const TColor clOrange = 0x0080FF;

// Integer division rounding towards minus infinity (pixels left of or above the grid).
int FloorDiv(int A, int B)
{
    return A >= 0 ? A / B : -((-A + B - 1) / B);
}

QColor ToQColor(TColor Color, const QPalette& Palette, const QColor& Otherwise = Qt::black)
{
    const QColor c = ColorToQColor(Color, Palette);
    return c.isValid() ? c : Otherwise;
}

} // namespace

std::string ErrorText(int Code)
{
    if (Code < 0 || Code >= static_cast<int>(ErrorTexts.size()))
        return {};
    return ErrorTexts[static_cast<size_t>(Code)];
}

// ---- construction ------------------------------------------------------------------------

TOrvScreen::TOrvScreen(TComponent* AOwner, QWidget* Parent)
    : TQtComponent<QWidget>(AOwner)
    , FScreenProps(std::make_unique<TScreenProps>("TN5250"))
    , FViewport(TMethod<void()>::FromCallable([this] { ViewportChanged(); }))
    , FScaler(this)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setMouseTracking(true);

    FScreenProps->SetFontAutoSize(true);
    SetScreenStyle(spStandard);
    FScaler.SetBusy(true);
    setFont(ScreenFontToQFont(FScreenProps->Font()));
    PassCountsToScalers();
    FScaler.SetBusy(false);
    FScaler.SetParent(this);
    FCells.Clear();

    FBlinkTimer.setInterval(BlinkInterval);
    connect(&FBlinkTimer, &QTimer::timeout, this, [this] { BlinkFields(); });
    if (Parent)
        setParent(Parent);
}

TOrvScreen::~TOrvScreen()
{
    Destroying();
    FBlinkTimer.stop();
    // A panel must not size or measure a control that is half gone.
    if (TOrvPanel* panel = HostPanel())
        panel->SetControl(nullptr);
    if (auto* hotspots = dynamic_cast<TComponent*>(FOrvHotSpots))
        RemoveFreeNotification(hotspots);
    if (FOrvProfiles)
        RemoveFreeNotification(FOrvProfiles);
}

void TOrvScreen::Loaded()
{
    TQtComponent<QWidget>::Loaded();
    FLoadedDone = true;
    TryResize(width(), height());
    FScreenProps->SaveFactoryDefault();
    SetOrvProfiles(FOrvProfiles);
    setFont(ScreenFontToQFont(FScreenProps->Font()));
    if (TOrvPanel* panel = qobject_cast<TOrvPanel*>(parentWidget()); panel && !IsDesigning())
        panel->SetControl(this);
    RefitFont();
}

void TOrvScreen::showEvent(QShowEvent* Event)
{
    // Loaded sizes the grid, which raises OnAreaSelected.
    if (!FLoadedDone)
        ShowErrorOf(this, [this] { Loaded(); });
    QWidget::showEvent(Event);
}

void TOrvScreen::changeEvent(QEvent* Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() != QEvent::ParentChange)
        return;
    if (QWidget* parent = parentWidget()) {
        if (auto* panel = qobject_cast<TOrvPanel*>(parent); panel && !IsDesigning() && panel->Control() != this)
            panel->SetControl(this);
        if (HostPanel())
            PassCountsToScalers();
        if (FAlign != alNone) {
            parent->installEventFilter(this);
            ApplyAlign();
        }
    }
}

void TOrvScreen::Notification(TComponent* AComponent, TOperation Operation)
{
    TQtComponent<QWidget>::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    if (AComponent == FOrvProfiles)
        FOrvProfiles = nullptr;
    if (FOrvHotSpots && dynamic_cast<TComponent*>(FOrvHotSpots) == AComponent)
        FOrvHotSpots = nullptr;
}

TOrvPanel* TOrvScreen::HostPanel() const
{
    QWidget* parent = parentWidget();
    if (!parent)
        return nullptr;
    auto* panel = qobject_cast<TOrvPanel*>(parent);
    if (!panel)
        panel = qobject_cast<TOrvPanel*>(parent->parentWidget());
    return panel && panel->Control() == this ? panel : nullptr;
}

TOrvFontScaler& TOrvScreen::TextScaler()
{
    if (TOrvPanel* panel = HostPanel())
        return panel->Scaler();
    return FScaler;
}

// ---- the virtual operations --------------------------------------------------------------

void TOrvScreen::ViewportChanged()
{
    if (IsDesigning())
        return;
    FRestricted = false;
    FRowCount = std::clamp(FViewport.BottomRow() - FViewport.TopRow() + 1, 0, TScreenCells::MaxRows);
    FColCount = std::clamp(FViewport.RightCol() - FViewport.LeftCol() + 1, 0, TScreenCells::MaxCols);
    PassCountsToScalers();
    FRestricted = FViewport.TopRow() > 1 || FViewport.LeftCol() > 1 || FViewport.BottomRow() < 24
        || FViewport.RightCol() < 80;
}

void TOrvScreen::SetOrvCom(TOrvComApi* Session)
{
    FOrvCom = Session;
}

int TOrvScreen::TextCodePage() const
{
    return FOrvCom ? FOrvCom->TextCodePage() : 1252;
}

bool TOrvScreen::HasSelection() const
{
    return FSelActive || !FSelStart.isNull() || !FSelEnd.isNull();
}

void TOrvScreen::SelectBlock(QPoint Start, QPoint End)
{
    FSelStart = Start;
    FSelEnd = End;
    FSelActive = true;
    DrawSelectionRect();
}

void TOrvScreen::DrawSelectionRect()
{
    QRect next;
    if (HasSelection()) {
        const int left = std::min(FSelStart.x(), FSelEnd.x());
        const int right = std::max(FSelStart.x(), FSelEnd.x());
        const int top = std::min(FSelStart.y(), FSelEnd.y());
        const int bottom = std::max(FSelStart.y(), FSelEnd.y());
        next = CellRect(left, top).united(CellRect(right, bottom)).adjusted(-1, 0, 0, 0);
        FSelArea = QRect(QPoint(left, top), QPoint(right, bottom));
    } else {
        FSelArea = QRect();
    }
    if (next != FSelRect) {
        update(SelectionOutline(FSelRect));
        update(SelectionOutline(next));
        FSelRect = next;
    }
    if (FOnAreaSelected)
        FOnAreaSelected(this);
}

QRegion TOrvScreen::SelectionOutline(const QRect& R) const
{
    if (R.isEmpty())
        return {};
    return QRegion(R).subtracted(QRegion(R.adjusted(1, 1, -1, -1)));
}

void TOrvScreen::SetEmulationType(const std::string& Value)
{
    FEmulationType = Value;
    FEditRules = &EditRulesFor(Value);
}

TORVFields* TOrvScreen::GeTOrvFields()
{
    return &FFields;
}

THostFields* TOrvScreen::GetEditFields()
{
    return nullptr;
}

void TOrvScreen::GetAttrColor(
    int Col, int Row, TColor& Fore, TColor& Back, TFontStyles& Style, TExtAttr& Ext, TOrvField*& Field)
{
    const TScreenProps& props = *FScreenProps;
    Back = props.BackColor();
    Fore = props.BackColor();
    Style = {};
    Ext = {};
    Field = nullptr;
    if (FCells.Index(Col, Row) == TScreenCells::NoField || FCells.IsAttr(Col, Row))
        return;
    Field = GetHostField(Col, Row);
    if (!Field)
        return;
    const TORVFieldAttribute attr = Field->Attr();
    const bool unprotected = attr.Contains(attUnProtected);
    const bool input = unprotected && !attr.Contains(attByPass);
    if (input)
        Back = props.EditBackColor();

    const THostBasicColors& basic = props.BasicColors();
    if (attr.Contains(attHigh)) {
        Fore = unprotected ? basic.UnprotectedHigh : basic.ProtectedHigh;
        Style = unprotected ? basic.UnprotectedHighStyle : basic.ProtectedHighStyle;
    } else if (attr.Contains(attNormal)) {
        Fore = unprotected ? basic.UnprotectedNormal : basic.ProtectedNormal;
        Style = unprotected ? basic.UnprotectedNormalStyle : basic.ProtectedNormalStyle;
    }

    const uint8_t eab = Field->Eab();
    if (eab != 0) {
        if ((eab & 0x04) && (attr.Contains(attDisplay) || unprotected))
            Ext.Include(eaUnderline);
        if (eab & 0x80)
            Ext.Include(eaReverse);
        if (eab & 0x40)
            Ext.Include(eaBlinking);
        if (eab & 0x02)
            Ext.Include(eaColumnSeparator);
        TTWExtendedColors colour;
        if (HostColorToExtended((eab >> 3) & 7, colour)) {
            const THostExtendedColors& ext = props.ExtendedColors();
            const TColor plain = input ? props.EditBackColor() : props.BackColor();
            Fore = ext.Fore(colour) == clNone ? plain : ext.Fore(colour);
            Back = ext.Back(colour) == clNone ? plain : ext.Back(colour);
            if (!Style.Contains(fsBold))
                Style = ext.Style(colour);
        }
    }

    if (attr.Contains(attInvisible) || attr.Contains(attNonDisplay))
        Fore = Back;

    if (Ext.Contains(eaReverse)) {
        Back = Fore;
        if (attr.Contains(attDisplay))
            Fore = unprotected ? props.EditBackColor() : props.BackColor();
    }

    if (auto* hotspot = dynamic_cast<TOrvHotSpotField*>(Field)) {
        Style = {};
        Ext = {};
        if (hotspot->ViewAs() != hsNone) {
            if (hotspot->Foreground() != clNone)
                Fore = hotspot->Foreground();
            if (hotspot->Background() != clNone)
                Back = hotspot->Background();
        }
        switch (hotspot->ViewAs()) {
        case hsPlain:
            if (Fore == Back) {
                Fore = basic.ProtectedNormal;
                Style = basic.ProtectedNormalStyle;
            }
            break;
        case hsLink:
            Ext = { eaUnderline };
            if (Fore == Back) {
                Back = props.BackColor();
                Fore = Fore == clBlue ? clRed : clBlue;
            }
            break;
        case hsButton:
            Ext = { eaButton };
            if (Fore == Back) {
                Fore = clBtnText;
                Back = clBtnFace;
            }
            break;
        default:
            break;
        }
    }
}

void TOrvScreen::PaintCell(int Col, int Row)
{
    if (!TScreenCells::Inside(Col, Row))
        return;
    FDirtyFirstRow = FDirtyFirstRow < 0 ? Row : std::min(FDirtyFirstRow, Row);
    FDirtyFirstCol = FDirtyFirstCol < 0 ? Col : std::min(FDirtyFirstCol, Col);
    FDirtyLastRow = std::max(FDirtyLastRow, Row);
    FDirtyLastCol = std::max(FDirtyLastCol, Col);
    if (HasSelection())
        ClearSelection();
}

TOrvField* TOrvScreen::GetHostFieldInt(int Index)
{
    THostFields* fields = GeTOrvFields();
    if (!fields || Index < 0 || Index >= fields->Count())
        return nullptr;
    return fields->Items(Index);
}

bool TOrvScreen::SelectCell(int, int)
{
    return true;
}

void TOrvScreen::ClearSelection()
{
    FSelStart = QPoint();
    FSelEnd = QPoint();
    DrawSelectionRect();
    FSelActive = false;
}

void TOrvScreen::ShowScreen()
{
    if (!EditRules().HasFieldFormats())
        FScreenProps->SetUseInvalidCharsAsMask(false);
    setFocus();
    ClearSelection();
    ClearCells();
    TORVFields* fields = GeTOrvFields();
    if (!fields) {
        update();
        return;
    }

    for (int i = 0; i < fields->Count(); ++i) {
        TOrvField* f = fields->Items(i);
        if (f->Modified() && StripTrailingFill(f->Data()).empty())
            f->SetModified(false);
    }

    for (int i = fields->Count() - 1; i >= 0; --i) {
        TOrvField* f = fields->Items(i);
        if (dynamic_cast<TOrvHotSpotField*>(f)) {
            fields->Delete(i);
            delete f;
        }
    }
    if (FOrvHotSpots)
        FOrvHotSpots->Execute(*fields);
    if (FOnFieldsReady)
        FOnFieldsReady(fields);

    FHostCursorPos = fields->CursorPos;
    for (int i = 0; i < fields->Count(); ++i)
        FCells.PutField(*fields->Items(i), i, FRowCount, FColCount);

    FMaxTabOrder = 0;
    for (int i = 0; i < fields->Count(); ++i) {
        const TOrvField* f = fields->Items(i);
        if (f->Editable())
            FMaxTabOrder = std::max(FMaxTabOrder, f->TabOrder());
    }

    if (FErrorRow != 0)
        fields->HeaderField()->SetRow(FErrorRow);
    fields->HeaderField()->SetEab(0);
    PutErrorField();
    UpdateBlinkTimer();

    MarkAllDirty();
    RealPaint(false);
}

void TOrvScreen::Copy()
{
    const int left = std::min(FSelStart.x(), FSelEnd.x());
    const int right = std::max(FSelStart.x(), FSelEnd.x());
    const int top = std::min(FSelStart.y(), FSelEnd.y());
    const int bottom = std::max(FSelStart.y(), FSelEnd.y());
    std::string text;
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col) {
            auto ch = FCells.Char(col, row);
            const int index = FCells.Index(col, row);
            if (ch <= 31)
                ch = ' ';
            else if (index >= 0) {
                const TOrvField* f = GetHostFieldInt(index);
                if (f && (f->Attr().Contains(attInvisible) || f->Attr().Contains(attNonDisplay)))
                    ch = ' ';
            }
            text += static_cast<char>(ch);
        }
        // Line ends as the desktop's own programs paste them.
        text += '\n';
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(CodePageBytesToQString(TextCodePage(), text));
}

void TOrvScreen::Print()
{
    QPrinter printer;
    Print(printer);
}

void TOrvScreen::RecreateCaret()
{
    ShowRuler(true);
}

// ---- cells ---------------------------------------------------------------------------------

void TOrvScreen::SetOrvFields(const THostFields* Fields)
{
    try {
        FFields.FreeFields();
        FFields.Assign(Fields);
        ShowScreen();
    } catch (...) {
        // A damaged list from a trace shows what it could.
    }
}

TOrvField* TOrvScreen::GetHostField(int Col, int Row)
{
    const int index = FCells.Index(Col, Row);
    if (index >= TScreenCells::NoField)
        return GetHostFieldInt(index);
    THostFields* fields = GeTOrvFields();
    if (!fields)
        return nullptr;
    THostBasicField* header = fields->HeaderField();
    if (header->Row() == 0 || header->Row() > FRowCount)
        header->SetRow(FRowCount);
    return header;
}

void TOrvScreen::ClearScreen()
{
    FSentFields.clear();
    FCells.Clear();
    FBlinkTimer.stop();
    FBlinkHidden = false;
    MarkAllDirty();
    ClearDirty();
    update();
}

void TOrvScreen::ClearCells()
{
    if (!FSentFields.empty()) {
        FSentFields.clear();
        update();
    }
    FCells.Clear();
}

void TOrvScreen::ClearDirty()
{
    FDirtyFirstRow = FDirtyLastRow = FDirtyFirstCol = FDirtyLastCol = -1;
}

void TOrvScreen::MarkAllDirty()
{
    if (FRowCount <= 0 || FColCount <= 0)
        return;
    FDirtyFirstRow = 0;
    FDirtyFirstCol = 0;
    FDirtyLastRow = FRowCount - 1;
    FDirtyLastCol = FColCount - 1;
}

void TOrvScreen::RealPaint(bool)
{
    if (FDirtyFirstRow < 0 || FDirtyFirstCol < 0 || IsDestroying())
        return;
    BeginRealPaint();
    // Two pixels to the left: an input field's edge reaches into its attribute cell.
    const QRect area = CellsRect(FDirtyFirstCol, FDirtyFirstRow, FDirtyLastCol, FDirtyLastRow).adjusted(-2, 0, 0, 0);
    ClearDirty();
    if (!area.isEmpty())
        update(area);
    EndRealPaint();
}

void TOrvScreen::BlinkFields()
{
    FBlinkHidden = !FBlinkHidden;
    if (FHideFields)
        return;
    THostFields* fields = GeTOrvFields();
    if (!fields)
        return;
    for (int i = 0; i < fields->Count(); ++i) {
        const TOrvField* f = fields->Items(i);
        if (f->Eab() & 0x40)
            update(CellsRect(f->Col() - 1, f->Row() - 1, f->Col() + f->Len() - 2, f->Row() - 1));
    }
    const THostBasicField* header = fields->HeaderField();
    if ((header->Eab() & 0x40) && !header->Data().empty() && header->Row() > 0)
        update(CellsRect(0, header->Row() - 1, FColCount - 1, header->Row() - 1));
}

void TOrvScreen::UpdateBlinkTimer()
{
    bool blinks = false;
    if (THostFields* fields = GeTOrvFields(); fields && !FHideFields) {
        for (int i = 0; i < fields->Count() && !blinks; ++i)
            blinks = (fields->Items(i)->Eab() & 0x40) && fields->Items(i)->Len() > 0;
        const THostBasicField* header = fields->HeaderField();
        blinks = blinks || ((header->Eab() & 0x40) && !header->Data().empty());
    }
    if (blinks == FBlinkTimer.isActive())
        return;
    if (blinks) {
        FBlinkTimer.start();
    } else {
        FBlinkTimer.stop();
        FBlinkHidden = false;
    }
}

void TOrvScreen::PutErrorField()
{
    THostFields* fields = GeTOrvFields();
    if (!fields)
        return;
    const THostBasicField* header = fields->HeaderField();
    const std::string& text = header->Data();
    const int row = header->Row() - 1;
    if (text.empty() || row < 0 || row >= TScreenCells::MaxRows)
        return;
    for (int col = 0; col < FColCount; ++col)
        FCells.Set(col, row, ' ', TScreenCells::NoField);
    const int first = header->Col() - 1;
    const int count = std::min<int>(static_cast<int>(text.size()), std::max(0, FColCount - header->Col()));
    for (int k = 0; k < count; ++k)
        FCells.Set(first + k, row, static_cast<uint8_t>(text[static_cast<size_t>(k)]), TScreenCells::HeaderFieldIndex);
    UpdateBlinkTimer();
    if (FColCount > 0) {
        PaintCell(std::max(0, first), row);
        PaintCell(FColCount - 1, row);
        RealPaint(false);
    }
}

void TOrvScreen::CleanErrorField()
{
    THostFields* fields = GeTOrvFields();
    if (!fields)
        return;
    THostBasicField* header = fields->HeaderField();
    if (header->Len() <= 0 || header->Row() == 0)
        return;
    header->SetRawData("");
    UpdateBlinkTimer();
    const int row = header->Row() - 1;
    if (row < 0 || row >= TScreenCells::MaxRows)
        return;
    // The cells no longer show the header's text; the fields of the row take theirs back.
    const int first = std::max(0, header->Col() - 1);
    const int last = std::min(TScreenCells::MaxCols - 1, header->Col() + header->Len() - 1);
    for (int col = first; col <= last; ++col) {
        if (FCells.Index(col, row) == TScreenCells::HeaderFieldIndex)
            FCells.Set(col, row, 0, TScreenCells::NoField);
        else
            FCells.SetChar(col, row, 0);
        PaintCell(col, row);
    }
    for (int i = 0; i < fields->Count(); ++i)
        if (fields->Items(i)->Row() == header->Row())
            FCells.PutField(*fields->Items(i), i, FRowCount, FColCount);
    RealPaint(false);
}

void TOrvScreen::ShowSentFields()
{
    if (!FSentFields.empty())
        update();
    FSentFields.clear();
    for (int i = 0; i < FFields.Count(); ++i) {
        const auto* f = dynamic_cast<const THostBasicField*>(FFields.Items(i));
        if (!f || (f->TestFieldType() == tfNone && f->Template() != 1))
            continue;
        const TColor color = f->Template() == 1 ? clOrange : f->TestFieldType() == tfRequired ? clRed : clYellow;
        FSentFields.push_back({ f->Col() - 1, f->Col() + f->Len() - 2, f->Row() - 1, color });
    }
    if (!FSentFields.empty())
        update();
}

QPixmap TOrvScreen::GetScreenImage()
{
    return grab();
}

// ---- text --------------------------------------------------------------------------------

std::string TOrvScreen::GetScreenRowEx(int Row, bool Attrs, bool Eabs)
{
    if (Row < 1 || Row > FRowCount)
        throw Exception("Invalid row");
    const int row = Row - 1;
    const bool tn5250 = EditRules().EabBeforeChar();
    const THostFields* edit = GetEditFields();
    const int cols = GetColCount();
    std::string s;
    s.reserve(static_cast<size_t>(cols) * (Eabs ? 2 : 1));
    for (int col = 0; col < cols; ++col) {
        const uint8_t ch = FCells.Char(col, row);
        const TOrvField* field = Attrs || Eabs ? GetHostField(col, row) : nullptr;
        uint8_t out = ch;
        if (ch == 0)
            out = ' ';
        else if (ch == TScreenCells::AttrChar) {
            out = ' ';
            if (Attrs && field) {
                const uint8_t attr = ScreenAttrByte(*field, edit && edit->IndexOf(field) >= 0, tn5250);
                out = attr ? attr : ' ';
            }
        }
        if (!Eabs) {
            s += static_cast<char>(out);
            continue;
        }
        const auto ext = static_cast<char>(field ? ScreenExtByte(field->Eab(), tn5250) : 0);
        if (tn5250)
            s += ext;
        s += static_cast<char>(out);
        if (!tn5250)
            s += ext;
    }
    return s;
}

std::string TOrvScreen::GetScreenText(int StartPos, int EndPos, bool Attrs, bool Eabs)
{
    const int cols = GetColCount();
    const int total = FRowCount * cols;
    StartPos = std::max(StartPos, 1);
    if (EndPos <= 0 || EndPos > total)
        EndPos = total;
    if (StartPos > EndPos)
        return {};
    const int width = Eabs ? 2 : 1;
    std::string joined;
    for (int row = (StartPos - 1) / cols + 1; row <= (EndPos - 1) / cols + 1; ++row)
        joined += GetScreenRowEx(row, Attrs, Eabs);
    const auto skip = static_cast<size_t>((StartPos - 1) % cols * width);
    return joined.substr(skip, static_cast<size_t>((EndPos - StartPos + 1) * width));
}

void TOrvScreen::Print(QPagedPaintDevice& Device)
{
    // Qt marks a printer that begins without a destination active for good and then
    // refuses every change to it (a PDF file chosen afterwards included): refuse it first.
    if (const auto* printer = dynamic_cast<const QPrinter*>(&Device)) {
        const bool toFile = !printer->outputFileName().isEmpty();
        if (!toFile && (printer->outputFormat() == QPrinter::PdfFormat || printer->printerName().isEmpty()))
            throw Exception("No printer is set up");
    }
    TWaitCursor wait;
    QPainter p;
    if (!p.begin(&Device))
        throw Exception("The printer cannot be used");
    int w = Device.width();
    int h = w / 3 * 2;
    if (Device.height() < h) {
        h = Device.height();
        w = h / 2 * 3;
    }
    const int cellWidth = w / 84;
    const int cellHeight = h / 26;
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(10);
    p.setFont(font);
    p.setPen(Qt::black);
    const int cols = GetColCount();
    const int codePage = TextCodePage();
    for (int row = 0; row < FRowCount; ++row) {
        for (int col = 0; col < cols; ++col) {
            const uint8_t ch = FCells.Char(col, row);
            if (ch <= 31)
                continue;
            const TOrvField* field = FCells.Index(col, row) == TScreenCells::NoField ? nullptr : GetHostField(col, row);
            if (field && !field->Attr().Contains(attDisplay))
                continue;
            const QRect cell((col + 2) * cellWidth, (row + 1) * cellHeight, 2 * cellWidth, cellHeight);
            p.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                CodePageBytesToQString(codePage, std::string(1, static_cast<char>(ch))));
        }
    }
    p.end();
}

// ---- geometry ------------------------------------------------------------------------------

QPoint TOrvScreen::MouseCoord(int X, int Y) const
{
    const int cw = GetColWidth();
    const int ch = GetRowHeight();
    const int col = cw > 0 ? FloorDiv(X - FLeftMargin, cw) + FViewport.LeftCol() - 1 : -1;
    const int row = ch > 0 ? FloorDiv(Y - FTopMargin, ch) + FViewport.TopRow() - 1 : -1;
    return { col, row };
}

QRect TOrvScreen::CellRect(int Col, int Row) const
{
    const int cw = GetColWidth();
    const int ch = GetRowHeight();
    return { (Col - FViewport.LeftCol() + 1) * cw + FLeftMargin, (Row - FViewport.TopRow() + 1) * ch + FTopMargin, cw,
        ch };
}

QRect TOrvScreen::CellsRect(int Col0, int Row0, int Col1, int Row1) const
{
    const int c0 = std::max({ Col0, FViewport.LeftCol() - 1, 0 });
    const int c1 = std::min({ Col1, FViewport.RightCol() - 1, TScreenCells::MaxCols - 1 });
    const int r0 = std::max({ Row0, FViewport.TopRow() - 1, 0 });
    const int r1 = std::min({ Row1, FViewport.BottomRow() - 1, TScreenCells::MaxRows - 1 });
    if (c0 > c1 || r0 > r1)
        return {};
    return CellRect(c0, r0).united(CellRect(c1, r1));
}

void TOrvScreen::CalcColRow(int Pos, int& Col, int& Row) const
{
    const int cols = GetColCount();
    if (cols <= 0)
        return;
    Col = Pos % cols;
    Row = Pos / cols;
    const TScreenViewport& v = FViewport;
    if (Col < v.LeftCol() - 1) {
        if (Row > v.TopRow() - 1) {
            --Row;
            Col = v.RightCol() - 1;
        } else {
            Row = v.BottomRow() - 1;
            Col += cols;
        }
    } else if (Col > v.RightCol() - 1) {
        if (Row < v.BottomRow() - 1) {
            ++Row;
            Col = v.LeftCol() - 1;
        } else {
            Row = v.TopRow() - 1;
        }
    }
    if (Row > v.BottomRow() - 1)
        Row = v.TopRow() - 1;
    else if (Row < v.TopRow() - 1)
        Row = v.BottomRow() - 1;
}

void TOrvScreen::SelectFieldFromPoint(int X, int Y)
{
    if (!FEnableSelection || FSelActive)
        return;
    const QPoint cell = MouseCoord(X, Y);
    const TOrvField* field = GetHostField(cell.x(), cell.y());
    if (!field)
        return;
    ClearSelection();
    FSelStart = QPoint(field->Col() - 1, field->Row() - 1);
    FSelEnd = QPoint(field->Col() + field->Len() - 2, field->Row() - 1);
    FSelActive = true;
    DrawSelectionRect();
}

void TOrvScreen::CheckFontSizes()
{
    FScaler.EnumFontSizes();
    TryResize(0, 0);
}

bool TOrvScreen::TryResize(int Width, int Height)
{
    if (Width == 0)
        Width = width();
    if (Height == 0)
        Height = height();
    const bool fits = FScaler.SetClientArea(Height, Width);
    FTopMargin = std::max(0, (Height - GetRowHeight() * FRowCount) / 2);
    FLeftMargin = std::max(0, (Width - GetColWidth() * FColCount) / 2);
    DrawSelectionRect();
    RecreateCaret();
    return fits;
}

void TOrvScreen::RefitFont()
{
    FScaler.EnumFontSizes();
    if (TOrvPanel* panel = HostPanel()) {
        panel->Scaler().EnumFontSizes();
        panel->TryResize();
        panel->SetColor();
    }
    TryResize(0, 0);
    update();
}

void TOrvScreen::PassCountsToScalers()
{
    FScaler.SetRows(FRowCount);
    FScaler.SetCols(FColCount);
    if (TOrvPanel* panel = HostPanel()) {
        panel->Scaler().SetRows(FRowCount);
        panel->Scaler().SetCols(FColCount);
        panel->TryResize();
    }
}

int TOrvScreen::GetColCount() const
{
    if (FOrvCom) {
        const int cols = FOrvCom->GetCols();
        if (cols > 0)
            return std::min(cols, TScreenCells::MaxCols);
    }
    return FColCount;
}

void TOrvScreen::SetColCount(int N)
{
    if (N <= 0 || FRestricted)
        return;
    N = std::min(N, TScreenCells::MaxCols);
    FColCount = N;
    PassCountsToScalers();
    FViewport.SetRightCol(FViewport.LeftCol() + N - 1);
}

void TOrvScreen::SetRowCount(int N)
{
    if (N <= 0 || FRestricted)
        return;
    N = std::min(N, TScreenCells::MaxRows);
    if (EditRules().HasErrorLine() && FViewport.BottomRow() >= N && N < TScreenCells::MaxRows) {
        FRowCount = N + 1;
        PassCountsToScalers();
        FViewport.SetBottomRow(FViewport.TopRow() + N);
    } else {
        FRowCount = N;
        PassCountsToScalers();
        FViewport.SetBottomRow(FViewport.TopRow() + N - 1);
    }
}

int TOrvScreen::GetColWidth() const
{
    auto* self = const_cast<TOrvScreen*>(this);
    const int w = self->TextScaler().CellWidth();
    return w > 0 ? w : FColWidth;
}

void TOrvScreen::SetColWidth(int Value)
{
    FColWidth = Value;
}

int TOrvScreen::GetRowHeight() const
{
    auto* self = const_cast<TOrvScreen*>(this);
    const int h = self->TextScaler().CellHeight();
    return h > 0 ? h : FRowHeight;
}

void TOrvScreen::SetRowHeight(int Value)
{
    FRowHeight = Value;
}

void TOrvScreen::SetLeftMargin(int Value)
{
    FLeftMargin = Value;
    update();
}

void TOrvScreen::SetTopMargin(int Value)
{
    FTopMargin = Value;
    update();
}

void TOrvScreen::Setalign(int Value)
{
    FAlign = std::clamp(Value, int(alNone), int(alClient));
    if (FAlign != alNone && parentWidget()) {
        parentWidget()->installEventFilter(this);
        ApplyAlign();
    }
}

void TOrvScreen::ApplyAlign()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    const QRect r = parent->contentsRect();
    switch (FAlign) {
    case alTop:
        setGeometry(r.left(), r.top(), r.width(), height());
        break;
    case alBottom:
        setGeometry(r.left(), r.bottom() - height() + 1, r.width(), height());
        break;
    case alLeft:
        setGeometry(r.left(), r.top(), width(), r.height());
        break;
    case alRight:
        setGeometry(r.right() - width() + 1, r.top(), width(), r.height());
        break;
    case alClient:
        setGeometry(r);
        break;
    default:
        break;
    }
}

bool TOrvScreen::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == parentWidget() && Event->type() == QEvent::Resize && FAlign != alNone)
        ApplyAlign();
    return QWidget::eventFilter(Watched, Event);
}

void TOrvScreen::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    // The application's handlers run from here (TryResize raises OnAreaSelected): what they
    // raise is shown, as a key's handler's error is, and the program goes on.
    ShowErrorOf(this, [this] {
        // 80 columns of 10 pixels fit a width of 799.
        TryResize(width() == 799 ? 800 : width(), height());
        update();
        if (FOnAfterResize)
            FOnAfterResize(this);
    });
}

bool TOrvScreen::focusNextPrevChild(bool)
{
    // Tab is a key of the host screen.
    return false;
}

// ---- painting ----------------------------------------------------------------------------

QColor TOrvScreen::OverlayColor() const
{
    // What a white pen in XOR mode gives over the background.
    const QColor back = ToQColor(FScreenProps->BackColor(), palette());
    return QColor(255 - back.red(), 255 - back.green(), 255 - back.blue());
}

void TOrvScreen::paintEvent(QPaintEvent* Event)
{
    try {
        QPainter p(this);
        p.fillRect(Event->rect(), ToQColor(FScreenProps->BackColor(), palette()));
        if (!FHideFields)
            PaintCells(p, Event->rect());
        if (FOnDrawHotAreas)
            FOnDrawHotAreas(this, p);
        PaintOverlays(p);
    } catch (...) {
        // A paint that fails leaves the background; the next one tries again.
    }
}

void TOrvScreen::PaintCells(QPainter& Painter, const QRect& Area)
{
    const int cw = GetColWidth();
    const int ch = GetRowHeight();
    if (cw <= 0 || ch <= 0)
        return;
    TextScaler().SetCodePage(TextCodePage());
    const int originCol = FViewport.LeftCol() - 1;
    const int originRow = FViewport.TopRow() - 1;
    const int lastCol = std::min(FViewport.RightCol() - 1, TScreenCells::MaxCols - 1);
    const int lastRow = std::min(FViewport.BottomRow() - 1, TScreenCells::MaxRows - 1);
    const int r0 = std::max({ 0, originRow, originRow + FloorDiv(Area.top() - FTopMargin, ch) });
    const int r1 = std::min(lastRow, originRow + FloorDiv(Area.bottom() - FTopMargin, ch));
    const int c0 = std::max({ 0, originCol, originCol + FloorDiv(Area.left() - FLeftMargin, cw) });
    // One column more: the edge of a field reaches two pixels into the cell before it.
    const int c1 = std::min(lastCol, originCol + FloorDiv(Area.right() - FLeftMargin, cw) + 1);
    const TColor back = FScreenProps->BackColor();

    for (int row = r0; row <= r1; ++row) {
        int col = c0;
        while (col <= c1) {
            TColor fore;
            TColor runBack;
            TFontStyles style;
            TExtAttr ext;
            TOrvField* field;
            GetAttrColor(col, row, fore, runBack, style, ext, field);
            const int index = FCells.Index(col, row);
            if (index == TScreenCells::NoField || FCells.IsAttr(col, row)) {
                if (runBack != back)
                    PaintRun(Painter, col, row, 1, fore, runBack, style, ext, nullptr);
                ++col;
                continue;
            }
            int end = col;
            while (end < c1 && FCells.Index(end + 1, row) == index && !FCells.IsAttr(end + 1, row))
                ++end;
            PaintRun(Painter, col, row, end - col + 1, fore, runBack, style, ext, field);
            col = end + 1;
        }
    }
}

void TOrvScreen::PaintRun(QPainter& Painter, int Col, int Row, int Len, TColor Fore, TColor Back, TFontStyles Style,
    TExtAttr Ext, const TOrvField* Field)
{
    const QPalette& pal = palette();
    const QColor fore = ToQColor(Fore, pal);
    const QColor back = ToQColor(Back, pal);
    const QRect cell = CellRect(Col, Row);
    const int cw = cell.width();
    const int ch = cell.height();

    std::string text(static_cast<size_t>(Len), ' ');
    if (Field && !(Ext.Contains(eaBlinking) && FBlinkHidden)) {
        for (int k = 0; k < Len; ++k) {
            uint8_t b = FCells.Char(Col + k, Row);
            if (b == 0x1C)
                b = 0xA4; // DUP
            else if (b == 0x1E)
                b = ';'; // field mark
            else if (b < ' ')
                b = ' ';
            text[static_cast<size_t>(k)] = static_cast<char>(b);
        }
    }
    Painter.setBackground(back);
    Painter.setPen(fore);
    TextScaler().TextOut(Painter, cell.left(), cell.top(), text, Style.Contains(fsBold));
    if (!Field)
        return;

    if (Ext.Contains(eaUnderline))
        Painter.fillRect(cell.left(), cell.top() + ch - 1, Len * cw, 1, fore);

    const int firstCol = Field->Col() - 1;
    const int fieldLen = std::max(0, static_cast<int>(Field->Len()));
    const QRect view = CellsRect(0, Row, TScreenCells::MaxCols - 1, Row);
    if (Ext.Contains(eaColumnSeparator)) {
        const int from = std::max(0, FViewport.LeftCol() - 1 - firstCol);
        const int to = std::min(fieldLen, FViewport.RightCol() - firstCol);
        for (int k = from; k <= to; ++k)
            Painter.fillRect(CellRect(firstCol + k, Row).left(), cell.top() + ch - 1, 1, 1, fore);
    }

    const TORVFieldAttribute attr = Field->Attr();
    const bool input = attr.Contains(attUnProtected) && !attr.Contains(attByPass);
    const bool raised = Ext.Contains(eaReverse) && FScreenProps->ReverseStyle() == ebs3D;
    const bool sunken = input && FScreenProps->EditBorderStyle() != ebsNone;
    const bool button = Ext.Contains(eaButton);
    if (!raised && !sunken && !button)
        return;
    const int left = CellRect(firstCol, Row).left() - 2;
    const int right = CellRect(firstCol + fieldLen, Row).left();
    const QRect extent = QRect(left, cell.top(), right - left, ch).intersected(view.adjusted(-2, 0, 0, 0));
    if (extent.isEmpty())
        return;
    const QPalette& ui = QApplication::palette();
    if (raised)
        qDrawWinPanel(&Painter, extent, ui, false);
    if (sunken)
        qDrawWinPanel(&Painter, extent, ui, true);
    if (button)
        qDrawWinButton(&Painter, extent, ui, Field == FPressedHotSpot);
}

void TOrvScreen::PaintOverlays(QPainter& Painter)
{
    Painter.setBrush(Qt::NoBrush);
    for (const TSentField& s : FSentFields) {
        const QRect r = CellsRect(s.Col0, s.Row, s.Col1, s.Row);
        if (r.isEmpty())
            continue;
        Painter.setPen(ToQColor(s.Color, palette()));
        Painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
    const QColor overlay = OverlayColor();
    if (!FSelRect.isEmpty()) {
        Painter.setPen(overlay);
        Painter.drawRect(FSelRect.adjusted(0, 0, -1, -1));
    }
    if (FRulerDrawn.x() >= 0)
        for (const QRect& line : RulerRegion(FRulerDrawn))
            Painter.fillRect(line, overlay);
}

// ---- mouse ---------------------------------------------------------------------------------

// The mouse events run the application's handlers (OnMouseDown, OnClick, OnMouseUp,
// OnAreaSelected, and a descendant's OnCursorPos): what they raise is shown, as a key's
// handler's error is, and the program goes on.

void TOrvScreen::mousePressEvent(QMouseEvent* Event)
{
    ShowErrorOf(this, [this, Event] { MouseDown(*Event); });
}

void TOrvScreen::mouseMoveEvent(QMouseEvent* Event)
{
    ShowErrorOf(this, [this, Event] { MouseMove(*Event); });
}

void TOrvScreen::mouseReleaseEvent(QMouseEvent* Event)
{
    ShowErrorOf(this, [this, Event] { MouseUp(*Event); });
}

void TOrvScreen::mouseDoubleClickEvent(QMouseEvent* Event)
{
    // Not a second press: the first click's release already ended its selection.
    if (Event->button() == Qt::LeftButton) {
        const QPoint pos = Event->position().toPoint();
        ShowErrorOf(this, [this, pos] { SelectFieldFromPoint(pos.x(), pos.y()); });
    }
}

void TOrvScreen::MouseDown(const QMouseEvent& Event)
{
    const QPoint pos = Event.position().toPoint();
    if (Event.button() == Qt::LeftButton) {
        FMouseDown = true;
        if (FEnableSelection) {
            ClearSelection();
            FDownPixel = pos;
            FSelStart = FSelEnd = MouseCoord(pos.x(), pos.y());
            FSelActive = false;
        }
    }
    if (FOnMouseDown)
        FOnMouseDown(this, Event.button(), Event.modifiers(), pos.x(), pos.y());
}

void TOrvScreen::MouseMove(const QMouseEvent& Event)
{
    const QPoint pos = Event.position().toPoint();
    const QPoint cell = FViewport.Restrict(MouseCoord(pos.x(), pos.y()));
    if (!(Event.buttons() & Qt::LeftButton)) {
        if (dynamic_cast<TOrvHotSpotField*>(GetHostField(cell.x(), cell.y())))
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        return;
    }
    if (!FMouseDown || !FEnableSelection)
        return;
    bool redraw = false;
    if (!FSelActive) {
        const QPoint moved = pos - FDownPixel;
        if (std::abs(moved.x()) > GetColWidth() / 2 || std::abs(moved.y()) > GetRowHeight() / 2) {
            FSelActive = true;
            redraw = true;
        }
    }
    if (FSelActive && (redraw || cell != FSelEnd)) {
        FSelEnd = cell;
        DrawSelectionRect();
    }
}

void TOrvScreen::MouseUp(const QMouseEvent& Event)
{
    const QPoint pos = Event.position().toPoint();
    if (Event.button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        const QPoint cell = MouseCoord(pos.x(), pos.y());
        if (FMoveCursorOnMouseUp)
            SelectCell(cell.x(), cell.y());
        FMouseDown = false;
        if (!FSelActive) {
            FSelStart = QPoint();
            FSelEnd = QPoint();
        }
        if (FOnClick)
            FOnClick(this);
    }
    if (FOnMouseUp)
        FOnMouseUp(this, Event.button(), Event.modifiers(), pos.x(), pos.y());
}

// ---- ruler ---------------------------------------------------------------------------------

QRegion TOrvScreen::RulerRegion(QPoint Cell) const
{
    const int cw = GetColWidth();
    const int ch = GetRowHeight();
    const int left = FLeftMargin + Cell.x() * cw;
    const int bottom = FTopMargin + (Cell.y() + 1) * ch - 1;
    QRegion region;
    if (FRulerType == rtCrossHair || FRulerType == rtVertical)
        region += QRect(left, 0, 1, height());
    if (FRulerType == rtCrossHair || FRulerType == rtHorizontal)
        region += QRect(0, bottom, width(), 1);
    return region;
}

void TOrvScreen::HideRuler()
{
    if (FRulerDrawn.x() < 0)
        return;
    update(RulerRegion(FRulerDrawn));
    FRulerDrawn = QPoint(-1, -1);
}

void TOrvScreen::ShowRuler(bool HideFirst)
{
    if (HideFirst)
        HideRuler();
    if (FRulerType == rtNone || FRulerCell.x() < 0 || FRulerCell.y() < 0)
        return;
    FRulerDrawn = FRulerCell;
    update(RulerRegion(FRulerDrawn));
}

void TOrvScreen::SetRulerType(TOrvRulerType Value)
{
    HideRuler();
    update();
    FRulerType = Value >= rtNone && Value <= rtHorizontal ? Value : rtNone;
    ShowRuler(false);
}

// ---- look and profiles ---------------------------------------------------------------------

void TOrvScreen::SetScreenStyle(TScreenStyle Value)
{
    FScreenStyle = Value;
    FScreenProps->SetStyle(Value);
    update();
}

void TOrvScreen::SetHideFields(bool Value)
{
    if (Value == FHideFields)
        return;
    FHideFields = Value;
    UpdateBlinkTimer();
    update();
}

QString TOrvScreen::StyleNameText() const
{
    return BytesToQString(FStyleName);
}

void TOrvScreen::SetStyleNameText(const QString& Value)
{
    ReadProfile(QStringToBytes(Value));
}

std::string TOrvScreen::ProfileKey() const
{
    std::string name = metaObject()->className();
    if (const size_t colon = name.rfind("::"); colon != std::string::npos)
        name.erase(0, colon + 2);
    return name.size() > 1 ? name.substr(1) : name;
}

void TOrvScreen::SetOrvProfiles(TOrvProfiles* Value)
{
    if (Value != FOrvProfiles) {
        if (FOrvProfiles)
            RemoveFreeNotification(FOrvProfiles);
        FOrvProfiles = Value;
        if (Value)
            FreeNotification(Value);
    }
    GetDefaultProfile();
}

void TOrvScreen::GetDefaultProfile()
{
    if (IsLoading() || !FOrvProfiles || !(FStyleName.empty() || FStyleName == "Default"))
        return;
    const std::string current = FOrvProfiles->GetCurrent(ProfileKey());
    if (current != FStyleName)
        ReadProfile(current);
    FStyleName = current;
}

void TOrvScreen::ReadProfile(const std::string& Name)
{
    if (!FOrvProfiles)
        return;
    if (IsDesigning()) {
        FStyleName = Name;
        return;
    }
    if (Name.empty() || SameText(Name, "Default")) {
        FScreenProps->RevertToFactoryDefault(spStandard);
        FStyleName = Name;
    } else if (SameText(Name, "Default GUI")) {
        FScreenProps->RevertToFactoryDefault(spWindows);
        FStyleName = Name;
    } else if (Name != FStyleName) {
        try {
            TMemoryStream stream;
            FOrvProfiles->Read(ProfileKey(), Name, stream);
            FScreenProps->LoadFromStream(stream);
            FStyleName = Name;
        } catch (...) {
            // An unreadable profile leaves the look as it was.
        }
        setFont(ScreenFontToQFont(FScreenProps->Font()));
    }
    RefitFont();
}

void TOrvScreen::ShowEditor()
{
    TScrSettings dialog(*this, window());
    // False also when this control was freed while the dialog was open.
    if (dialog.ShowDialog())
        RefitFont();
}

void TOrvScreen::SetOrvHotSpots(IOrvHotSpots* Value)
{
    if (Value == FOrvHotSpots)
        return;
    if (auto* old = dynamic_cast<TComponent*>(FOrvHotSpots))
        RemoveFreeNotification(old);
    FOrvHotSpots = Value;
    if (auto* component = dynamic_cast<TComponent*>(Value))
        FreeNotification(component);
}

} // namespace orvscreen
