/*
 * Builds the connection settings dialog: two tab pages, TN3270E first and TN5250E second, into
 * which each session places its own editor on the first show the program asks for. On close, every
 * editor is closed and the one on the shown page is applied on OK. OnCurrentSession then hears
 * which session was shown. A refused value or a throwing handler keeps the dialog open.
 */
#include "uTelnetEditor.h"

#include "uOrvPrompter.h"
#include "uOrvTelnet.h"
#include "uOrvTelnetEd.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

TTelnetEditor::TTelnetEditor(TComponent* AOwner, TOrvTelnet* Session3270, TOrvTelnet* Session5250, QWidget* Parent)
    : TQtComponent<QDialog>(AOwner), F3270(Session3270), F5250(Session5250)
{
    // The Qt::Dialog flag keeps the form a top-level window even when it has a parent widget.
    setParent(Parent, windowFlags() | Qt::Dialog);
    setObjectName(QStringLiteral("TelnetEditor"));
    setWindowTitle(QStringLiteral("Connections Settings"));

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    tsTN3270E = new QWidget;
    tsTN3270E->setObjectName(QStringLiteral("tsTN3270E"));
    tsTN5250E = new QWidget;
    tsTN5250E->setObjectName(QStringLiteral("tsTN5250E"));
    PageControl1->addTab(tsTN3270E, QStringLiteral("TN3270E"));
    PageControl1->addTab(tsTN5250E, QStringLiteral("TN5250E"));

    chkAutoConnect = new QCheckBox(QStringLiteral("Auto Connect"), this);
    chkAutoConnect->setObjectName(QStringLiteral("chkAutoConnect"));
    btnOk = new QPushButton(QStringLiteral("&Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(chkAutoConnect);
    bottom->addStretch(1);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    auto* box = new QVBoxLayout(this);
    box->addWidget(PageControl1, 1);
    box->addLayout(bottom);
}

TOrvTelnet* TTelnetEditor::SessionOfPage(int Index) const
{
    // Page 0 is the 3270 session and page 1 the 5250 one; any other index, such as -1 for no page,
    // or a session already freed, yields nullptr.
    return Index == 1 ? F5250.data() : Index == 0 ? F3270.data() : nullptr;
}

TOrvTelnet* TTelnetEditor::ActiveSession() const { return SessionOfPage(PageControl1->currentIndex()); }

void TTelnetEditor::SelectSession(TOrvTelnet* Session)
{
    if (Session && Session == F5250.data())
        PageControl1->setCurrentWidget(tsTN5250E);
    else if (Session && Session == F3270.data())
        PageControl1->setCurrentWidget(tsTN3270E);
}

QWidget* TTelnetEditor::EditorOn(QWidget* Page) const
{
    // A hidden editor counts as none, so a page whose editor was closed gets a new one the next
    // time editors are placed.
    for (auto* editor : Page->findChildren<TOrvConnDlg*>(Qt::FindDirectChildrenOnly))
        if (!editor->isHidden())
            return editor;
    return nullptr;
}

void TTelnetEditor::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Shows that come from the window system, such as restoring a minimised form, do not place
    // editors again.
    if (Event->spontaneous())
        return;
    // A connection store that cannot be read leaves nothing to edit: the form says why
    // and closes once it runs.
    QWidget* shown = PageControl1->currentWidget();
    FEditorsFailed = !ShowErrorOf(this, [this] { PlaceEditors(); });
    // The page shown before placing is restored, because placing makes each page current in turn.
    PageControl1->setCurrentWidget(shown);
    if (FEditorsFailed)
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

void TTelnetEditor::PlaceEditors()
{
    QSize room;
    for (int i = 0; i < 2; ++i) {
        QWidget* page = PageControl1->widget(i);
        TOrvTelnet* session = SessionOfPage(i);
        if (!session || EditorOn(page))
            continue;
        PageControl1->setCurrentWidget(page);
        session->ShowEditor(page);
        if (QWidget* editor = EditorOn(page))
            room = room.expandedTo(editor->size());
    }
    // Both pages take the largest editor size, so switching tabs does not resize the form; when no
    // editor appeared, the size stays invalid and nothing changes.
    if (room.isValid()) {
        tsTN3270E->setMinimumSize(room);
        tsTN5250E->setMinimumSize(room);
        adjustSize();
    }
}

void TTelnetEditor::done(int Result)
{
    // The page shown first: when its values are refused the other editor stays as well.
    const int active = PageControl1->currentIndex();
    // The list is {active, 1 - active}: with page 1 shown, the order is 1 then 0.
    for (int i : { active, 1 - active }) {
        TOrvTelnet* session = SessionOfPage(i);
        if (!session)
            continue;
        // Only OK applies, and only on the active page; the other page's editor, and every editor
        // on Cancel, is closed with its changes dropped.
        const bool apply = Result == QDialog::Accepted && i == active;
        session->CloseEditor(apply);
        if (apply && EditorOn(PageControl1->widget(i)))
            return;  // its values were refused and reported; the person corrects them
    }
    try {
        if (OnCurrentSession)
            OnCurrentSession(SessionOfPage(active));
    } catch (const std::exception& e) {
        OrvPrompter().ShowError(this, e);
        return;
    }
    // Reached only after both sessions' editors were closed and the handler returned.
    QDialog::done(Result);
}
