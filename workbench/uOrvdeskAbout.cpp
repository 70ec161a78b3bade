#include "uOrvdeskAbout.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace orvdesk {
QString ProductName = QStringLiteral("Orvane Benchmate");
} // namespace orvdesk

QPointer<TfrmTraceAbout> frmTraceAbout;

TfrmTraceAbout::TfrmTraceAbout(QWidget* Parent)
    : TfrmAbout(Parent)
{
    setObjectName(QStringLiteral("frmTraceAbout"));
    Label1->setGeometry(304, 88, 225, 193);
    Button1->setText(QStringLiteral("&Close"));
    Button1->setGeometry(434, 294, 75, 25);
}

void TfrmTraceAbout::setVisible(bool Visible)
{
    // One box serves both: the flag follows the way it is shown each time.
    if (Visible)
        setWindowFlag(Qt::WindowStaysOnTopHint, !AboutMode);
    TfrmAbout::setVisible(Visible);
}

QString TfrmTraceAbout::AboutText() const
{
    // The workbench is built with the package, so the package's version is its own.
    return orvdesk::ProductName + QStringLiteral(" V ") + GetVersionDigitsAndBuild();
}

void TfrmTraceAbout::keyPressEvent(QKeyEvent* Event)
{
    // The splash waits for its timer; Esc would end it early.
    if (!AboutMode && Event->key() == Qt::Key_Escape) {
        Event->accept();
        return;
    }
    TfrmAbout::keyPressEvent(Event);
}
