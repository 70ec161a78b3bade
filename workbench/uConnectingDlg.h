#pragma once
// TfrmConnectingDlg: the modal note shown while a session opens its connection. The
// frame ends it with result 1 when the session connects or fails; the person ends it
// with Cancel (result 3), after which the frame drops the connection.

#include "Component.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TfrmConnectingDlg : public TQtComponent<QDialog> {
    Q_OBJECT
public:
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 3;

    explicit TfrmConnectingDlg(TComponent* AOwner = nullptr, QWidget* Parent = nullptr);

    QLabel* Label1;
    QPushButton* btnCancel;

public slots:
    // Escape, like the button, cancels the connection.
    void reject() override;
};
