#pragma once
// What a script host sees of a script engine, and what an engine sees of the host's objects.
// One engine (the VBScript interpreter) implements it today; another could join later.

#include "ScriptValue.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <span>

class QObject;
struct QMetaObject;

// An object a script can use, as a dispatch interface presents it. Names compare without
// regard to case. Failures are thrown as EScriptError (any other exception becomes error 440
// with its message).
class IScriptObject {
public:
    virtual ~IScriptObject() = default;

    virtual QStringList PropertyNames() = 0;
    virtual QStringList MethodNames() = 0;
    // Reads a property or calls a method: the object decides which. An empty name is the
    // object's default member.
    virtual TScriptValue GetOrCall(const QString& Name, std::span<const TScriptValue> Args) = 0;
    // Assigns a property by value (an object passed here is the object itself; the property
    // decides what to take from it) or by reference (Set).
    virtual void PutLet(const QString& Name, std::span<const TScriptValue> Args, const TScriptValue& Value) = 0;
    virtual void PutSet(const QString& Name, std::span<const TScriptValue> Args, const TScriptValue& Value) = 0;
};

// The host's dialogs for MsgBox and InputBox.
class IScriptUi {
public:
    virtual ~IScriptUi() = default;
    // Returns the button pressed (vbOK = 1 ... vbNo = 7).
    virtual int MsgBox(const QString& Prompt, int Buttons, const QString& Title) = 0;
    // Returns the text entered, or an empty text when cancelled.
    virtual QString InputBox(const QString& Prompt, const QString& Title, const QString& Default) = 0;
};

struct TScriptResult {
    enum TKind { Success, Aborted, Error };
    TKind Kind = Success;
    int Number = 0;
    QString Description;
    QString Source;
    int Line = 0;   // 1-based; 0 when unknown
    int Column = 0; // 1-based; 0 when unknown
};

class IScriptEngine {
public:
    virtual ~IScriptEngine() = default;

    // Drops the named items; while a script runs it aborts it, and the items go when it ends.
    virtual void Reset() = 0;
    // A global name for Object until the next Reset.
    virtual void AddNamedItem(const QString& Name, std::shared_ptr<IScriptObject> Object) = 0;
    // Parses the whole text, then runs it on the calling thread.
    virtual TScriptResult Execute(const QString& Text) = 0;
    // Safe from any thread: the running script ends before its next statement or loop turn.
    virtual void Abort() = 0;
    // Called on the running thread about every 50 ms with the current line; the host can
    // process its events there.
    virtual void SetProgressCallback(std::function<void(int Line)> Callback) = 0;
    virtual void SetUi(IScriptUi* Ui) = 0;
};

// Serves a QObject to scripts: its Q_PROPERTYs as properties and its public Q_INVOKABLE
// methods as methods. The five operations are virtual so a host can add or replace names
// for one class and leave the rest to this base.
class TQObjectScriptObject : public IScriptObject {
public:
    explicit TQObjectScriptObject(QObject* Object);

    QObject* Object() const { return FObject.data(); }

    QStringList PropertyNames() override;
    QStringList MethodNames() override;
    virtual TScriptValue GetProperty(const QString& Name);
    virtual void SetProperty(const QString& Name, const TScriptValue& Value);
    virtual TScriptValue InvokeMethod(const QString& Name, std::span<const TScriptValue> Args);

    // A method of that name is invoked, else a property of that name is read.
    TScriptValue GetOrCall(const QString& Name, std::span<const TScriptValue> Args) override;
    void PutLet(const QString& Name, std::span<const TScriptValue> Args, const TScriptValue& Value) override;
    void PutSet(const QString& Name, std::span<const TScriptValue> Args, const TScriptValue& Value) override;

protected:
    // The wrapped object; error 424 when it is gone.
    QObject* Target() const;
    bool IsMethod(const QString& Name);

private:
    QPointer<QObject> FObject;
};

// Wraps a QObject (nullptr gives Nothing).
TScriptValue ScriptObjectValue(QObject* Object);
