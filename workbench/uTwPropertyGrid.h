#pragma once
// The template editor's object inspector: a grid of the Q_PROPERTYs of the inspected nodes,
// captioned and filtered by the node's alias text ("Prop=Caption" renames a property,
// "Prop,NeverShow" hides it), each edited in place: text in a line edit, numbers in a spin
// box, flags in a check box, enumerations and node references in a drop-down list.

#include "uTwNode.h"

#include <QMetaProperty>
#include <QPointer>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

// The nodes a reference property of Node may point at, in the order found; empty for a
// property that is no node reference or a node that offers nothing.
std::vector<THostNode*> NodeReferenceCandidates(THostNode* Node, const char* PropertyName);
// Points the reference property at the first candidate whose Desc is Name (letter case
// counts), at nothing when none has it. False when the property is no node reference.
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

    // The row of a property (by its own name, letter case ignored), nullptr when hidden.
    QTreeWidgetItem* RowOf(const QString& PropertyName) const;
    QWidget* EditorOf(const QString& PropertyName) const;
    // Writes Text to the property as the editor would; false when it was refused.
    bool SetValueText(const QString& PropertyName, const QString& Text);

    // After a value has been written.
    std::function<void()> OnChangedPropValue;

private:
    struct TRow {
        QMetaProperty Property;
        QTreeWidgetItem* Item;
    };
    void Rebuild();
    void LoadRow(const TRow& Row);
    bool Write(const QMetaProperty& Property, const QString& Text);
    QString Caption(const QString& Name, bool& Hidden) const;

    std::vector<QPointer<THostNode>> FInstances;
    std::string FAliases;
    std::vector<TRow> FRows;
    bool FLoading = false;
};
