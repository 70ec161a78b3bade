#pragma once
// The rest of the application model: screen actions and hotspots, navigators over lists
// that span several screens, HTML and script models, scripts, and plug-ins (references
// declared at application level with their parameters, plug-ins applied to nodes with
// their parameter values).

#include "platform/ByteString.h"
#include "platform/EnumSet.h"
#include "uTwNodes.h"

#include <functional>
#include <string>
#include <vector>

class THostFields;

// A node that lists its reference fields once; dropping a target, resolving stored ones
// and the binary GUID property all follow that list, in its order.
class THostReferringNode : public THostNode {
public:
    using THostNode::THostNode;

    void DropReference(THostNode* Node) override;
    void ResolveReference(THostNode* Node) override;
    // The references' GUIDs, then the node's own and its style's.
    void WriteGuids(TStream& Stream) override;
    void ReadGuids(TStream& Stream) override;

protected:
    // A reference field with the Id and GUID that a record stored for it.
    struct TStoredRef {
        THostNode* Node = nullptr;
        int32_t Id = 0;
        TGuid Guid {};
    };
    struct TRefSlot {
        TStoredRef& Ref;
        const TNodeClass& Class;
        std::function<void(THostNode*)> Set;
    };
    virtual std::vector<TRefSlot> References() = 0;
    using THostNode::ReadRef;
    void ReadRef(TReader& Reader, TStoredRef& Ref, const TNodeClass& Class)
    {
        ReadRef(Reader, Ref.Id, Ref.Guid, Ref.Node, Class.Name);
    }
    // For the destructors: sets every reference to nil through its setter.
    void ClearReferences();
};

using TAidKey = TwTypes::TAidKey;

// What a user does on a screen: type into a field, press an AID key, reach a target screen.
class THostScreenLink : public THostReferringNode {
    Q_OBJECT
    Q_PROPERTY(THostScreenBase* TargetScreen READ TargetScreen WRITE SetTargetScreen)
    Q_PROPERTY(THostScreenField* ActionField READ ActionField WRITE SetActionField)
    Q_PROPERTY(QString ActionFieldData READ ActionFieldDataText WRITE SetActionFieldDataText)
    Q_PROPERTY(TwTypes::TAidKey AidKey MEMBER AidKey)
    Q_PROPERTY(int CursorPos MEMBER CursorPos)
    Q_PROPERTY(int AsyncTime MEMBER AsyncTime)
    ORV_NODE_CLASS(THostScreenLink)
public:
    explicit THostScreenLink(TComponent* Owner);
    ~THostScreenLink() override;

    THostScreenBase* TargetScreen() const;
    void SetTargetScreen(THostScreenBase* Value);
    THostScreenField* ActionField() const;
    void SetActionField(THostScreenField* Value);
    std::string ActionFieldData;
    QString ActionFieldDataText() const;
    void SetActionFieldDataText(const QString& Value);
    TAidKey AidKey = TAidKey::ENTER;
    int32_t CursorPos = 0;
    int32_t AsyncTime = 0;
    // The action field's position as the record stored it ("R<row>C<col>").
    const std::string& ActionFieldName() const { return FActionFieldName; }

    void AddReferrer(THostNode* Node, THostNode** Ref) override;
    void ReadData(TReader& Reader) override;
    void WriteData(TWriter& Writer) override;
    void GetAliases(std::string& Text) override;

protected:
    std::vector<TRefSlot> References() override;

private:
    TStoredRef FTargetScreen;
    TStoredRef FActionField;
    std::string FActionFieldName;
};

// A screen action bound to the text that a regular expression finds in an area.
class THostHotSpot : public THostScreenLink {
    Q_OBJECT
    Q_PROPERTY(QString Pattern READ PatternText WRITE SetPatternText)
    Q_PROPERTY(THostArea Area READ Area WRITE SetArea)
    ORV_NODE_CLASS(THostHotSpot)
public:
    explicit THostHotSpot(TComponent* Owner);

    THostArea& Area() { return FArea; }
    const THostArea& Area() const { return FArea; }
    void SetArea(const THostArea& Value) { FArea = Value; }
    std::string Pattern;
    QString PatternText() const;
    void SetPatternText(const QString& Value);

    void ReadData(TReader& Reader) override;
    void WriteData(TWriter& Writer) override;
    void GetAliases(std::string& Text) override;

private:
    THostArea FArea;
};

// Appends to Fields a field (for an 80 x 24 screen) per match of the hotspot's Pattern in
// its area of the screen text Rows (row 1 first); the field holds the match without its
// surrounding blanks. Returns whether anything matched.
bool FindHotSpotFields(const THostHotSpot& HotSpot, const std::vector<std::string>& Rows, THostFields& Fields);

// Walks a list that spans several screens.
class THostNavigator : public THostReferringNode {
    Q_OBJECT
    Q_PROPERTY(THostNavigator* NextNavigator READ NextNavigator WRITE SetNextNavigator)
    Q_PROPERTY(THostScreenBase* EndScreen READ EndScreen WRITE SetEndScreen)
    Q_PROPERTY(THostScreenLink* ScreenLink READ ScreenLink WRITE SetScreenLink)
    Q_PROPERTY(int MaxPages MEMBER MaxPages)
    Q_PROPERTY(QString ScreenLinks READ ScreenLinksText WRITE SetScreenLinksText)
    ORV_NODE_CLASS(THostNavigator)
public:
    explicit THostNavigator(TComponent* Owner);
    ~THostNavigator() override;

    THostNavigator* NextNavigator() const;
    void SetNextNavigator(THostNavigator* Value);
    THostScreenBase* EndScreen() const;
    void SetEndScreen(THostScreenBase* Value);
    THostScreenLink* ScreenLink() const;
    // Never changes ScreenLinks.
    void SetScreenLink(THostScreenLink* Value);
    int32_t MaxPages = 0;
    std::string ScreenLinks;
    QString ScreenLinksText() const { return BytesToQString(ScreenLinks); }
    void SetScreenLinksText(const QString& Value) { ScreenLinks = QStringToBytes(Value); }
    // Kept from the record and written back; nothing else sets them.
    int32_t Reserved1 = 0, Reserved2 = 0;

    void ReadData(TReader& Reader) override;
    void WriteData(TWriter& Writer) override;
    void GetAliases(std::string& Text) override;

protected:
    std::vector<TRefSlot> References() override;

private:
    TStoredRef FNextNavigator;
    TStoredRef FEndScreen;
    TStoredRef FScreenLink;
};

class THostHTMLModel : public THostNode {
    Q_OBJECT
    Q_PROPERTY(QString HtmlFile READ HtmlFileText WRITE SetHtmlFileText)
    ORV_NODE_CLASS(THostHTMLModel)
public:
    explicit THostHTMLModel(TComponent* Owner)
        : THostNode(Owner)
    {
    }
    std::string HtmlFile;
    QString HtmlFileText() const { return BytesToQString(HtmlFile); }
    void SetHtmlFileText(const QString& Value) { HtmlFile = QStringToBytes(Value); }
    void ReadData(TReader& Reader) override;
    void WriteData(TWriter& Writer) override;
    void GetAliases(std::string& Text) override;
};

class THostHTMLPart : public THostNode {
    Q_OBJECT
    Q_PROPERTY(QString HtmlFile READ HtmlFileText WRITE SetHtmlFileText)
    Q_PROPERTY(QString Part READ PartText WRITE SetPartText)
    ORV_NODE_CLASS(THostHTMLPart)
public:
    explicit THostHTMLPart(TComponent* Owner)
        : THostNode(Owner)
    {
    }
    std::string HtmlFile;
    std::string Part;
    QString HtmlFileText() const { return BytesToQString(HtmlFile); }
    void SetHtmlFileText(const QString& Value) { HtmlFile = QStringToBytes(Value); }
    QString PartText() const { return BytesToQString(Part); }
    void SetPartText(const QString& Value) { Part = QStringToBytes(Value); }
    void ReadData(TReader& Reader) override;
    void WriteData(TWriter& Writer) override;
    void GetAliases(std::string& Text) override;
};

enum TAspTypeEnum { atIn, AtOut };
using TAspType = TEnumSet<TAspTypeEnum>;

class THostAspModel : public THostNode {
    Q_OBJECT
    Q_PROPERTY(QString AspFile READ AspFileText WRITE SetAspFileText)
    Q_PROPERTY(TwTypes::TAspType AspType READ AspTypeValue WRITE SetAspTypeValue)
    ORV_NODE_CLASS(THostAspModel)
public:
    explicit THostAspModel(TComponent* Owner);
    std::string AspFile;
    TAspType AspType;
    QString AspFileText() const { return BytesToQString(AspFile); }
    void SetAspFileText(const QString& Value) { AspFile = QStringToBytes(Value); }
    TwTypes::TAspType AspTypeValue() const { return TwTypes::TAspType::fromInt(int(AspType.Bits())); }
    void SetAspTypeValue(TwTypes::TAspType Value) { AspType = TAspType::FromBits(uint32_t(Value.toInt()) & 3); }
    void ReadData(TReader& Reader) override;
    void WriteData(TWriter& Writer) override;
    void GetAliases(std::string& Text) override;
};

using TwTypes::TScriptEvent;
using enum TwTypes::TScriptEvent;

// A script of the application; changes in the editor are announced on the event bus.
class THostScript : public THostNode {
    Q_OBJECT
    Q_PROPERTY(TwTypes::TScriptEvent Event READ Event WRITE SetEvent)
    ORV_NODE_CLASS(THostScript)
public:
    static constexpr uint32_t EventChanged = 8231;

    explicit THostScript(TComponent* Owner)
        : THostNode(Owner)
    {
    }
    TScriptEvent Event() const { return FEvent; }
    void SetEvent(TScriptEvent Value);
    void SetDesc(const std::string& Value) override;
    TScriptEvent LastEvent() const { return FLastEvent; }
    const std::string& LastDesc() const { return FLastDesc; }

    void ReadData(TReader& Reader) override;
    void WriteData(TWriter& Writer) override;

private:
    void Changed();

    TScriptEvent FEvent = seBuildResponse;
    TScriptEvent FLastEvent = seBuildResponse;
    std::string FLastDesc;
};

// A plug-in reference declared by the application; its Desc names the plug-in.
class THostStyleClass : public THostNode {
    Q_OBJECT
    ORV_NODE_CLASS(THostStyleClass)
public:
    explicit THostStyleClass(TComponent* Owner);
    // A new name must be a valid name and unique among the sibling plug-in references,
    // letter case ignored; else an exception.
    void SetDesc(const std::string& Value) override;
    void GetAliases(std::string& Text) override;
};

using TwTypes::TStylePropertyType;
using enum TwTypes::TStylePropertyType;

// A parameter of a plug-in reference.
class THostStyleClassProperty : public THostReferringNode {
    Q_OBJECT
    Q_PROPERTY(TwTypes::TStylePropertyType Tipo READ Tipo WRITE SetTipo)
    Q_PROPERTY(QString DefaultStringValue READ DefaultStringText WRITE SetDefaultStringText)
    Q_PROPERTY(int DefaultIntegerValue MEMBER DefaultIntegerValue)
    Q_PROPERTY(bool DefaultBooleanValue MEMBER DefaultBooleanValue)
    Q_PROPERTY(THostStyleClass* StyleClass READ StyleClass WRITE SetStyleClass)
    ORV_NODE_CLASS(THostStyleClassProperty)
public:
    explicit THostStyleClassProperty(TComponent* Owner);
    ~THostStyleClassProperty() override;

    TStylePropertyType Tipo() const { return FTipo; }
    void SetTipo(TStylePropertyType Value);
    THostStyleClass* StyleClass() const;
    // A change to another plug-in reference takes its name.
    void SetStyleClass(THostStyleClass* Value);
    std::string DefaultStringValue;
    int32_t DefaultIntegerValue = 0;
    bool DefaultBooleanValue = false;
    QString DefaultStringText() const { return BytesToQString(DefaultStringValue); }
    void SetDefaultStringText(const QString& Value) { DefaultStringValue = QStringToBytes(Value); }

    void ReadData(TReader& Reader) override;
    void WriteData(TWriter& Writer) override;
    void GetAliases(std::string& Text) override;

protected:
    std::vector<TRefSlot> References() override;

private:
    TStylePropertyType FTipo = ptString;
    TStoredRef FStyleClass;
};

// A plug-in applied to its parent node.
class THostStyle : public THostReferringNode {
    Q_OBJECT
    Q_PROPERTY(THostStyleClass* StyleClass READ StyleClass WRITE SetStyleClass)
    Q_PROPERTY(QString OnTakeAction READ OnTakeActionText WRITE SetOnTakeActionText)
    Q_PROPERTY(QString OnGenResponse READ OnGenResponseText WRITE SetOnGenResponseText)
    Q_PROPERTY(QString OnProcessRequest READ OnProcessRequestText WRITE SetOnProcessRequestText)
    Q_PROPERTY(QString Part READ PartText WRITE SetPartText)
    ORV_NODE_CLASS(THostStyle)
public:
    explicit THostStyle(TComponent* Owner);
    ~THostStyle() override;

    THostStyleClass* StyleClass() const;
    void SetStyleClass(THostStyleClass* Value);
    std::string OnTakeAction = "TakeAction";
    std::string OnGenResponse = "GenResponse";
    std::string OnProcessRequest = "ProcessRequest";
    std::string Part;
    QString OnTakeActionText() const { return BytesToQString(OnTakeAction); }
    void SetOnTakeActionText(const QString& Value) { OnTakeAction = QStringToBytes(Value); }
    QString OnGenResponseText() const { return BytesToQString(OnGenResponse); }
    void SetOnGenResponseText(const QString& Value) { OnGenResponse = QStringToBytes(Value); }
    QString OnProcessRequestText() const { return BytesToQString(OnProcessRequest); }
    void SetOnProcessRequestText(const QString& Value) { OnProcessRequest = QStringToBytes(Value); }
    QString PartText() const { return BytesToQString(Part); }
    void SetPartText(const QString& Value) { Part = QStringToBytes(Value); }

    void ReadData(TReader& Reader) override;
    void WriteData(TWriter& Writer) override;
    void GetAliases(std::string& Text) override;

protected:
    std::vector<TRefSlot> References() override;

private:
    TStoredRef FStyleClass;
    // A second plug-in reference that records carry; nothing sets it.
    int32_t FSecondClassId = 0;
    TGuid FSecondClassGuid {};
};

// A parameter value of a plug-in.
class THostStyleProperty : public THostReferringNode {
    Q_OBJECT
    Q_PROPERTY(QString DefaultStringValue READ DefaultStringText WRITE SetDefaultStringText)
    Q_PROPERTY(int DefaultIntegerValue MEMBER DefaultIntegerValue)
    Q_PROPERTY(bool DefaultBooleanValue MEMBER DefaultBooleanValue)
    Q_PROPERTY(THostStyleClassProperty* StyleClassProperty READ StyleClassProperty WRITE SetStyleClassProperty)
    ORV_NODE_CLASS(THostStyleProperty)
public:
    explicit THostStyleProperty(TComponent* Owner);
    ~THostStyleProperty() override;

    THostStyleClassProperty* StyleClassProperty() const;
    // Takes the definition's name (empty for none).
    void SetStyleClassProperty(THostStyleClassProperty* Value);
    std::string DefaultStringValue;
    int32_t DefaultIntegerValue = 0;
    bool DefaultBooleanValue = false;
    QString DefaultStringText() const { return BytesToQString(DefaultStringValue); }
    void SetDefaultStringText(const QString& Value) { DefaultStringValue = QStringToBytes(Value); }
    // The parameter type as the record stored it.
    int32_t ReadType() const { return FReadType; }

    void ReadData(TReader& Reader) override;
    void WriteData(TWriter& Writer) override;
    void GetAliases(std::string& Text) override;

protected:
    std::vector<TRefSlot> References() override;

private:
    TStoredRef FStyleClassProperty;
    int32_t FReadType = 0;
};

// Enters these classes into the node-class registry after the model's own.
void RegisterActionNodes();
