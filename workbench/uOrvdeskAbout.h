#pragma once
// TfrmTraceAbout: the workbench's about box and start-up splash. It is the package's
// about box with the workbench's product name and layout: shown with ShowAbout it waits
// for its Close button or a click on the picture; shown any other way it is the splash,
// which only its timer closes and which alone stays on top of other windows.

#include "uOrvAbout.h"

#include <QPointer>
#include <QString>

namespace orvdesk {
// The product name the box shows; the trace frame sets it before it makes the box.
extern QString ProductName;
} // namespace orvdesk

class TfrmTraceAbout : public TfrmAbout {
    Q_OBJECT
public:
    explicit TfrmTraceAbout(QWidget* Parent = nullptr);

    // The splash stays above other windows: it comes up before the main window and must not
    // end up behind it. The about box is an ordinary modal window.
    void setVisible(bool Visible) override;

protected:
    QString AboutText() const override;
    void keyPressEvent(QKeyEvent* Event) override;
};

// The box the trace frame makes once and shows again for the About commands.
extern QPointer<TfrmTraceAbout> frmTraceAbout;
