#pragma once
// TfrmTrace: the trace viewer's tool window, "Trace Viewer": the frame on the page "Events
// Tree" beside a screen control that replays the traced screens. TOrvTrace's ShowTrace
// opens it through the viewer factory that InstallTraceViewer sets (done when the
// application object is made).

#include "uOrvTrace.h"

#include <QWidget>

class QSplitter;
class QTabWidget;

namespace orvscreen {
class TOrvScreen;
}
namespace traceframe {
class TBuilderTraceFrame;
}

class TfrmTrace : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTrace(QWidget* Parent = nullptr);
    ~TfrmTrace() override;

    traceframe::TBuilderTraceFrame* Frame() const { return FFrame; }
    orvscreen::TOrvScreen* Emulator() const { return FEmulator; }

private:
    QTabWidget* FPages;
    QSplitter* FSplitter;
    traceframe::TBuilderTraceFrame* FFrame;
    orvscreen::TOrvScreen* FEmulator;
};

void InstallTraceViewer();
