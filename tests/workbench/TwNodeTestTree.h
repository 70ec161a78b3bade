#pragma once
// What the node tests share: a manager holding one application, and hand-made records.

#include "uTwActionNodes.h"
#include "uTwNodes.h"

#include <gtest/gtest.h>

#include <string>

namespace twtest {

// A node of class T under Parent, owned and parented by it, named Desc.
template <class T> T* AddNode(THostNode* Parent, const std::string& Desc = {})
{
    auto* node = new T(Parent);
    node->SetParentComponent(Parent);
    node->SetDesc(Desc);
    return node;
}

// A field of Screen holding Text at Row, Col.
inline void AddField(THostScreen* Screen, int Row, int Col, const std::string& Text)
{
    auto* field = new THostScreenField(Screen);
    field->SetParentComponent(Screen);
    field->SetRow(Row);
    field->SetCol(Col);
    field->SetLen(int(Text.size()));
    field->Data = Text;
}

// Suites that read nodes need every node class registered, in registry order.
class TRegisteredNodes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RegisterModelNodes();
        RegisterActionNodes();
        BuildAddItems();
    }
};

// A manager stand-in holding one application, as the template manager does.
struct TTree {
    THostNode Manager { nullptr };
    THostApp* App;
    TTree()
        : App(new THostApp(&Manager))
    {
        App->SetParentComponent(&Manager);
    }

    // Reads a subtree stream into Node as the manager does: references resolve at the end.
    void Load(THostNode* Node, TMemoryStream& Stream)
    {
        App->SetUpdating(true);
        Node->LoadFromStream(Stream);
        App->SetUpdating(false);
    }

    template <class T> T* Add(THostNode* Parent, const std::string& Desc = {}) { return AddNode<T>(Parent, Desc); }
};

inline TGuid GuidOf(uint8_t First)
{
    TGuid g {};
    for (size_t i = 0; i < g.size(); ++i)
        g[i] = static_cast<uint8_t>(First + i);
    return g;
}

template <class Fill> std::string Record(Fill fill)
{
    TMemoryStream stream;
    {
        TWriter writer(stream, 4096);
        fill(writer);
    }
    return stream.Bytes();
}

// The part of every node record up to and including the Desc, for hand-made old records.
inline void WriteHead(TWriter& w, int32_t Version, int32_t Id, const std::string& Desc, const TGuid* Guid)
{
    w.WriteInteger(Version);
    w.WriteInteger(Id);
    if (Guid)
        w.Write(Guid->data(), 16);
    w.WriteString("");
    w.WriteString(Desc);
}

} // namespace twtest

using twtest::AddField;
using twtest::AddNode;
using twtest::GuidOf;
using twtest::Record;
using twtest::TTree;
using twtest::WriteHead;
