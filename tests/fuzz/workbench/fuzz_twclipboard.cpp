// Feeds arbitrary bytes to paste as the clipboard's node data, into a tree that already
// holds nodes (so GUIDs clash and references may point outside the pasted part). The input's
// length picks the parent: the application, a group or a screen. Whatever was pasted must
// sit under that parent, and the tree must save and read back. The seed is the copy of
// TwClipboardTest's sample tree, which that test writes under the test output folder.

#include "uOvAdmin.h"
#include "uTwActionNodes.h"
#include "uTwClipboard.h"
#include "uTwNodes.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TTree {
    THostNode Manager{nullptr};
    THostApp* App;
    THostGroup* Group;
    THostScreen* Screen;
    TTree() : App(new THostApp(&Manager))
    {
        App->SetParentComponent(&Manager);
        Group = new THostGroup(App);
        Group->SetParentComponent(App);
        Screen = new THostScreen(Group);
        Screen->SetParentComponent(Group);
        auto* field = new THostScreenField(Screen);
        field->SetParentComponent(Screen);
        auto* link = new THostScreenLink(Screen);
        link->SetParentComponent(Screen);
        link->SetTargetScreen(Screen);
        link->SetActionField(field);
    }
};

std::string Saved(THostApp* App)
{
    TMemoryStream stream;
    App->SaveToStream(stream);
    return stream.Bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OvAdminStartup();

    TTree tree;
    THostNode* parents[] = {tree.App, tree.Group, tree.Screen};
    THostNode* parent = parents[size % 3];
    const int before = parent->ChildCount();
    std::vector<THostNode*> pasted;
    try {
        TTWClipBoard::ReadNodes(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), nullptr,
                                parent, pasted);
    } catch (const Exception&) {
    }
    if (parent->ChildCount() != before + static_cast<int>(pasted.size()))
        std::abort();
    for (THostNode* node : pasted)
        if (node->ParentNode() != parent || node->Owner() != parent)
            std::abort();

    const std::string saved = Saved(tree.App);
    TTree again;
    TMemoryStream stream(saved);
    again.App->SetUpdating(true);
    again.App->LoadFromStream(stream);
    again.App->SetUpdating(false);
    return 0;
}
