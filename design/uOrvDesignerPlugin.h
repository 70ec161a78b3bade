#pragma once
// The Designer plugin: one custom-widget collection with an entry per palette line, and
// a task menu on each holder that runs the component's editors. What an editor changes
// goes back through the form window's cursor, so Designer can undo it and marks the
// form modified.

#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QExtensionFactory>

#include <QObject>
#include <QPointer>

struct TOrvPaletteEntry;
class TOrvHolder;

class TOrvDesignerWidget : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_INTERFACES(QDesignerCustomWidgetInterface)
public:
    TOrvDesignerWidget(const TOrvPaletteEntry& Entry, QObject* Parent);

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override { return false; }
    QWidget* createWidget(QWidget* Parent) override;
    bool isInitialized() const override { return FInitialized; }
    void initialize(QDesignerFormEditorInterface* Core) override;
    QString domXml() const override;

private:
    const TOrvPaletteEntry& FEntry;
    bool FInitialized = false;
};

class TOrvDesignerCollection : public QObject, public QDesignerCustomWidgetCollectionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)
public:
    explicit TOrvDesignerCollection(QObject* Parent = nullptr);
    QList<QDesignerCustomWidgetInterface*> customWidgets() const override { return FWidgets; }

private:
    QList<QDesignerCustomWidgetInterface*> FWidgets;
};

class TOrvTaskMenu : public QObject, public QDesignerTaskMenuExtension {
    Q_OBJECT
    Q_INTERFACES(QDesignerTaskMenuExtension)
public:
    TOrvTaskMenu(TOrvHolder* Holder, const TOrvPaletteEntry& Entry, QObject* Parent);
    QAction* preferredEditAction() const override;
    QList<QAction*> taskActions() const override { return FActions; }

private:
    QPointer<TOrvHolder> FHolder;
    QList<QAction*> FActions;
    QAction* FPreferred = nullptr;
};

class TOrvTaskMenuFactory : public QExtensionFactory {
    Q_OBJECT
public:
    explicit TOrvTaskMenuFactory(QExtensionManager* Parent) : QExtensionFactory(Parent) {}

protected:
    QObject* createExtension(QObject* Object, const QString& Iid, QObject* Parent) const override;
};

// Runs one editor on the holder; the properties it changed are set again through the form
// window's cursor as one undoable command. An error is shown, never thrown.
void RunHolderEditor(TOrvHolder& Holder, const QString& Description, const std::function<bool(TOrvHolder&)>& Edit);
