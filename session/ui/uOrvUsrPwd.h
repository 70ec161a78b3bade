#pragma once
// TfrmSecurity: the small sign-on form for the user id and password that a 5250 session
// sends at sign-on. The connection dialog opens it and reads the two fields back.

#include "Component.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

class TfrmSecurity : public TQtComponent<QDialog> {
    Q_OBJECT
public:
    explicit TfrmSecurity(QWidget* Parent = nullptr);

    // Fills the fields; a value longer than the usual ten characters is shown whole
    // rather than cut.
    void SetValues(const std::string& User, const std::string& Password);
    std::string User() const;
    std::string Password() const;

    QLineEdit* eUserid;
    QLineEdit* ePassword;
    QPushButton* bOk;
    QPushButton* bcancel;
};
