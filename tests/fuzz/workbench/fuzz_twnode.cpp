// Feeds arbitrary bytes to the readers of the workbench model: the first byte chooses a
// subtree stream (0), a template file (1) or the application's record inside a well-formed
// template file (2); the rest is the stream, the file or the record. Whatever
// was read must save, and what a saved tree reads back as must save to the same bytes.

#include "uOrvFields.h"
#include "uTwActionNodes.h"
#include "uTwNodes.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct TTree {
    THostNode Manager{nullptr};
    THostApp* App;
    TTree() : App(new THostApp(&Manager)) { App->SetParentComponent(&Manager); }
};

std::string Saved(THostApp* App)
{
    TMemoryStream stream;
    App->SaveToStream(stream);
    return stream.Bytes();
}

void ReadStream(TTree& Tree, const std::string& Bytes)
{
    TMemoryStream stream(Bytes);
    Tree.App->SetUpdating(true);
    try {
        Tree.App->LoadFromStream(stream);
    } catch (const Exception&) {
    }
    Tree.App->SetUpdating(false);
}

void ReadTemplate(TTree& Tree, const std::string& Bytes, bool RecordOnly)
{
    static const std::string file = "/tmp/fuzz_twnode_" + std::to_string(getpid()) + ".twr";
    std::remove(file.c_str());
    if (RecordOnly) {
        TRootStorage root(file, amReadWrite, smExclusive, tmDirect, true);
        TStorage app("THostApp.1", &root, amWrite, tmDirect, true);
        TStorageStream data("NodeData", &app, amWrite, true);
        data.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
        TStorage group("THostGroup.2", &app, amWrite, tmDirect, true);
        TStorageStream groupData("NodeData", &group, amWrite, true);
        groupData.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    } else {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    }
    Tree.App->SetUpdating(true);
    try {
        TRootStorage root(file, amRead, smDenyWrite, tmDirect, false);
        std::vector<std::string> names;
        root.ListStorages(names);
        if (!names.empty() && names.front().rfind("THostApp.", 0) == 0)
            Tree.App->LoadFromStorage(names.front(), root);
    } catch (const Exception&) {
    }
    Tree.App->SetUpdating(false);
    std::remove(file.c_str());
}

void Exercise(THostNode* Node, int Depth)
{
    if (auto* screen = dynamic_cast<THostScreen*>(Node))
        screen->GetFields();
    const std::vector<std::string> rows = {"MAIN MENU", "", "SIGN ON  01 ABC"};
    if (auto* rule = dynamic_cast<THostRule*>(Node))
        rule->Match(rows);
    if (auto* spot = dynamic_cast<THostHotSpot*>(Node)) {
        THostFields fields;
        FindHotSpotFields(*spot, rows, fields);
    }
    std::string aliases;
    Node->GetAliases(aliases);
    if (Depth < THostNode::MaxDepth + 2)
        for (THostNode* child : Node->Children())
            Exercise(child, Depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        RegisterModelNodes();
        RegisterActionNodes();
        BuildAddItems();
        return true;
    }();
    (void)registered;
    if (size < 1)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string first;
    {
        TTree tree;
        if (data[0] % 3 == 0)
            ReadStream(tree, bytes);
        else
            ReadTemplate(tree, bytes, data[0] % 3 == 2);
        Exercise(tree.App, 0);
        tree.App->FindNode("Logon", &THostScreen::StaticClass());
        first = Saved(tree.App);
    }
    // A tree that was saved reads back whole; from then on saving is stable.
    std::string second;
    {
        TTree tree;
        TMemoryStream stream(first);
        tree.App->SetUpdating(true);
        tree.App->LoadFromStream(stream);
        tree.App->SetUpdating(false);
        second = Saved(tree.App);
    }
    TTree tree;
    TMemoryStream stream(second);
    tree.App->SetUpdating(true);
    tree.App->LoadFromStream(stream);
    tree.App->SetUpdating(false);
    if (Saved(tree.App) != second)
        std::abort();
    return 0;
}
