#pragma once
// The nodes of an application template: the application root, groups (folders) and the
// common base of screens and rules.

#include "platform/Delegate.h"
#include "uTwNode.h"

#include <string>

class THostScreenBase;

// The root of a template.
class THostApp : public THostNode {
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
    THostScreenBase* InitialScreen() const;
    void SetInitialScreen(THostScreenBase* Value);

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
    void GetAliases(std::string& Text) const override;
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
    ORV_NODE_CLASS(THostGroup)
public:
    explicit THostGroup(TComponent* Owner) : THostNode(Owner) {}
};

// The common base of screens and rules, and the type of every screen reference.
class THostScreenBase : public THostNode {
    ORV_NODE_CLASS(THostScreenBase)
public:
    explicit THostScreenBase(TComponent* Owner) : THostNode(Owner) {}

protected:
    THostScreenBase(TComponent* Owner, uint8_t InitialMode) : THostNode(Owner, InitialMode) {}
};

// Enters the model's classes into the node-class registry, in registry order.
void RegisterModelNodes();
