#include "uOrvTraceDlg.h"

#include "uOrvScreenControl.h"
#include "uOrvTraceFrame.h"

#include <QCoreApplication>
#include <QPointer>
#include <QHBoxLayout>
#include <QSplitter>
#include <QTabWidget>

TfrmTrace::TfrmTrace(QWidget* Parent) : QWidget(Parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Trace Viewer"));
    resize(474, 216);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FSplitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(FSplitter);
    FPages = new QTabWidget(FSplitter);
    FFrame = new traceframe::TBuilderTraceFrame(FPages);
    FPages->addTab(FFrame, QStringLiteral("Events Tree"));
    FEmulator = new orvscreen::TOrvScreen(nullptr, FSplitter);
    FEmulator->SetRulerType(orvscreen::rtNone);
    FEmulator->SetEnableSelecion(true);
    FEmulator->SetFontAutoSize(true);
    FSplitter->addWidget(FPages);
    FSplitter->addWidget(FEmulator);
    FSplitter->setStretchFactor(1, 1);
    FFrame->SetEmulator(FEmulator);
}

TfrmTrace::~TfrmTrace() = default;

namespace {

class TTraceWindow : public TOrvTraceViewer {
public:
    TTraceWindow() : FForm(new TfrmTrace) { FForm->setAttribute(Qt::WA_DeleteOnClose, false); }
    ~TTraceWindow() override { delete FForm.data(); }
    void Show() override
    {
        if (FForm) {
            FForm->show();
            FForm->raise();
        }
    }
    bool Showing() const override { return FForm && FForm->isVisible(); }
    TfrmTrace* Form() const { return FForm.data(); }

private:
    QPointer<TfrmTrace> FForm;
};

} // namespace

void InstallTraceViewer()
{
    SetTraceViewerFactory([](TComponent*) -> std::unique_ptr<TOrvTraceViewer> { return std::make_unique<TTraceWindow>(); });
}

// Ready once the application object exists.
Q_COREAPP_STARTUP_FUNCTION(InstallTraceViewer)
