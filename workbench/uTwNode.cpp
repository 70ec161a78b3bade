/*
 * Keeps the template node tree. Each node has an owner, a parent and an ordered child list,
 * belongs to an application node found up the tree, and is indexed there by its GUID. Node classes
 * are registered with their allowed parents; BuildAddItems turns these into the editor's Add
 * commands, and CanAccept into its paste rule. Links between nodes are recorded on both sides
 * through SetReference, so a node being destroyed clears every field that points to it. A node
 * saves either as a subtree stream (its data records, then its children) or as a storage with one
 * stream per record and one sub-storage per child; references read from either are queued as
 * fixups in the application's index and matched by GUID later.
 */
#include "uTwNode.h"

#include "uTWConst.h"
#include "uTwActionNodes.h"
#include "uTwNodes.h"

#include "platform/ByteString.h"

#include <QDate>
#include <QDateTime>
#include <QMetaMethod>
#include <QUuid>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

// Set by Touch and by other changes to a template; copies that change no template put it back, as
// the editor's unsaved-changes flag.
bool TemplateModified = false;

namespace {

// Ids of new nodes; all nodes are made on the GUI thread, so this is one per process in effect.
thread_local int32_t NodeCounter = 0;

double Now()
{
    // A day count with the time of day as a fraction: the days from the base date in the code to
    // today, plus milliseconds since midnight divided by 86,400,000, so noon adds 0.5.
    const QDateTime now = QDateTime::currentDateTime();
    return double(QDate(1899, 12, 30).daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

std::vector<const TNodeClass*>& KnownClasses()
{
    // These are function statics, built on first use, so registrations made during static
    // initialisation in other files find them ready.
    static std::vector<const TNodeClass*> classes;
    return classes;
}

std::vector<TNodeInfo>& Registry()
{
    static std::vector<TNodeInfo> registry;
    return registry;
}

const TNodeInfo* InfoOf(const TNodeClass* Class)
{
    const int i = RegistryIndexOf(Class);
    return i < 0 ? nullptr : &Registry()[static_cast<size_t>(i)];
}

// A method of Object's class, by name, that can stand for a node's OnSelect.
bool HasMethod(QObject* Object, const std::string& Name)
{
    if (!Object)
        return false;
    // Every method of the meta-object, inherited ones included, is matched by name only;
    // parameters are not compared.
    const QMetaObject* meta = Object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i)
        if (meta->method(i).name() == QByteArray::fromStdString(Name))
            return true;
    return false;
}

template <class T>
void EraseValue(std::vector<T>& List, const T& Value)
{
    // Removes every copy of Value, not just the first.
    List.erase(std::remove(List.begin(), List.end(), Value), List.end());
}

// Sets a flag for the duration of a read or write, also when it fails.
class TFlagScope {
public:
    explicit TFlagScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
    // The flag returns to false on exit, not to whatever value it held before.
    ~TFlagScope() { FFlag = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& FFlag;
};

} // namespace

// --- GUIDs ------------------------------------------------------------------------------

bool GuidIsEmpty(const TGuid& Guid)
{
    return Guid[0] == 0 && Guid[1] == 0 && Guid[2] == 0 && Guid[3] == 0;
}

std::string GuidToString(const TGuid& Guid)
{
    static const char hex[] = "0123456789ABCDEF";
    // Text order: the first three groups stand little-endian in the bytes.
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string s = "{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += '-';
        // Bytes 3, 2, 1, 0 give the first eight hex digits, then 5, 4 and 7, 6; the last eight
        // bytes print in stored order, as in {00112233-4455-...}.
        const uint8_t b = Guid[static_cast<size_t>(order[i])];
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s + "}";
}

TGuid CreateGuid()
{
    // The RFC 4122 bytes go through the same order that GuidToString reads, so the text of a new
    // GUID matches QUuid's own.
    const QByteArray rfc = QUuid::createUuid().toRfc4122();
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    TGuid g{};
    for (int i = 0; i < 16; ++i)
        g[static_cast<size_t>(order[i])] = static_cast<uint8_t>(rfc[i]);
    return g;
}

void CheckNodeText(const QString& Text)
{
    // Raises Exception with TwConst::STextNotKept whenever FitsByteString rejects Text.
    if (!FitsByteString(Text))
        throw Exception(TwConst::STextNotKept);
}

// --- classes and registry ---------------------------------------------------------------

bool TNodeClass::InheritsFrom(const TNodeClass* Class) const
{
    // The walk along Base starts at this class, so a class counts as inheriting from itself.
    for (const TNodeClass* c = this; c; c = c->Base)
        if (c == Class)
            return true;
    return false;
}

bool TNodeClass::InheritsFrom(const char* ClassName) const
{
    // Names compare case-sensitively here, unlike FindNodeClass, which uses SameText.
    for (const TNodeClass* c = this; c; c = c->Base)
        if (std::strcmp(c->Name, ClassName) == 0)
            return true;
    return false;
}

void RegisterNodeClass(const TNodeClass& Class)
{
    auto& classes = KnownClasses();
    // A class is registered once per address; a second call with the same object does nothing.
    if (std::find(classes.begin(), classes.end(), &Class) == classes.end())
        classes.push_back(&Class);
}

const TNodeClass* FindNodeClass(const std::string& Name)
{
    // The first registered class whose name matches by SameText wins; nullptr when none matches.
    for (const TNodeClass* c : KnownClasses())
        if (SameText(c->Name, Name))
            return c;
    return nullptr;
}

void RegisterNode(const TNodeClass& NodeClass, const std::string& DisplayName,
                  std::vector<const TNodeClass*> Parents, bool Offered, bool SecondFlag)
{
    // The first registration of a class stands; later calls with other names or parents are
    // ignored.
    if (RegistryIndexOf(&NodeClass) >= 0)
        return;
    RegisterNodeClass(NodeClass);
    TNodeInfo info;
    info.NodeClass = &NodeClass;
    info.DisplayName = DisplayName;
    info.Parents = std::move(Parents);
    info.Offered = Offered;
    info.SecondFlag = SecondFlag;
    Registry().push_back(std::move(info));
}

void BuildAddItems()
{
    auto& registry = Registry();
    // Each registered parent listed for a class gets one "Add <DisplayName>" item for it;
    // unregistered parents are skipped, and classes already held are not added twice, so the
    // function can run again after more registrations.
    for (const TNodeInfo& x : registry) {
        for (const TNodeClass* p : x.Parents) {
            const int pi = RegistryIndexOf(p);
            if (pi < 0)
                continue;
            auto& items = registry[static_cast<size_t>(pi)].AddItems;
            const bool held = std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.second == x.NodeClass; });
            if (!held)
                items.emplace_back("Add " + x.DisplayName, x.NodeClass);
        }
    }
}

int RegistryIndexOf(const TNodeClass* Class)
{
    const auto& registry = Registry();
    for (size_t i = 0; i < registry.size(); ++i)
        if (registry[i].NodeClass == Class)
            return static_cast<int>(i);
    return -1;
}

int RegistryCount()
{
    return static_cast<int>(Registry().size());
}

const TNodeInfo& RegistryItem(int Index)
{
    if (Index < 0 || Index >= RegistryCount())
        throw Exception(TwConst::SInvalidIndex);
    return Registry()[static_cast<size_t>(Index)];
}

// --- THostNode --------------------------------------------------------------------------

const TNodeClass& THostNode::StaticClass()
{
    // The class record's factory makes a plain THostNode owned by Owner.
    static const TNodeClass info{"THostNode", nullptr, [](TComponent* Owner) -> THostNode* { return new THostNode(Owner); }};
    return info;
}

THostNode::THostNode(TComponent* Owner) : TQtComponent<QObject>(Owner)
{
    Init(Owner, 0);
}

THostNode::THostNode(TComponent* Owner, uint8_t InitialMode) : TQtComponent<QObject>(Owner)
{
    Init(Owner, InitialMode);
}

void THostNode::Init(TComponent* Owner, uint8_t InitialMode)
{
    // Only mode 2 survives; every other InitialMode starts the node in design mode 0.
    FMode = InitialMode == 2 ? 2 : 0;
    SetMode(FMode);
    FModifiedTime = Now();
    FVersion = 1;
    FDataCount = 1;
    // The counter is post-incremented, so the first node of a thread gets Id 0, which WriteRef
    // writes as no reference.
    FId = NodeCounter++;
    // A node made in the editor needs its identity before the first save: references to
    // it are written as its GUID and would find nothing when read back.
    FGuid = CreateGuid();
    // The owner stands as parent until SetParentComponent places the node.
    FParent = Owner;
}

THostNode::~THostNode()
{
    // Destroying runs first, before the node leaves the application's index and the tree.
    Destroying();
    // An application reaching this point is no longer one; it has emptied its indexes itself.
    THostApp* app = FApp.data() == this ? nullptr : App();
    RemoveFromApp();
    // Views hear of the removal only for design nodes whose application is not itself being
    // destroyed.
    if (!FRunTime && app && !app->IsDestroying() && app->OnChange) {
        try {
            app->OnChange(this, nkRemoved);
        } catch (...) {
            // A view that fails to drop the node must not stop the node from going.
        }
    }
    SetStyle(nullptr);
    SetReference(FSecondRef, nullptr);
    std::vector<THostNode*> referrers;
    // The list is swapped out first because each referrer's DropReference calls RemoveReferrer on
    // this node, which then finds an empty list instead of the one being walked.
    referrers.swap(FReferrers);
    for (THostNode* r : referrers)
        r->DropReference(this);
    if (THostNode* parent = ParentNode())
        EraseValue(parent->FChildren, this);
    DestroyChildren();
}

void THostNode::RemoveFromApp()
{
    // An application node holds the index itself, so it has no entries to leave.
    if (!FApp || FApp.data() == this)
        return;
    THostApp* app = App();
    TNodeIndex& index = app->Index();
    auto g = index.GuidIndex.find(GuidToString(FGuid));
    // The GUID entry is erased only while it still names this node; another node may own that key.
    if (g != index.GuidIndex.end() && g->second == this)
        index.GuidIndex.erase(g);
    // Clash records, queued fixups, and the fixup and old-node lists all drop this node, so none
    // of them points to it once it is freed.
    std::erase_if(index.ClashedGuids, [this](const auto& entry) { return entry.second == this; });
    std::erase_if(index.Fixups, [this](const TNodeFixup& f) { return f.Referrer == this; });
    EraseValue(index.FixupNodes, this);
    EraseValue(index.OldNodes, this);
}

void THostNode::DestroyChildren()
{
    while (!FChildren.empty()) {
        // Deleting a child runs its destructor, which erases the child from this list.
        THostNode* child = FChildren.front();
        delete child;
        // A child always takes itself out of the list; make sure the loop ends if not.
        EraseValue(FChildren, child);
    }
}

THostNode* THostNode::Child(int Index) const
{
    if (Index < 0 || Index >= ChildCount())
        throw Exception(TwConst::SInvalidIndex);
    return FChildren[static_cast<size_t>(Index)];
}

THostNode* THostNode::ParentNode() const
{
    return dynamic_cast<THostNode*>(FParent);
}

void THostNode::GetChildren(const std::function<void(THostNode*)>& Proc) const
{
    // Only children that report HasParent reach Proc.
    for (THostNode* child : FChildren)
        if (child->HasParent())
            Proc(child);
}

THostApp* THostNode::GetApp() const
{
    // The walk starts at this node, so an application node returns itself; App, by contrast,
    // returns the stored FApp.
    for (const THostNode* n = this; n; n = n->ParentNode())
        if (auto* app = dynamic_cast<THostApp*>(const_cast<THostNode*>(n)))
            return app;
    return nullptr;
}

int THostNode::MoveUp()
{
    return MoveBy(-1);
}

int THostNode::MoveDown()
{
    return MoveBy(1);
}

// The tree views show the owner's order and files keep the parent's Children order, so a
// move changes both: what the user arranged is what is saved.
int THostNode::MoveBy(int Step)
{
    THostNode* parent = ParentNode();
    const int pos = ComponentIndex();
    // Returns 0 when there is no parent or owner, or when the node is not among its owner's
    // components.
    if (!FParent || !Owner() || pos < 0)
        return 0;
    const int to = pos + Step;
    // The last place is bounded by the shorter of the owner's components and the parent's
    // children: with 5 components and 3 children, a move reaches index 2 at most.
    const int last = std::min(Owner()->ComponentCount(), parent ? parent->ChildCount() : 0) - 1;
    // Out of range, nothing moves and the old position is returned, just as after a move.
    if (to < 0 || to > last)
        return pos;
    TComponent* neighbour = Owner()->Components(to);
    SetComponentIndex(to);
    if (parent) {
        auto& kids = parent->FChildren;
        const auto me = std::find(kids.begin(), kids.end(), this);
        // The parent's list swaps this node with the component that held the target place; when
        // that component is not a child of the parent, only the owner's order changes.
        const auto them = std::find(kids.begin(), kids.end(), neighbour);
        if (me != kids.end() && them != kids.end())
            std::iter_swap(me, them);
    }
    return pos;
}

THostApp* THostNode::App() const
{
    return static_cast<THostApp*>(FApp.data());
}

void THostNode::SetApp(THostApp* Value)
{
    FApp = Value;
}

void THostNode::SetParentComponent(TComponent* NewParent)
{
    auto* newParent = dynamic_cast<THostNode*>(NewParent);
    // Walking up from the new parent catches both NewParent == this and any descendant of this
    // node.
    for (THostNode* n = newParent; n; n = n->ParentNode())
        if (n == this)
            throw Exception("A node cannot be parented under itself or its descendants");

    if (THostNode* old = ParentNode()) {
        THostApp* app = App();
        // Views hear of the removal from the old parent unless the node is run-time or the
        // application is updating.
        if (!FRunTime && app && !app->Updating() && app->OnChange)
            app->OnChange(this, nkRemoved);
        EraseValue(old->FChildren, this);
    }

    FParent = NewParent;
    // A node already in the new parent's list is not added a second time.
    if (newParent && std::find(newParent->FChildren.begin(), newParent->FChildren.end(), this) == newParent->FChildren.end()) {
        // An application put under a manager replaces the one it held; nothing else is freed here.
        if (dynamic_cast<THostApp*>(this) && !newParent->FChildren.empty()) {
            auto* previous = dynamic_cast<THostApp*>(newParent->FChildren.front());
            if (previous && !previous->Shared())
                delete previous;
        }
        newParent->FChildren.push_back(this);
    }

    THostApp* app = GetApp();
    if (app) {
        // A node under an application takes its run-time, mode and shared settings from it; a
        // design node outside any application falls back to THostApp::CurrentApp.
        FRunTime = app->FRunTime;
        FMode = app->FMode;
        FShared = app->FShared;
    } else if (!FRunTime && FMode != 2) {
        app = THostApp::CurrentApp();
    }
    // On a move to another application, the node is first cleared from the old application's
    // index.
    if (FApp.data() != app)
        RemoveFromApp();
    FApp = app;
    // A node made here has its GUID from birth; the application must know it, or a copy
    // pasted next to it would keep the same GUID.
    if (app && app != this && !GuidIsEmpty(FGuid))
        app->Index().GuidIndex.emplace(GuidToString(FGuid), this);

    // The manager is set only once: it is the application's manager, else the application's
    // parent; a node with no application takes its new parent.
    if (app && !FManager && !FRunTime) {
        if (app->FManager)
            FManager = app->FManager;
        else if (newParent)
            FManager = app->ParentNode();
    } else if (!app && newParent) {
        FManager = newParent;
    }

    if (FNameStem.empty()) {
        const std::string name = ClassName();
        // The stem drops the first five characters of the class name, so THostScreen gives Screen;
        // a name of five characters or fewer gives an empty stem.
        FNameStem = name.size() > 5 ? name.substr(5) : std::string();
    }

    // The added notice comes last, once the node has its parent, application and manager.
    if (!FRunTime && app && !app->Updating() && app->OnChange)
        app->OnChange(this, nkAdded);
}

void THostNode::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    // SetDesigning(false, true) is called on every component inserted under a node's ownership.
    if (Operation == opInsert && AComponent)
        AComponent->SetDesigning(false, true);
}

void THostNode::SetDesc(const std::string& Value)
{
    FDesc = Value;
}

void THostNode::SetMode(uint8_t Mode)
{
    FMode = Mode;
    // Mode 0 is design and unshared, mode 2 is run-time but unshared, and any other mode is
    // run-time and shared.
    if (Mode == 0) {
        FRunTime = false;
        SetShared(false);
    } else {
        FRunTime = true;
        SetShared(Mode != 2);
    }
}

void THostNode::Touch(THostNode* Node)
{
    // Stamps Node's modified time when Node is given, and always sets TemplateModified.
    if (Node)
        Node->FModifiedTime = Now();
    TemplateModified = true;
}

// --- GUIDs and references ---------------------------------------------------------------

void THostNode::SetGuid(const TGuid& NewGuid)
{
    TGuid value = NewGuid;
    if (THostApp* app = App()) {
        TNodeIndex& index = app->Index();
        // The old key is released only if this node holds it.
        if (!GuidIsEmpty(FGuid)) {
            auto old = index.GuidIndex.find(GuidToString(FGuid));
            if (old != index.GuidIndex.end() && old->second == this)
                index.GuidIndex.erase(old);
        }
        if (!GuidIsEmpty(value)) {
            const std::string key = GuidToString(value);
            if (!index.GuidIndex.emplace(key, this).second) {
                // Someone has it already (a copy pasted next to its original): take a fresh
                // one and remember the old one for the references read with it.
                index.ClashedGuids[key] = this;
                value = CreateGuid();
                index.GuidIndex.emplace(GuidToString(value), this);
            }
        }
    }
    FGuid = value;
}

bool THostNode::GuidEquals(const THostNode* Node, const TGuid& Buffer)
{
    // An empty buffer never matches, so a node with no stored reference is never taken as its
    // target.
    return Node && !GuidIsEmpty(Buffer) && Node->FGuid == Buffer;
}

void THostNode::AddReferrer(THostNode* Node, THostNode** Ref)
{
    // Duplicates are kept: a node referring here through both its style and its second reference
    // is listed twice, and each unlink removes one entry.
    FReferrers.push_back(Node);
    if (Ref)
        *Ref = this;
}

void THostNode::RemoveReferrer(THostNode* Node)
{
    auto it = std::find(FReferrers.begin(), FReferrers.end(), Node);
    if (it != FReferrers.end())
        FReferrers.erase(it);
    // An emptied list gives its memory back.
    if (FReferrers.empty())
        std::vector<THostNode*>().swap(FReferrers);
}

void THostNode::SetReference(THostNode*& Field, THostNode* Value)
{
    // Setting the same target again changes nothing, so one field never adds a second referrer
    // entry.
    if (Field == Value)
        return;
    if (Field)
        Field->RemoveReferrer(this);
    // AddReferrer stores Value into Field through the pointer it is given.
    if (Value)
        Value->AddReferrer(this, &Field);
    else
        Field = nullptr;
}

void THostNode::SetStyle(THostNode* Value)
{
    // A node that is not a THostStyle is ignored, and the old style stays.
    if (Value && !Value->InheritsFrom(THostStyle::StaticClass()))
        return;
    SetReference(FStyle, Value);
}

void THostNode::DropReference(THostNode* Node)
{
    if (FStyle == Node)
        SetStyle(nullptr);
    if (FSecondRef == Node)
        SetReference(FSecondRef, nullptr);
}

void THostNode::ResolveReference(THostNode* Node)
{
    if (IsStoredTarget(Node, THostStyle::StaticClass(), FStyleId, FStyleGuid))
        SetStyle(Node);
}

bool THostNode::IsStoredTarget(const THostNode* Node, const TNodeClass& Class, int32_t StoredId, const TGuid& StoredGuid) const
{
    if (!Node || !Node->InheritsFrom(Class))
        return false;
    // Files before base version 5 link by Id, where an Id of 0 or less links nothing; later files
    // link by GUID.
    if (BaseVersion() < 5)
        return StoredId > 0 && Node->FId == StoredId;
    return GuidEquals(Node, StoredGuid);
}

void THostNode::WriteRef(TWriter& Writer, const THostNode* Node) const
{
    // Readers take the GUID only after an Id above 0; a target without one (the first node
    // of a process, or an Id read from a damaged file) is written as no reference, since
    // its GUID would be read as the values that follow.
    if (!Node || Node->FId <= 0) {
        Writer.WriteInteger(0);
        return;
    }
    Writer.WriteInteger(Node->FId);
    Writer.Write(Node->FGuid.data(), 16);
}

void THostNode::ReadRef(TReader& Reader, int32_t& StoredId, TGuid& StoredGuid, THostNode*& Field, const char* RequiredClass)
{
    StoredId = Reader.ReadInteger();
    // An Id of 0 or less, or a file of base version 4 or below, carries no GUID, so nothing more
    // is read.
    if (StoredId <= 0 || BaseVersion() <= 4)
        return;
    Reader.Read(StoredGuid.data(), 16);
    THostApp* app = App();
    if (GuidIsEmpty(StoredGuid) || !app)
        return;
    // The fixup holds the addresses of StoredGuid and Field, both members of this node, and
    // RemoveFromApp drops it when the node goes; the field stays null until the fixup resolves it.
    app->Index().Fixups.push_back({this, &StoredGuid, &Field, RequiredClass});
    SetReference(Field, nullptr);
}

void THostNode::AddToFixupNodes()
{
    THostApp* app = App();
    // FInFixupNodes keeps the node from being queued twice.
    if (app && !FInFixupNodes) {
        FInFixupNodes = true;
        app->Index().FixupNodes.push_back(this);
    }
}

// --- records ----------------------------------------------------------------------------

void THostNode::WriteGuidRef(TStream& Stream, TGuid& Buffer, const THostNode* Target)
{
    // Without a target, the buffer's last value is written, so a reference read but never resolved
    // is saved as it was read.
    if (Target)
        Buffer = Target->FGuid;
    Stream.WriteBuffer(Buffer.data(), 16);
}

void THostNode::ReadGuidRef(TStream& Stream, TGuid& Buffer, THostNode*& Field, const char* RequiredClass)
{
    // The GUID is read even without an application; only the fixup needs one.
    Stream.ReadBuffer(Buffer.data(), 16);
    if (THostApp* app = App()) {
        app->Index().Fixups.push_back({this, &Buffer, &Field, RequiredClass});
        SetReference(Field, nullptr);
    }
}

void THostNode::WriteGuids(TStream& Stream)
{
    Stream.WriteBuffer(FGuid.data(), 16);
    WriteGuidRef(Stream, FStyleGuid, FStyle);
}

void THostNode::ReadGuids(TStream& Stream)
{
    // Reads what WriteGuids writes, in the same order: the node's own GUID goes through SetGuid,
    // so a clash gets a fresh one, and then the style's GUID is queued as a fixup.
    TGuid guid{};
    Stream.ReadBuffer(guid.data(), 16);
    SetGuid(guid);
    ReadGuidRef(Stream, FStyleGuid, FStyle, "THostStyle");
}

void THostNode::WriteData(TWriter& Writer)
{
    // The low byte keeps the node's own version and the high byte becomes 7, so a version of 1 is
    // written as 0x701.
    FVersion = (FVersion & 0xFF) | (7 << 8);
    Writer.WriteInteger(FVersion);
    Writer.WriteInteger(FId);
    Writer.Write(FGuid.data(), 16);
    Writer.WriteString(Name());
    Writer.WriteString(FDesc);
    WriteRef(Writer, FStyle);
    WriteRef(Writer, FSecondRef);
    // Only the number of referrers is written.
    Writer.WriteInteger(static_cast<int32_t>(FReferrers.size()));
}

void THostNode::ReadData(TReader& Reader)
{
    FVersion = Reader.ReadInteger();
    FId = Reader.ReadInteger();
    // hi decides which fields the record holds: a style reference from 1, a boolean at 2, a second
    // Id from 3, a GUID from 4, and one more integer from 6.
    const int hi = BaseVersion();
    if (hi > 3) {
        TGuid guid{};
        Reader.Read(guid.data(), 16);
        SetGuid(guid);
    }
    // A node left with an empty GUID after the read gets a fresh one, so other nodes can refer to
    // it.
    if (GuidIsEmpty(FGuid))
        SetGuid(CreateGuid());
    const std::string name = Reader.ReadString();
    SetName(name);
    SetName(std::string());
    SetDesc(Reader.ReadString());
    // The manager takes the version of each record read, so it ends up with the last one.
    if (FManager)
        FManager->FVersion = FVersion;
    if (hi > 0)
        ReadRef(Reader, FStyleId, FStyleGuid, FStyle, "THostStyle");
    if (hi == 2)
        Reader.ReadBoolean();
    else if (hi > 2)
        FSecondRefId = Reader.ReadInteger();
    if (hi > 5)
        Reader.ReadInteger();
    // Records older than version 5 that hold Ids queue the node for matching by Id.
    if (hi < 5 && (FStyleId > 0 || FSecondRefId > 0))
        AddToFixupNodes();
    THostApp* app = App();
    // Records before base version 6 put the node on OldNodes, once.
    if (hi < 6 && app && !FInOldNodes) {
        FInOldNodes = true;
        app->Index().OldNodes.push_back(this);
    }
}

// --- subtree stream ---------------------------------------------------------------------

void THostNode::WriteSubtree(TWriter& Writer)
{
    TFlagScope writing(FWriting);
    // The record count comes first, then each record, with FDataIndex telling WriteData which
    // record it is writing.
    Writer.WriteInteger(static_cast<int32_t>(FDataCount));
    for (int i = 0; i < FDataCount; ++i) {
        FDataIndex = static_cast<uint8_t>(i);
        WriteData(Writer);
    }
    std::vector<THostNode*> children;
    // Children that are screen fields are not written as children here.
    for (THostNode* child : FChildren)
        if (!child->NodeClass().InheritsFrom("THostScreenField"))
            children.push_back(child);
    Writer.WriteInteger(static_cast<int32_t>(children.size()));
    for (THostNode* child : children) {
        Writer.WriteString(child->ClassName());
        child->WriteSubtree(Writer);
        // After each child come a flag for whether its OnSelect is set and, when it is, the method
        // name.
        Writer.WriteBoolean(child->OnSelect.Assigned());
        if (child->OnSelect.Assigned())
            Writer.WriteString(child->OnSelect.MethodName);
    }
}

void THostNode::ReadSubtree(TReader& Reader)
{
    ReadSubtreeAt(Reader, 0);
}

bool THostNode::ReadWholeSubtree(TReader& Reader)
{
    // Passes the result to the caller, so a paste can stop on a subtree that an unknown class cut
    // short.
    return ReadSubtreeAt(Reader, 0);
}

THostNode* THostNode::NewChild(const TNodeClass& Class)
{
    // The child is owned by this node and placed under it, then takes this node's manager and
    // application over whatever SetParentComponent chose.
    THostNode* child = Class.Create(this);
    child->SetParentComponent(this);
    child->FManager = FManager;
    child->FApp = FApp;
    return child;
}

// Returns false when an unknown class stopped the reading; the callers stop with it.
bool THostNode::ReadSubtreeAt(TReader& Reader, int Depth)
{
    // Nesting beyond MaxDepth is refused as a read error.
    if (Depth > MaxDepth)
        throw EReadError("Stream read error");
    TFlagScope reading(FReading);
    FDataIndex = 0;
    const int32_t records = Reader.ReadInteger();
    // FDataIndex has 8 bits, so more than 255 records are refused.
    if (records > 255)
        throw EReadError("Stream read error");
    for (int32_t i = 0; i < records; ++i) {
        ReadData(Reader);
        ++FDataIndex;
    }
    const int32_t count = Reader.ReadInteger();
    for (int32_t i = 0; i < count; ++i) {
        const TNodeClass* cls = FindNodeClass(Reader.ReadString());
        // An unknown class name stops the read here; the children already made stay in the tree.
        if (!cls)
            return false;
        THostNode* child = NewChild(*cls);
        if (!child->ReadSubtreeAt(Reader, Depth + 1))
            return false;
        if (Reader.ReadBoolean()) {
            const std::string method = Reader.ReadString();
            QObject* form = FManager && FManager->Owner() ? FManager->Owner()->AsQObject() : nullptr;
            // The method is looked up on the manager's owner first, then on the manager; a name
            // that neither has leaves OnSelect unset.
            QObject* target = HasMethod(form, method) ? form : HasMethod(FManager, method) ? FManager.data() : nullptr;
            if (target)
                child->OnSelect = {target, method};
        }
    }
    return true;
}

void THostNode::LoadFromStream(TStream& Stream)
{
    TReader reader(Stream, 4096);
    ReadSubtree(reader);
}

void THostNode::SaveToStream(TStream& Stream)
{
    TWriter writer(Stream, 4096);
    WriteSubtree(writer);
}

// --- template file ----------------------------------------------------------------------

std::string THostNode::DataStreamName() const
{
    // Record 0 streams as NodeData and record 2 as NodeData2.
    return FDataIndex == 0 ? std::string("NodeData") : "NodeData" + std::to_string(FDataIndex);
}

void THostNode::ReadDataStream(TStorage& Storage)
{
    // A damaged or missing stream leaves the node with what was read; the load goes on.
    try {
        TStorageStream stream(DataStreamName(), &Storage, amRead, false);
        TReader reader(stream, 4096);
        ReadData(reader);
    } catch (const std::exception&) {
    }
}

void THostNode::WriteDataStream(TStorage& Storage)
{
    TStorageStream stream(DataStreamName(), &Storage, amWrite, true);
    TWriter writer(stream, 4096);
    WriteData(writer);
}

void THostNode::SaveToStorage(TStorage& ParentStorage)
{
    // The storage name is the class and Id, as in THostScreen.12; an element with that name,
    // matched by SameText, is deleted first so the node is written whole.
    const std::string name = std::string(ClassName()) + "." + std::to_string(FId);
    std::vector<std::string> existing;
    ParentStorage.ListStorages(existing);
    if (std::any_of(existing.begin(), existing.end(), [&](const std::string& e) { return SameText(e, name); }))
        ParentStorage.DeleteElement(name);
    TStorage storage(name, &ParentStorage, amWrite, tmDirect, true);
    for (int i = 0; i < FDataCount; ++i) {
        FDataIndex = static_cast<uint8_t>(i);
        WriteDataStream(storage);
    }
    // As in the subtree stream, children that are screen fields get no storage of their own.
    for (THostNode* child : FChildren)
        if (!child->NodeClass().InheritsFrom("THostScreenField"))
            child->SaveToStorage(storage);
}

void THostNode::LoadFromStorage(const std::string& Name, TStorage& ParentStorage)
{
    LoadFromStorageAt(Name, ParentStorage, 0);
}

void THostNode::LoadFromStorageAt(const std::string& Name, TStorage& ParentStorage, int Depth)
{
    if (Depth > MaxDepth)
        throw EReadError("Stream read error");
    FStorageName = Name;
    TStorage storage(Name, &ParentStorage, amRead, tmDirect, false);
    for (int i = 0; i < FDataCount; ++i) {
        FDataIndex = static_cast<uint8_t>(i);
        ReadDataStream(storage);
    }
    std::vector<std::string> names;
    storage.ListStorages(names);
    for (const std::string& name : names) {
        // Sub-storages are named as a class, a dot and a suffix; names without a dot or naming an
        // unknown class are skipped, and each of the rest becomes a new child.
        const size_t dot = name.find('.');
        if (dot == std::string::npos)
            continue;
        const TNodeClass* cls = FindNodeClass(name.substr(0, dot));
        if (!cls)
            continue;
        NewChild(*cls)->LoadFromStorageAt(name, storage, Depth + 1);
    }
}

// --- questions of the editor ------------------------------------------------------------

int THostNode::RegistryIndex() const
{
    // Unregistered classes rank as 0.
    return std::max(0, RegistryIndexOf(&NodeClass()));
}

void THostNode::EnumChildClasses(const std::function<void(const std::string&, const TNodeClass*, int)>& Callback) const
{
    const TNodeInfo* info = InfoOf(&NodeClass());
    if (!info)
        return;
    // Callback receives the caption, class and position of each Add item that BuildAddItems made.
    for (size_t i = 0; i < info->AddItems.size(); ++i)
        Callback(info->AddItems[i].first, info->AddItems[i].second, static_cast<int>(i));
}

void THostNode::GetAliases(std::string& Text)
{
    Text = TwConst::SAliasDesc + "\r\n" + TwConst::SAliasStyle + "\r\nStyle,NeverShow\r\nguid,NeverShow\r\nname,NeverShow\r\ntag,NeverShow";
}

bool THostNode::CanAccept(const TNodeClass* ChildClass) const
{
    const TNodeInfo* info = InfoOf(ChildClass);
    // The child's registered Parents must list this node's exact class; a subclass of a listed
    // parent does not count.
    return info && std::find(info->Parents.begin(), info->Parents.end(), &NodeClass()) != info->Parents.end();
}

THostNode* THostNode::FindChild(const THostNode* Parent, const TNodeClass* Class)
{
    if (!Parent)
        return nullptr;
    // Returns the first direct child of Class or a subclass of it; deeper nodes are not searched.
    for (THostNode* child : Parent->FChildren)
        if (child->InheritsFrom(*Class))
            return child;
    return nullptr;
}

THostNode* THostNode::FindNode(const std::string& Name, const TNodeClass* Class) const
{
    return FindIn(App(), Name, Class);
}

THostNode* THostNode::FindIn(const THostNode* Root, const std::string& Name, const TNodeClass* Class)
{
    if (!Root || Name.empty() || !Class)
        return nullptr;
    // A path starting with / goes down by Name, one segment per level, matched by SameText:
    // /Screens/Main takes Root's child Screens, then its child Main; a missing segment gives
    // nullptr, and Class plays no part.
    if (Name[0] == '/') {
        const THostNode* node = Root;
        size_t start = 1;
        while (node) {
            const size_t end = Name.find('/', start);
            const std::string segment = Name.substr(start, end == std::string::npos ? std::string::npos : end - start);
            const THostNode* next = nullptr;
            for (THostNode* child : node->FChildren)
                if (SameText(child->Name(), segment)) {
                    next = child;
                    break;
                }
            node = next;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return const_cast<THostNode*>(node);
    }
    // Depth first, going down only into classes that rank before the one looked for.
    const int classIndex = std::max(0, RegistryIndexOf(Class));
    std::vector<std::pair<const THostNode*, size_t>> stack{{Root, 0}};
    while (!stack.empty()) {
        // Each stack entry holds a node and the index of the next child to visit, so the walk
        // needs no recursion.
        auto& [node, next] = stack.back();
        if (next >= node->FChildren.size()) {
            stack.pop_back();
            continue;
        }
        THostNode* child = node->FChildren[next++];
        // A match needs both the class and the description, not the Name.
        if (child->InheritsFrom(*Class) && SameText(child->FDesc, Name))
            return child;
        // An unregistered Class ranks 0, so no child is ever entered and only Root's direct
        // children are tested.
        if (child->RegistryIndex() < classIndex)
            stack.emplace_back(child, 0);
    }
    return nullptr;
}

QString THostNode::DescText() const
{
    // Node text is stored as bytes; this pair converts it to and from QString.
    return BytesToQString(FDesc);
}

void THostNode::SetDescText(const QString& Value)
{
    SetDesc(QStringToBytes(Value));
}
