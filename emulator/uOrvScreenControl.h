#pragma once
// TOrvScreen: the screen control. It shows a host screen given as a field list: the list
// is laid into a grid of cells (uOrvScreenCells), and paintEvent paints the cells under
// the event rectangle in runs of one field, coloured from the field attributes and the
// screen look (TScreenProps). Changes never paint directly: PaintCell grows a dirty range
// and RealPaint turns it into update(rect). The selection block, the ruler and the
// outlines of sent fields are overlays painted last, updated over their old and new
// places. Besides painting: mouse selection and copy, row texts with attribute bytes, a
// screen print, an image of the control, named looks from a profile store.
//
// No keyboard logic lives here: the emulator derives from this class and overrides the
// virtual operations (their order and spellings are kept for it, for the trace viewer and
// for the workbench's screen grid). Everything runs on the GUI thread.
//
// It lives in namespace orvscreen with the screen's colour set, and is also known by its
// plain name.

#include "platform/Component.h"
#include "platform/Delegate.h"
#include "uOrvEditRules.h"
#include "uOrvFields.h"
#include "uOrvFontScaler.h"
#include "uOrvHotSpotIntf.h"
#include "uOrvScreenCells.h"
#include "uOrvScreenProps.h"

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class TOrvComApi;
class TOrvPanel;
class TOrvProfiles;

namespace orvscreen {

// Display attributes of a run of cells besides its colours.
enum TExtAttrType { eaUnderline, eaBlinking, eaReverse, eaColumnSeparator, eaButton };
using TExtAttr = TEnumSet<TExtAttrType>;

enum TOrvRulerType : int { rtNone, rtCrossHair, rtVertical, rtHorizontal };

// Where the control places itself in its parent.
enum TAlign : int { alNone, alTop, alBottom, alLeft, alRight, alClient };

// The text of a 5250 operator error code (0..29); empty for any other code.
std::string ErrorText(int Code);

class TOrvScreen : public TQtComponent<QWidget>, public TScreenPropsHolder {
    Q_OBJECT
    Q_PROPERTY(bool FontAutoSize READ FontAutoSize WRITE SetFontAutoSize)
    Q_PROPERTY(int ScreenStyle READ ScreenStyle WRITE SetScreenStyleValue)
    Q_PROPERTY(int align READ align WRITE Setalign)
    Q_PROPERTY(int LeftMargin READ LeftMargin WRITE SetLeftMargin)
    Q_PROPERTY(int TopMargin READ TopMargin WRITE SetTopMargin)
    Q_PROPERTY(QString StyleName READ StyleNameText WRITE SetStyleNameText)
    Q_PROPERTY(int RulerType READ RulerType WRITE SetRulerTypeValue)

public:
    using TFieldsReadyEvent = TMethod<void(THostFields* Fields)>;
    // After each painted range, with the painter still open (hot areas are drawn over the cells).
    using TDrawHotAreasEvent = TMethod<void(TObject* Sender, QPainter& Painter)>;
    using TMouseEvent = TMethod<void(TObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;

    explicit TOrvScreen(TComponent* AOwner = nullptr, QWidget* Parent = nullptr);
    ~TOrvScreen() override;

    TScreenProps& ScreenProps() override { return *FScreenProps; }
    // Takes the factory-default look, applies the current profile and fits the font. Runs
    // by itself at the first show when nobody called it before.
    void Loaded() override;

    // ---- the virtual operations, in this order --------------------------------------
    // Row and column counts from the viewport.
    virtual void ViewportChanged();
    // The session of the emulators; the screen itself only keeps it for GetColCount.
    virtual void SetOrvCom(TOrvComApi* Session);
    // Puts the selection block where the corners say and tells OnAreaSelected.
    virtual void DrawSelectionRect();
    virtual void BeginRealPaint() {}
    virtual void EndRealPaint() {}
    // The field list shown: the control's own.
    virtual TORVFields* GeTOrvFields();
    // The editable fields (none here).
    virtual THostFields* GetEditFields();
    // The colours, font style and decorations of the cell (both 0-based) and its field.
    virtual void GetAttrColor(int Col, int Row, TColor& Fore, TColor& Back, TFontStyles& Style, TExtAttr& Ext,
        TOrvField*& Field);
    // Marks the cell dirty (nothing is painted until RealPaint); removes the selection. A
    // cell outside the grid is ignored.
    virtual void PaintCell(int Col, int Row);
    // Field Index of the list, or nil outside 0..Count-1.
    virtual TOrvField* GetHostFieldInt(int Index);
    // A click on a cell; the emulator moves its cursor there.
    virtual bool SelectCell(int Col, int Row);
    virtual void ClearSelection();
    // Lays the field list into the cells and repaints.
    virtual void ShowScreen();
    // The selected block (or cell 0,0) to the clipboard as text, LF after each row.
    virtual void Copy();
    virtual void Paste() {}
    // Prints the screen on the default printer.
    virtual void Print();
    virtual void RecreateCaret();

    // ---- fields and cells --------------------------------------------------------------
    // Copies Fields into the control's own list and shows it; errors are dropped.
    virtual void SetOrvFields(const THostFields* Fields);
    // The field of a cell; cells of the error line give the list's HeaderField.
    TOrvField* GetHostField(int Col, int Row);
    const TScreenCells& Cells() const { return FCells; }
    void ClearScreen();
    void ClearCells();
    // Paints the dirty range (schedules it; the paint event draws).
    void RealPaint(bool FromTimer = false);
    // One blink step: the blinking fields' text shows or hides.
    void BlinkFields();
    // Whether the blink timer runs: only while a blinking field is on the screen.
    bool BlinkTimerActive() const { return FBlinkTimer.isActive(); }
    // The HeaderField's text on its row, or the row's fields back.
    void PutErrorField();
    void CleanErrorField();
    // Outlines over the own list's template fields (the trace viewer's sent fields).
    void ShowSentFields();
    // Image of the control as it shows now.
    QPixmap GetScreenImage();

    // ---- text --------------------------------------------------------------------------
    // The code page of the bytes in the cells: the bound session's TextCodePage, else
    // Windows-1252. Glyphs, copy and print read the cells in it; the emulator types in it.
    int TextCodePage() const;
    // Row (1-based) as display bytes; "Invalid row" outside 1..row count. Attrs puts the
    // attribute byte of each attribute cell; Eabs adds the extended byte of each cell's
    // field after the character (3270) or before it (5250).
    std::string GetScreenRow(int Row) { return GetScreenRowEx(Row, false, false); }
    std::string GetScreenRowEx(int Row, bool Attrs, bool Eabs);
    // Linear positions StartPos..EndPos (1-based, inclusive); empty when StartPos lies
    // beyond EndPos.
    std::string GetScreenText(int StartPos, int EndPos, bool Attrs, bool Eabs);
    // The screen print on any paged device (a printer, a PDF writer). A printer with
    // neither a printer nor a file to print to raises "No printer is set up" and stays
    // usable.
    void Print(QPagedPaintDevice& Device);

    // ---- geometry ----------------------------------------------------------------------
    // The 0-based cell under a pixel (-1 with a cell size of 0).
    QPoint MouseCoord(int X, int Y) const;
    // The pixels of a 0-based cell.
    QRect CellRect(int Col, int Row) const;
    // Pos (0-based, linear over the columns) to a cell, kept inside the viewport.
    void CalcColRow(int Pos, int& Col, int& Row) const;
    void SelectFieldFromPoint(int X, int Y);
    void CheckFontSizes();
    // Fits the font to Width x Height (0: the current size) and centres the grid.
    bool TryResize(int Width, int Height);
    int GetColCount() const;
    void SetColCount(int N);
    int RowCount() const { return FRowCount; }
    void SetRowCount(int N);
    int GetColWidth() const;
    void SetColWidth(int Value);
    int GetRowHeight() const;
    void SetRowHeight(int Value);
    int LeftMargin() const { return FLeftMargin; }
    void SetLeftMargin(int Value);
    int TopMargin() const { return FTopMargin; }
    void SetTopMargin(int Value);
    TScreenViewport& Viewport() { return FViewport; }
    const TScreenViewport& Viewport() const { return FViewport; }
    int align() const { return FAlign; }
    void Setalign(int Value);

    // ---- selection and ruler -----------------------------------------------------------
    bool EnableSelection() const { return FEnableSelection; }
    void SetEnableSelecion(bool Value) { FEnableSelection = Value; }
    // Whether a click hands its cell to SelectCell on mouse up (the emulator moves its
    // cursor there); a read-only view turns it off.
    bool MoveCursorOnMouseUp() const { return FMoveCursorOnMouseUp; }
    void SetMoveCursorOnMouseUp(bool Value) { FMoveCursorOnMouseUp = Value; }
    QPoint SelStart() const { return FSelStart; }
    QPoint SelEnd() const { return FSelEnd; }
    bool SelectionActive() const { return FSelActive; }
    // The selected block: left column, top row, right column, bottom row (0-based).
    QRect SelectedArea() const { return FSelArea; }
    // The ruler's cell relative to the viewport (the emulator sets it from its cursor).
    void SetRulerCell(int Col, int Row) { FRulerCell = QPoint(Col, Row); }
    void HideRuler();
    void ShowRuler(bool HideFirst);
    int RulerType() const { return FRulerType; }
    void SetRulerType(TOrvRulerType Value);

    // ---- look and profiles -------------------------------------------------------------
    bool FontAutoSize() const { return FScreenProps->FontAutoSize(); }
    void SetFontAutoSize(bool Value) { FScreenProps->SetFontAutoSize(Value); }
    int ScreenStyle() const { return FScreenStyle; }
    void SetScreenStyle(TScreenStyle Value);
    bool HideFields() const { return FHideFields; }
    void SetHideFields(bool Value);
    const std::string& EmulationType() const { return FEmulationType; }
    // Chooses the 3270 or 5250 rules (EditRules) with the type.
    void SetEmulationType(const std::string& Value);
    const TOrvEditRules& EditRules() const { return *FEditRules; }
    // A row for the error line other than the HeaderField's own (0: none).
    void SetErrorRow(int Row) { FErrorRow = Row; }
    TOrvProfiles* OrvProfiles() const { return FOrvProfiles; }
    void SetOrvProfiles(TOrvProfiles* Value);
    const std::string& StyleName() const { return FStyleName; }
    void ReadProfile(const std::string& Name);
    void SetProfile(const std::string& Name) { ReadProfile(Name); }
    void GetDefaultProfile();
    void RevertToFactoryDefault(TScreenStyle Style) { FScreenProps->RevertToFactoryDefault(Style); }
    void SaveFactoryDefault() { FScreenProps->SaveFactoryDefault(); }
    void ShowEditor();
    // The profile sub-key: the class name without its first letter ("OrvScreen").
    std::string ProfileKey() const;
    IOrvHotSpots* OrvHotSpots() const { return FOrvHotSpots; }
    void SetOrvHotSpots(IOrvHotSpots* Value);

    // ---- events ------------------------------------------------------------------------
    void SetOnAreaSelected(TNotifyEvent Value) { FOnAreaSelected = std::move(Value); }
    void SetOnFieldsReady(TFieldsReadyEvent Value) { FOnFieldsReady = std::move(Value); }
    void SetOnDrawHotAreas(TDrawHotAreasEvent Value) { FOnDrawHotAreas = std::move(Value); }
    void SetOnAfterResize(TNotifyEvent Value) { FOnAfterResize = std::move(Value); }
    void SetOnClick(TNotifyEvent Value) { FOnClick = std::move(Value); }
    void SetOnMouseDown(TMouseEvent Value) { FOnMouseDown = std::move(Value); }
    void SetOnMouseUp(TMouseEvent Value) { FOnMouseUp = std::move(Value); }

    // The scaler that draws the text: the hosting panel's, else the control's own.
    TOrvFontScaler& TextScaler();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    bool focusNextPrevChild(bool Next) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    bool HasSelection() const;
    // A selection made by keys: the block from Start to End (0-based cells), shown now.
    void SelectBlock(QPoint Start, QPoint End);
    // The pixels of a block of cells (0-based, inclusive), moved by the viewport origin
    // and the margins and cut to the viewport; empty when nothing of it shows.
    QRect CellsRect(int Col0, int Row0, int Col1, int Row1) const;
    // The panel that hosts this control, if any.
    TOrvPanel* HostPanel() const;
    // Marks every cell dirty; a control that knows which rows a new screen changed marks
    // only those.
    virtual void MarkAllDirty();

    TScreenCells FCells;
    TORVFields FFields;
    TOrvComApi* FOrvCom = nullptr;
    std::string FEmulationType = "TN5250";
    const TOrvEditRules* FEditRules = &EditRulesFor("TN5250");
    int FHostCursorPos = 0; // the list's CursorPos at the last ShowScreen
    int FMaxTabOrder = 0; // the highest TabOrder of the editable fields
    TOrvField* FPressedHotSpot = nullptr; // set by the emulator while a button is held
    QPoint FRulerCell { -1, -1 };

private:
    struct TSentField {
        int Col0, Col1, Row;
        TColor Color;
    };

    void SetScreenStyleValue(int Value) { SetScreenStyle(static_cast<TScreenStyle>(Value)); }
    void SetRulerTypeValue(int Value) { SetRulerType(static_cast<TOrvRulerType>(Value)); }
    QString StyleNameText() const;
    void SetStyleNameText(const QString& Value);

    void ClearDirty();
    // Runs the blink timer while a shown field (the error line too) blinks, else stops it.
    void UpdateBlinkTimer();
    void LayField(THostFields& Fields, int Index);
    void PaintCells(QPainter& Painter, const QRect& Area);
    void PaintOverlays(QPainter& Painter);
    void PaintRun(QPainter& Painter, int Col, int Row, int Len, TColor Fore, TColor Back, TFontStyles Style,
        TExtAttr Ext, const TOrvField* Field);
    QColor OverlayColor() const;
    QRegion SelectionOutline(const QRect& R) const;
    QRegion RulerRegion(QPoint Cell) const;
    void PassCountsToScalers();
    void RefitFont();
    void ApplyAlign();
    // The work of the mouse events, which run it inside their catch.
    void MouseDown(const QMouseEvent& Event);
    void MouseMove(const QMouseEvent& Event);
    void MouseUp(const QMouseEvent& Event);

    std::unique_ptr<TScreenProps> FScreenProps;
    TScreenStyle FScreenStyle = spStandard;
    TScreenViewport FViewport;
    TOrvFontScaler FScaler;
    int FRowCount = 24;
    int FColCount = 80;
    int FColWidth = 7;
    int FRowHeight = 14;
    int FLeftMargin = 0;
    int FTopMargin = 0;
    bool FRestricted = false;
    int FAlign = alNone;

    int FDirtyFirstRow = -1;
    int FDirtyLastRow = -1;
    int FDirtyFirstCol = -1;
    int FDirtyLastCol = -1;

    QPoint FSelStart;
    QPoint FSelEnd;
    QPoint FDownPixel;
    bool FSelActive = false;
    bool FMouseDown = false;
    QRect FSelRect; // pixels of the block drawn last
    QRect FSelArea;
    bool FEnableSelection = true;
    bool FMoveCursorOnMouseUp = true;
    bool FHideFields = false;

    TOrvProfiles* FOrvProfiles = nullptr;
    std::string FStyleName = "Default";
    IOrvHotSpots* FOrvHotSpots = nullptr;

    TOrvRulerType FRulerType = rtNone;
    QPoint FRulerDrawn { -1, -1 };

    QTimer FBlinkTimer;
    bool FBlinkHidden = false;
    int FErrorRow = 0;
    std::vector<TSentField> FSentFields;
    bool FLoadedDone = false;

    TNotifyEvent FOnAreaSelected;
    TFieldsReadyEvent FOnFieldsReady;
    TDrawHotAreasEvent FOnDrawHotAreas;
    TNotifyEvent FOnAfterResize;
    TNotifyEvent FOnClick;
    TMouseEvent FOnMouseDown;
    TMouseEvent FOnMouseUp;
};

} // namespace orvscreen

using orvscreen::TOrvScreen;
