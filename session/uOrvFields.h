#pragma once
// The host field model: a host screen as a list of fields. Engines rebuild TORVFields
// lists after each screen change; emulator, tools and workbench read them. Positions in
// fields and lists are 1-based.

#include "platform/EnumSet.h"
#include "uOrvValueStream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A Windows colour value: red in the low byte, blue in the high byte.
using TColor = int32_t;

// Field attributes; the value is also the bit that stores it.
enum TORVAttrTypes {
    attProtected,
    attUnProtected,
    attAlphanumeric,
    attNumeric,
    attAlphabeticOnly,
    attNumericOnly,
    attSignedNumeric,
    attDigits,
    attMagneticStripe,
    attHigh,
    attNormal,
    attInvisible,
    attDisplay,
    attNonDisplay,
    attModified,
    attNonModified,
    attAlphanumericShift,
    attNumericShift,
    attDupEnable,
    attByPass,
    attAutoEnter,
    attFieldExitRequired,
    attMonoCase,
    attMandatory,
    attNoAdjust,
    attRightZero,
    attRightBlank,
    attMandatoryFill,
    attKataShift,
};

using TORVFieldAttribute = TEnumSet<TORVAttrTypes>;

// Bit i of the integer holds value i; bits above 28 are ignored.
int32_t Attr2Int(TORVFieldAttribute Attr);
TORVFieldAttribute Int2Attr(int32_t Value);

// What a template field tests on a screen field.
enum THostTestFlag { tfRow, tfCol, tfLen, tfData, tfType };
using THostTestFlags = TEnumSet<THostTestFlag>;
enum THostTestFieldType { tfNone, tfRequired, tfNotRequired };

int32_t TestFlags2Int(THostTestFlags Flags);
THostTestFlags Int2TestFlags(int32_t Value);

// A run of screen cells: position, length, text, attributes and extended attribute byte.
class TOrvField : public TPersistent {
public:
    // All zero: no screen size, no attributes, Version 0, links 0 (what a record is read into).
    TOrvField() = default;
    // A new field: Version 2, [attUnProtected, attAlphanumeric, attDisplay, attNonModified], links -1.
    TOrvField(int ScreenCols, int ScreenRows);
    ~TOrvField() override = default;

    // Copies Name, Row, Col, Len, Attr (as is), Eab, Data (through SetData), Template and the links.
    virtual void Assign(const TOrvField& Source);
    // A field of the same class with the same values (an engine's field marks itself
    // modified when its text changes, which typing into a copy relies on).
    std::unique_ptr<TOrvField> Clone() const;
    // Merges a requested attribute set into Attr, group by group.
    virtual void SetAttr(TORVFieldAttribute Value);
    // Keeps at most 255 characters, and no more than Len.
    virtual void SetData(std::string_view Text);
    virtual TColor GetColor() const;
    // Fixed on first use: "R<row>C<col>" unless a name was given.
    virtual std::string GetName() const;
    virtual int GetHllApiAttr() const { return 0; }
    virtual int GetHllApiEab() const { return 0; }
    virtual void LoadFromReader(TReader& Reader);
    // MaskHidden writes the text of unprotected non-display fields as '*'.
    virtual void WriteToWriter(TWriter& Writer, bool MaskHidden) const;

    // SetData without the override of a subclass.
    void SetRawData(std::string_view Text);
    const std::string& GetData() const { return FData; }
    int GetPos() const;
    void SetPos(int Pos);
    void SetModified(bool Flag);

    int Row() const { return FRow; }
    void SetRow(int Value) { FRow = static_cast<int16_t>(Value); }
    int Col() const { return FCol; }
    void SetCol(int Value) { FCol = static_cast<int16_t>(Value); }
    int Len() const { return FLen; }
    void SetLen(int Value) { FLen = static_cast<int16_t>(Value); }
    int Pos() const { return GetPos(); }
    const std::string& Data() const { return FData; }
    std::string Name() const { return GetName(); }
    void SetName(std::string_view Value) { FName = Value; }
    TORVFieldAttribute Attr() const { return FAttr; }
    uint8_t Eab() const { return FEab; }
    void SetEab(uint8_t Value) { FEab = Value; }
    uint8_t Template() const { return FTemplate; }
    void SetTemplate(uint8_t Value) { FTemplate = Value; }
    int Version() const { return FVersion; }
    void SetVersion(int Value) { FVersion = Value; }
    int ScreenCols() const { return FScreenCols; }
    int ScreenRows() const { return FScreenRows; }
    void SetScreenSize(int ScreenCols, int ScreenRows);
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int Value) { FTabOrder = Value; }
    int PrevPiece() const { return FPrevPiece; }
    void SetPrevPiece(int Value) { FPrevPiece = Value; }
    int NextPiece() const { return FNextPiece; }
    void SetNextPiece(int Value) { FNextPiece = Value; }
    int LogicalField() const { return FLogicalField; }
    void SetLogicalField(int Value) { FLogicalField = Value; }

    // Derived from Attr and Eab.
    bool Editable() const { return FAttr.Contains(attUnProtected); }
    bool High() const { return FAttr.Contains(attHigh); }
    bool Visible() const { return FAttr.Contains(attDisplay); }
    bool Modified() const { return FAttr.Contains(attModified); }
    bool Numeric() const;
    bool Mandatory() const;
    bool Skip() const { return (!Editable() && Numeric()) || FAttr.Contains(attByPass); }
    bool Reverse() const { return FEab & 0x80; }
    bool Blinking() const { return FEab & 0x40; }
    bool Underline() const { return FEab & 0x04; }
    bool ColumnSeparator() const { return FEab & 0x02; }
    TColor Color() const { return GetColor(); }

    const TPropertyList& Properties() const override;

protected:
    // Attr exactly as given, without the merge of SetAttr.
    void SetAttrRaw(TORVFieldAttribute Value) { FAttr = Value; }
    // A new field of this class for the same screen size, for Clone.
    virtual std::unique_ptr<TOrvField> NewOfClass() const { return std::make_unique<TOrvField>(ScreenCols(), ScreenRows()); }

private:
    int16_t FRow = 0;
    int16_t FCol = 0;
    int16_t FLen = 0;
    std::string FData;
    uint8_t FEab = 0;
    TORVFieldAttribute FAttr;
    mutable std::string FName;
    uint8_t FTemplate = 0;
    int32_t FVersion = 0;
    uint8_t FScreenCols = 0;
    uint8_t FScreenRows = 0;
    int32_t FTabOrder = 0;
    int32_t FPrevPiece = 0;
    int32_t FNextPiece = 0;
    int32_t FLogicalField = 0;
};

// A template field: a field of a recorded screen with the tests that recognise it.
class THostBasicField : public TOrvField {
public:
    THostBasicField() = default;
    THostBasicField(int ScreenCols, int ScreenRows) : TOrvField(ScreenCols, ScreenRows) {}

    // TOrvField::Assign, plus the tests when Source is a template field.
    void Assign(const TOrvField& Source) override;
    // Position, length, attributes, text, template mark and name of Field (nothing for nil).
    virtual void AssignField(const TOrvField* Field);
    // Same row and column, same protection.
    virtual bool IsEqual(const TOrvField& Other) const;
    // The template test: 1 pass, -1 fail, 0 nothing tested.
    int Valid(const TOrvField* Field) const;

    // The template-field record.
    void Leer(TReader& Reader);
    void Escribir(TWriter& Writer) const;

    int FieldNo() const { return FFieldNo; }
    void SetFieldNo(int Value) { FFieldNo = Value; }
    THostTestFlags TestFlags() const { return FTestFlags; }
    void SetTestFlags(THostTestFlags Value) { FTestFlags = Value; }
    THostTestFieldType TestFieldType() const { return FTestFieldType; }
    void SetTestFieldType(THostTestFieldType Value) { FTestFieldType = Value; }

    const TPropertyList& Properties() const override;

protected:
    std::unique_ptr<TOrvField> NewOfClass() const override { return std::make_unique<THostBasicField>(ScreenCols(), ScreenRows()); }

private:
    int FFieldNo = 0;
    THostTestFlags FTestFlags;
    THostTestFieldType FTestFieldType = tfNone;
};

class THostStyledField : public THostBasicField {
public:
    using THostBasicField::THostBasicField;
};

class THostDbField : public THostStyledField {
public:
    using THostStyledField::THostStyledField;
};

// A field that the screen control shows as a hotspot.
class TOrvHotSpotField : public TOrvField {
public:
    using TOrvField::TOrvField;

    uint8_t ViewAs() const { return FViewAs; }
    void SetViewAs(uint8_t Value) { FViewAs = Value; }
    TColor Foreground() const { return FForeground; }
    void SetForeground(TColor Value) { FForeground = Value; }
    TColor Background() const { return FBackground; }
    void SetBackground(TColor Value) { FBackground = Value; }
    // What a click on the field sends as keys (the hotspot's action text, its "$n"
    // references filled in from the match).
    const std::string& ActionData() const { return FActionData; }
    void SetActionData(std::string Value) { FActionData = std::move(Value); }

    const TPropertyList& Properties() const override;

private:
    uint8_t FViewAs = 0;
    TColor FForeground = 0;
    TColor FBackground = 0;
    std::string FActionData;
};

namespace orvfields {

// The field model's colour set (the screen control has its own, of the same name).
class THostBasicColors : public TPersistent {
public:
    TColor ProtectedNormal = 0xFF0000;
    TColor ProtectedHight = 0xFFFFFF;
    TColor UnprotectedNormal = 0x00FF00;
    TColor UnprotectedHight = 0x0000FF;

    const TPropertyList& Properties() const override;
};

} // namespace orvfields

// Makes fields of one class: the plain constructor (records are read into it) and the
// constructor with a screen size.
struct TOrvFieldClass {
    TOrvField* (*New)();
    TOrvField* (*NewSized)(int ScreenCols, int ScreenRows);
};

template <class F>
inline constexpr TOrvFieldClass FieldClassOf = {
    []() -> TOrvField* { return new F; },
    [](int ScreenCols, int ScreenRows) -> TOrvField* { return new F(ScreenCols, ScreenRows); },
};

// A screen's fields by the cell where each starts, rows and columns from 1. Cells outside
// the grid read as empty and take nothing, so positions from files are safe to use.
class THostFieldGrid {
public:
    static constexpr int MaxRows = 44;
    static constexpr int MaxCols = 132;

    TOrvField* At(int Row, int Col) const;
    void Put(int Row, int Col, TOrvField* Field);

private:
    std::array<TOrvField*, MaxRows * MaxCols> FCells{};
};

// An ordered list of fields that owns them (FreeFields and the destructor free them;
// Clear, Delete, Remove and SetItems do not), plus the screen's cursor and size and a
// header field kept outside the list. A list that only borrows fields (a session's edit
// fields) is emptied with Clear before it is destroyed.
class THostFields {
public:
    THostFields();
    ~THostFields();
    THostFields(const THostFields&) = delete;
    THostFields& operator=(const THostFields&) = delete;

    int Count() const { return static_cast<int>(FFields.size()); }
    int Add(TOrvField* Field);
    void Insert(int Index, TOrvField* Field);
    void Delete(int Index);
    int Remove(TOrvField* Field);
    int IndexOf(const TOrvField* Field) const;
    void Clear();
    void FreeFields();

    // The index a key stands for: an index as is; a text matched, field by field, with
    // "R<row>C<col>L<len>", "R<row>C<col>" and the field's name, ignoring case. Count
    // when the text is empty or matches nothing.
    int GetIdx(int Index) const { return Index; }
    int GetIdx(std::string_view Key) const;
    // The field for a key, or nil. A list reached through const (a published screen's)
    // gives its fields as const.
    const TOrvField* GetItems(int Index) const;
    TOrvField* GetItems(int Index) { return Mutable(std::as_const(*this).GetItems(Index)); }
    const TOrvField* GetItems(std::string_view Key) const { return GetItems(GetIdx(Key)); }
    TOrvField* GetItems(std::string_view Key) { return GetItems(GetIdx(Key)); }
    const TOrvField* Items(int Index) const { return GetItems(Index); }
    TOrvField* Items(int Index) { return GetItems(Index); }
    const TOrvField* Items(std::string_view Key) const { return GetItems(Key); }
    TOrvField* Items(std::string_view Key) { return GetItems(Key); }
    // Replaces the field at the key's index and returns the field that is no longer in the
    // list: the one replaced, or Field itself when the key is outside. The caller frees it
    // or keeps it.
    [[nodiscard]] TOrvField* SetItems(int Index, TOrvField* Field);
    [[nodiscard]] TOrvField* SetItems(std::string_view Key, TOrvField* Field) { return SetItems(GetIdx(Key), Field); }

    const TOrvField* FindFieldAtXY(int Row, int Col) const;
    TOrvField* FindFieldAtXY(int Row, int Col) { return Mutable(std::as_const(*this).FindFieldAtXY(Row, Col)); }
    const TOrvField* FindFieldAtXYFrom(int Start, bool Wrap, int Row, int Col) const;
    TOrvField* FindFieldAtXYFrom(int Start, bool Wrap, int Row, int Col)
    {
        return Mutable(std::as_const(*this).FindFieldAtXYFrom(Start, Wrap, Row, Col));
    }
    const TOrvField* FindFieldByName(std::string_view Name) const;
    TOrvField* FindFieldByName(std::string_view Name) { return Mutable(std::as_const(*this).FindFieldByName(Name)); }
    const TOrvField* FindFieldByNameFrom(int Start, bool Wrap, std::string_view Name) const;
    TOrvField* FindFieldByNameFrom(int Start, bool Wrap, std::string_view Name);

    // Copies of Source's fields appended (of THostBasicField when Source's first field is one).
    void Assign(const THostFields* Source);
    void AssignEx(const THostFields* Source, TOrvFieldClass FieldClass);

    // Field2's text joined into Field1 (same row), Field2 removed and freed.
    void JoinFields(TOrvField* Field1, TOrvField* Field2);
    // The text after At characters moved into a new field inserted after Field.
    void SplitField(TOrvField* Field, int At);
    // How well a screen (its fields by start cell) matches this list's template fields.
    int IsValidTemplate(const THostFieldGrid& Grid) const;

    // The field-list stream. SaveToStream leaves the stream at position 0; so does
    // LoadFromStream, which appends the records it reads as fields of FieldClass.
    void SaveToStream(TStream& Stream, bool MaskHidden) const;
    void LoadFromStream(TStream& Stream, TOrvFieldClass FieldClass);

    int16_t Reserved = 0;
    int16_t CursorPos = 0;
    uint8_t FirstRow = 0;
    uint8_t FirstCol = 0;
    uint8_t Rows = 0;
    uint8_t Cols = 0;
    uint8_t Spare = 0;
    bool FieldsPut = false;
    const THostBasicField* HeaderField() const { return FHeaderField.get(); }
    THostBasicField* HeaderField() { return FHeaderField.get(); }

private:
    // The list owns its fields: a field found through a mutable list may be changed.
    static TOrvField* Mutable(const TOrvField* Field) { return const_cast<TOrvField*>(Field); }
    template <class Match>
    const TOrvField* FindFrom(int Start, bool Wrap, Match IsIt) const;

    std::unique_ptr<THostBasicField> FHeaderField;
    std::vector<TOrvField*> FFields;
};

class TORVFields : public THostFields {
public:
    // Links the parts of a field that runs over several rows: walking the list in order, a
    // field that starts where the one before ends continues it (PrevPiece / NextPiece), and
    // every part of one field gets one LogicalField number from 0. When WrapsRound (the
    // screen's first cell is no attribute cell), a last field that ends beyond ScreenSize
    // continues into a first field at position 1, and those parts take its number.
    // Returns the number of logical fields.
    int ChainPieces(int ScreenSize, bool WrapsRound);
};

// A queue of owned field lists, safe to share between threads.
class THostFieldsQueue {
public:
    THostFieldsQueue() = default;
    ~THostFieldsQueue();
    THostFieldsQueue(const THostFieldsQueue&) = delete;
    THostFieldsQueue& operator=(const THostFieldsQueue&) = delete;

    int Add(THostFields* List);
    void Delete(int Index);
    void Clear();
    int Count() const;
    THostFields* Lists(int Index) const;
    // Frees the min(N, Count - 1) oldest lists and returns the oldest left, which stays.
    THostFields* PopList(int N);

private:
    mutable std::mutex FLock;
    std::vector<std::unique_ptr<THostFields>> FLists;
};
