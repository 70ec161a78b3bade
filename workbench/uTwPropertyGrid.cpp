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

bool IsReference(const QMetaProperty& Property)
{
    return (Property.metaType().flags() & QMetaType::PointerToQObject) != 0;
}

// Screens and rules below Node, passing through groups, depth first.
void CollectScreenBases(const THostNode* Node, std::vector<THostNode*>& Out)
{
    for (THostNode* child : Node->Children()) {
        if (child->InheritsFrom(THostScreenBase::StaticClass()))
            Out.push_back(child);
        if (child->InheritsFrom(THostScreenBase::StaticClass()) || child->InheritsFrom(THostGroup::StaticClass()))
            CollectScreenBases(child, Out);
    }
}

void CollectChildren(const THostNode* Node, const TNodeClass& Class, std::vector<THostNode*>& Out)
{
    if (!Node)
        return;
    for (THostNode* child : Node->Children())
        if (child->InheritsFrom(Class))
            Out.push_back(child);
}

THostNode* ReadReference(THostNode* Node, const QMetaProperty& Property)
{
    QObject* object = Property.read(Node).value<QObject*>();
    return dynamic_cast<THostNode*>(object);
}

// Writes Target (or nothing) through the property's own setter, which keeps the
// referrer lists right.
void WriteReference(THostNode* Node, const QMetaProperty& Property, THostNode* Target)
{
    QObject* object = Target;
    Property.write(Node, QVariant(Property.metaType(), &object));
}

} // namespace

std::vector<THostNode*> NodeReferenceCandidates(THostNode* Node, const char* PropertyName)
{
    std::vector<THostNode*> out;
    if (!Node)
        return out;
    const QByteArray name(PropertyName);
    if (name == "TargetScreen" || name == "EndScreen" || name == "InitialScreen") {
        if (THostApp* app = Node->GetApp())
            CollectScreenBases(app, out);
    } else if (name == "ActionField") {
        auto* link = dynamic_cast<THostScreenLink*>(Node);
        THostNode* parent = Node->ParentNode();
        if (link && parent && parent->InheritsFrom(THostScreenBase::StaticClass()))
            for (THostNode* child : parent->Children()) {
                auto* field = dynamic_cast<THostScreenField*>(child);
                if (field && (link->ActionFieldData.empty() || field->Attr().Contains(attUnProtected)))
                    out.push_back(field);
            }
    } else if (name == "ScreenLink") {
        CollectChildren(Node->ParentNode(), THostScreenLink::StaticClass(), out);
    } else if (name == "NextNavigator") {
        auto* navigator = dynamic_cast<THostNavigator*>(Node);
        if (navigator && navigator->ScreenLink())
            CollectChildren(navigator->ScreenLink()->TargetScreen(), THostNavigator::StaticClass(), out);
    } else if (name == "Style") {
        // The node's own plug-ins first, then those of each holder up to the application.
        for (THostNode* n = Node; n; n = n->ParentNode()) {
            CollectChildren(n, THostStyle::StaticClass(), out);
            THostNode* parent = n->ParentNode();
            if (!parent
                || !(parent->InheritsFrom(THostApp::StaticClass()) || parent->InheritsFrom(THostGroup::StaticClass())
                     || parent->InheritsFrom(THostScreenBase::StaticClass())))
                break;
        }
    }
    return out;
}

bool SetNodeReference(THostNode* Node, const char* PropertyName, const std::string& Name)
{
    if (!Node)
        return false;
    const QMetaObject* meta = Node->metaObject();
    const int index = meta->indexOfProperty(PropertyName);
    if (index < 0 || !IsReference(meta->property(index)))
        return false;
    const QMetaProperty property = meta->property(index);
    THostNode* target = nullptr;
    for (THostNode* candidate : NodeReferenceCandidates(Node, PropertyName))
        if (candidate->Desc() == Name) {
            target = candidate;
            break;
        }
    // Cleared first: a setter that keeps what it has must not keep a stale target.
    WriteReference(Node, property, nullptr);
    WriteReference(Node, property, target);
    auto* link = dynamic_cast<THostScreenLink*>(Node);
    auto* field = dynamic_cast<THostScreenField*>(target);
    if (link && field && QByteArray(PropertyName) == "ActionField")
        link->CursorPos = (field->Row() - 1) * 80 + field->Col();
    return true;
}

// --- the grid ---------------------------------------------------------------------------

TTwPropertyGrid::TTwPropertyGrid(QWidget* Parent) : QTreeWidget(Parent)
{
    setColumnCount(2);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setSectionResizeMode(0, QHeaderView::Fixed);
    header()->resizeSection(0, 118);
    header()->setStretchLastSection(true);
}

THostNode* TTwPropertyGrid::Instance() const
{
    return FInstances.empty() ? nullptr : FInstances.front().data();
}

std::vector<THostNode*> TTwPropertyGrid::Instances() const
{
    std::vector<THostNode*> out;
    for (const QPointer<THostNode>& node : FInstances)
        if (node)
            out.push_back(node);
    return out;
}

void TTwPropertyGrid::SetInstance(THostNode* Node)
{
    FInstances.clear();
    if (Node)
        FInstances.emplace_back(Node);
    Rebuild();
}

void TTwPropertyGrid::Clear()
{
    FInstances.clear();
    FAliases.clear();
    Rebuild();
}

void TTwPropertyGrid::SetAliases(const std::string& Text)
{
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
        FRows.push_back({property, item});
    }
    sortItems(0, Qt::AscendingOrder);
    for (const TRow& row : FRows) {
        const QMetaProperty property = row.Property;
        QWidget* editor = nullptr;
        if (IsReference(property) || property.isEnumType()) {
            auto* combo = new QComboBox;
            connect(combo, &QComboBox::activated, this,
                    [this, property, combo](int) { Write(property, combo->currentText()); });
            editor = combo;
        } else if (property.metaType().id() == QMetaType::Bool) {
            auto* check = new QCheckBox;
            connect(check, &QCheckBox::toggled, this, [this, property](bool on) {
                if (!FLoading)
                    Write(property, on ? QStringLiteral("true") : QStringLiteral("false"));
            });
            editor = check;
        } else if (property.metaType().id() == QMetaType::Int) {
            auto* spin = new QSpinBox;
            spin->setRange(INT_MIN, INT_MAX);
            connect(spin, &QSpinBox::editingFinished, this,
                    [this, property, spin] { Write(property, QString::number(spin->value())); });
            editor = spin;
        } else if (property.metaType().id() == QMetaType::QString) {
            auto* edit = new QLineEdit;
            connect(edit, &QLineEdit::editingFinished, this, [this, property, edit] {
                if (edit->isModified())
                    Write(property, edit->text());
            });
            editor = edit;
        } else {
            editor = new QLabel;
        }
        editor->setEnabled(property.isWritable() || qobject_cast<QLabel*>(editor));
        setItemWidget(row.Item, 1, editor);
        LoadRow(row);
    }
}

void TTwPropertyGrid::LoadRow(const TRow& Row)
{
    THostNode* node = Instance();
    QWidget* editor = itemWidget(Row.Item, 1);
    if (!node || !editor)
        return;
    FLoading = true;
    const QMetaProperty& property = Row.Property;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        combo->clear();
        if (IsReference(property)) {
            const std::vector<THostNode*> candidates = NodeReferenceCandidates(node, property.name());
            QStringList names;
            for (THostNode* c : candidates)
                names << BytesToQString(c->Desc());
            names.sort();
            combo->addItem(QString());
            combo->addItems(names);
            THostNode* current = ReadReference(node, property);
            const bool offered = std::find(candidates.begin(), candidates.end(), current) != candidates.end();
            combo->setCurrentText(offered ? BytesToQString(current->Desc()) : QString());
        } else {
            const QMetaEnum e = property.enumerator();
            for (int k = 0; k < e.keyCount(); ++k)
                combo->addItem(QString::fromLatin1(e.key(k)));
            combo->setCurrentText(QString::fromLatin1(e.valueToKey(property.read(node).toInt())));
        }
    } else if (auto* check = qobject_cast<QCheckBox*>(editor)) {
        check->setChecked(property.read(node).toBool());
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        spin->setValue(property.read(node).toInt());
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(property.read(node).toString());
        edit->setModified(false);
    } else if (auto* label = qobject_cast<QLabel*>(editor)) {
        label->setText(property.read(node).toString());
    }
    FLoading = false;
}

void TTwPropertyGrid::Refresh()
{
    for (const TRow& row : FRows)
        LoadRow(row);
}

QTreeWidgetItem* TTwPropertyGrid::RowOf(const QString& PropertyName) const
{
    for (const TRow& row : FRows)
        if (PropertyName.compare(QString::fromLatin1(row.Property.name()), Qt::CaseInsensitive) == 0)
            return row.Item;
    return nullptr;
}

QWidget* TTwPropertyGrid::EditorOf(const QString& PropertyName) const
{
    QTreeWidgetItem* item = RowOf(PropertyName);
    return item ? itemWidget(item, 1) : nullptr;
}

bool TTwPropertyGrid::SetValueText(const QString& PropertyName, const QString& Text)
{
    for (const TRow& row : FRows)
        if (PropertyName.compare(QString::fromLatin1(row.Property.name()), Qt::CaseInsensitive) == 0)
            return Write(row.Property, Text);
    return false;
}

bool TTwPropertyGrid::Write(const QMetaProperty& Property, const QString& Text)
{
    if (FLoading || !Property.isWritable())
        return false;
    bool taken = true;
    try {
        for (THostNode* node : Instances()) {
            if (IsReference(Property)) {
                SetNodeReference(node, Property.name(), QStringToBytes(Text));
            } else if (Property.isEnumType()) {
                bool ok = false;
                const int value = Property.enumerator().keyToValue(Text.toLatin1().constData(), &ok);
                taken = ok && Property.write(node, value);
            } else if (Property.metaType().id() == QMetaType::Int) {
                bool ok = false;
                const int value = Text.toInt(&ok);
                taken = ok && Property.write(node, value);
            } else if (Property.metaType().id() == QMetaType::Bool) {
                taken = Property.write(node, Text == QLatin1String("true") || Text == QLatin1String("1"));
            } else {
                taken = Property.write(node, Text);
            }
            if (!taken)
                break;
        }
    } catch (const std::exception& e) {
        // A setter that refuses the value ("Value out of range") leaves the old one.
        OrvPrompter().ShowError(this, e.what());
        taken = false;
    }
    Refresh();
    if (taken && OnChangedPropValue)
        OnChangedPropValue();
    return taken;
}
