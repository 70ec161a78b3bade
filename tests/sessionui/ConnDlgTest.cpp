#include "uOrv3270e.h"
#include "uOrv5250.h"
#include "uOrvHolder.h"
#include "uOrvConnDlgModel.h"
#include "uOrvProfiles.h"
#include "uOrvPrompter.h"
#include "uOrvTelnetEd.h"
#include "uOrvUsrPwd.h"

#include "support/LogCapture.h"
#include "support/ModalCloser.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// A stand-in session.

class TFakeSession : public TOrvConnDlgSession {
public:
    TFakeSession(std::string kind, std::string conn) : Kind(std::move(kind)), Conn(std::move(conn)) {}
    std::string SessionKind() override { return Kind; }
    std::string GetConnString() override { return Conn; }
    void SetConnString(const std::string& Value) override
    {
        Conn = Value;
        ++Applied;
    }
    bool KeepAlive() override { return Alive; }
    void SetKeepAlive(bool Value) override { Alive = Value; }
    TOrvProfiles* OrvProfiles() override { return Store; }
    std::string SubKey() override { return Kind == "TN5250" ? "Orv5250" : "Orv3270E"; }

    std::string Kind, Conn;
    bool Alive = false;
    int Applied = 0;
    TOrvProfiles* Store = nullptr;
};


std::unique_ptr<TOrvConnDlg> OpenDialog(const std::shared_ptr<TFakeSession>& session)
{
    auto dlg = std::make_unique<TOrvConnDlg>();
    dlg->setAttribute(Qt::WA_DeleteOnClose, false); // the test owns it
    dlg->SetTelnet(session);
    return dlg;
}

std::string Text(QLineEdit* e) { return e->text().toStdString(); }

// ---------------------------------------------------------------------------------------
// The model: strings built and read back, without widgets.

TEST(ConnDlgModel, BuildsTheStringsOfTheControls)
{
    struct TCase {
        const char* Kind;
        std::function<void(TConnParams&)> Fill;
        const char* Want;
    };
    const TCase cases[] = {
        {"TN3270", [](TConnParams& p) { p.Address = "h"; }, "h;KA=N;EXT=Y;CP=United States [CP037/2]"},
        {"TN3270",
         [](TConnParams& p) {
             p.Address = "mainframe.example";
             p.Port = "2323";
             p.TermType = "IBM-3278-4-E";
             p.DeviceName = "LU01";
             p.KeepAlive = true;
             p.Debug = true;
             p.Extended = false;
             p.Ssl = true;
             p.CodePage = "Germany [CP1141]";
             p.TableFile = "/opt/t.ebc";
         },
         "mainframe.example;PORT=2323;TRM=IBM-3278-4-E;DEV=LU01;KA=Y;DBG=9;EXT=N;SSL=1;CP=Germany [CP1141];TBL=/opt/t.ebc"},
        {"TN5250",
         [](TConnParams& p) {
             p.Address = "as400";
             p.TermType = "IBM-3477-FC";
             p.User = "QSECOFR";
             p.Password = "pw";
         },
         "as400;TRM=IBM-3477-FC;KA=N;EXT=Y;USR=QSECOFR;PWD=pw;CP=United States [CP037/2]"},
        {"TN3812",
         [](TConnParams& p) {
             p.Address = "as400";
             p.MsgQName = "QSYSOPR";
             p.PaperSource = "*A4";
         },
         "as400;KA=N;EXT=Y;MSGQNAME=QSYSOPR;MSGQLIB=*LIBL;WSCSTLIB=*NONE;MFRTYPMDL=*NONE;PPRSRC1=*A4;ENVELOPE=*NONE;"
         "CP=United States [CP037/2]"},
        {"TN3270",
         [](TConnParams& p) {
             p.Address = "h";
             p.Web = true;
             p.WebUrl = "https://gw.example/tn";
         },
         "https://gw.example/tn?CONNSTRING=h&ConnType=TN3270&ConnParam=;KA=N;EXT=Y;CP=United States [CP037/2]"},
    };
    for (const TCase& c : cases) {
        TOrvConnDlgModel m;
        m.Reset(c.Kind, false);
        c.Fill(m.Params());
        EXPECT_EQ(m.GetConnParam(), c.Want);
        EXPECT_EQ(m.ConnString(), c.Want);
    }
}

TEST(ConnDlgModel, ReadsBackWhatItBuildsWithGatewayKeysKept)
{
    const std::pair<const char*, const char*> cases[] = {
        {"TN3270", "h;PORT=992;TRM=IBM-3278-5;DEV=LU9;KA=Y;DBG=9;EXT=N;SSL=1;CP=France [CP1147];TBL=t.ebc"},
        {"TN3270", "h;KA=N;EXT=Y;CP=United States [CP037/2];GWE=1;GWIP=gw.example;GWPORT=2300;GWUSR=gu;GWPWD=gp"},
        {"TN5250", "as400;TRM=IBM-5292-2;KA=N;EXT=Y;USR=bob;PWD=secret;CP=Spain [CP284];GWIP=10.0.0.1;GWPORT=23"},
        {"TN3812", "prt;KA=N;EXT=Y;MSGQNAME=Q;MSGQLIB=L;WSCSTLIB=W;MFRTYPMDL=*HP4;PPRSRC1=*LEGAL;ENVELOPE=*DL;"
                   "CP=United States [CP037/2]"},
        {"TN3270", "HTTPS://gw.example/x?CONNSTRING=h&ConnType=TN3270&ConnParam=;PORT=24;KA=N;EXT=Y;"
                   "CP=United States [CP037/2]"},
    };
    for (const auto& [kind, text] : cases) {
        TOrvConnDlgModel m;
        m.Reset(kind, false);
        m.SetConnParam(text);
        EXPECT_EQ(m.GetConnParam(), text);
    }
    TOrvConnDlgModel web;
    web.Reset("TN3270", false);
    web.SetConnParam(cases[4].second);
    EXPECT_EQ(web.Params().WebUrl, "HTTPS://gw.example/x");
    EXPECT_EQ(web.Params().Address, "h");
    EXPECT_EQ(web.Params().Port, "24");
}

TEST(ConnDlgModel, CodePageByNumberSelectsItsLineAndUnknownNamesAreKept)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Germany [CP1141]", "Germany [CP1141]"},
        {"germany [cp1141]", "Germany [CP1141]"},
        {"1141", "Austria [CP1141]"},
        {"CP1141", "Austria [CP1141]"},
        {"cp1047", "Canada [CP1047]"},
        {"CP037", "United States [CP037/2]"},
        {"37", "United States [CP037/2]"},
        {"037/2", "United States [CP037/2]"},
        {"Australia [CP037]", "Australia [CP037]"},
        {"Narnia [CP037]", "Narnia [CP037]"},
        {"CP2979/2", "CP2979/2"},
        {"CP9999", "CP9999"},
    };
    for (const auto& [given, shown] : cases) {
        SCOPED_TRACE(given);
        TOrvConnDlgModel m;
        m.Reset("TN3270", false);
        m.SetConnParam(std::string("h;CP=") + given);
        EXPECT_EQ(m.Params().CodePage, shown);
        const std::vector<std::string> list = m.CodePageList();
        EXPECT_EQ(list[TOrvConnDlgModel::IndexIn(list, shown)], shown);
        EXPECT_NE(m.GetConnParam().find(std::string(";CP=") + shown), std::string::npos);
    }
    TOrvConnDlgModel m;
    m.Reset("TN3270", false);
    m.SetConnParam("h;CP=1141");
    EXPECT_EQ(m.CodePageList().size(), TOrvConnDlgModel::CodePageLines().size()) << "no extra line for a known page";
}

TEST(ConnDlgModel, TermTypesAndPrinterListsAreMatched)
{
    TOrvConnDlgModel m;
    m.Reset("TN3270", false);
    m.SetConnParam("h;TRM=ibm-3278-3");
    EXPECT_EQ(m.Params().TermType, "IBM-3278-3");
    m.SetConnParam("h;TRM=IBM-9999");
    EXPECT_EQ(m.Params().TermType, "IBM-3278-2") << "an unknown type gives the kind's default";
    m.Reset("TN5250", false);
    m.SetConnParam("h");
    EXPECT_EQ(m.Params().TermType, "IBM-3179-2");

    m.Reset("TN3812", false);
    m.SetConnParam("h;PPRSRC1=*a4;ENVELOPE=*CUSTOM");
    EXPECT_EQ(m.Params().PaperSource, "*A4");
    EXPECT_EQ(m.Params().Envelope, "*CUSTOM");
    EXPECT_EQ(m.EnvelopeList().back(), "*CUSTOM");
}

TEST(ConnDlgModel, ReadingStartsFromTheDefaultsEachTime)
{
    TOrvConnDlgModel m;
    m.Reset("TN5250", true);
    m.SetConnParam("h;DEV=LU1;USR=u;PWD=p;DBG=1;SSL=1;TBL=x.ebc;KA=N;GWIP=gw");
    m.SetConnParam("other");
    EXPECT_EQ(m.Params().DeviceName, "");
    EXPECT_EQ(m.Params().User, "");
    EXPECT_EQ(m.Params().Password, "");
    EXPECT_FALSE(m.Params().Debug);
    EXPECT_FALSE(m.Params().Ssl);
    EXPECT_EQ(m.Params().TableFile, "Default");
    EXPECT_TRUE(m.Params().KeepAlive) << "the box starts from the session's KeepAlive";
    EXPECT_TRUE(m.Gateway().empty());
    EXPECT_EQ(m.GetConnParam(), "other;KA=Y;EXT=Y;CP=United States [CP037/2]");
}

TEST(ConnDlgModel, InvalidValuesNameTheirControl)
{
    struct TCase {
        std::function<void(TConnParams&)> Spoil;
        TConnField Field;
    };
    const TCase cases[] = {
        {[](TConnParams& p) { p.Address = "  "; }, TConnField::Address},
        {[](TConnParams& p) { p.Port = ""; }, TConnField::Port},
        {[](TConnParams& p) { p.Port = "2x3"; }, TConnField::Port},
        {[](TConnParams& p) { p.Port = "-23"; }, TConnField::Port},
        {[](TConnParams& p) { p.Address = "h;PORT=1"; }, TConnField::Address},
        {[](TConnParams& p) { p.Address = "port=2323"; }, TConnField::Address},
        {[](TConnParams& p) {
             p.Web = true;
             p.WebUrl = "http://gw/";
             p.Address = "h&ConnType=TN5250";
         },
         TConnField::Address},
        {[](TConnParams& p) { p.DeviceName = "LU;X"; }, TConnField::DeviceName},
        {[](TConnParams& p) { p.Password = "a;b"; }, TConnField::Password},
        {[](TConnParams& p) { p.TableFile = "t;CP=1"; }, TConnField::TableFile},
        {[](TConnParams& p) { p.CodePage = "x;y"; }, TConnField::CodePage},
    };
    for (const TCase& c : cases) {
        TOrvConnDlgModel m;
        m.Reset("TN5250", false);
        m.SetConnParam("h");
        c.Spoil(m.Params());
        try {
            m.GetConnParam();
            ADD_FAILURE() << "accepted";
        } catch (const EConnParamError& e) {
            EXPECT_EQ(e.Field(), c.Field);
            EXPECT_STREQ(e.what(), "Invalid input value");
        }
        EXPECT_EQ(m.ConnString(), "h") << "nothing built";
    }
}

// ---------------------------------------------------------------------------------------
// The dialog, offscreen.

TEST(ConnDlg, ControlsFollowTheSessionKind)
{
    struct TCase {
        const char* Kind;
        bool Table, Printer, Security, Extended;
        const char* ExtendedCaption;
        int Width;
        const char* FirstType;
        int Types;
    };
    const TCase cases[] = {
        {"TN3270", true, false, false, true, "TN Extended", 154, "IBM-3278-2", 8},
        {"TN5250", true, false, true, true, "TN Extended", 154, "IBM-3179-2", 8},
        {"TN3287", true, false, false, true, "Associate", 154, "IBM-3287-1", 1},
        {"TN3812", false, true, false, false, "TN Extended", 217, "IBM-3812-1", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Kind);
        auto session = std::make_shared<TFakeSession>(c.Kind, "host.example");
        auto dlg = OpenDialog(session);
        dlg->show();
        EXPECT_EQ(dlg->windowTitle(), "Connection Setting");
        EXPECT_EQ(dlg->grpHost->title(), "Host ");
        EXPECT_EQ(dlg->grpTable->isVisible(), c.Table);
        EXPECT_EQ(dlg->grpTable->title(), "Character Translation table  ");
        EXPECT_EQ(dlg->grpMsgQueue->isVisible(), c.Printer);
        EXPECT_EQ(dlg->grpPrinter->isVisible(), c.Printer);
        EXPECT_EQ(dlg->bSecurity->isVisible(), c.Security);
        EXPECT_EQ(dlg->chExtended->isVisible(), c.Extended);
        EXPECT_EQ(dlg->chExtended->text().toStdString(), c.ExtendedCaption);
        EXPECT_EQ(dlg->cbTermType->width(), c.Width);
        EXPECT_EQ(dlg->eLUName->width(), c.Width);
        EXPECT_EQ(dlg->cbTermType->count(), c.Types);
        EXPECT_EQ(dlg->cbTermType->currentText().toStdString(), c.FirstType);
        EXPECT_FALSE(dlg->chkHTTP->isVisible());
        EXPECT_FALSE(dlg->chkSSL->isVisible());
        EXPECT_FALSE(dlg->Panel2->isVisible()) << "no profile store";
        EXPECT_EQ(Text(dlg->eAddress), "host.example");
        EXPECT_EQ(Text(dlg->ePort), "23");
        EXPECT_EQ(Text(dlg->eTableName), "Default");
        EXPECT_EQ(dlg->cbKbdCP->currentText().toStdString(), "United States [CP037/2]");
        EXPECT_EQ(dlg->cbKbdCP->count(), 44);
        EXPECT_EQ(dlg->cbPaper->count(), 13);
        EXPECT_EQ(dlg->cbEnvelop->itemText(1).toStdString(), "*MFRTTYPMDL");
        dlg->grab().save(QString::fromStdString(TestOutputPath(std::string("conndlg-") + c.Kind + ".png")));
    }
}

TEST(ConnDlg, ControlsBuildTheString)
{
    TScriptedPrompter prompter;
    auto session = std::make_shared<TFakeSession>("TN3270", "");
    auto dlg = OpenDialog(session);
    dlg->eAddress->setText("h");
    EXPECT_EQ(dlg->GetConnParam(), "h;KA=N;EXT=Y;CP=United States [CP037/2]");

    dlg->ePort->setText("2323");
    dlg->cbTermType->setCurrentIndex(dlg->cbTermType->findText("IBM-3278-4"));
    dlg->eLUName->setText("lu01");
    dlg->chkKeepalive->setChecked(true);
    dlg->chkDebug->setChecked(true);
    dlg->chExtended->setChecked(false);
    dlg->cbKbdCP->setCurrentIndex(dlg->cbKbdCP->findText("France [CP297]"));
    prompter.File = "/usr/share/orv/fr.ebc";
    dlg->bOpenDlg->click();
    EXPECT_EQ(prompter.Log.back(), "open:Convertion Tables Files (*.ebc)");
    EXPECT_EQ(dlg->GetConnParam(),
              "h;PORT=2323;TRM=IBM-3278-4;DEV=LU01;KA=Y;DBG=9;EXT=N;CP=France [CP297];TBL=/usr/share/orv/fr.ebc");

    prompter.File.clear();
    dlg->bOpenDlg->click();
    EXPECT_EQ(Text(dlg->eTableName), "/usr/share/orv/fr.ebc") << "a cancelled choice changes nothing";
    dlg->bDefault->click();
    EXPECT_EQ(Text(dlg->eTableName), "Default");
    EXPECT_EQ(dlg->cbKbdCP->currentText().toStdString(), "United States [CP037/2]");
}

TEST(ConnDlg, SessionToDialogToOkKeepsEveryKey)
{
    TScriptedPrompter prompter;
    const std::pair<const char*, const char*> cases[] = {
        {"TN3270", "h;PORT=992;TRM=IBM-3278-2-E;DEV=LU01;KA=Y;DBG=9;EXT=N;SSL=1;CP=Iceland [CP1149];TBL=/t/x.ebc;"
                   "GWE=1;GWIP=gw;GWPORT=2300;GWUSR=gu;GWPWD=gp"},
        {"TN5250", "as400;TRM=IBM-3180-2;DEV=QPADEV01;KA=N;EXT=Y;USR=BOB;PWD=longer-than-ten;CP=CP9999;GWIP=gw"},
        {"TN3287", "h;DEV=PRT1;KA=N;EXT=N;CP=United States [CP037/2]"},
        {"TN3812", "p;PORT=8023;DEV=PRT2;KA=Y;EXT=Y;MSGQNAME=Q;MSGQLIB=*LIBL;WSCSTLIB=*NONE;MFRTYPMDL=*HP5SI;"
                   "PPRSRC1=*LETTER;ENVELOPE=*MONARCH;CP=Germany [CP273]"},
    };
    for (const auto& [kind, text] : cases) {
        SCOPED_TRACE(kind);
        auto session = std::make_shared<TFakeSession>(kind, text);
        session->Alive = std::string(text).find("KA=Y") != std::string::npos;
        auto dlg = OpenDialog(session);
        dlg->show();
        dlg->btnOk->click();
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(session->Conn, text);
        EXPECT_TRUE(prompter.Log.empty()) << prompter.Log.front();
    }
}

TEST(ConnDlg, KeepAliveBoxSetsTheSessionsKeepAlive)
{
    TScriptedPrompter prompter;
    auto session = std::make_shared<TFakeSession>("TN3270", "h");
    session->Alive = true;
    auto dlg = OpenDialog(session);
    EXPECT_TRUE(dlg->chkKeepalive->isChecked());
    dlg->chkKeepalive->setChecked(false);
    dlg->done(QDialog::Accepted);
    EXPECT_FALSE(session->Alive);
    EXPECT_EQ(session->Conn, "h;KA=N;EXT=Y;CP=United States [CP037/2]");
}

TEST(ConnDlg, InvalidInputKeepsTheDialogOpenOnTheControl)
{
    struct TCase {
        const char* Control;
        std::function<void(TOrvConnDlg&)> Spoil;
    };
    const TCase cases[] = {
        {"eAddress", [](TOrvConnDlg& d) { d.eAddress->setText("   "); }},
        {"ePort", [](TOrvConnDlg& d) { d.ePort->setText("23a"); }},
        {"eLUName", [](TOrvConnDlg& d) { d.eLUName->setText("LU;PORT=1"); }},
        {"eAddress", [](TOrvConnDlg& d) { d.eAddress->setText("h;TBL=evil"); }},
        {"eTableName", [](TOrvConnDlg& d) { d.eTableName->setText("x;y"); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Control);
        TScriptedPrompter prompter;
        auto session = std::make_shared<TFakeSession>("TN3270", "good.example");
        auto dlg = OpenDialog(session);
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
        c.Spoil(*dlg);
        dlg->btnOk->click();
        EXPECT_TRUE(dlg->isVisible()) << "stays open";
        ASSERT_EQ(prompter.Log.size(), 1u);
        EXPECT_EQ(prompter.Log[0], "error:Invalid input value");
        ASSERT_NE(dlg->focusWidget(), nullptr);
        EXPECT_EQ(dlg->focusWidget()->objectName().toStdString(), c.Control);
        EXPECT_EQ(session->Conn, "good.example") << "nothing given to the session";
        dlg->btnCancel->click();
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(session->Conn, "good.example");
    }
}

TEST(ConnDlg, SecurityFormEditsTheSignOnValues)
{
    TScriptedPrompter prompter;
    auto session = std::make_shared<TFakeSession>("TN5250", "as400;USR=OLD;PWD=oldpw");
    auto dlg = OpenDialog(session);
    dlg->show();
    std::string seenUser, seenPassword;
    bool passwordHidden = false;
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TfrmSecurity*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        seenUser = form->eUserid->text().toStdString();
        seenPassword = form->ePassword->text().toStdString();
        passwordHidden = form->ePassword->echoMode() == QLineEdit::Password;
        form->grab().save(QString::fromStdString(TestOutputPath("security-form.png")));
        form->eUserid->setText("NEWUSER");
        form->ePassword->setText("newpw");
        form->bOk->click();
    });
    dlg->bSecurity->click();
    EXPECT_EQ(seenUser, "OLD");
    EXPECT_EQ(seenPassword, "oldpw");
    EXPECT_TRUE(passwordHidden);
    EXPECT_EQ(dlg->SignOnUser(), "NEWUSER");
    EXPECT_EQ(dlg->GetConnParam(), "as400;KA=N;EXT=Y;USR=NEWUSER;PWD=newpw;CP=United States [CP037/2]");

    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<TfrmSecurity*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->eUserid->setText("IGNORED");
        form->bcancel->click();
    });
    dlg->bSecurity->click();
    EXPECT_EQ(dlg->SignOnUser(), "NEWUSER");
}

TEST(ConnDlg, EmbeddedAndModalUse)
{
    TScriptedPrompter prompter;
    auto session = std::make_shared<TFakeSession>("TN3270", "h");
    QWidget host;
    host.resize(800, 600);
    host.show();
    QPointer<TOrvConnDlg> dlg = ShowConnEditor(nullptr, session, &host);
    ASSERT_FALSE(dlg.isNull());
    EXPECT_EQ(dlg->parentWidget(), &host);
    EXPECT_FALSE(dlg->isWindow());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->pnlOkCancel->isVisible());
    EXPECT_TRUE(dlg->windowTitle().isEmpty());
    EXPECT_EQ(dlg->pos(), QPoint(0, 0));
    host.grab().save(QString::fromStdString(TestOutputPath("conndlg-embedded.png")));
    dlg->ePort->setText("2023");
    CloseConnEditor(dlg, true);
    EXPECT_EQ(session->Conn, "h;PORT=2023;KA=N;EXT=Y;CP=United States [CP037/2]");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull()) << "freed when closed";

    // Modal: returns when closed, nothing kept.
    QTimer::singleShot(0, [] {
        auto* modal = qobject_cast<TOrvConnDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(modal, nullptr);
        modal->eAddress->setText("modal.example");
        modal->btnOk->click();
    });
    EXPECT_TRUE(ShowConnEditor(nullptr, session, nullptr).isNull());
    EXPECT_EQ(session->Conn, "modal.example;PORT=2023;KA=N;EXT=Y;CP=United States [CP037/2]");

    // Cancel through the session's side gives nothing back.
    dlg = ShowConnEditor(nullptr, session, &host);
    dlg->eAddress->setText("cancelled.example");
    CloseConnEditor(dlg, false);
    EXPECT_EQ(session->Conn, "modal.example;PORT=2023;KA=N;EXT=Y;CP=United States [CP037/2]");
}

TEST(ConnDlg, SessionsShowAndCloseTheirEditor)
{
    TScriptedPrompter prompter;
    TOrv5250 session;
    const std::string text = "as400;TRM=IBM-3180-2;DEV=QPADEV01;KA=N;EXT=Y;USR=BOB;PWD=pw;CP=Germany [CP273];"
                             "GWIP=gw.example;GWPORT=2323";
    session.SetConnString(text);
    session.SetKeepAlive(true);
    EXPECT_EQ(session.UserId(), "BOB");

    QWidget host;
    host.show();
    session.ShowEditor(&host);
    auto* dlg = host.findChild<TOrvConnDlg*>();
    ASSERT_NE(dlg, nullptr);
    QPointer<TOrvConnDlg> alive(dlg);
    EXPECT_EQ(Text(dlg->eAddress), "as400");
    EXPECT_TRUE(dlg->bSecurity->isVisible());
    EXPECT_FALSE(dlg->chkKeepalive->isChecked()) << "the string's KA";

    // Invalid values hold the editor open; the session can close it once they are fixed.
    dlg->ePort->setText("x");
    session.CloseEditor(true);
    EXPECT_FALSE(alive.isNull());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(prompter.Log.back(), "error:Invalid input value");
    dlg->ePort->setText("23");
    session.CloseEditor(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(session.GetConnString(), text) << "every key kept, the gateway's too";
    EXPECT_FALSE(session.KeepAlive()) << "the box is the session's keep-alive";
    EXPECT_EQ(session.GatewayAddress(), "gw.example");
    session.CloseEditor(true); // nothing open: nothing happens

    // Modal: the editor is gone when ShowEditor returns.
    const int owned = session.ComponentCount();
    QTimer::singleShot(0, [] {
        auto* modal = qobject_cast<TOrvConnDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(modal, nullptr);
        modal->chkKeepalive->setChecked(true);
        modal->btnOk->click();
    });
    session.ShowEditor(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(session.KeepAlive());
    EXPECT_NE(session.GetConnString().find(";KA=Y;"), std::string::npos);
    EXPECT_EQ(session.ComponentCount(), owned) << "no editor kept";
}

// ---------------------------------------------------------------------------------------
// Profiles, in a store file of the test's own.

class ConnDlgProfiles : public testing::Test {
protected:
    void SetUp() override
    {
        Store.SetFileName(Dir.filePath("profiles.orv").toStdString());
        Session->Store = &Store;
    }
    void Save(const std::string& name, const std::string& text)
    {
        TMemoryStream data(text);
        Store.Write(Session->SubKey(), name, data);
    }
    std::string Load(const std::string& name)
    {
        TMemoryStream data;
        Store.Read(Session->SubKey(), name, data);
        return data.Bytes();
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        Store.Enum(Session->SubKey(), names);
        return names;
    }

    QTemporaryDir Dir;
    TOrvProfiles Store;
    std::shared_ptr<TFakeSession> Session = std::make_shared<TFakeSession>("TN3270", "session.example");
    TScriptedPrompter Prompter;
};

TEST_F(ConnDlgProfiles, EmptyStoreShowsAnEmptyListWithRenameAndDeleteOff)
{
    auto dlg = OpenDialog(Session);
    dlg->show();
    EXPECT_TRUE(dlg->Panel2->isVisible());
    EXPECT_EQ(dlg->cbProfiles->count(), 0);
    EXPECT_FALSE(dlg->bRename->isEnabled());
    EXPECT_FALSE(dlg->bDelete->isEnabled());
    EXPECT_TRUE(dlg->bNew->isEnabled());
    EXPECT_EQ(Text(dlg->eAddress), "session.example");
}

TEST_F(ConnDlgProfiles, CurrentProfileIsShownAndAMissingOneGivesTheFirst)
{
    Save("Zeta", "zeta.example");
    Save("alpha", "alpha.example;PORT=24");
    Store.SetCurrent(Session->SubKey(), "Zeta");
    auto dlg = OpenDialog(Session);
    EXPECT_EQ(dlg->cbProfiles->count(), 2);
    EXPECT_EQ(dlg->cbProfiles->itemText(0).toStdString(), "alpha") << "sorted, ignoring case";
    EXPECT_EQ(dlg->CurrentProfile(), "Zeta");
    EXPECT_EQ(Text(dlg->eAddress), "zeta.example");
    dlg->show();
    dlg->grab().save(QString::fromStdString(TestOutputPath("conndlg-profiles.png")));

    Store.SetCurrent(Session->SubKey(), "gone");
    auto dlg2 = OpenDialog(Session);
    EXPECT_EQ(dlg2->CurrentProfile(), "alpha");
    EXPECT_EQ(Text(dlg2->eAddress), "alpha.example");
    EXPECT_EQ(Text(dlg2->ePort), "24");
}

TEST_F(ConnDlgProfiles, SwitchingSavesTheOldProfileAndReadsTheNew)
{
    Save("one", "one.example;DEV=LU1");
    Save("two", "two.example");
    Store.SetCurrent(Session->SubKey(), "one");
    auto dlg = OpenDialog(Session);
    dlg->ePort->setText("1023");
    dlg->cbProfiles->setCurrentIndex(dlg->cbProfiles->findText("two"));
    EXPECT_EQ(Load("one"), "one.example;PORT=1023;DEV=LU1;KA=N;EXT=Y;CP=United States [CP037/2]");
    EXPECT_EQ(dlg->CurrentProfile(), "two");
    EXPECT_EQ(Store.GetCurrent(Session->SubKey()), "two");
    EXPECT_EQ(Text(dlg->eAddress), "two.example");
    EXPECT_EQ(Text(dlg->ePort), "23");
    EXPECT_EQ(Text(dlg->eLUName), "") << "nothing of the other profile stays";

    // An invalid control stops the switch and keeps the list on the current profile.
    dlg->ePort->setText("x");
    dlg->cbProfiles->setCurrentIndex(dlg->cbProfiles->findText("one"));
    EXPECT_EQ(dlg->cbProfiles->currentText().toStdString(), "two");
    EXPECT_EQ(dlg->CurrentProfile(), "two");
    EXPECT_EQ(Prompter.Log.back(), "error:Invalid input value");
    EXPECT_EQ(Load("one"), "one.example;PORT=1023;DEV=LU1;KA=N;EXT=Y;CP=United States [CP037/2]");
}

TEST_F(ConnDlgProfiles, SaveAsAddsANewNameAndRefusesAnExistingOneInAnyCase)
{
    Save("Prod", "prod.example");
    Store.SetCurrent(Session->SubKey(), "Prod");
    auto dlg = OpenDialog(Session);
    dlg->eAddress->setText("test.example");

    Prompter.Inputs = {"PROD"};
    dlg->bNew->click();
    EXPECT_EQ(Prompter.Log[0], "input:Save connection parameters|Enter connection name:|");
    EXPECT_EQ(Prompter.Log[1], "box:Saving connection|The specified connection already exists!");
    EXPECT_EQ(Load("Prod"), "prod.example");
    EXPECT_EQ(Names().size(), 1u);

    Prompter.Inputs = {""};
    dlg->bNew->click();
    EXPECT_EQ(Names().size(), 1u) << "an empty name ends";

    Prompter.Inputs = {"Test"};
    dlg->bNew->click();
    EXPECT_EQ(Load("Test"), "test.example;KA=N;EXT=Y;CP=United States [CP037/2]");
    EXPECT_EQ(dlg->cbProfiles->currentText().toStdString(), "Test");
    EXPECT_EQ(dlg->CurrentProfile(), "Test");
    EXPECT_EQ(Load("Prod"), "prod.example") << "the old profile is left as it was";

    // OK writes the current profile, makes it the store's current one and sets the session.
    dlg->ePort->setText("2300");
    dlg->done(QDialog::Accepted);
    EXPECT_EQ(Load("Test"), "test.example;PORT=2300;KA=N;EXT=Y;CP=United States [CP037/2]");
    EXPECT_EQ(Store.GetCurrent(Session->SubKey()), "Test");
    EXPECT_EQ(Session->Conn, Load("Test"));
}

TEST_F(ConnDlgProfiles, RenameAsksAgainForATakenNameAndCancelEnds)
{
    Save("a", "a.example");
    Save("b", "b.example");
    Store.SetCurrent(Session->SubKey(), "a");
    auto dlg = OpenDialog(Session);

    Prompter.Inputs = {"A"};
    dlg->bRename->click();
    EXPECT_EQ(Names().size(), 2u) << "the same name in other case changes nothing";

    Prompter.Inputs = {"B", "<cancel>"};
    dlg->bRename->click();
    ASSERT_EQ(Prompter.Log.size(), 4u);
    EXPECT_EQ(Prompter.Log[2], "box:Renaming connection|The connection name already exists!");
    EXPECT_EQ(Prompter.Log[3], "input:Rename connection|Enter connection name:|B");
    EXPECT_EQ(dlg->CurrentProfile(), "a");

    Prompter.Inputs = {"c"};
    dlg->bRename->click();
    EXPECT_EQ(Names().size(), 2u);
    EXPECT_EQ(Load("c"), "a.example");
    EXPECT_EQ(dlg->cbProfiles->currentText().toStdString(), "c");
    EXPECT_EQ(dlg->CurrentProfile(), "c");
    EXPECT_EQ(Store.GetCurrent(Session->SubKey()), "c");
}

TEST_F(ConnDlgProfiles, DeletingTheLastProfileLeavesNothingCurrent)
{
    Save("only", "only.example");
    Store.SetCurrent(Session->SubKey(), "only");
    auto dlg = OpenDialog(Session);

    Prompter.Answer = TOrvPrompter::paNo;
    dlg->bDelete->click();
    EXPECT_EQ(Prompter.Log[0], "box:Deleting connection|Do you wish to delete the connection?");
    EXPECT_EQ(Names().size(), 1u);

    Prompter.Answer = TOrvPrompter::paYes;
    dlg->bDelete->click();
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(dlg->cbProfiles->count(), 0);
    EXPECT_EQ(dlg->cbProfiles->currentIndex(), -1);
    EXPECT_EQ(dlg->CurrentProfile(), "");
    EXPECT_FALSE(dlg->bDelete->isEnabled());
    EXPECT_FALSE(dlg->bRename->isEnabled());
    dlg->show();
    dlg->grab().save(QString::fromStdString(TestOutputPath("conndlg-profiles-empty.png")));
}

} // namespace

// ---------------------------------------------------------------------------------------
// The table file of TBL=: Windows-1252 text like the rest of the connection string, and
// the file of those letters, whichever way the string reaches the session.

namespace {

class ConnDlgTableFile : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        const QString folder = Dir.filePath(QString::fromUtf8("jos\u00e9"));
        ASSERT_TRUE(QDir().mkpath(folder));
        Path = folder + "/fr.ebc";
        // With this table EBCDIC C1 shows as "Z"; the default table shows "A".
        WriteTestFile(Path.toStdString(), "[Ebcdic-To-Ascii]\r\nC1=5A\r\n");
        Store.SetFileName(Dir.filePath("profiles.orv").toStdString());
    }
    static char ShownC1(TOrvTelnet* Session) { return char(Session->Stream()->ReadTables().second[0xC1]); }
    void SaveProfile(TOrvTelnet* Session, const std::string& Name, const std::string& Text)
    {
        TMemoryStream data(Text);
        Store.Write(Session->SubKey(), Name, data);
    }

    QTemporaryDir Dir;
    QString Path;
    TOrvProfiles Store;
    TScriptedPrompter Prompter;
};

} // namespace

TEST_F(ConnDlgTableFile, APathWithAnAccentLoadsFromEveryRoute)
{
    const std::string tbl = "h;TBL=" + QStringToBytes(Path);
    const struct {
        const char* Case;
        std::function<void(TOrv3270EHolder&)> Drive;
    } cases[] = {
        {"the ConnString property", [&](TOrv3270EHolder& h) { h.setConnString("h;TBL=" + Path); }},
        {"a file chosen in the dialog",
         [&](TOrv3270EHolder& h) {
             TOrvConnDlg dlg;
             dlg.setAttribute(Qt::WA_DeleteOnClose, false);
             dlg.SetTelnet(h.Session3270());
             Prompter.File = Path.toStdString();
             dlg.bOpenDlg->click();
             EXPECT_EQ(dlg.eTableName->text(), Path);
             dlg.done(QDialog::Accepted);
         }},
        {"a path typed in the dialog",
         [&](TOrv3270EHolder& h) {
             TOrvConnDlg dlg;
             dlg.setAttribute(Qt::WA_DeleteOnClose, false);
             dlg.SetTelnet(h.Session3270());
             dlg.eTableName->setText(Path);
             dlg.done(QDialog::Accepted);
         }},
        {"a stored profile",
         [&](TOrv3270EHolder& h) {
             SaveProfile(h.Session3270(), "Paris", tbl);
             h.Session3270()->SetOrvProfiles(&Store);
             h.Session3270()->SetCurrentProfile("Paris");
         }},
        {"a profile stored with the path's UTF-8 bytes",
         [&](TOrv3270EHolder& h) {
             SaveProfile(h.Session3270(), "Lyon", "h;TBL=" + Path.toStdString());
             h.Session3270()->SetOrvProfiles(&Store);
             h.Session3270()->SetCurrentProfile("Lyon");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TOrv3270EHolder holder;
        holder.Loaded();
        TOrv3270E* session = holder.Session3270();
        session->SetConnString("h");
        ASSERT_EQ(ShownC1(session), 'A');
        c.Drive(holder);
        EXPECT_EQ(ShownC1(session), 'Z');
        for (const std::string& line : Prompter.Log)
            EXPECT_NE(line.rfind("error:", 0), 0u) << line;
        session->SetOrvProfiles(nullptr);
        Prompter.Log.clear();
    }
}

// A string from the property shows in the dialog with its letters, and OK keeps its bytes.
TEST_F(ConnDlgTableFile, TheDialogShowsThePathAndKeepsItsBytes)
{
    TOrv3270E session;
    session.SetConnString("h;TBL=" + QStringToBytes(Path));
    TOrvConnDlg dlg;
    dlg.setAttribute(Qt::WA_DeleteOnClose, false);
    dlg.SetTelnet(&session);
    EXPECT_EQ(dlg.eTableName->text(), Path);
    dlg.done(QDialog::Accepted);
    const std::string conn = session.GetConnString();
    EXPECT_NE(conn.find("TBL=" + QStringToBytes(Path)), std::string::npos) << ToHex(conn);
    EXPECT_NE(conn.find("jos\xE9/"), std::string::npos) << ToHex(conn);
    EXPECT_EQ(conn.find("\xEF\xBF\xBD"), std::string::npos) << ToHex(conn);
}

// A path Windows-1252 cannot hold is refused where it comes in, not kept with "?".
TEST_F(ConnDlgTableFile, APathTheCodePageCannotHoldIsRefused)
{
    const QString cyrillic = Dir.filePath(QString::fromUtf8("\u0442\u0430\u0431\u043b\u0438\u0446\u0430.ebc"));
    TOrv3270E session;
    session.SetConnString("h;TBL=" + QStringToBytes(Path));
    const std::string before = session.GetConnString();
    TOrvConnDlg dlg;
    dlg.setAttribute(Qt::WA_DeleteOnClose, false);
    dlg.SetTelnet(&session);

    Prompter.File = cyrillic.toStdString();
    dlg.bOpenDlg->click();
    ASSERT_EQ(Prompter.Log.size(), 2u);
    EXPECT_EQ(Prompter.Log[1].rfind("error:", 0), 0u) << Prompter.Log[1];
    EXPECT_EQ(dlg.eTableName->text(), Path) << "the table stays as it was";

    Prompter.Log.clear();
    dlg.eTableName->setText(cyrillic);
    dlg.done(QDialog::Accepted);
    EXPECT_EQ(Prompter.Log, std::vector<std::string>{"error:Invalid input value"});
    EXPECT_EQ(session.GetConnString(), before);
}

// A table that is not there leaves the tables as they were, and the log names it.
TEST_F(ConnDlgTableFile, AMissingTableIsLoggedWithItsName)
{
    const QString missing = Dir.filePath(QString::fromUtf8("jos\u00e9/es.ebc"));
    TLogCapture log(1);
    TOrv3270E session;
    session.SetConnString("h;TBL=" + QStringToBytes(missing));
    EXPECT_EQ(ShownC1(&session), 'A');
    EXPECT_NE(log.Messages().find(missing.toStdString()), std::string::npos) << log.Messages();
}

// An embedded connection editor goes with its session. Freed while one of the editor's
// own boxes is open (the question before a delete, the 5250 sign-on form), the box goes
// with the editor, the step that opened it ends without touching either, and nothing of
// what the box asked about happens.
TEST(ConnDlgFreedWhileShown, EmbeddedEditorsBoxGoesWithItsSession)
{
    struct TCase {
        const char* Title;
        bool Is5250;
        QPushButton* TOrvConnDlg::*Button;
    };
    const TCase cases[] = {
        {"delete's question", false, &TOrvConnDlg::bDelete},
        {"sign-on form", true, &TOrvConnDlg::bSecurity},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        QTemporaryDir dir;
        TOrvProfiles store;
        store.SetFileName(dir.filePath("profiles.orv").toStdString());
        TOrvTelnet* session = c.Is5250 ? static_cast<TOrvTelnet*>(new TOrv5250) : new TOrv3270E;
        session->SetConnString("host.example");
        const std::string subKey = session->SubKey();
        {
            TMemoryStream data(std::string("home.example"));
            store.Write(subKey, "Home", data);
        }
        session->SetOrvProfiles(&store);
        QWidget host;
        host.show();
        session->ShowEditor(&host);
        const QPointer<TOrvConnDlg> editor = host.findChild<TOrvConnDlg*>();
        ASSERT_FALSE(editor.isNull());
        bool freed = false;
        QObject::connect(session, &QObject::destroyed, [&freed] { freed = true; });

        TModalSteps person({{[] { return true; }, [session](QWidget*) { session->deleteLater(); }}});
        (editor->*c.Button)->click();

        EXPECT_TRUE(freed);
        EXPECT_TRUE(person.Seen);
        EXPECT_FALSE(person.TimedOut) << "the box went with the editor";
        EXPECT_TRUE(person.Window.isNull());
        EXPECT_TRUE(editor.isNull()) << "the editor went with its session";
        std::vector<std::string> names;
        store.Enum(subKey, names);
        EXPECT_EQ(names, std::vector<std::string>{"Home"}) << "nothing was deleted";
    }
}
