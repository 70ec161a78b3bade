// A plug-in package as one is built for the workbench: loading it enters a node class of
// its own into the node-class registry, resolving the registry from the program.

#include "uTwNode.h"

namespace {

class TSamplePlugInNode : public THostNode {
public:
    static const TNodeClass& StaticClass()
    {
        static const TNodeClass info{"TSamplePlugInNode", &THostNode::StaticClass(),
                                     [](TComponent* Owner) -> THostNode* { return new TSamplePlugInNode(Owner); }};
        return info;
    }
    const TNodeClass& NodeClass() const override { return StaticClass(); }
    explicit TSamplePlugInNode(TComponent* Owner) : THostNode(Owner) {}
};

const bool Registered = [] {
    RegisterNode(TSamplePlugInNode::StaticClass(), "Sample", {FindNodeClass("THostApp")}, true, true);
    return true;
}();

} // namespace
