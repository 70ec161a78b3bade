#pragma once
// The nodes of an application template: the application root, groups (folders) and the
// common base of screens and rules.

#include "platform/Delegate.h"
#include "session/uOrvFields.h"
#include "uTwNode.h"
#include "uTwNodeTypes.h"

#include <memory>
#include <string>
#include <vector>

class THostScreenBase;

// Value when it lies in Low..High, else "Value out of range".
uint8_t ValueInRange(int Value, int Low = 0, int High = 255);

// The root of a template.
class THostApp : public THostNode {
    Q_OBJECT
    Q_PROPERTY(QString HTMLDir READ HTMLDirText WRITE SetHTMLDirText)
    Q_PROPERTY(QString DefaultASP READ DefaultAspText WRITE SetDefaultAspText)
    Q_PROPERTY(QString DefaultHTML READ DefaultHTMLText WRITE SetDefaultHTMLText)
    Q_PROPERTY(THostScreenBase* InitialScreen READ InitialScreen WRITE SetInitialScreen)
    ORV_NODE_CLASS(THostApp)
public:
    using TChangeHandler = TMethod<void(THostNode* Node, int Kind)>;

    explicit THostApp(TComponent* Owner);
    ~THostApp() override;

    const std::string& DefaultAsp() const { return FDefaultAsp; }
    void SetDefaultAsp(const std::string& Value) { FDefaultAsp = Value; }
    const std::string& DefaultHTML() const { return FDefaultHTML; }
    void SetDefaultHTML(const std::string& Value) { FDefaultHTML = Value; }
    const std::string& HTMLDirectory() const { return FHTMLDirectory; }
    void SetHTMLDirectory(const std::string& Value) { FHTMLDirectory = Value; }
    const std::string& StartupScript() const { return FStartupScript; }
    void SetStartupScript(const std::string& Value) { FStartupScript = Value; }
    QString HTMLDirText() const;
    void SetHTMLDirText(const QString& Value);
    QString DefaultAspText() const;
    void SetDefaultAspText(const QString& Value);
    QString DefaultHTMLText() const;
    void SetDefaultHTMLText(const QString& Value);
    THostScreenBase* InitialScreen() const;
    void SetInitialScreen(THostScreenBase* Value);
    // The GUID of InitialScreen as last read; follows the screen when a clash gave it a new one.
    const TGuid& InitialScreenGuid() const { return FInitialScreenGuid; }

    int OpenCount = 1;
    double FileAge = 0;
    TChangeHandler OnChange;

    bool Updating() const { return FUpdating; }
    // Leaving the updating state resolves the references read meanwhile.
    void SetUpdating(bool Value);
    TNodeIndex& Index() { return FIndex; }

    // The application that nodes parented in editing mode without one of their own take.
    static THostApp* CurrentApp();

    void DropReference(THostNode* Node) override;
    void ResolveReference(THostNode* Node) override;
    void ReadData(TReader& Reader) override;
    void WriteData(TWriter& Writer) override;
    void GetAliases(std::string& Text) override;
    THostNode* FindNode(const std::string& Name, const TNodeClass* Class) const override;

    static const char* const DefaultStartupScript;

private:
    static TComponent* NodeOwner(TComponent* Owner);
    void ResolvePending();

    std::string FDefaultAsp;
    std::string FDefaultHTML;
    std::string FHTMLDirectory;
    std::string FStartupScript;
    THostNode* FInitialScreen = nullptr;
    int32_t FInitialScreenId = 0;
    TGuid FInitialScreenGuid{};
    bool FUpdating = false;
    TNodeIndex FIndex;
};

// A folder of the template.
class THostGroup : public THostNode {
    Q_OBJECT
    ORV_NODE_CLASS(THostGroup)
public:
    explicit THostGroup(TComponent* Owner) : THostNode(Owner) {}
};

// The common base of screens and rules, and the type of every screen reference.
class THostScreenBase : public THostNode {
    Q_OBJECT
    ORV_NODE_CLASS(THostScreenBase)
public:
    explicit THostScreenBase(TComponent* Owner) : THostNode(Owner) {}

protected:
    THostScreenBase(TComponent* Owner, uint8_t InitialMode) : THostNode(Owner, InitialMode) {}
};

// A host screen: its cursor, its size and its fields (THostScreenField children).
class THostScreen : public THostScreenBase {
    Q_OBJECT
    Q_PROPERTY(int CursorPos READ CursorPos WRITE SetCursorPos)
    ORV_NODE_CLASS(THostScreen)
public:
    explicit THostScreen(TComponent* Owner);

    int32_t CursorPos() const { return FCursorPos; }
    // 1..1920, else "Value out of range".
    void SetCursorPos(int32_t Value);
    uint8_t FirstRow = 0, FirstCol = 0, Rows = 0, Cols = 0, Spare = 0;
    bool FieldsLoaded() const { return FFieldsLoaded; }
    // Fields read in the shared run-time mode: those that identify the screen, and those named.
    const std::vector<QPointer<THostNode>>& IdFields() const { return FIdFields; }
    const std::vector<QPointer<THostNode>>& NamedFields() const { return FNamedFields; }

    // The screen as a field list, which the screen keeps.
    TORVFields* GetFields();

    void ReadData(TReader& Reader) override;
    void WriteData(TWriter& Writer) override;
    void GetAliases(std::string& Text) override;

private:
    void ReadFieldList(TReader& Reader, std::vector<QPointer<THostNode>>* Keep, bool Owned);
    void WriteFieldList(TWriter& Writer, const std::function<bool(const class THostScreenField&)>& Take);
    void LoadFieldsOnDemand();

    int32_t FCursorPos = 1;
    std::unique_ptr<TORVFields> FFields;
    std::vector<QPointer<THostNode>> FIdFields;
    std::vector<QPointer<THostNode>> FNamedFields;
    bool FFieldsLoaded = false;
    bool FLoadingOnDemand = false;
};

using TwTypes::THTMLType;
using enum TwTypes::THTMLType;

// One field of a screen; it travels inside its screen's data.
class THostScreenField : public THostNode {
    Q_OBJECT
    Q_PROPERTY(int Row READ Row WRITE SetRow)
    Q_PROPERTY(int Col READ Col WRITE SetCol)
    Q_PROPERTY(int Len READ Len WRITE SetLen)
    Q_PROPERTY(TwTypes::TAttr Attr READ AttrFlags WRITE SetAttrFlags)
    Q_PROPERTY(int Eab READ EabValue WRITE SetEabValue)
    Q_PROPERTY(QString Data READ DataText WRITE SetDataText)
    // Its setter would do nothing: the inspector shows it read-only.
    Q_PROPERTY(QString Value READ DataText)
    Q_PROPERTY(QString MatchValue READ MatchValueText WRITE SetMatchValueText)
    Q_PROPERTY(bool Variable MEMBER Variable)
    Q_PROPERTY(bool ReadOnly MEMBER ReadOnly)
    Q_PROPERTY(TwTypes::TTestFieldType TestFieldType READ TestFieldTypeValue WRITE SetTestFieldTypeValue)
    Q_PROPERTY(TwTypes::TTestFlags TestFlags READ TestFlagsValue WRITE SetTestFlagsValue)
    Q_PROPERTY(TwTypes::THTMLType HTMLType MEMBER HTMLType)
    ORV_NODE_CLASS(THostScreenField)
public:
    explicit THostScreenField(TComponent* Owner);

    bool HasParent() const override { return false; }

    uint8_t Row() const { return FRow; }
    void SetRow(int Value); // 1..24
    uint8_t Col() const { return FCol; }
    void SetCol(int Value); // 1..80
    uint8_t Len() const { return FLen; }
    void SetLen(int Value); // 1..80
    TORVFieldAttribute Attr() const { return FAttr; }
    void SetAttr(TORVFieldAttribute Value);
    char Eab = 0;
    std::string Data;
    const std::string& Value() const { return Data; }
    std::string MatchValue;
    bool Variable = false;
    bool ReadOnly = false;
    THostTestFieldType TestFieldType() const { return FTestFieldType; }
    void SetTestFieldType(THostTestFieldType Value);
    THostTestFlags TestFlags() const { return FTestFlags; }
    void SetTestFlags(THostTestFlags Value);
    THTMLType HTMLType = htDefault;

    // The published forms of the values above.
    TwTypes::TAttr AttrFlags() const { return TwTypes::TAttr::fromInt(int(FAttr.Bits())); }
    void SetAttrFlags(TwTypes::TAttr Value) { SetAttr(TORVFieldAttribute::FromBits(uint32_t(Value.toInt()))); }
    int EabValue() const { return static_cast<unsigned char>(Eab); }
    void SetEabValue(int Value) { Eab = static_cast<char>(ValueInRange(Value)); }
    QString DataText() const;
    void SetDataText(const QString& Value);
    QString MatchValueText() const;
    void SetMatchValueText(const QString& Value);
    TwTypes::TTestFieldType TestFieldTypeValue() const { return TwTypes::TTestFieldType(FTestFieldType); }
    void SetTestFieldTypeValue(TwTypes::TTestFieldType Value) { SetTestFieldType(THostTestFieldType(Value)); }
    TwTypes::TTestFlags TestFlagsValue() const { return TwTypes::TTestFlags::fromInt(int(FTestFlags.Bits())); }
    void SetTestFlagsValue(TwTypes::TTestFlags Value) { SetTestFlags(THostTestFlags::FromBits(uint32_t(Value.toInt()))); }

    void ReadData(TReader& Reader) override;
    void WriteData(TWriter& Writer) override;
    // Not const: an empty MatchValue shown in the inspector is first filled from Data.
    void GetAliases(std::string& Text) override;

private:
    uint8_t FRow = 1, FCol = 1, FLen = 10;
    TORVFieldAttribute FAttr;
    THostTestFieldType FTestFieldType = tfNone;
    THostTestFlags FTestFlags;
};

// The rectangle of a rule, 1-based; 0 means not set.
class THostArea {
    Q_GADGET
    Q_PROPERTY(int StartRow READ StartRowValue WRITE SetStartRowValue)
    Q_PROPERTY(int StartCol READ StartColValue WRITE SetStartColValue)
    Q_PROPERTY(int EndRow READ EndRowValue WRITE SetEndRowValue)
    Q_PROPERTY(int EndCol READ EndColValue WRITE SetEndColValue)
public:
    uint8_t StartRow = 0, StartCol = 0, EndRow = 0, EndCol = 0;
    uint8_t Reserved = 0;

    int StartRowValue() const { return StartRow; }
    void SetStartRowValue(int Value) { StartRow = ValueInRange(Value); }
    int StartColValue() const { return StartCol; }
    void SetStartColValue(int Value) { StartCol = ValueInRange(Value); }
    int EndRowValue() const { return EndRow; }
    void SetEndRowValue(int Value) { EndRow = ValueInRange(Value); }
    int EndColValue() const { return EndCol; }
    void SetEndColValue(int Value) { EndCol = ValueInRange(Value); }

    // The rows and columns (1-based, inclusive) the area covers on a screen of RowCount
    // rows: 0 reaches the first or last; a start beyond its end is ignored; rows start at
    // most at 43 and columns end at most at 132.
    struct TBounds {
        int FirstRow, LastRow, FirstCol, LastCol;
    };
    TBounds Clip(int RowCount) const;
    // Records hold StartRow, EndRow, StartCol, EndCol as Integers.
    void WriteTo(TWriter& Writer) const;
    void ReadFrom(TReader& Reader);
};

enum THostRuleType { hrInclude, hrExclude };

// A rule that identifies screens: a regular expression that must (or must not) match
// the text of an area of the screen. Rules nest; every enclosing rule must pass too.
class THostRule : public THostScreenBase {
    Q_OBJECT
    Q_PROPERTY(QString Pattern READ PatternText WRITE SetPatternText)
    Q_PROPERTY(TRuleTypeValue RuleType READ RuleTypeValue WRITE SetRuleTypeValue)
    Q_PROPERTY(THostArea Area READ Area WRITE SetArea)
    ORV_NODE_CLASS(THostRule)
public:
    explicit THostRule(TComponent* Owner);

    THostArea& Area() { return FArea; }
    const THostArea& Area() const { return FArea; }
    void SetArea(const THostArea& Value) { FArea = Value; }
    THostRuleType RuleType = hrInclude;
    std::string Pattern = ".";
    QString PatternText() const;
    void SetPatternText(const QString& Value);
    // RuleType as the inspector lists it.
    enum TRuleTypeValue { Include = hrInclude, Exclude = hrExclude };
    Q_ENUM(TRuleTypeValue)
    TRuleTypeValue RuleTypeValue() const { return TRuleTypeValue(RuleType); }
    void SetRuleTypeValue(TRuleTypeValue Value) { RuleType = Value == Exclude ? hrExclude : hrInclude; }

    // Whether a screen, given as its text rows (row 1 first), passes the rule.
    bool Match(const std::vector<std::string>& Rows) const;
    void TakeFromSelection(TOrvScreen* Screen, int Parts) override;

    void ReadData(TReader& Reader) override;
    void WriteData(TWriter& Writer) override;
    void GetAliases(std::string& Text) override;

private:
    THostArea FArea;
};

// An identification item: the text at Row, Col of length Len.
class THostDictData : public THostNode {
    Q_OBJECT
    Q_PROPERTY(int Row READ RowValue WRITE SetRowValue)
    Q_PROPERTY(int Col READ ColValue WRITE SetColValue)
    Q_PROPERTY(int Len READ LenValue WRITE SetLenValue)
    ORV_NODE_CLASS(THostDictData)
public:
    explicit THostDictData(TComponent* Owner) : THostNode(Owner) {}
    uint8_t Row = 0, Col = 0, Len = 0;
    int RowValue() const { return Row; }
    void SetRowValue(int Value) { Row = ValueInRange(Value); }
    int ColValue() const { return Col; }
    void SetColValue(int Value) { Col = ValueInRange(Value); }
    int LenValue() const { return Len; }
    void SetLenValue(int Value) { Len = ValueInRange(Value); }
    void ReadData(TReader& Reader) override;
    void WriteData(TWriter& Writer) override;
};

// The "screen identification" item of a rule.
class THostScreenId : public THostDictData {
    Q_OBJECT
    ORV_NODE_CLASS(THostScreenId)
public:
    explicit THostScreenId(TComponent* Owner) : THostDictData(Owner) {}
};

// Enters the model's classes into the node-class registry, in registry order.
void RegisterModelNodes();
