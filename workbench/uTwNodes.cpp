#include "uTwNodes.h"

#include "uTWConst.h"

#include <algorithm>

namespace {

QPointer<THostApp>& Current()
{
    static QPointer<THostApp> app;
    return app;
}

} // namespace

ORV_NODE_CLASS_IMPL(THostApp, THostNode)
ORV_NODE_CLASS_IMPL(THostGroup, THostNode)
ORV_NODE_CLASS_IMPL(THostScreenBase, THostNode)

const char* const THostApp::DefaultStartupScript =
    "//Application Generated Code\r\n"
    "Begin\r\n"
    "  OrvCom:=CreateOleObject('Vazari.Orv3270X');\r\n"
    "  OrvCom.Handle:=Benchmate_Orv3270;\r\n"
    "  OrvSync:=CreateOleObject('Vazari.OrvXSync');\r\n"
    "  OrvSync.Handle:=Benchmate_OrvSync;\r\n"
    "End;";

// An application given a form as owner belongs to the first node on that form.
TComponent* THostApp::NodeOwner(TComponent* Owner)
{
    if (!Owner || dynamic_cast<THostNode*>(Owner))
        return Owner;
    for (int i = 0; i < Owner->ComponentCount(); ++i)
        if (dynamic_cast<THostNode*>(Owner->Components(i)))
            return Owner->Components(i);
    return Owner;
}

THostApp::THostApp(TComponent* Owner) : THostNode(NodeOwner(Owner))
{
    OpenCount = 1;
    if (Mode() == 0)
        Current() = this;
    FUpdating = false;
    FDefaultAsp = "Default.asp";
    FDefaultHTML = "Emulator.htm";
    FStartupScript = DefaultStartupScript;
    SetDesigning(false, false);
}

THostApp::~THostApp()
{
    Destroying();
    if (Mode() == 0 && Current() == this)
        Current() = nullptr;
    SetInitialScreen(nullptr);
    // The tree goes while the application's indexes still stand: every node leaving
    // takes itself out of them.
    DestroyChildren();
    while (ComponentCount() > 0)
        delete Components(ComponentCount() - 1);
    FIndex = TNodeIndex();
}

THostApp* THostApp::CurrentApp()
{
    return Current().data();
}

THostScreenBase* THostApp::InitialScreen() const
{
    return dynamic_cast<THostScreenBase*>(FInitialScreen);
}

void THostApp::SetInitialScreen(THostScreenBase* Value)
{
    SetReference(FInitialScreen, Value);
}

void THostApp::SetUpdating(bool Value)
{
    if (!Value && FUpdating)
        ResolvePending();
    FUpdating = Value;
}

void THostApp::ResolvePending()
{
    // Both kinds are settled, whatever the application's own format: a paste of old
    // records into a new application leaves nodes to match by Id as well.
    std::vector<TNodeFixup> fixups;
    fixups.swap(FIndex.Fixups);
    for (const TNodeFixup& f : fixups) {
        const std::string key = GuidToString(*f.Guid);
        THostNode* target = nullptr;
        if (auto clash = FIndex.ClashedGuids.find(key); clash != FIndex.ClashedGuids.end()) {
            target = clash->second;
            *f.Guid = target->Guid();
        } else if (auto found = FIndex.GuidIndex.find(key); found != FIndex.GuidIndex.end()) {
            target = found->second;
        }
        if (target && (!f.RequiredClass || target->NodeClass().InheritsFrom(f.RequiredClass)))
            f.Referrer->SetReference(*f.Field, target);
    }
    std::vector<THostNode*> nodes;
    nodes.swap(FIndex.FixupNodes);
    std::vector<THostNode*> old;
    old.swap(FIndex.OldNodes);
    for (THostNode* n : nodes)
        n->FInFixupNodes = false;
    for (THostNode* o : old)
        o->FInOldNodes = false;
    // Resolving can free nothing, so both lists hold live nodes throughout.
    for (THostNode* n : nodes)
        for (THostNode* o : old)
            n->ResolveReference(o);
    FIndex.ClashedGuids.clear();
}

void THostApp::DropReference(THostNode* Node)
{
    THostNode::DropReference(Node);
    if (FInitialScreen == Node)
        SetInitialScreen(nullptr);
}

void THostApp::ResolveReference(THostNode* Node)
{
    THostNode::ResolveReference(Node);
    auto* screen = dynamic_cast<THostScreenBase*>(Node);
    if (!screen)
        return;
    if (BaseVersion() < 5) {
        if (FInitialScreenId > 0 && Node->Id() == FInitialScreenId)
            SetInitialScreen(screen);
    } else if (GuidEquals(Node, FInitialScreenGuid)) {
        SetInitialScreen(screen);
    }
}

void THostApp::WriteData(TWriter& Writer)
{
    SetClassVersion(8);
    THostNode::WriteData(Writer);
    Writer.WriteString(FHTMLDirectory);
    Writer.WriteString(FDefaultAsp);
    Writer.WriteString(FDefaultHTML);
    WriteRef(Writer, FInitialScreen);
    Writer.WriteString(FStartupScript);
}

void THostApp::ReadData(TReader& Reader)
{
    THostNode::ReadData(Reader);
    const int hi = BaseVersion();
    FHTMLDirectory = Reader.ReadString();
    if (hi < 7) {
        Reader.ReadString();
        Reader.ReadString();
    }
    FDefaultAsp = Reader.ReadString();
    if (hi > 1)
        FDefaultHTML = Reader.ReadString();
    if (hi > 3) {
        ReadRef(Reader, FInitialScreenId, FInitialScreenGuid, FInitialScreen, "THostScreenBase");
        // Records without GUIDs find their first screen by Id among the nodes read.
        if (hi < 5 && FInitialScreenId > 0)
            AddToFixupNodes();
    }
    const TValueType next = Reader.NextValue();
    if (next == vaString || next == vaLString)
        FStartupScript = Reader.ReadString();
}

void THostApp::GetAliases(std::string& Text) const
{
    std::string base;
    THostNode::GetAliases(base);
    Text = TwConst::SAliasHTMLDir + "\r\n" + TwConst::SAliasDefaultASP + "\r\n" + TwConst::SAliasDefaultHTML + "\r\n"
         + TwConst::SHTMLModelsDirectory + "\r\nInitialScreen,NeverShow\r\nHTMLTag,NeverShow\r\nHTMLVarAttr,NeverShow\r\n" + base;
}

THostNode* THostApp::FindNode(const std::string& Name, const TNodeClass* Class) const
{
    return FindIn(this, Name, Class);
}

void RegisterModelNodes()
{
    RegisterNode(THostApp::StaticClass(), std::string(), {}, true, true);
    RegisterNode(THostGroup::StaticClass(), TwConst::SGroup, {&THostApp::StaticClass(), &THostGroup::StaticClass()}, true, true);
}
