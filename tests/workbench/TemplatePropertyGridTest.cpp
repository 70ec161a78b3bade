// The template editor's object inspector over every node class: captions, editors, the
// reference editors of plug-ins and their parameters, and what an edit reaches (the node, the
// modified flag, the saved file). Also names in any language through the trees, and the
// screen panel's gaps: the area view actions, paste offering and hotspots without a rule.

#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "TemplateFrameFixture.h"
#include "TwNodeTestTree.h"
#include "TwTreeDump.h"
#include "uOrvEvMgr.h"
#include "uOvAdmin.h"
#include "uTWTreeView.h"
#include "uTemplateFrame.h"
#include "uBuilderScreenGrid.h"
#include "uTemplateScreenPanel.h"
#include "uTwActionNodes.h"
#include "uTwClipboard.h"
#include "uTwPropertyGrid.h"
#include "uTWConst.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

template <class T> T* Add(THostNode* Parent, const std::string& Desc) { return AddNode<T>(Parent, Desc); }

THostNode* FindByGuid(THostNode* Root, const TGuid& Guid)
{
    if (!Root)
        return nullptr;
    if (Root->Guid() == Guid)
        return Root;
    for (THostNode* child : Root->Children())
        if (THostNode* found = FindByGuid(child, Guid))
            return found;
    return nullptr;
}

// Edits a property through its editor in the grid, as a user does.
bool EditThrough(TTwPropertyGrid& Grid, const QString& Name, const QString& Value)
{
    QWidget* editor = Grid.EditorOf(Name);
    if (!editor || !editor->isEnabled())
        return false;
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(Value);
        edit->setModified(true);
        emit edit->editingFinished();
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        spin->setValue(Value.toInt());
        emit spin->editingFinished();
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const int index = combo->findText(Value);
        if (index < 0)
            return false;
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    } else if (auto* check = qobject_cast<QCheckBox*>(editor)) {
        if (check->isChecked() == (Value == QLatin1String("true")))
            return false;
        check->setChecked(Value == QLatin1String("true"));
    } else {
        return false;
    }
    return true;
}

QStringList Offered(TTwPropertyGrid& Grid, const QString& Name)
{
    QStringList names;
    if (auto* combo = qobject_cast<QComboBox*>(Grid.EditorOf(Name)))
        for (int i = 0; i < combo->count(); ++i)
            names << combo->itemText(i);
    return names;
}

// One node of every class that the inspector edits, in a template of the frame.
struct TModel {
    THostStyleClass *Printer, *Spooler;
    THostStyleClassProperty *Copies, *Mode, *Duplex, *Spool, *Back;
    THostScreen* Logon;
    THostScreenField* User;
    THostScreenLink *Go, *Act;
    THostNavigator* Nav;
    THostHTMLModel* Form;
    THostHTMLPart* Body;
    THostAspModel* Asp;
    THostScript* Init;
    THostStyle *Print, *ActPlugin;
    THostStyleProperty* CopiesValue;
    THostRule* Rule;
    THostScreenId* Id;
    THostHotSpot* Hot;

    explicit TModel(THostApp* App)
    {
        Printer = Add<THostStyleClass>(App, "Printer");
        Copies = Add<THostStyleClassProperty>(Printer, "Copies");
        Mode = Add<THostStyleClassProperty>(Printer, "Mode");
        Duplex = Add<THostStyleClassProperty>(Printer, "Duplex");
        Duplex->SetTipo(ptBoolean);
        Spool = Add<THostStyleClassProperty>(Printer, "Spool");
        Spool->SetTipo(ptStyleClass);
        Spooler = Add<THostStyleClass>(App, "Spooler");
        Back = Add<THostStyleClassProperty>(Spooler, "Back");
        Back->SetTipo(ptStyleClass);
        auto* group = Add<THostGroup>(App, "G");
        Logon = Add<THostScreen>(group, "Logon");
        User = Add<THostScreenField>(Logon, "User");
        Go = Add<THostScreenLink>(Logon, "Go");
        Act = Add<THostScreenLink>(Logon, "Act");
        ActPlugin = Add<THostStyle>(Act, "Act plug-in");
        Nav = Add<THostNavigator>(Logon, "Nav");
        Nav->SetEndScreen(Logon);
        Form = Add<THostHTMLModel>(Logon, "Form");
        Body = Add<THostHTMLPart>(Logon, "Body");
        Asp = Add<THostAspModel>(Logon, "Asp");
        Init = Add<THostScript>(Logon, "Init");
        Print = Add<THostStyle>(Logon, "Print");
        Print->SetStyleClass(Printer);
        CopiesValue = Add<THostStyleProperty>(Print, "");
        Rule = Add<THostRule>(App, "R");
        Id = Add<THostScreenId>(Rule, "Id");
        Hot = Add<THostHotSpot>(Rule, "H");
    }
};

class TemplateInspector : public TTemplateFrameFixture {
protected:
    std::string File(const char* Name) { return Dir.filePath(QString::fromLatin1(Name)).toStdString(); }
};

} // namespace

// Every property a node class publishes, as the inspector shows it (caption, or hidden by the
// class's alias text) and as an edit through its editor reaches the node and the saved file.
TEST_F(TemplateInspector, EveryPublishedPropertyIsShownEditedAndSaved)
{
    TModel m(App());
    using TRead = std::function<std::string(const THostNode*)>;
    auto field = [](const THostNode* n) { return static_cast<const THostScreenField*>(n); };
    auto def = [](const THostNode* n) { return static_cast<const THostStyleClassProperty*>(n); };
    auto style = [](const THostNode* n) { return static_cast<const THostStyle*>(n); };
    auto desc = [](const THostNode* n) { return n ? n->Desc() : std::string("<none>"); };
    auto num = [](int v) { return std::to_string(v); };
    auto area = [](const THostArea& a) {
        return std::to_string(a.StartRow) + "," + std::to_string(a.StartCol) + "," + std::to_string(a.EndRow) + ","
             + std::to_string(a.EndCol);
    };
    struct TCase {
        THostNode* Node;
        const char* Property; // "Prop" or "Prop.Member"
        const char* Caption;  // nullptr: hidden by the class's alias text
        const char* Value;    // typed or chosen; nullptr: shown only
        TRead Read;
        std::string Expected;
    };
    // In order: some rows appear only after an earlier edit (Match Value after a match on the
    // data, the integer default after the type).
    const std::vector<TCase> cases = {
        {m.User, "Row", "Row Number", "3", [&](auto n) { return num(field(n)->Row()); }, "3"},
        {m.User, "Col", "Column Number", "12", [&](auto n) { return num(field(n)->Col()); }, "12"},
        {m.User, "Len", "Length", "8", [&](auto n) { return num(field(n)->Len()); }, "8"},
        {m.User, "Attr", "Attributes", nullptr, [&](auto n) { return num(field(n)->Attr().Contains(attModified)); }, "0"},
        {m.User, "Attr.attModified", "attModified", "true",
         [&](auto n) { return num(field(n)->Attr().Contains(attModified)); }, "1"},
        {m.User, "Attr.attProtected", "attProtected", "false",
         [&](auto n) { return num(field(n)->Attr().Contains(attProtected)); }, "0"},
        {m.User, "Data", "Data", "USERID", [&](auto n) { return field(n)->Data; }, "USERID"},
        {m.User, "Value", "Text", nullptr, [&](auto n) { return field(n)->Value(); }, "USERID"},
        {m.User, "TestFlags", "Match Attributes", nullptr, [&](auto n) { return num(int(field(n)->TestFlags().Bits())); }, "0"},
        {m.User, "TestFlags.tfData", "tfData", "true",
         [&](auto n) { return num(int(field(n)->TestFlags().Bits())) + "/" + num(field(n)->TestFieldType()); },
         num(1 << tfData) + "/" + num(tfRequired)},
        {m.User, "TestFieldType", "Match Field", "tfNotRequired", [&](auto n) { return num(field(n)->TestFieldType()); },
         num(tfNotRequired)},
        {m.User, "MatchValue", "Match Value", "USER.*", [&](auto n) { return field(n)->MatchValue; }, "USER.*"},
        {m.User, "HTMLType", "HTML Field Type", "htOutput", [&](auto n) { return num(field(n)->HTMLType); }, num(htOutput)},
        {m.User, "Eab", nullptr, nullptr, {}, ""},
        {m.User, "Variable", nullptr, nullptr, {}, ""},
        {m.User, "ReadOnly", nullptr, nullptr, {}, ""},
        {m.Rule, "Area", "Area", nullptr, [&](auto n) { return area(static_cast<const THostRule*>(n)->Area()); }, "0,0,0,0"},
        {m.Rule, "Area.StartRow", "StartRow", "2", [&](auto n) { return area(static_cast<const THostRule*>(n)->Area()); },
         "2,0,0,0"},
        {m.Rule, "Area.EndCol", "EndCol", "40", [&](auto n) { return area(static_cast<const THostRule*>(n)->Area()); },
         "2,0,0,40"},
        {m.Id, "Row", "Row", "4", [&](auto n) { return num(static_cast<const THostScreenId*>(n)->Row); }, "4"},
        {m.Id, "Col", "Col", "11", [&](auto n) { return num(static_cast<const THostScreenId*>(n)->Col); }, "11"},
        {m.Id, "Len", "Len", "5", [&](auto n) { return num(static_cast<const THostScreenId*>(n)->Len); }, "5"},
        {m.Go, "AidKey", "AID Key", "PF03",
         [&](auto n) { return num(int(static_cast<const THostScreenLink*>(n)->AidKey)); }, num(int(TAidKey::PF03))},
        {m.Hot, "AidKey", "Press", "PA2", [&](auto n) { return num(int(static_cast<const THostHotSpot*>(n)->AidKey)); },
         num(int(TAidKey::PA2))},
        {m.Hot, "Area.EndRow", "EndRow", "24", [&](auto n) { return area(static_cast<const THostHotSpot*>(n)->Area()); },
         "0,0,24,0"},
        {m.Nav, "ScreenLinks", "Screen-Action Names", "Go;Act",
         [&](auto n) { return static_cast<const THostNavigator*>(n)->ScreenLinks; }, "Go;Act"},
        {m.Form, "HtmlFile", "HTML Filename", "logon.htm", [&](auto n) { return static_cast<const THostHTMLModel*>(n)->HtmlFile; },
         "logon.htm"},
        {m.Body, "HtmlFile", "HTML Filename", "body.htm", [&](auto n) { return static_cast<const THostHTMLPart*>(n)->HtmlFile; },
         "body.htm"},
        {m.Body, "Part", "Part", "main", [&](auto n) { return static_cast<const THostHTMLPart*>(n)->Part; }, "main"},
        {m.Asp, "AspFile", "External Script", "run.asp", [&](auto n) { return static_cast<const THostAspModel*>(n)->AspFile; },
         "run.asp"},
        {m.Asp, "AspType.AtOut", "AtOut", "true",
         [&](auto n) { return num(int(static_cast<const THostAspModel*>(n)->AspType.Bits())); }, "2"},
        {m.Asp, "AspType.atIn", "atIn", "true",
         [&](auto n) { return num(int(static_cast<const THostAspModel*>(n)->AspType.Bits())); }, "3"},
        {m.Init, "Event", "Event", "seHandleRequest", [&](auto n) { return num(static_cast<const THostScript*>(n)->Event()); },
         num(seHandleRequest)},
        {m.Copies, "Tipo", "Property Type", "ptInteger", [&](auto n) { return num(def(n)->Tipo()); }, num(ptInteger)},
        {m.Copies, "DefaultIntegerValue", "Default Value", "2", [&](auto n) { return num(def(n)->DefaultIntegerValue); }, "2"},
        {m.Copies, "DefaultStringValue", nullptr, nullptr, {}, ""},
        {m.Mode, "DefaultStringValue", "Default Value", "draft", [&](auto n) { return def(n)->DefaultStringValue; }, "draft"},
        {m.Duplex, "DefaultBooleanValue", "Default Value", "true", [&](auto n) { return num(def(n)->DefaultBooleanValue); },
         "1"},
        {m.Spool, "StyleClass", "Plug-in Reference", "Spooler", [&](auto n) { return desc(def(n)->StyleClass()); },
         "Spooler"},
        {m.Print, "StyleClass", "Plug-in Reference", "Spooler", [&](auto n) { return desc(style(n)->StyleClass()); },
         "Spooler"},
        {m.Print, "StyleClass", "Plug-in Reference", "Printer", [&](auto n) { return desc(style(n)->StyleClass()); },
         "Printer"},
        {m.Print, "OnTakeAction", nullptr, nullptr, {}, ""},
        {m.Print, "OnGenResponse", "OnGenResponse", "Answer", [&](auto n) { return style(n)->OnGenResponse; }, "Answer"},
        {m.Print, "OnProcessRequest", "OnProcessRequest", "Take", [&](auto n) { return style(n)->OnProcessRequest; }, "Take"},
        {m.Print, "Part", "Part", "frame", [&](auto n) { return style(n)->Part; }, "frame"},
        {m.ActPlugin, "OnTakeAction", "OnTakeAction", "Press", [&](auto n) { return style(n)->OnTakeAction; }, "Press"},
        {m.ActPlugin, "Part", nullptr, nullptr, {}, ""},
        {m.CopiesValue, "StyleClassProperty", "Parameter", "Copies",
         [&](auto n) { return desc(static_cast<const THostStyleProperty*>(n)->StyleClassProperty()); }, "Copies"},
        {m.CopiesValue, "DefaultIntegerValue", "Value", "3",
         [&](auto n) { return num(static_cast<const THostStyleProperty*>(n)->DefaultIntegerValue); }, "3"},
        {m.CopiesValue, "DefaultStringValue", nullptr, nullptr, {}, ""},
    };

    TTwPropertyGrid& oi = *Frame.oiNode;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Node->ClassName()) + "." + c.Property);
        Frame.SelectNode(c.Node, true);
        const QString name = QString::fromLatin1(c.Property);
        QTreeWidgetItem* row = oi.RowOf(name);
        if (!c.Caption) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_TRUE(row);
        EXPECT_EQ(row->text(0), QString::fromLatin1(c.Caption));
        if (!c.Value) {
            // Shown only: a set or an area as a whole, or a value without a setter.
            EXPECT_FALSE(EditThrough(oi, name, QStringLiteral("x")));
        } else {
            TemplateModified = false;
            EXPECT_TRUE(EditThrough(oi, name, QString::fromLatin1(c.Value)));
            EXPECT_TRUE(TemplateModified);
        }
        EXPECT_EQ(c.Read(c.Node), c.Expected);
    }

    // What a user sees of a screen field, its set opened.
    Frame.SelectNode(m.User, true);
    oi.RowOf(QStringLiteral("Attr"))->setExpanded(true);
    Frame.resize(700, 900);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Frame.grab().save(QString::fromStdString(TestOutputPath("template_inspector_field.png"))));

    // The saved file holds what the nodes hold after all the edits.
    struct TSaved {
        TGuid Guid;
        const TCase* Case;
        std::string Value;
    };
    std::vector<TSaved> saved;
    for (const TCase& c : cases)
        if (c.Read)
            saved.push_back({c.Node->Guid(), &c, c.Read(c.Node)});
    const std::string file = File("inspected.twr");
    Prompter.File = file;
    Frame.Save();
    ASSERT_FALSE(TemplateModified);
    Frame.New();
    TOVAdmin loaded(nullptr);
    loaded.Open(file, false);
    for (const TSaved& s : saved) {
        SCOPED_TRACE(std::string("reopened ") + s.Case->Property);
        THostNode* node = FindByGuid(loaded.App(), s.Guid);
        ASSERT_TRUE(node);
        EXPECT_EQ(s.Case->Read(node), s.Value);
    }
}

// A parameter of plug-in-reference type is offered neither its own reference nor one that
// leads back to it; a plug-in may use any reference; a parameter value chooses among the
// parameters of its plug-in's reference.
TEST_F(TemplateInspector, PlugInReferenceEditorsOfferNoCycle)
{
    TModel m(App());
    auto* archive = Add<THostStyleClass>(App(), "Archive");
    auto* keep = Add<THostStyleClassProperty>(archive, "Keep");
    keep->SetTipo(ptStyleClass);
    TTwPropertyGrid& oi = *Frame.oiNode;

    // Printer's Spool may name Spooler or Archive, never Printer itself.
    Frame.SelectNode(m.Spool, true);
    EXPECT_EQ(Offered(oi, QStringLiteral("StyleClass")), QStringList({QString(), "Archive", "Spooler"}));
    ASSERT_TRUE(EditThrough(oi, QStringLiteral("StyleClass"), QStringLiteral("Spooler")));
    ASSERT_EQ(m.Spool->StyleClass(), m.Spooler);
    // Printer now leads to Spooler, so Spooler's Back may not name Printer.
    Frame.SelectNode(m.Back, true);
    EXPECT_EQ(Offered(oi, QStringLiteral("StyleClass")), QStringList({QString(), "Archive"}));
    // Archive leads to Printer and on to Spooler: two references away is a cycle too.
    keep->SetStyleClass(m.Printer);
    Frame.SelectNode(m.Back, true);
    EXPECT_EQ(Offered(oi, QStringLiteral("StyleClass")), QStringList({QString()}));
    // A name that is not offered points at nothing.
    EXPECT_TRUE(SetNodeReference(m.Back, "StyleClass", "Printer"));
    EXPECT_EQ(m.Back->StyleClass(), nullptr);

    // A plug-in: every reference of the application.
    Frame.SelectNode(m.Print, true);
    EXPECT_EQ(Offered(oi, QStringLiteral("StyleClass")), QStringList({QString(), "Archive", "Printer", "Spooler"}));
    EXPECT_EQ(qobject_cast<QComboBox*>(oi.EditorOf(QStringLiteral("StyleClass")))->currentText(), QStringLiteral("Printer"));

    // A parameter value: the parameters of its plug-in's reference, by the editor of its type.
    Frame.SelectNode(m.CopiesValue, true);
    EXPECT_EQ(Offered(oi, QStringLiteral("StyleClassProperty")),
              QStringList({QString(), "Copies", "Duplex", "Mode", "Spooler"}));
    EXPECT_NE(dynamic_cast<const THostStyleClassPropertyEditor*>(
                  ReferenceEditor(m.CopiesValue->metaObject()->property(
                      m.CopiesValue->metaObject()->indexOfProperty("StyleClassProperty")))),
              nullptr);
    EXPECT_NE(dynamic_cast<const THostStyleClassEditor*>(ReferenceEditor(
                  m.Print->metaObject()->property(m.Print->metaObject()->indexOfProperty("StyleClass")))),
              nullptr);
    ASSERT_TRUE(EditThrough(oi, QStringLiteral("StyleClassProperty"), QStringLiteral("Duplex")));
    EXPECT_EQ(m.CopiesValue->StyleClassProperty(), m.Duplex);
    EXPECT_EQ(m.CopiesValue->Desc(), "Duplex");
    // The value row follows the parameter's type.
    EXPECT_EQ(oi.RowOf(QStringLiteral("DefaultBooleanValue"))->text(0), QStringLiteral("Value"));
    EXPECT_EQ(oi.RowOf(QStringLiteral("DefaultIntegerValue")), nullptr);
    // Plug-in without a reference: no parameters to choose.
    m.Print->SetStyleClass(nullptr);
    Frame.SelectNode(m.CopiesValue, true);
    EXPECT_EQ(Offered(oi, QStringLiteral("StyleClassProperty")), QStringList({QString()}));
}

// Values the node refuses keep the old one and reach the user as a message.
TEST_F(TemplateInspector, RefusedValuesKeepTheOldOne)
{
    TModel m(App());
    TTwPropertyGrid& oi = *Frame.oiNode;
    const struct {
        THostNode* Node;
        const char* Property;
        const char* Value;
    } cases[] = {{m.User, "Row", "25"}, {m.User, "Col", "0"}, {m.User, "Len", "81"},
                 {m.Id, "Len", "256"},  {m.Rule, "Area.StartCol", "-1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Property);
        Frame.SelectNode(c.Node, true);
        const QVariant before = c.Node->property(QByteArray(c.Property).split('.').front().constData());
        Prompter.Log.clear();
        TemplateModified = false;
        EXPECT_TRUE(EditThrough(oi, QString::fromLatin1(c.Property), QString::fromLatin1(c.Value)));
        ASSERT_FALSE(Prompter.Log.empty());
        EXPECT_EQ(Prompter.Log.back(), "error:Value out of range");
        EXPECT_FALSE(TemplateModified);
        EXPECT_EQ(c.Node->property(QByteArray(c.Property).split('.').front().constData()).toString(), before.toString());
    }
    // The editor shows the value kept.
    EXPECT_EQ(qobject_cast<QSpinBox*>(oi.EditorOf(QStringLiteral("Area.StartCol")))->value(), 0);
}

// Text with letters outside Windows-1252 is refused where it is typed, in every text row of
// the inspector and in a rename in place: the message says why, and the old value stays in
// the node, the editor and the file's modified flag. Nothing becomes "?".
TEST_F(TemplateInspector, TextATemplateCannotHoldIsRefusedWhereItIsTyped)
{
    TModel m(App());
    TTwPropertyGrid& oi = *Frame.oiNode;
    const std::string refused = "error:" + TwConst::STextNotKept;
    const QString typed = QString::fromUtf8("x張y");
    // A key per letter, as a keyboard that has the letter sends it (QTest's own key
    // clicks take ASCII only).
    const auto keys = [](QWidget* Widget, const QString& Text) {
        for (const QChar c : Text)
            QTest::sendKeyEvent(QTest::Click, Widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    };
    // Types into the row's line edit and leaves it with Enter; what the editor shows then.
    const auto type = [&](const QString& Property, const QString& Text) {
        auto* edit = qobject_cast<QLineEdit*>(oi.EditorOf(Property));
        if (!edit)
            return QStringLiteral("<no editor>");
        edit->selectAll();
        keys(edit, Text);
        QTest::keyClick(edit, Qt::Key_Return);
        edit = qobject_cast<QLineEdit*>(oi.EditorOf(Property));
        return edit ? edit->text() : QStringLiteral("<no editor>");
    };

    std::vector<std::string> tried;
    for (THostNode* node : std::vector<THostNode*>{App(), m.Printer, m.Copies, m.Logon, m.User, m.Go, m.Nav, m.Form,
                                                   m.Body, m.Asp, m.Init, m.Print, m.CopiesValue, m.Rule, m.Id, m.Hot}) {
        Frame.SelectNode(node, true);
        for (int i = 0; i < oi.topLevelItemCount(); ++i) {
            const QString property = oi.topLevelItem(i)->data(0, Qt::UserRole).toString();
            auto* edit = qobject_cast<QLineEdit*>(oi.EditorOf(property));
            if (!edit || !edit->isEnabled())
                continue;
            const std::string name = node->metaObject()->className() + ("." + property.toStdString());
            SCOPED_TRACE(name);
            tried.push_back(name);
            const QVariant before = node->property(property.toLatin1().constData());
            Prompter.Log.clear();
            TemplateModified = false;
            EXPECT_EQ(type(property, typed).toStdString(), before.toString().toStdString());
            EXPECT_EQ(Prompter.Log, std::vector<std::string>{refused});
            EXPECT_EQ(node->property(property.toLatin1().constData()).toString().toStdString(),
                      before.toString().toStdString());
            EXPECT_FALSE(TemplateModified);
        }
    }
    // Every class's text rows were reached, not only the names.
    for (const char* row : {"THostApp.HTMLDir", "THostApp.DefaultASP", "THostApp.DefaultHTML", "THostScreen.Desc",
                            "THostScreenField.Data", "THostScreenLink.ActionFieldData", "THostNavigator.ScreenLinks",
                            "THostHTMLModel.HtmlFile", "THostHTMLPart.Part", "THostAspModel.AspFile",
                            "THostStyleClassProperty.DefaultStringValue", "THostStyle.OnGenResponse",
                            "THostRule.Pattern", "THostHotSpot.Pattern"})
        EXPECT_NE(std::find(tried.begin(), tried.end(), row), tried.end()) << row;

    // The HTML folder: a folder outside the code page is refused and the form still goes to
    // the folder set before; one inside it (accents) is taken.
    auto* screen = Add<THostScreen>(Add<THostGroup>(App(), "G"), "Menu");
    AddField(screen, 1, 1, "MENU");
    const QString folder = Dir.filePath(QStringLiteral("Año"));
    ASSERT_TRUE(QDir().mkpath(folder));
    Frame.SelectNode(App(), true);
    Prompter.Log.clear();
    EXPECT_EQ(type(QStringLiteral("HTMLDir"), folder).toStdString(), folder.toStdString());
    EXPECT_EQ(App()->HTMLDirText().toStdString(), folder.toStdString());
    EXPECT_EQ(type(QStringLiteral("HTMLDir"), QString::fromUtf8("/home/張/forms")).toStdString(), folder.toStdString());
    EXPECT_EQ(App()->HTMLDirText().toStdString(), folder.toStdString());
    EXPECT_EQ(Prompter.Log, std::vector<std::string>{refused});
    Frame.SelectNode(screen, true);
    Prompter.Log.clear();
    Prompter.File = (folder + QStringLiteral("/Menu.htm")).toStdString();
    Frame.actGenerateHTML->trigger();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Menu.htm"))) << ::testing::PrintToString(Prompter.Log);
    EXPECT_EQ(Frame.StatusText(), QStringLiteral("HTML form written to ") + folder + QStringLiteral("/Menu.htm"));

    // Renamed in place on the Screens tab: refused alike, the item shows the old name.
    Frame.tvScreens->ClearNodes();
    Frame.tvScreens->AddNodeUnder(App(), nullptr);
    Frame.SetActiveTab(1);
    QTreeWidgetItem* item = Frame.tvScreens->FindItem(screen);
    ASSERT_TRUE(item);
    Frame.tvScreens->setCurrentItem(item);
    Frame.tvScreens->editItem(item);
    auto* editor = Frame.tvScreens->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->selectAll();
    Prompter.Log.clear();
    keys(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits from the event loop
    EXPECT_EQ(Prompter.Log, std::vector<std::string>{refused});
    EXPECT_EQ(screen->Desc(), "Menu");
    EXPECT_EQ(item->text(0), QStringLiteral("Menu"));
}

// --- names in any language -----------------------------------------------------------------

TEST_F(TemplateInspector, AccentedNamesShowAlikeEverywhereAndSurviveTheFile)
{
    const QString menu = QString::fromUtf8("Menú");
    const QString accounts = QString::fromUtf8("Ñandú Über");
    auto* group = Add<THostGroup>(App(), "G");
    auto* screen = Add<THostScreen>(group, "S");
    auto* rule = Add<THostRule>(App(), "R");
    Frame.tvScreens->ClearNodes();
    Frame.tvRules->ClearNodes();
    Frame.tvScreens->AddNodeUnder(App(), nullptr);
    Frame.tvRules->AddNodeUnder(App(), nullptr);

    // Rename in place (screens tree) and through the inspector (rules).
    Frame.SetActiveTab(1);
    Frame.tvScreens->setCurrentItem(Frame.tvScreens->FindItem(group));
    Frame.tvScreens->editItem(Frame.tvScreens->FindItem(group));
    auto* editor = Frame.tvScreens->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->setText(accounts);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &enter);
    QCoreApplication::processEvents(); // the delegate commits from the event loop
    EXPECT_EQ(group->Desc(), "\xD1" "and\xFA \xDC" "ber"); // Windows-1252 bytes in the model
    Frame.SetActiveTab(0);
    Frame.tvRules->setCurrentItem(Frame.tvRules->FindItem(rule));
    ASSERT_TRUE(EditThrough(*Frame.oiNode, QStringLiteral("Desc"), menu));
    EXPECT_EQ(rule->Desc(), "Men\xFA");
    screen->SetDescText(menu);
    Frame.Manager()->NotifyChanged(screen);

    EXPECT_EQ(Frame.tvScreens->FindItem(group)->text(0), accounts);
    EXPECT_EQ(Frame.tvScreens->FindItem(screen)->text(0), menu);
    EXPECT_EQ(Frame.tvRules->FindItem(rule)->text(0), menu);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Frame.oiNode->EditorOf(QStringLiteral("Desc")))->text(), menu);
    TTWListView list;
    list.SetNode(group);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.item(0)->text(), menu);
    list.SetNode(App());
    const std::string shown = Dump(list);
    EXPECT_NE(shown.find(accounts.toStdString()), std::string::npos) << shown;

    // Save and reopen: both trees show the same text.
    Prompter.File = File("acentos.twr");
    Frame.SaveAs();
    Frame.New();
    Frame.Open();
    EXPECT_EQ(Dump(*Frame.tvScreens), "(" + accounts.toStdString() + "(" + menu.toStdString() + "))");
    EXPECT_EQ(Dump(*Frame.tvRules), "(" + menu.toStdString() + ")");
}

// A name typed into the inspector and committed, with Enter or by moving to another node,
// leaves the inspector with the node's rows and editors only: no editor of the node before
// stays over the rows, and after Enter the focus stays in the name.
TEST_F(TemplateInspector, CommittingANameLeavesNoStrayEditorOverTheRows)
{
    auto* group = Add<THostGroup>(App(), "G");
    auto* screen = Add<THostScreen>(group, "");
    screen->SetCursorPos(422);
    Frame.tvScreens->ClearNodes();
    Frame.tvScreens->AddNodeUnder(App(), nullptr);
    Frame.SetActiveTab(1);
    Frame.tvScreens->expandAll();
    Frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame));
    TTwPropertyGrid& oi = *Frame.oiNode;

    // Every visible widget on the grid is the editor of a shown row, in that row's place.
    auto stray = [&] {
        std::string found;
        for (QWidget* w : oi.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible())
                continue;
            QTreeWidgetItem* row = nullptr;
            for (QTreeWidgetItemIterator it(&oi); *it && !row; ++it)
                if (oi.itemWidget(*it, 1) == w)
                    row = *it;
            const QRect place = row ? oi.visualItemRect(row) : QRect();
            if (place.isEmpty() || !place.intersects(w->geometry()))
                found += std::string(w->metaObject()->className()) + " at " + std::to_string(w->y()) + "; ";
        }
        return found;
    };
    auto captions = [&] {
        QStringList list;
        for (int i = 0; i < oi.topLevelItemCount(); ++i)
            list << oi.topLevelItem(i)->text(0);
        return list.join(u'|').toStdString();
    };
    auto click = [&](THostNode* Node) {
        QTreeWidgetItem* item = Frame.tvScreens->FindItem(Node);
        QTest::mouseClick(Frame.tvScreens->viewport(), Qt::LeftButton, {}, Frame.tvScreens->visualItemRect(item).center());
        QCoreApplication::processEvents();
    };
    auto type = [&](const QString& Text) {
        auto* edit = qobject_cast<QLineEdit*>(oi.EditorOf(QStringLiteral("Desc")));
        ASSERT_TRUE(edit);
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, Text);
    };

    click(screen);
    ASSERT_EQ(oi.Instance(), screen);
    const std::string screenRows = "Cursor Position|Name|Plug-in";
    ASSERT_EQ(captions(), screenRows);

    // Enter commits; the rows are the screen's once each.
    type(QStringLiteral("Logon"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->Desc(), "Logon");
    EXPECT_EQ(captions(), screenRows);
    EXPECT_EQ(stray(), "");
    EXPECT_EQ(QApplication::focusWidget(), oi.EditorOf(QStringLiteral("Desc")));
    EXPECT_EQ(screen->CursorPos(), 422);

    // Another node: only its rows and editors.
    click(group);
    ASSERT_EQ(oi.Instance(), group);
    EXPECT_EQ(captions(), "Name");
    EXPECT_EQ(stray(), "");

    // A name left by clicking another node is committed on the way.
    click(screen);
    type(QStringLiteral("Sign on"));
    click(group);
    EXPECT_EQ(screen->Desc(), "Sign on");
    ASSERT_EQ(oi.Instance(), group);
    EXPECT_EQ(captions(), "Name");
    EXPECT_EQ(stray(), "");
    Frame.grab().save(QString::fromStdString(TestOutputPath("template_inspector_after_name.png")));

    // A choice that brings new rows rebuilds the grid under the editor that has the focus.
    AddField(screen, 6, 22, "        ");
    Frame.SelectNode(screen->Children()[0], false);
    auto* match = qobject_cast<QComboBox*>(oi.EditorOf(QStringLiteral("TestFieldType")));
    ASSERT_TRUE(match);
    EXPECT_EQ(oi.RowOf(QStringLiteral("MatchValue")), nullptr);
    match->setFocus();
    QTest::keyClick(match, Qt::Key_Down);
    QCoreApplication::processEvents();
    EXPECT_TRUE(oi.RowOf(QStringLiteral("MatchValue")));
    EXPECT_EQ(stray(), "");
    EXPECT_FALSE(qobject_cast<QAbstractSpinBox*>(QApplication::focusWidget()));
    click(screen);
    EXPECT_EQ(captions(), screenRows);
    EXPECT_EQ(stray(), "");
    click(group);
    EXPECT_EQ(captions(), "Name");

    // The editors of the nodes before are gone, not only hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(oi.viewport()->findChildren<QAbstractSpinBox*>().size(), 0);
    EXPECT_EQ(oi.viewport()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly).size(), 1);
}

// A node inspected again after the inspector was emptied (a tree without a selection, a
// reopened template) keeps its captions and hidden rows.
TEST_F(TemplateInspector, ANodeInspectedAgainKeepsItsCaptions)
{
    auto* rule = Add<THostRule>(App(), "R");
    Frame.tvRules->ClearNodes();
    Frame.tvRules->AddNodeUnder(App(), nullptr);
    Frame.SetActiveTab(0);
    TTwPropertyGrid& oi = *Frame.oiNode;
    for (THostNode* node : {static_cast<THostNode*>(rule), static_cast<THostNode*>(App())}) {
        SCOPED_TRACE(node->ClassName());
        Frame.tvRules->setCurrentItem(Frame.tvRules->FindItem(node));
        ASSERT_EQ(oi.Instance(), node);
        ASSERT_TRUE(oi.RowOf(QStringLiteral("Desc")));
        EXPECT_EQ(oi.RowOf(QStringLiteral("Desc"))->text(0).toStdString(), "Name");
        Frame.SelectNode(nullptr, false);
        EXPECT_EQ(oi.topLevelItemCount(), 0);
        Frame.SelectNode(node, false);
        ASSERT_EQ(oi.Instance(), node);
        ASSERT_TRUE(oi.RowOf(QStringLiteral("Desc")));
        EXPECT_EQ(oi.RowOf(QStringLiteral("Desc"))->text(0).toStdString(), "Name");
        EXPECT_EQ(oi.RowOf(QStringLiteral("Style")), nullptr);
    }
}

// --- the screen panel and the editor's actions ---------------------------------------------

TEST_F(TemplateInspector, ViewActionsChooseTheAreaTheScreenPanelDraws)
{
    TTemplateScreenPanel* panel = Frame.ScreenPanel;
    ASSERT_TRUE(Frame.actView->menu());
    EXPECT_EQ(Frame.actView->text(), QStringLiteral("View"));
    EXPECT_EQ(Frame.actViewScreenRule->text(), QStringLiteral("Rule Area"));
    EXPECT_EQ(Frame.actViewScreenId->text(), QStringLiteral("Screen Id"));
    EXPECT_TRUE(Frame.actView->menu()->actions().contains(Frame.actViewScreenRule));
    EXPECT_TRUE(panel->tbScreen->actions().contains(Frame.actViewScreenId));
    EXPECT_TRUE(Frame.actViewScreenRule->isChecked());

    Frame.actViewScreenId->trigger();
    EXPECT_EQ(panel->ScreenTab->currentIndex(), 1);
    EXPECT_TRUE(Frame.actViewScreenId->isChecked());
    EXPECT_FALSE(Frame.actViewScreenRule->isChecked());
    // The tabs and the actions agree whichever is used.
    panel->ScreenTab->setCurrentIndex(0);
    EXPECT_TRUE(Frame.actViewScreenRule->isChecked());
    EXPECT_FALSE(Frame.actViewScreenId->isChecked());
}

TEST_F(TemplateInspector, PasteIsOfferedOnlyForNodesTheSelectionCanHold)
{
    auto* group = Add<THostGroup>(App(), "G");
    auto* screen = Add<THostScreen>(group, "S");
    Frame.tvScreens->ClearNodes();
    Frame.tvScreens->AddNodeUnder(App(), nullptr);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    Frame.SelectNode(group, true);
    EXPECT_FALSE(Frame.actPaste->isEnabled());

    // Another program's text, or a class name without nodes, is nothing to paste.
    clipboard->setText(QStringLiteral("THostScreen"));
    EXPECT_FALSE(Frame.actPaste->isEnabled());
    TTWClipBoard nodes;
    nodes.SetBuffer(TTWClipBoard::ClassFormat, QByteArray("THostScreen", 12));
    EXPECT_FALSE(Frame.actPaste->isEnabled());
    // Nodes copied elsewhere are offered at once, where they fit.
    nodes.CopyNodes({screen});
    EXPECT_TRUE(Frame.actPaste->isEnabled());
    Frame.SelectNode(App(), true);
    EXPECT_FALSE(Frame.actPaste->isEnabled()); // an application holds no screens
    Frame.SelectNode(screen, true);
    EXPECT_TRUE(Frame.actPaste->isEnabled());
    clipboard->clear();
    EXPECT_FALSE(Frame.actPaste->isEnabled());
    Frame.SelectNode(nullptr, false);
    EXPECT_FALSE(Frame.actPaste->isEnabled());
    nodes.CopyNodes({screen});
    EXPECT_FALSE(Frame.actPaste->isEnabled()); // nothing inspected to paste into
}

TEST_F(TemplateInspector, WithoutARuleTheGridShowsTheHotSpotsOfEveryRuleTheScreenPasses)
{
    auto* group = Add<THostGroup>(App(), "G");
    auto* logon = Add<THostScreen>(group, "Logon");
    AddField(logon, 1, 1, "READY");
    AddField(logon, 2, 1, "PF3=END  PF7=UP");
    auto* ready = Add<THostRule>(App(), "Ready");
    ready->Pattern = "READY";
    auto* nested = Add<THostRule>(ready, "Nested");
    nested->Pattern = "END";
    auto* failing = Add<THostRule>(App(), "Other");
    failing->Pattern = "NOWHERE";
    auto* below = Add<THostRule>(failing, "Below");
    below->Pattern = ".";
    auto* appHot = Add<THostHotSpot>(App(), "Everywhere");
    appHot->Pattern = "READY";
    auto* readyHot = Add<THostHotSpot>(ready, "Keys");
    readyHot->Pattern = "PF[0-9]+";
    auto* failingHot = Add<THostHotSpot>(failing, "Never");
    failingHot->Pattern = ".";
    Frame.tvScreens->ClearNodes();
    Frame.tvScreens->AddNodeUnder(App(), nullptr);
    Frame.tvRules->ClearNodes();
    Frame.tvRules->AddNodeUnder(App(), nullptr);
    TTemplateScreenPanel* panel = Frame.ScreenPanel;

    Frame.SetActiveTab(1);
    Frame.tvScreens->setCurrentItem(Frame.tvScreens->FindItem(logon));
    ASSERT_EQ(panel->CurrentRule(), nullptr);
    ASSERT_EQ(panel->ShownScreen(), logon);
    auto names = [](const auto& List) {
        std::vector<std::string> out;
        for (const auto& n : List)
            out.push_back(n ? n->Desc() : "<gone>");
        return out;
    };
    // A failing rule hides the rules below it.
    EXPECT_EQ(names(panel->MatchingRules()), (std::vector<std::string>{"Ready", "Nested"}));
    EXPECT_EQ(names(panel->HotSpots()), (std::vector<std::string>{"Everywhere", "Keys"}));
    // The grid shows the matches as fields: two screen fields and three matches.
    auto shown = [&] {
        std::vector<std::string> out;
        const TORVFields* fields = panel->LocalScreenGrid->GeTOrvFields();
        for (int i = 0; fields && i < fields->Count(); ++i)
            out.push_back(fields->Items(i)->Data());
        return out;
    };
    EXPECT_EQ(shown(), (std::vector<std::string>{"READY", "PF3=END  PF7=UP", "READY", "PF3", "PF7"}));

    // An inspected hotspot stands for all, and is shown once.
    Frame.SelectNode(appHot, false);
    EXPECT_EQ(panel->ShownScreen(), logon);
    EXPECT_EQ(names(panel->HotSpots()), (std::vector<std::string>{"Everywhere"}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"READY", "PF3=END  PF7=UP", "READY"}));
}

// Selecting a rule raises no workbench event: the rule's event id is the one that switches
// the main window and the trace frame into on-line trace mode.
TEST_F(TemplateInspector, ShowingARuleLeavesTheTraceModeAlone)
{
    auto* rule = Add<THostRule>(App(), "R");
    Frame.tvRules->ClearNodes();
    Frame.tvRules->AddNodeUnder(App(), nullptr);
    ASSERT_NE(EvMgr, nullptr);
    int raised = 0;
    const TNotifyEvent handler = TNotifyEvent::FromCallable([&](TObject*) { ++raised; });
    EvMgr->RegisterNotification(nullptr, 8225, handler, true, 0);
    struct TUnregister {
        TNotifyEvent Handler;
        ~TUnregister() { EvMgr->UnRegisterNotification(8225, Handler); }
    } unregister{handler};
    Frame.SetActiveTab(0);
    Frame.tvRules->setCurrentItem(Frame.tvRules->FindItem(rule));
    EXPECT_EQ(Frame.ScreenPanel->CurrentRule(), rule);
    EXPECT_EQ(raised, 0);
    QObject sender;
    EvMgr->NotifyEvent(&sender, 8225); // the handler does hear the event itself
    EXPECT_EQ(raised, 1);
}
