/*
 * Offers, for each property of a node whose type points to another node, the nodes it may refer
 * to, and shows a node's properties in an editable two-column tree. A reference editor lists
 * candidates and writes the chosen one by matching its Desc, so the grid's combo boxes and the
 * free functions at the end of the reference section share one path. The grid builds its rows from
 * the first selected node's meta-object and attaches one editor widget per row. LoadRow fills the
 * editors while FLoading is set, so their change signals write nothing. Write sends an edit to
 * every selected node, then reloads all rows from the first.
 */
#include "uTwPropertyGrid.h"

#include "uOrvPrompter.h"
#include "uTwActionNodes.h"
#include "uTwNodes.h"

#include "platform/ByteString.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <exception>

// --- node references --------------------------------------------------------------------

namespace {

// Only pointer-to-QObject properties can get a reference editor.
bool IsReference(const QMetaProperty& Property)
{
    return (Property.metaType().flags() & QMetaType::PointerToQObject) != 0;
}

// A metaObject is required as well, because Rebuild, MakeEditor and LoadRow walk the gadget's own
// properties.
bool IsGadget(const QMetaProperty& Property)
{
    return (Property.metaType().flags() & QMetaType::IsGadget) != 0 && Property.metaType().metaObject();
}

// Screens and rules below Node, passing through groups, depth first.
void CollectScreenBases(const THostNode* Node, std::vector<THostNode*>& Out)
{
    // A screen or rule is both collected and descended into, and a group is only descended into;
    // other children are skipped with their subtrees. For App > Group > Screen > Rule the result
    // is Screen, Rule.
    for (THostNode* child : Node->Children()) {
        if (child->InheritsFrom(THostScreenBase::StaticClass()))
            Out.push_back(child);
        if (child->InheritsFrom(THostScreenBase::StaticClass()) || child->InheritsFrom(THostGroup::StaticClass()))
            CollectScreenBases(child, Out);
    }
}

void CollectChildren(const THostNode* Node, const TNodeClass& Class, std::vector<THostNode*>& Out)
{
    // Callers pass a parent or a target that may be null, which simply yields no candidates; only
    // direct children are looked at.
    if (!Node)
        return;
    for (THostNode* child : Node->Children())
        if (child->InheritsFrom(Class))
            Out.push_back(child);
}

THostNode* ReadReference(THostNode* Node, const QMetaProperty& Property)
{
    QObject* object = Property.read(Node).value<QObject*>();
    // Null when the property holds nothing or holds an object that is not a node.
    return dynamic_cast<THostNode*>(object);
}

// Writes Target (or nothing) through the property's own setter, which keeps the
// referrer lists right.
void WriteReference(THostNode* Node, const QMetaProperty& Property, THostNode* Target)
{
    // The variant is built with the property's exact pointer type from the pointer's bytes, so
    // write receives the type the setter expects.
    QObject* object = Target;
    Property.write(Node, QVariant(Property.metaType(), &object));
}

// Whether a parameter of plug-in-reference type leads from From back to Target, however
// many references lie between.
bool LeadsTo(const THostNode* From, const THostNode* Target, std::vector<const THostNode*>& Seen)
{
    // Seen stops the walk on a loop of references. Only parameters whose Tipo is ptStyleClass and
    // whose StyleClass is set are followed.
    if (From == Target)
        return true;
    if (std::find(Seen.begin(), Seen.end(), From) != Seen.end())
        return false;
    Seen.push_back(From);
    for (const THostNode* child : From->Children()) {
        const auto* definition = dynamic_cast<const THostStyleClassProperty*>(child);
        if (definition && definition->Tipo() == ptStyleClass && definition->StyleClass()
            && LeadsTo(definition->StyleClass(), Target, Seen))
            return true;
    }
    return false;
}

QMetaProperty PropertyOf(const THostNode* Node, const char* PropertyName)
{
    const QMetaObject* meta = Node->metaObject();
    const int index = meta->indexOfProperty(PropertyName);
    // An unknown name gives an invalid property, which ReferenceEditor answers with null.
    return index < 0 ? QMetaProperty() : meta->property(index);
}

} // namespace

std::string TNodeReferenceEditor::GetValue(THostNode* Node, THostNode* Current) const
{
    const std::vector<THostNode*> candidates = Candidates(Node);
    // A target that is no longer among the candidates shows as empty, the same as the blank first
    // entry of the combo box.
    const bool offered = Current && std::find(candidates.begin(), candidates.end(), Current) != candidates.end();
    return offered ? Current->Desc() : std::string();
}

void TNodeReferenceEditor::SetValue(THostNode* Node, const QMetaProperty& Property, const std::string& Name) const
{
    THostNode* target = nullptr;
    // The first candidate with a matching Desc wins. An empty or unknown name leaves target null,
    // so the reference is cleared.
    for (THostNode* candidate : Candidates(Node))
        if (candidate->Desc() == Name) {
            target = candidate;
            break;
        }
    // Cleared first: a setter that keeps what it has must not keep a stale target.
    WriteReference(Node, Property, nullptr);
    WriteReference(Node, Property, target);
}

std::vector<THostNode*> THostScreenProperty::Candidates(THostNode* Node) const
{
    std::vector<THostNode*> out;
    // A node without an application gets no candidates.
    if (THostApp* app = Node->GetApp())
        CollectScreenBases(app, out);
    return out;
}

std::vector<THostNode*> THostScreenFieldProperty::Candidates(THostNode* Node) const
{
    std::vector<THostNode*> out;
    // Only a screen link whose parent is a screen or rule gets candidates: that parent's fields.
    // Once the link has ActionFieldData, only unprotected fields qualify.
    auto* link = dynamic_cast<THostScreenLink*>(Node);
    THostNode* parent = Node->ParentNode();
    if (link && parent && parent->InheritsFrom(THostScreenBase::StaticClass()))
        for (THostNode* child : parent->Children()) {
            auto* field = dynamic_cast<THostScreenField*>(child);
            if (field && (link->ActionFieldData.empty() || field->Attr().Contains(attUnProtected)))
                out.push_back(field);
        }
    return out;
}

void THostScreenFieldProperty::SetValue(THostNode* Node, const QMetaProperty& Property, const std::string& Name) const
{
    TNodeReferenceEditor::SetValue(Node, Property, Name);
    auto* link = dynamic_cast<THostScreenLink*>(Node);
    // The cursor follows the chosen field on an 80-column screen: row 3, column 5 gives (3-1)*80+5
    // = 165. Clearing the field leaves CursorPos unchanged.
    if (THostScreenField* field = link ? link->ActionField() : nullptr)
        link->CursorPos = (field->Row() - 1) * 80 + field->Col();
}

std::vector<THostNode*> THostScreenLinkProperty::Candidates(THostNode* Node) const
{
    std::vector<THostNode*> out;
    // The links among the node's siblings, the node itself included when it is a link.
    CollectChildren(Node->ParentNode(), THostScreenLink::StaticClass(), out);
    return out;
}

std::vector<THostNode*> THostNavigatorProperty::Candidates(THostNode* Node) const
{
    std::vector<THostNode*> out;
    auto* navigator = dynamic_cast<THostNavigator*>(Node);
    if (navigator && navigator->ScreenLink())
        CollectChildren(navigator->ScreenLink()->TargetScreen(), THostNavigator::StaticClass(), out);
    return out;
}

std::vector<THostNode*> THostStyleEditor::Candidates(THostNode* Node) const
{
    // The node's own plug-ins first, then those of each holder up to the application.
    std::vector<THostNode*> out;
    for (THostNode* n = Node; n; n = n->ParentNode()) {
        CollectChildren(n, THostStyle::StaticClass(), out);
        THostNode* parent = n->ParentNode();
        // The climb stops after the first holder whose parent is not an application, group or
        // screen base; the application's null parent ends it.
        if (!parent
            || !(parent->InheritsFrom(THostApp::StaticClass()) || parent->InheritsFrom(THostGroup::StaticClass())
                 || parent->InheritsFrom(THostScreenBase::StaticClass())))
            break;
    }
    return out;
}

std::vector<THostNode*> THostStyleClassEditor::Candidates(THostNode* Node) const
{
    // Candidates are the style classes directly under the application, except the node's parent.
    std::vector<THostNode*> out;
    THostApp* app = Node->GetApp();
    if (!app)
        return out;
    THostNode* parent = Node->ParentNode();
    // A plug-in may use any reference; a parameter must not lead back to its own.
    const THostNode* own = nullptr;
    // A plug-in has no own class, so every class is offered; a node under neither kind of parent
    // gets nothing.
    if (dynamic_cast<THostStyle*>(Node))
        own = nullptr;
    else if (dynamic_cast<THostStyleClass*>(parent))
        own = parent;
    else if (auto* definition = dynamic_cast<THostStyleClassProperty*>(parent))
        own = definition->StyleClass();
    else
        return out;
    for (THostNode* child : app->Children()) {
        if (!dynamic_cast<THostStyleClass*>(child) || child == parent)
            continue;
        // A fresh list for each candidate: nodes seen while checking an earlier candidate must not
        // cut off paths of the next.
        std::vector<const THostNode*> seen;
        if (own && LeadsTo(child, own, seen))
            continue;
        out.push_back(child);
    }
    return out;
}

std::vector<THostNode*> THostStyleClassPropertyEditor::Candidates(THostNode* Node) const
{
    std::vector<THostNode*> out;
    THostNode* parent = Node->ParentNode();
    const THostStyleClass* reference = nullptr;
    // The parameters of the class the parent style uses, or of the class behind the parent value's
    // definition. Without one, CollectChildren gets null and offers nothing.
    if (auto* style = dynamic_cast<THostStyle*>(parent))
        reference = style->StyleClass();
    else if (auto* value = dynamic_cast<THostStyleProperty*>(parent))
        reference = value->StyleClassProperty() ? value->StyleClassProperty()->StyleClass() : nullptr;
    CollectChildren(reference, THostStyleClassProperty::StaticClass(), out);
    return out;
}

const TNodeReferenceEditor* ReferenceEditor(const QMetaProperty& Property)
{
    if (!Property.isValid() || !IsReference(Property))
        return nullptr;
    // Built once and shared by every grid and caller.
    static const THostScreenProperty screen;
    static const THostScreenFieldProperty field;
    static const THostScreenLinkProperty link;
    static const THostNavigatorProperty navigator;
    static const THostStyleEditor style;
    static const THostStyleClassEditor styleClass;
    static const THostStyleClassPropertyEditor styleClassProperty;
    static const std::map<QByteArray, const TNodeReferenceEditor*> editors{
        {"THostScreenBase*", &screen},
        {"THostScreenField*", &field},
        {"THostScreenLink*", &link},
        {"THostNavigator*", &navigator},
        // The base's Style is the one property typed as a plain node.
        {"THostNode*", &style},
        {"THostStyleClass*", &styleClass},
        {"THostStyleClassProperty*", &styleClassProperty}};
    // Chosen by the exact registered pointer type name; other pointer types get no editor.
    auto it = editors.find(QByteArray(Property.metaType().name()));
    return it == editors.end() ? nullptr : it->second;
}

std::vector<THostNode*> NodeReferenceCandidates(THostNode* Node, const char* PropertyName)
{
    // Empty for a null node, an unknown property or one that is no reference.
    if (!Node)
        return {};
    const TNodeReferenceEditor* editor = ReferenceEditor(PropertyOf(Node, PropertyName));
    return editor ? editor->Candidates(Node) : std::vector<THostNode*>();
}

bool SetNodeReference(THostNode* Node, const char* PropertyName, const std::string& Name)
{
    if (!Node)
        return false;
    const QMetaProperty property = PropertyOf(Node, PropertyName);
    const TNodeReferenceEditor* editor = ReferenceEditor(property);
    if (!editor)
        return false;
    // Reports true even when Name matched no candidate, in which case the reference was cleared.
    editor->SetValue(Node, property, Name);
    return true;
}

// --- the grid ---------------------------------------------------------------------------

TTwPropertyGrid::TTwPropertyGrid(QWidget* Parent) : QTreeWidget(Parent)
{
    // Column 0 holds the caption and column 1 the editor widget.
    setColumnCount(2);
    setHeaderHidden(true);
    // Sets and areas open to their members: the row shows that it opens. A narrow step keeps
    // the members' names readable in the fixed caption column.
    setRootIsDecorated(true);
    setIndentation(10);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setSectionResizeMode(0, QHeaderView::Fixed);
    // Caption column fixed at 118 pixels; the editor column takes the rest.
    header()->resizeSection(0, 118);
    header()->setStretchLastSection(true);
}

THostNode* TTwPropertyGrid::Instance() const
{
    // The grid shows the first instance's values; null once that node is destroyed, since the
    // QPointer clears itself.
    return FInstances.empty() ? nullptr : FInstances.front().data();
}

std::vector<THostNode*> TTwPropertyGrid::Instances() const
{
    std::vector<THostNode*> out;
    // Destroyed nodes are skipped, so writes reach only live ones.
    for (const QPointer<THostNode>& node : FInstances)
        if (node)
            out.push_back(node);
    return out;
}

void TTwPropertyGrid::SetInstance(THostNode* Node)
{
    // Replaces any earlier selection with one node or none; the aliases are kept.
    FInstances.clear();
    if (Node)
        FInstances.emplace_back(Node);
    Rebuild();
}

void TTwPropertyGrid::Clear()
{
    // Unlike SetInstance, this also drops the aliases.
    FInstances.clear();
    FAliases.clear();
    Rebuild();
}

void TTwPropertyGrid::SetAliases(const std::string& Text)
{
    // The same text gives the same rows, so the editors stay. Rebuilding under the editor in
    // use after each edit sent the focus into the next editor, whose own write rebuilt the
    // grid inside the first rebuild and left editors over the rows.
    if (Text == FAliases)
        return;
    FAliases = Text;
    Rebuild();
}

QString TTwPropertyGrid::Caption(const QString& Name, bool& Hidden) const
{
    Hidden = false;
    QString caption = Name;
    const QStringList lines = BytesToQString(FAliases).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const int eq = line.indexOf(u'=');
        const int comma = line.indexOf(u',');
        if (eq > 0 && line.left(eq).compare(Name, Qt::CaseInsensitive) == 0)
            caption = line.mid(eq + 1);
        else if (comma > 0 && line.left(comma).compare(Name, Qt::CaseInsensitive) == 0
                 && line.mid(comma + 1).trimmed().compare(QStringLiteral("NeverShow"), Qt::CaseInsensitive) == 0)
            Hidden = true;
    }
    return caption;
}

void TTwPropertyGrid::Rebuild()
{
    // clear deletes the items together with their editor widgets, so FRows must be emptied with
    // them.
    clear();
    FRows.clear();
    THostNode* node = Instance();
    if (!node)
        return;
    const QMetaObject* meta = node->metaObject();
    // QObject's own objectName is no property of a node.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        bool hidden = false;
        const QString caption = Caption(QString::fromLatin1(property.name()), hidden);
        if (hidden)
            continue;
        auto* item = new QTreeWidgetItem(this, QStringList{caption});
        item->setData(0, Qt::UserRole, QString::fromLatin1(property.name()));
        // Each row keeps its property, its item and Sub: -1 for the property itself, otherwise a
        // member index.
        FRows.push_back({property, item, -1});
        // Sets and areas get a row per member below their own.
        if (property.isFlagType()) {
            const QMetaEnum e = property.enumerator();
            for (int k = 0; k < e.keyCount(); ++k) {
                auto* sub = new QTreeWidgetItem(item, QStringList{QString::fromLatin1(e.key(k))});
                // For a set, Sub is the enumerator's key index.
                FRows.push_back({property, sub, k});
            }
        } else if (IsGadget(property)) {
            const QMetaObject* gadget = property.metaType().metaObject();
            for (int k = gadget->propertyOffset(); k < gadget->propertyCount(); ++k) {
                auto* sub = new QTreeWidgetItem(item, QStringList{QString::fromLatin1(gadget->property(k).name())});
                // For an area, Sub is the gadget's absolute property index, which MakeEditor,
                // LoadRow and WriteValue pass straight back to gadget->property.
                FRows.push_back({property, sub, k});
            }
        }
    }
    // Rows are sorted by caption before editors are attached; FRows refers to items, not
    // positions, so the order does not matter to it.
    sortItems(0, Qt::AscendingOrder);
    for (const TRow& row : FRows) {
        QWidget* editor = MakeEditor(row);
        setItemWidget(row.Item, 1, editor);
        LoadRow(row);
    }
}

QWidget* TTwPropertyGrid::MakeEditor(const TRow& Row)
{
    const QMetaProperty property = Row.Property;
    // What a member row edits: a set member is a flag, an area side a number.
    int type = property.metaType().id();
    // A set member is edited as a flag, an area member as the type of its own property.
    if (Row.Sub >= 0)
        type = property.isFlagType() ? QMetaType::Bool
                                     : property.metaType().metaObject()->property(Row.Sub).metaType().id();
    // A set's or area's own row only shows a summary label; its members are edited in the
    // sub-rows.
    const bool whole = Row.Sub < 0 && (property.isFlagType() || IsGadget(property));
    QWidget* editor = nullptr;
    if (whole) {
        editor = new QLabel;
    } else if (Row.Sub < 0 && (IsReference(property) || property.isEnumType())) {
        auto* combo = new QComboBox;
        // activated fires only on a user's choice, so LoadRow's setCurrentText writes nothing.
        connect(combo, &QComboBox::activated, this, [this, Row, combo](int) { Write(Row, combo->currentText()); });
        editor = combo;
    } else if (type == QMetaType::Bool) {
        auto* check = new QCheckBox;
        // toggled also fires on setChecked, hence the FLoading test.
        connect(check, &QCheckBox::toggled, this, [this, Row](bool on) {
            if (!FLoading)
                Write(Row, on ? QStringLiteral("true") : QStringLiteral("false"));
        });
        editor = check;
    } else if (type == QMetaType::Int) {
        auto* spin = new QSpinBox;
        // The spin box must not clamp values itself: range checks are left to the setters, which
        // report "Value out of range".
        spin->setRange(INT_MIN, INT_MAX);
        connect(spin, &QSpinBox::editingFinished, this,
                [this, Row, spin] { Write(Row, QString::number(spin->value())); });
        editor = spin;
    } else if (type == QMetaType::QString) {
        auto* edit = new QLineEdit;
        connect(edit, &QLineEdit::editingFinished, this, [this, Row, edit] {
            // Leaving the field without typing also finishes editing; the modified flag that
            // LoadRow resets filters that case out.
            if (edit->isModified())
                Write(Row, edit->text());
        });
        editor = edit;
    } else {
        editor = new QLabel;
    }
    // Labels stay enabled so their text stays readable; any other editor is disabled when the
    // property has no setter.
    editor->setEnabled(property.isWritable() || qobject_cast<QLabel*>(editor));
    return editor;
}

void TTwPropertyGrid::LoadRow(const TRow& Row)
{
    THostNode* node = Instance();
    QWidget* editor = itemWidget(Row.Item, 1);
    if (!node || !editor)
        return;
    // Write checks this flag, so signals raised while the editors are filled are not taken as
    // edits.
    FLoading = true;
    const QMetaProperty& property = Row.Property;
    const QVariant value = property.read(node);
    if (property.isFlagType()) {
        const QMetaEnum e = property.enumerator();
        const int bits = value.toInt();
        if (auto* check = qobject_cast<QCheckBox*>(editor))
            check->setChecked(Row.Sub >= 0 && (bits & e.value(Row.Sub)) == e.value(Row.Sub));
        else if (auto* label = qobject_cast<QLabel*>(editor))
            label->setText(QStringLiteral("[") + QString::fromLatin1(e.valueToKeys(bits)).replace(u'|', u',')
                           + QStringLiteral("]"));
    } else if (IsGadget(property)) {
        const QMetaObject* gadget = property.metaType().metaObject();
        if (Row.Sub >= 0) {
            // A member row reads its side from the whole area value.
            const QVariant side = gadget->property(Row.Sub).readOnGadget(value.constData());
            if (auto* spin = qobject_cast<QSpinBox*>(editor))
                spin->setValue(side.toInt());
        } else if (auto* label = qobject_cast<QLabel*>(editor)) {
            QStringList sides;
            for (int k = gadget->propertyOffset(); k < gadget->propertyCount(); ++k)
                sides << gadget->property(k).readOnGadget(value.constData()).toString();
            // Sides appear in the gadget's property order, so an area shows as "(StartRow,
            // StartCol, EndRow, EndCol)".
            label->setText(QStringLiteral("(") + sides.join(QStringLiteral(", ")) + QStringLiteral(")"));
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // Refilled on every load because the candidates depend on the current tree.
        combo->clear();
        if (const TNodeReferenceEditor* references = ReferenceEditor(property)) {
            QStringList names;
            for (THostNode* c : references->Candidates(node))
                names << BytesToQString(c->Desc());
            names.sort();
            // A blank first entry lets the user clear the reference: its empty name matches no
            // candidate.
            combo->addItem(QString());
            combo->addItems(names);
            combo->setCurrentText(BytesToQString(references->GetValue(node, ReadReference(node, property))));
        } else if (property.isEnumType()) {
            const QMetaEnum e = property.enumerator();
            for (int k = 0; k < e.keyCount(); ++k)
                combo->addItem(QString::fromLatin1(e.key(k)));
            combo->setCurrentText(QString::fromLatin1(e.valueToKey(value.toInt())));
        }
    } else if (auto* check = qobject_cast<QCheckBox*>(editor)) {
        check->setChecked(value.toBool());
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        spin->setValue(value.toInt());
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(value.toString());
        // Reset so that finishing editing without typing writes nothing.
        edit->setModified(false);
    } else if (auto* label = qobject_cast<QLabel*>(editor)) {
        label->setText(value.toString());
    }
    FLoading = false;
}

void TTwPropertyGrid::Refresh()
{
    for (const TRow& row : FRows)
        LoadRow(row);
}

const TTwPropertyGrid::TRow* TTwPropertyGrid::FindRow(const QString& Name) const
{
    // Takes "Name" or "Name.Member", for example "Area.StartRow". Both parts are compared without
    // regard to case: the property part with the property's name (not its caption) and the member
    // part with the sub-row's text. The first match is returned.
    const int dot = Name.indexOf(u'.');
    const QString property = dot < 0 ? Name : Name.left(dot);
    const QString member = dot < 0 ? QString() : Name.mid(dot + 1);
    for (const TRow& row : FRows) {
        if (property.compare(QString::fromLatin1(row.Property.name()), Qt::CaseInsensitive) != 0)
            continue;
        if (member.isEmpty() ? row.Sub < 0 : row.Sub >= 0 && member.compare(row.Item->text(0), Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

QTreeWidgetItem* TTwPropertyGrid::RowOf(const QString& PropertyName) const
{
    const TRow* row = FindRow(PropertyName);
    return row ? row->Item : nullptr;
}

QWidget* TTwPropertyGrid::EditorOf(const QString& PropertyName) const
{
    QTreeWidgetItem* item = RowOf(PropertyName);
    return item ? itemWidget(item, 1) : nullptr;
}

bool TTwPropertyGrid::SetValueText(const QString& PropertyName, const QString& Text)
{
    const TRow* row = FindRow(PropertyName);
    // False when no row matches or the write is refused.
    return row && Write(*row, Text);
}

void TTwPropertyGrid::WriteValue(THostNode* Node, const TRow& Row, const QString& Text, bool& Taken)
{
    const QMetaProperty& property = Row.Property;
    bool ok = true;
    // The reference branch leaves Taken as the caller set it.
    if (const TNodeReferenceEditor* references = ReferenceEditor(property)) {
        references->SetValue(Node, property, QStringToBytes(Text));
    } else if (property.isFlagType()) {
        const QMetaEnum e = property.enumerator();
        int bits = property.read(Node).toInt();
        if (Row.Sub >= 0) {
            const int bit = e.value(Row.Sub);
            ok = Text == QLatin1String("true") || Text == QLatin1String("false");
            // Member rows take "true" or "false": bits 1 with bit 4 gives 5 for "true" and stays 1
            // for "false".
            bits = Text == QLatin1String("true") ? bits | bit : bits & ~bit;
        } else {
            // The whole set takes '|'-joined keys; empty text gives 0.
            bits = Text.isEmpty() ? 0 : e.keysToValue(Text.toLatin1().constData(), &ok);
        }
        Taken = ok && property.write(Node, QVariant(property.metaType(), &bits));
    } else if (IsGadget(property)) {
        QVariant value = property.read(Node);
        const int side = Text.toInt(&ok);
        // One side is changed in a copy of the area, then the whole value goes through the
        // property's setter.
        ok = ok && Row.Sub >= 0 && property.metaType().metaObject()->property(Row.Sub).writeOnGadget(value.data(), side);
        Taken = ok && property.write(Node, value);
    } else if (property.isEnumType()) {
        const int value = property.enumerator().keyToValue(Text.toLatin1().constData(), &ok);
        Taken = ok && property.write(Node, value);
    } else if (property.metaType().id() == QMetaType::Int) {
        const int value = Text.toInt(&ok);
        Taken = ok && property.write(Node, value);
    } else if (property.metaType().id() == QMetaType::Bool) {
        // Only "true" or "1" give true; any other text writes false.
        Taken = property.write(Node, Text == QLatin1String("true") || Text == QLatin1String("1"));
    } else {
        // What is left is node text.
        CheckNodeText(Text);
        Taken = property.write(Node, Text);
    }
}

bool TTwPropertyGrid::Write(const TRow& Row, const QString& Text)
{
    // Nothing is written while editors are being loaded or when the property has no setter.
    if (FLoading || !Row.Property.isWritable())
        return false;
    bool taken = true;
    try {
        // Nodes are written in order, and the loop stops at the first refusal; earlier nodes keep
        // the new value.
        for (THostNode* node : Instances()) {
            WriteValue(node, Row, Text, taken);
            if (!taken)
                break;
        }
    } catch (const std::exception& e) {
        // A setter that refuses the value ("Value out of range") leaves the old one.
        OrvPrompter().ShowError(this, e);
        taken = false;
    }
    // Always reloads from the first instance, so a refused edit shows the old value again.
    Refresh();
    // The callback runs only when every write was taken.
    if (taken && OnChangedPropValue)
        OnChangedPropValue();
    return taken;
}
