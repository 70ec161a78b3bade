#pragma once
// The template editor's object inspector: a grid of the Q_PROPERTYs of the inspected nodes,
// captioned and filtered by the node's alias text ("Prop=Caption" renames a property,
// "Prop,NeverShow" hides it), each edited in place: text in a line edit, numbers in a spin
// box, flags in a check box, enumerations and node references in a drop-down list, sets as
// one check box per member and areas as one number per side, below the property's row.

#include "uTwNode.h"

#include <QMetaProperty>
#include <QPointer>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

// --- reference editors --------------------------------------------------------------------
// A node reference is edited as a list of node names. One editor serves every property of
// its type, whatever the node class and property name.
class TNodeReferenceEditor {
public:
    virtual ~TNodeReferenceEditor() = default;
    // The nodes Node's reference may point at, in the order found.
    virtual std::vector<THostNode*> Candidates(THostNode* Node) const = 0;
    // The name shown for the current target: its Desc when it is offered, else empty.
    std::string GetValue(THostNode* Node, THostNode* Current) const;
    // Points the reference at the first candidate whose Desc is Name (letter case counts),
    // at nothing when none has it; the reference is cleared first.
    virtual void SetValue(THostNode* Node, const QMetaProperty& Property, const std::string& Name) const;
};

// Screens and rules of the application (TargetScreen, EndScreen, InitialScreen).
class THostScreenProperty final : public TNodeReferenceEditor {
public:
    std::vector<THostNode*> Candidates(THostNode* Node) const override;
};
// The fields of a screen action's screen (ActionField); setting one moves the cursor there.
class THostScreenFieldProperty final : public TNodeReferenceEditor {
public:
    std::vector<THostNode*> Candidates(THostNode* Node) const override;
    void SetValue(THostNode* Node, const QMetaProperty& Property, const std::string& Name) const override;
};
// The screen actions beside a navigator (ScreenLink).
class THostScreenLinkProperty final : public TNodeReferenceEditor {
public:
    std::vector<THostNode*> Candidates(THostNode* Node) const override;
};
// The navigators of the target screen of a navigator's screen action (NextNavigator).
class THostNavigatorProperty final : public TNodeReferenceEditor {
public:
    std::vector<THostNode*> Candidates(THostNode* Node) const override;
};
// The plug-ins of the node and of each holder up to the application (Style).
class THostStyleEditor final : public TNodeReferenceEditor {
public:
    std::vector<THostNode*> Candidates(THostNode* Node) const override;
};
// The application's plug-in references (StyleClass of plug-ins and parameters). A parameter
// is never offered its own reference, nor one that leads back to it through parameters of
// plug-in-reference type: such a cycle has no end.
class THostStyleClassEditor final : public TNodeReferenceEditor {
public:
    std::vector<THostNode*> Candidates(THostNode* Node) const override;
};
// The parameters of the plug-in reference that a parameter value's plug-in uses
// (StyleClassProperty).
class THostStyleClassPropertyEditor final : public TNodeReferenceEditor {
public:
    std::vector<THostNode*> Candidates(THostNode* Node) const override;
};

// The editor of the property's type; nullptr for a property that is no node reference.
const TNodeReferenceEditor* ReferenceEditor(const QMetaProperty& Property);

// The nodes a reference property of Node may point at, in the order found; empty for a
// property that is no node reference or a node that offers nothing.
std::vector<THostNode*> NodeReferenceCandidates(THostNode* Node, const char* PropertyName);
// Sets the reference property from a name as its editor does. False when the property is
// no node reference.
bool SetNodeReference(THostNode* Node, const char* PropertyName, const std::string& Name);

class TTwPropertyGrid : public QTreeWidget {
    Q_OBJECT
public:
    explicit TTwPropertyGrid(QWidget* Parent = nullptr);

    // The inspected nodes; the first is the current instance and gives the rows.
    THostNode* Instance() const;
    std::vector<THostNode*> Instances() const;
    void SetInstance(THostNode* Node);
    void Clear();

    // Alias lines separated by CR LF, as GetAliases writes them.
    const std::string& Aliases() const { return FAliases; }
    void SetAliases(const std::string& Text);
    // Reads every value again.
    void Refresh();

    // The row of a property (by its own name, letter case ignored), nullptr when hidden. A
    // member of a set or a side of an area is named after its property: "Attr.attModified",
    // "Area.StartRow".
    QTreeWidgetItem* RowOf(const QString& PropertyName) const;
    QWidget* EditorOf(const QString& PropertyName) const;
    // Writes Text to the property as the editor would; false when it was refused. A set
    // takes its members joined by "|", a set member "true" or "false".
    bool SetValueText(const QString& PropertyName, const QString& Text);

    // After a value has been written.
    std::function<void()> OnChangedPropValue;

private:
    struct TRow {
        QMetaProperty Property;
        QTreeWidgetItem* Item;
        // A set's member (index of its key) or an area's side (index of its property); -1
        // for the property's own row.
        int Sub = -1;
    };
    void Rebuild();
    QWidget* MakeEditor(const TRow& Row);
    void LoadRow(const TRow& Row);
    const TRow* FindRow(const QString& Name) const;
    bool Write(const TRow& Row, const QString& Text);
    void WriteValue(THostNode* Node, const TRow& Row, const QString& Text, bool& Taken);
    QString Caption(const QString& Name, bool& Hidden) const;

    std::vector<QPointer<THostNode>> FInstances;
    std::string FAliases;
    std::vector<TRow> FRows;
    bool FLoading = false;
};
