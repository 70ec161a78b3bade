#pragma once
// The host node: the common base of every node of an application template (application,
// groups, screens, rules, fields, actions, plug-ins) and of the template manager. A node
// has a place in the model tree, a description, an Id and a GUID, references to other
// nodes that survive saving and loading, a versioned record in the value stream, a
// stream form of its whole subtree and a storage of its own in a template file.
//
// Also here: the node-class registry (which classes exist, what they are called, which
// classes may hold them) and the lookup of node classes by name used when reading.

#include "platform/Component.h"
#include "session/uOrvCD.h"
#include "session/uOrvValueStream.h"

#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class THostNode;
class THostApp;
// The template manager: a THostNode, reached only as such here.
class TOVAdmin;
namespace orvscreen {
class TOrvScreen;
}
using orvscreen::TOrvScreen;

// A GUID in the byte layout it has in files and streams (first three groups little-endian).
using TGuid = std::array<uint8_t, 16>;

// A GUID counts as empty when its first 32 bits are 0.
bool GuidIsEmpty(const TGuid& Guid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GuidToString(const TGuid& Guid);
TGuid CreateGuid();

// Throws STextNotKept for text that Windows-1252, the code page a node keeps its text in,
// cannot hold (FitsByteString): typed text is refused rather than stored with "?" for the
// letters the code page lacks.
void CheckNodeText(const QString& Text);

// --- node classes -----------------------------------------------------------------------

// What a class reference is elsewhere: the class's name, its base and how to make one.
struct TNodeClass {
    const char* Name;
    const TNodeClass* Base;
    THostNode* (*Create)(TComponent* Owner);

    bool InheritsFrom(const TNodeClass* Class) const;
    // Compared by name: a pending reference names the class its target must have.
    bool InheritsFrom(const char* ClassName) const;
};

#define ORV_NODE_CLASS(Class)                                                   \
public:                                                                        \
    static const TNodeClass& StaticClass();                                    \
    const TNodeClass& NodeClass() const override { return StaticClass(); }

#define ORV_NODE_CLASS_IMPL(Class, BaseClass)                                                       \
    const TNodeClass& Class::StaticClass()                                                         \
    {                                                                                              \
        static const TNodeClass info{#Class, &BaseClass::StaticClass(),                             \
                                     [](TComponent* Owner) -> THostNode* { return new Class(Owner); }}; \
        return info;                                                                               \
    }

// Makes a class known by name to the readers of templates and subtree streams.
void RegisterNodeClass(const TNodeClass& Class);
// The registered class of that name (letter case ignored), nullptr when there is none.
const TNodeClass* FindNodeClass(const std::string& Name);

// One entry of the node-class registry.
struct TNodeInfo {
    const TNodeClass* NodeClass = nullptr;
    std::string DisplayName;
    std::vector<const TNodeClass*> Parents;
    // "Add <display name>" for each class that may be a child of NodeClass, with that class.
    std::vector<std::pair<std::string, const TNodeClass*>> AddItems;
    bool Offered = false;
    bool SecondFlag = false;
};

// Appends an entry and makes the class known by name. A class registered twice keeps its
// first entry.
void RegisterNode(const TNodeClass& NodeClass, const std::string& DisplayName,
                  std::vector<const TNodeClass*> Parents, bool Offered, bool SecondFlag);
// Fills the Add lists from the parents of every entry; run after the built-in entries.
void BuildAddItems();
// Position of the class's entry, -1 when it has none.
int RegistryIndexOf(const TNodeClass* Class);
int RegistryCount();
const TNodeInfo& RegistryItem(int Index);

// --- the node ---------------------------------------------------------------------------

// A method of the form that holds the manager, run when a node is selected; it travels
// in the subtree stream by name.
struct TNodeSelectEvent {
    QPointer<QObject> Object;
    std::string MethodName;
    bool Assigned() const { return Object && !MethodName.empty(); }
};

// Change kinds for the application's change handler.
enum : int { nkAdded = 0, nkRemoved = 1, nkDescChanged = 2 };

// Set by Touch; the template editor reads and clears it.
extern bool TemplateModified;

// The published properties are Q_PROPERTYs, so that the template editor's inspector can
// list and edit them; strings travel as QString in the display code page.
class THostNode : public TQtComponent<QObject> {
    Q_OBJECT
    Q_PROPERTY(QString Desc READ DescText WRITE SetDescText)
    Q_PROPERTY(THostNode* Style READ Style WRITE SetStyle)
public:
    static const TNodeClass& StaticClass();
    virtual const TNodeClass& NodeClass() const { return StaticClass(); }
    const char* ClassName() const { return NodeClass().Name; }
    bool InheritsFrom(const TNodeClass& Class) const { return NodeClass().InheritsFrom(&Class); }

    explicit THostNode(TComponent* Owner);
    ~THostNode() override;

    // Model tree.
    int ChildCount() const { return static_cast<int>(FChildren.size()); }
    // "Invalid index" outside 0..ChildCount-1.
    THostNode* Child(int Index) const;
    const std::vector<THostNode*>& Children() const { return FChildren; }
    TComponent* GetParentComponent() const { return FParent; }
    THostNode* ParentNode() const;
    virtual void SetParentComponent(TComponent* NewParent);
    virtual bool HasParent() const { return true; }
    void GetChildren(const std::function<void(THostNode*)>& Proc) const;
    // The nearest application among the node and its ancestors.
    THostApp* GetApp() const;
    // Move the node one place earlier or later among its owner's components; each
    // returns the place before the move (0 without a parent, when nothing moves).
    int MoveUp();
    int MoveDown();

    // Description; SetName stores the description too, the component name stays empty.
    const std::string& Desc() const { return FDesc; }
    virtual void SetDesc(const std::string& Value);
    void SetName(const std::string& Value) { SetDesc(Value); }
    QString DescText() const;
    void SetDescText(const QString& Value);

    int32_t Id() const { return FId; }
    void SetId(int32_t Value) { FId = Value; }
    const TGuid& Guid() const { return FGuid; }
    void SetGuid(const TGuid& NewGuid);
    // False for an empty buffer, else whether the bytes are Node's GUID.
    static bool GuidEquals(const THostNode* Node, const TGuid& Buffer);

    int32_t Version() const { return FVersion; }
    void SetVersion(int32_t Value) { FVersion = Value; }
    uint8_t DataCount() const { return FDataCount; }
    uint8_t DataIndex() const { return FDataIndex; }
    void SetDataIndex(uint8_t Value) { FDataIndex = Value; }

    uint8_t Mode() const { return FMode; }
    bool RunTime() const { return FRunTime; }
    bool Shared() const { return FShared; }
    virtual void SetMode(uint8_t Mode);
    virtual void SetShared(bool Value) { FShared = Value; }
    // Takes what the node can from the block selected on a screen control (Parts: bit 0
    // the area, bit 1 the text); nodes that take nothing ignore it.
    virtual void TakeFromSelection(TOrvScreen* Screen, int Parts) { (void)Screen, (void)Parts; }

    THostApp* App() const;
    void SetApp(THostApp* Value);
    THostNode* Manager() const { return FManager; }
    void SetManager(THostNode* Value) { FManager = Value; }

    double ModifiedTime() const { return FModifiedTime; }
    static void Touch(THostNode* Node);
    const std::string& StorageName() const { return FStorageName; }
    // The manager keeps the template's file name here.
    void SetStorageName(const std::string& Value) { FStorageName = Value; }
    bool Reading() const { return FReading; }
    bool Writing() const { return FWriting; }

    // The plug-in applied to this node: a THostStyle or nothing.
    THostNode* Style() const { return FStyle; }
    void SetStyle(THostNode* Value);
    int32_t StyleId() const { return FStyleId; }
    const TGuid& StyleGuid() const { return FStyleGuid; }

    TNodeSelectEvent OnSelect;

    // References between nodes.
    int ReferrerCount() const { return static_cast<int>(FReferrers.size()); }
    // Registers Node as a referrer and, when Ref is given, points *Ref at this node.
    virtual void AddReferrer(THostNode* Node, THostNode** Ref);
    void RemoveReferrer(THostNode* Node);
    virtual void DropReference(THostNode* Node);
    virtual void ResolveReference(THostNode* Node);
    void WriteRef(TWriter& Writer, const THostNode* Node) const;

    // Records and streams.
    virtual void WriteGuids(TStream& Stream);
    virtual void ReadGuids(TStream& Stream);
    virtual void ReadData(TReader& Reader);
    virtual void WriteData(TWriter& Writer);
    virtual void ReadSubtree(TReader& Reader);
    // As ReadSubtree, false when a class unknown here stopped the reading part-way.
    bool ReadWholeSubtree(TReader& Reader);
    virtual void WriteSubtree(TWriter& Writer);
    virtual void LoadFromStream(TStream& Stream);
    virtual void SaveToStream(TStream& Stream);

    // Template file: the node's storage and data streams.
    void ReadDataStream(TStorage& Storage);
    void WriteDataStream(TStorage& Storage);
    void LoadFromStorage(const std::string& Name, TStorage& ParentStorage);
    void SaveToStorage(TStorage& ParentStorage);

    // Questions of the template editor.
    int RegistryIndex() const;
    void EnumChildClasses(const std::function<void(const std::string& Caption, const TNodeClass* ChildClass, int Index)>& Callback) const;
    virtual void GetAliases(std::string& Text);
    bool CanAccept(const TNodeClass* ChildClass) const;
    static THostNode* FindChild(const THostNode* Parent, const TNodeClass* Class);
    virtual THostNode* FindNode(const std::string& Name, const TNodeClass* Class) const;
    static THostNode* FindIn(const THostNode* Root, const std::string& Name, const TNodeClass* Class);

    // Deepest subtree that the readers build; deeper input is refused.
    static constexpr int MaxDepth = 128;

protected:
    // For classes that pick their run-time mode before the base is set up: only Mode 2
    // survives, anything else becomes editing mode.
    THostNode(TComponent* Owner, uint8_t InitialMode);

    void Notification(TComponent* AComponent, TOperation Operation) override;

    // Sets a reference field and keeps both nodes' referrer lists right.
    void SetReference(THostNode*& Field, THostNode* Value);
    // Reads a reference of a record; a GUID becomes a pending reference of the application,
    // resolved to a node of RequiredClass when the application stops updating.
    void ReadRef(TReader& Reader, int32_t& StoredId, TGuid& StoredGuid, THostNode*& Field, const char* RequiredClass);
    // The binary GUID property's form of a reference: 16 bytes, no Id.
    void WriteGuidRef(TStream& Stream, TGuid& Buffer, const THostNode* Target);
    void ReadGuidRef(TStream& Stream, TGuid& Buffer, THostNode*& Field, const char* RequiredClass);
    // Whether Node, of Class, is the target a record named: by its Id in records without
    // GUIDs, else by its GUID.
    bool IsStoredTarget(const THostNode* Node, const TNodeClass& Class, int32_t StoredId, const TGuid& StoredGuid) const;
    THostNode* SecondRef() const { return FSecondRef; }
    // Queues a node of the oldest formats for the match of stored Ids.
    void AddToFixupNodes();
    // Frees the model children, first one first.
    void DestroyChildren();
    int BaseVersion() const { return (FVersion >> 8) & 0xFF; }
    void SetClassVersion(uint8_t Lo) { FVersion = (FVersion & ~0xFF) | Lo; }

    uint8_t FDataCount = 1;
    std::string FNameStem;

private:
    int MoveBy(int Step);
    void Init(TComponent* Owner, uint8_t InitialMode);
    bool ReadSubtreeAt(TReader& Reader, int Depth);
    void LoadFromStorageAt(const std::string& Name, TStorage& ParentStorage, int Depth);
    THostNode* NewChild(const TNodeClass& Class);
    std::string DataStreamName() const;
    void RemoveFromApp();

    std::string FDesc;
    double FModifiedTime = 0;
    bool FRunTime = false;
    uint8_t FMode = 0;
    bool FShared = false;
    QPointer<THostNode> FManager;
    QPointer<THostNode> FApp;
    uint8_t FDataIndex = 0;
    int32_t FId = 0;
    THostNode* FStyle = nullptr;
    int32_t FStyleId = 0;
    TGuid FStyleGuid{};
    int32_t FSecondRefId = 0;
    THostNode* FSecondRef = nullptr;
    std::string FStorageName;
    TGuid FGuid{};
    std::vector<THostNode*> FReferrers;
    bool FReading = false;
    bool FWriting = false;
    TComponent* FParent = nullptr;
    int32_t FVersion = 1;
    std::vector<THostNode*> FChildren;

    friend class THostApp;
    bool FInFixupNodes = false;
    bool FInOldNodes = false;
};

// A node of a record of the oldest formats waits in FixupNodes; one of a newer format
// leaves a pending reference per reference field it read.
struct TNodeFixup {
    THostNode* Referrer = nullptr;
    TGuid* Guid = nullptr;
    THostNode** Field = nullptr;
    const char* RequiredClass = nullptr;
};

// What the application keeps for the base while nodes are read.
struct TNodeIndex {
    std::map<std::string, THostNode*> GuidIndex;
    std::map<std::string, THostNode*> ClashedGuids;
    std::vector<TNodeFixup> Fixups;
    std::vector<THostNode*> FixupNodes;
    std::vector<THostNode*> OldNodes;
};
