#pragma once
// TfrmTrace: the trace viewer's tool window, "Trace Viewer": the frame on the page "Events
// Tree" beside an emulator control, bound to no session, that replays the traced screens.
// TOrvTrace's ShowTrace opens it through the viewer factory that InstallTraceViewer sets
// (done when the application object is made).

#include "uOrvTrace.h"

#include <QWidget>

class QSplitter;
class QTabWidget;

class TOrvEmulator;
namespace traceframe {
class TBuilderTraceFrame;
}

class TfrmTrace : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTrace(QWidget* Parent = nullptr);
    ~TfrmTrace() override;

    traceframe::TBuilderTraceFrame* Frame() const { return FFrame; }
    // The window's place, kept as "FormData" in the user's settings file.
    void LoadDefaults();
    void SaveDefaults();
    static std::string SettingsFile();
    TOrvEmulator* Emulator() const { return FEmulator; }

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    int FKept[2] = {0, 0}; // the record's last two integers, written back as read
    QTabWidget* FPages;
    QSplitter* FSplitter;
    traceframe::TBuilderTraceFrame* FFrame;
    TOrvEmulator* FEmulator;
};

void InstallTraceViewer();
