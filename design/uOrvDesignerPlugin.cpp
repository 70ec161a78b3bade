#include "uOrvDesignerPlugin.h"

#include "uOrvHolder.h"
#include "uOrvPalette.h"
#include "uOrvPrompter.h"

#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowCursorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QExtensionManager>

#include <QAction>
#include <QMetaProperty>
#include <QPainter>
#include <QPixmap>

#include <utility>
#include <vector>

// ---- the widget box entries -----------------------------------------------------------

TOrvDesignerWidget::TOrvDesignerWidget(const TOrvPaletteEntry& Entry, QObject* Parent) : QObject(Parent), FEntry(Entry) {}

QString TOrvDesignerWidget::name() const { return QString::fromLatin1(FEntry.ClassName); }
QString TOrvDesignerWidget::group() const { return QString::fromLatin1(FEntry.Group); }
QString TOrvDesignerWidget::toolTip() const { return QString::fromLatin1(FEntry.Name); }
QString TOrvDesignerWidget::whatsThis() const { return QString::fromLatin1(FEntry.Name); }
QString TOrvDesignerWidget::includeFile() const { return QStringLiteral("uOrvHolder.h"); }

QIcon TOrvDesignerWidget::icon() const
{
    QPixmap pixmap(TOrvHolder::DesignSize, TOrvHolder::DesignSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    PaintHolderIcon(p, QRectF(pixmap.rect()), QString::fromLatin1(FEntry.Name));
    return QIcon(pixmap);
}

QWidget* TOrvDesignerWidget::createWidget(QWidget* Parent)
{
    TOrvHolder* holder = FEntry.Create(Parent);
    holder->EnterDesignMode();
    return holder;
}

void TOrvDesignerWidget::initialize(QDesignerFormEditorInterface* Core)
{
    if (FInitialized)
        return;
    FInitialized = true;
    // One factory serves every holder; the first entry to be initialised registers it.
    QExtensionManager* manager = Core ? Core->extensionManager() : nullptr;
    if (manager && !manager->property("orvkitTaskMenus").toBool()) {
        manager->setProperty("orvkitTaskMenus", true);
        manager->registerExtensions(new TOrvTaskMenuFactory(manager), Q_TYPEID(QDesignerTaskMenuExtension));
    }
}

QString TOrvDesignerWidget::domXml() const
{
    // The instance name: the component's without its "T", as a first lower-case letter.
    QString instance = QString::fromLatin1(FEntry.Name).mid(1);
    instance[0] = instance[0].toLower();
    return QStringLiteral("<ui language=\"c++\" displayname=\"%1\">\n"
                          " <widget class=\"%2\" name=\"%3\"/>\n"
                          "</ui>\n")
        .arg(QString::fromLatin1(FEntry.Name), name(), instance);
}

TOrvDesignerCollection::TOrvDesignerCollection(QObject* Parent) : QObject(Parent)
{
    for (const TOrvPaletteEntry& entry : OrvPalette())
        FWidgets << new TOrvDesignerWidget(entry, this);
}

// ---- the task menus -----------------------------------------------------------------

TOrvTaskMenu::TOrvTaskMenu(TOrvHolder* Holder, const TOrvPaletteEntry& Entry, QObject* Parent)
    : QObject(Parent), FHolder(Holder)
{
    for (const TOrvTaskAction& task : Entry.Actions) {
        auto* action = new QAction(task.Text, this);
        const auto run = task.Run;
        const QString text = task.Text;
        connect(action, &QAction::triggered, this, [this, run, text] {
            if (FHolder)
                RunHolderEditor(*FHolder, text, run);
        });
        FActions << action;
    }
    if (Entry.HasEditor && !FActions.isEmpty())
        FPreferred = FActions.first();
}

QAction* TOrvTaskMenu::preferredEditAction() const
{
    return FPreferred;
}

QObject* TOrvTaskMenuFactory::createExtension(QObject* Object, const QString& Iid, QObject* Parent) const
{
    if (Iid != QLatin1String(Q_TYPEID(QDesignerTaskMenuExtension)))
        return nullptr;
    auto* holder = qobject_cast<TOrvHolder*>(Object);
    const TOrvPaletteEntry* entry = holder ? OrvPaletteEntryOf(QString::fromLatin1(Object->metaObject()->className())) : nullptr;
    return entry ? new TOrvTaskMenu(holder, *entry, Parent) : nullptr;
}

// ---- telling Designer -----------------------------------------------------------------

namespace {

using TPropertyValues = std::vector<std::pair<QByteArray, QVariant>>;

// The holder's own properties: those of its class and its holder bases, not QWidget's.
TPropertyValues PropertiesOf(const TOrvHolder& Holder)
{
    TPropertyValues values;
    const QMetaObject* meta = Holder.metaObject();
    for (int i = TOrvHolder::staticMetaObject.propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (p.isWritable())
            values.emplace_back(p.name(), p.read(&Holder));
    }
    return values;
}

} // namespace

void RunHolderEditor(TOrvHolder& Holder, const QString& Description, const std::function<bool(TOrvHolder&)>& Edit)
{
    const TPropertyValues before = PropertiesOf(Holder);
    bool changed = false;
    // The holder, with its component, may go while the editor is open.
    const QPointer<TOrvHolder> alive(&Holder);
    // Only what the editor raises outside a dialog's event loop comes here (a dialog's own
    // handlers show their errors); a catch around a dialog's exec() would be too late.
    if (!ShowErrorOf(nullptr, [&] { changed = Edit(Holder); }) || !changed || !alive)
        return;
    const TPropertyValues after = PropertiesOf(Holder);
    TPropertyValues changes;
    for (size_t i = 0; i < after.size() && i < before.size(); ++i)
        if (after[i].second != before[i].second)
            changes.push_back(after[i]);
    QDesignerFormWindowInterface* form = QDesignerFormWindowInterface::findFormWindow(&Holder);
    if (changes.empty() || !form)
        return;
    // The cursor records the value it finds as the one to undo to, so the old values go
    // back first; then every change becomes one command.
    for (size_t i = 0; i < before.size(); ++i)
        for (const auto& change : changes)
            if (change.first == before[i].first)
                Holder.setProperty(before[i].first.constData(), before[i].second);
    form->beginCommand(Description);
    for (const auto& change : changes)
        form->cursor()->setWidgetProperty(&Holder, QString::fromLatin1(change.first), change.second);
    form->endCommand();
}
