/*
 * Builds the modal note from a label, which the frame fills with the profile name, and a Cancel
 * button. The button and Escape both end the dialog with mrCancel, never with QDialog's own reject
 * result. The title bar has no close button, since only WindowTitleHint is customized in.
 */
#include "uConnectingDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmConnectingDlg::TfrmConnectingDlg(TComponent* AOwner, QWidget* Parent) : TQtComponent<QDialog>(AOwner)
{
    setParent(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setObjectName(QStringLiteral("frmConnectingDlg"));
    setWindowTitle(QStringLiteral("Connecting..."));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Connecting to "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto* box = new QVBoxLayout(this);
    box->addWidget(Label1, 1);
    box->addWidget(btnCancel, 0, Qt::AlignHCenter);
    resize(280, 110);
}

void TfrmConnectingDlg::reject() { done(mrCancel); }
