#include "uOrvUsrPwd.h"

#include "ByteString.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr int kMaxLength = 10;
}

TfrmSecurity::TfrmSecurity(QWidget* Parent)
{
    setParent(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setObjectName("frmSecurity");
    setWindowTitle("Security");
    setModal(true);

    eUserid = new QLineEdit(this);
    eUserid->setObjectName("eUserid");
    eUserid->setMaxLength(kMaxLength);
    ePassword = new QLineEdit(this);
    ePassword->setObjectName("ePassword");
    ePassword->setMaxLength(kMaxLength);
    ePassword->setEchoMode(QLineEdit::Password);
    bOk = new QPushButton("&Ok", this);
    bOk->setObjectName("bOk");
    bOk->setDefault(true);
    bcancel = new QPushButton("&Cancel", this);
    bcancel->setObjectName("bcancel");
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bcancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow("Userid:", eUserid);
    form->addRow("Password:", ePassword);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bOk);
    buttons->addWidget(bcancel);
    form->addRow(buttons);
    form->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmSecurity::SetValues(const std::string& User, const std::string& Password)
{
    eUserid->setMaxLength(std::max<int>(kMaxLength, static_cast<int>(User.size())));
    ePassword->setMaxLength(std::max<int>(kMaxLength, static_cast<int>(Password.size())));
    eUserid->setText(BytesToQString(User));
    ePassword->setText(BytesToQString(Password));
}

std::string TfrmSecurity::User() const
{
    return QStringToBytes(eUserid->text());
}

std::string TfrmSecurity::Password() const
{
    return QStringToBytes(ePassword->text());
}
