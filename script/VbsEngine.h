#pragma once
// The VBScript interpreter behind the script-engine interface: the whole text is parsed and
// bound, then walked as a tree on the calling thread.

#include "ScriptEngine.h"

#include <atomic>
#include <vector>

class TVbsEngine : public IScriptEngine {
public:
    TVbsEngine();
    ~TVbsEngine() override;

    void Reset() override;
    void AddNamedItem(const QString& Name, std::shared_ptr<IScriptObject> Object) override;
    TScriptResult Execute(const QString& Text) override;
    void Abort() override;
    void SetProgressCallback(std::function<void(int Line)> Callback) override;
    void SetUi(IScriptUi* Ui) override;

    // Procedure calls and nested blocks and expressions a script may stack before it gets
    // error 28; counted, so the native stack never runs out first.
    static int MaxDepth();

private:
    struct TItem {
        QString Name;
        std::shared_ptr<IScriptObject> Object;
    };
    std::vector<TItem> FItems;
    std::atomic<bool> FAbort{false};
    bool FRunning = false;
    bool FResetPending = false;
    std::function<void(int)> FProgress;
    IScriptUi* FUi = nullptr;
};
