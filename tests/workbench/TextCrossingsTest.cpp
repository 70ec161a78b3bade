// Text keeps its letters where it turns into bytes and back: each row drives one crossing
// from the side a person or a program uses (a script, a property, a dialog, a store) with a
// letter outside ASCII, and reads what comes out on the other side. The boxes are the
// standard prompter's real ones, read as the person would read them.

#include "support/ModalCloser.h"
#include "support/TestSupport.h"
#include "tools/TraceCases.h"

#include "ByteString.h"
#include "IniFile.h"
#include "uOrv3270e.h"
#include "uOrvHolder.h"
#include "uOrvHotSpots.h"
#include "uOrvMacro.h"
#include "uOrvProfiles.h"
#include "uOrvScriptFrame.h"
#include "uOrvStream.h"
#include "uOrvSync.h"
#include "uOrvTelnetEd.h"
#include "uOrvTraceRecord.h"
#include "uOrvdeskTraceFrame.h"
#include "uTraceConnections.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QInputDialog>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

// Answers the standard prompter's boxes as they open: a message box is read and closed,
// an input box is read (its default) and given the next answer, a file box is given the
// next file. Any other window, and a box left without an answer, is closed.
class TBoxReader {
public:
    // What was seen since the last call.
    QStringList Take()
    {
        QStringList s;
        s.swap(Seen);
        return s;
    }

    QStringList Seen;
    std::deque<QString> Answers;
    std::deque<QString> Files;

private:
    TModalCloser FCloser { [this](QWidget* W) {
        if (auto* box = qobject_cast<QMessageBox*>(W)) {
            Seen << box->windowTitle() + "|" + box->text();
            box->accept();
        } else if (auto* files = qobject_cast<QFileDialog*>(W)) {
            if (Files.empty())
                return;
            files->selectFile(Files.front());
            Files.pop_front();
            static_cast<QDialog*>(files)->accept(); // the file box's own accept, protected there
        } else if (auto* input = qobject_cast<QInputDialog*>(W)) {
            Seen << input->windowTitle() + "|" + input->labelText() + "|" + input->textValue();
            if (Answers.empty())
                return;
            input->setTextValue(Answers.front());
            Answers.pop_front();
            input->accept();
        }
    } };
};

class TextCrossings : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Frame = std::make_unique<TScriptFrame>(nullptr, nullptr);
    }

    // Runs a script given as UTF-8 and gives what its boxes showed.
    QStringList Script(const char* Utf8, std::deque<QString> Answers = {})
    {
        Boxes.Take();
        Boxes.Answers = std::move(Answers);
        Frame->mScript->setText(QString::fromUtf8(Utf8));
        Frame->actRun->trigger();
        WaitFor([&] { return !Frame->ScriptRunning(); }, std::chrono::seconds(60));
        return Boxes.Take();
    }

    // A path in the test's folder, named in UTF-8.
    QString Path(const char* Utf8) const { return Dir.filePath(QString::fromUtf8(Utf8)); }

    QTemporaryDir Dir;
    TBoxReader Boxes;
    std::unique_ptr<TScriptFrame> Frame;
};

QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

TEST_F(TextCrossings, EveryCrossingKeepsItsLetters)
{
    struct TRow {
        const char* Crossing;
        std::function<QString()> Seen;
        QString Expected;
    };
    // A hotspot list and a macro under names with letters outside ASCII, and a conversion
    // table that shows EBCDIC "A" as "Z" in a folder whose name has an accent.
    {
        TOrvHotSpots spots;
        spots.Items().Add()->Pattern = "PF3";
        spots.Items().Add()->Pattern = "PF12";
        spots.SaveToFile(Path("Größe.tnh").toStdString());
        spots.SaveToFile(Path("Отчёт.tnh").toStdString());
        TTMMacro macro;
        macro.AddAction(atNone);
        macro.AddAction(atNone);
        macro.SaveToFile(Path("Anmeldung-Jörg.tnm").toStdString());
        ASSERT_TRUE(QDir(Dir.path()).mkdir(U("josé")));
        TIniFile table(Path("josé/fr.ebc").toStdString());
        table.WriteString("Ebcdic-To-Ascii", "C1", "5A");
        table.UpdateFile();
    }
    const auto hotSpots = [&](const char* Name) {
        TOrvHotSpotsHolder holder;
        holder.Loaded();
        holder.setHotSpotName(Path(Name));
        return QString::number(holder.HotSpots()->Items().Count()) + " " + QFileInfo(holder.HotSpotName()).fileName();
    };
    // The connection string names the table as text, the way a form or a script gives it.
    const QString tableConn = U("h;TBL=") + Path("josé/fr.ebc");
    const auto shownC1 = [](TOrvTelnet* Session) { return QString(QChar(Session->Stream()->ReadTables().second[0xC1])); };

    const std::vector<TRow> rows = {
        // The script frame: what a script shows and what the person types.
        { "MsgBox text and title", [&] { return Script("MsgBox \"Größe\", 0, \"Maß\"").join("/"); }, U("Maß|Größe") },
        { "InputBox default", [&] { return Script("a = InputBox(\"Name?\", , \"Jörg\")").join("/"); },
          U("Interactive Script|Name?|Jörg") },
        { "InputBox answer in Windows-1252",
          [&] { return Script("a = InputBox(\"Name?\")\nMsgBox Len(a) & \" \" & (a = \"Müller\")", { U("Müller") }).last(); },
          U("Interactive Script|6 True") },
        { "InputBox answer outside Windows-1252",
          [&] { return Script("MsgBox InputBox(\"Name?\")", { U("Иван") }).last(); }, U("Interactive Script|Иван") },
        { "script error text",
          [&] { return Script("Err.Raise 1000, , \"Größe ungültig\"").join("/"); },
          U("|Line 1: Größe ungültig (error 1000)") },
        { "editor search",
          [&] {
              Frame->mScript->setText(U("x = \"Maß\"\n"));
              Boxes.Answers = { U("Maß") };
              Frame->SearchExecute();
              return Frame->mScript->selectedText();
          },
          U("Maß") },
        // A message names a file with the letters of its name.
        { "file named in an error",
          [&] {
              Frame->mScript->setText("x = 1\n");
              Boxes.Take();
              Boxes.Files = { Path("Größe/neu.vbs") };
              Frame->SaveExecute();
              WaitFor([&] { return !Boxes.Seen.empty(); }, std::chrono::seconds(10));
              const QStringList seen = Boxes.Take();
              return seen.isEmpty() ? QString() : seen.front().section("\"", 1, 1).section('/', -2);
          },
          U("Größe/neu.vbs") },
        // Names that may be file names: the file of their own letters is opened.
        { "hotspot file named in Windows-1252 letters", [&] { return hotSpots("Größe.tnh"); }, U("2 Größe.tnh") },
        { "hotspot file named in Cyrillic", [&] { return hotSpots("Отчёт.tnh"); }, U("2 Отчёт.tnh") },
        { "macro file from the property",
          [&] {
              TOrvMacro macro;
              try {
                  macro.setProperty("MacroName", Path("Anmeldung-Jörg.tnm"));
              } catch (const std::exception& e) {
                  return U("threw: ") + QString::fromUtf8(e.what());
              }
              return QString::number(macro.Macro()->GetActionCount());
          },
          U("2") },
        // The conversion table of a connection string: from the property and in the dialog.
        { "table file from the connection string",
          [&] {
              TOrv3270EHolder holder;
              holder.Loaded();
              holder.setConnString(tableConn);
              return shownC1(holder.Session3270());
          },
          U("Z") },
        { "table file shown in the connection dialog",
          [&] {
              TOrv3270EHolder holder;
              holder.Loaded();
              holder.setConnString(tableConn);
              TOrvConnDlg dlg;
              dlg.SetTelnet(holder.Session3270());
              return QFileInfo(dlg.eTableName->text()).dir().dirName();
          },
          U("josé") },
        // Trace connection names are store names, and trace text is component text.
        { "trace connection name typed",
          [&] {
              TOrvProfiles store;
              store.SetFileName(Path("Traces.ovp").toStdString());
              TDlgConn dlg;
              dlg.SetProfiles(&store);
              dlg.Refresh();
              dlg.cbName->setEditText(U("München"));
              dlg.eAddress->setText("127.0.0.1");
              dlg.udPort->setValue(3270);
              dlg.bAdd->click();
              std::vector<std::string> names;
              store.Enum("Connections", names);
              return names.empty() ? QString() : BytesToQString(names.front());
          },
          U("München") },
        { "trace connection name in the Connect menu",
          [&] {
              TfScreen frame;
              frame.Profiles().SetFileName(Path("Menu.ovp").toStdString());
              WriteTraceConnection(frame.Profiles(), "Z\xFCrich", "127.0.0.1", 1);
              frame.BuildConnectionMenu();
              const QList<QAction*> items = frame.mnuConnect->actions();
              return items.size() > 2 ? items[2]->text() : QString();
          },
          U("Zürich") },
        { "traced method in the trace tree",
          [&] {
              TfScreen frame;
              frame.Profiles().SetFileName(Path("Tree.ovp").toStdString());
              for (const std::string& r : { tracecases::Text(ttConnected, "h"), tracecases::Text(ttStartMethod, "SendKeys(\"M\xFCller@E\")") })
                  frame.ProcessTraceRecord(std::string_view(r));
              QTreeWidgetItemIterator it(frame.tv);
              return *it && *++it ? (*it)->text(0) : QString();
          },
          U("SendKeys(\"Müller@E\")") },
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.Crossing);
        EXPECT_EQ(r.Seen().toStdString(), r.Expected.toStdString());
    }
}

} // namespace
