// A plug-in package as one is built for the workbench: loading it enters a node class of
// its own into the node-class registry, resolving the registry from the program.

#include "uTwNode.h"

namespace {

class TSamplePlugInNode : public THostNode {
    ORV_NODE_CLASS(TSamplePlugInNode)
public:
    explicit TSamplePlugInNode(TComponent* Owner) : THostNode(Owner) {}
};
ORV_NODE_CLASS_IMPL(TSamplePlugInNode, THostNode)

[[maybe_unused]] const bool Registered = [] {
    RegisterNode(TSamplePlugInNode::StaticClass(), "Sample", {FindNodeClass("THostApp")}, true, true);
    return true;
}();

} // namespace
