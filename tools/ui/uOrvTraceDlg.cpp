/*
 * Shows recorded trace events beside an emulator screen: a splitter holds a tab with the trace
 * frame on one side and the emulator on the other, and the frame drives the emulator. The window's
 * place and two kept integers are stored in an ini file as a hex string of TWriter integers, read
 * at construction and written on close. TTraceWindow wraps the form behind a QPointer, and the
 * factory installed at startup gives each caller a new one.
 */
#include "uOrvTraceDlg.h"

#include "IniFile.h"
#include "ModulePath.h"
#include "Stream.h"
#include "uOrvEmulator.h"
#include "uOrvValueStream.h"
#include "uOrvTraceFrame.h"

#include <QCoreApplication>
#include <QPointer>
#include <QCloseEvent>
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
    FEmulator = new TOrvEmulator(nullptr, FSplitter);
    FEmulator->SetRulerType(orvscreen::rtNone);
    FEmulator->SetEnableSelecion(true);
    FEmulator->SetFontAutoSize(true);
    FSplitter->addWidget(FPages);
    FSplitter->addWidget(FEmulator);
    // Index 1 is the emulator, so it takes the extra width when the window grows.
    FSplitter->setStretchFactor(1, 1);
    FFrame->SetEmulator(FEmulator);
    LoadDefaults();
}

TfrmTrace::~TfrmTrace() = default;

namespace {
const char* const GeometrySection = "Software\\Halvern Software\\ORVANE\\Trace Viewer";
}

std::string TfrmTrace::SettingsFile() { return UserConfigDir() + "orvkit.ini"; }

void TfrmTrace::LoadDefaults()
{
    try {
        TIniFile ini(SettingsFile());
        // A missing key yields an empty string, so the window keeps its default size.
        const QByteArray data = QByteArray::fromHex(QByteArray::fromStdString(ini.ReadString(GeometrySection, "FormData", "")));
        if (data.isEmpty())
            return;
        TMemoryStream s(std::string_view(data.constData(), size_t(data.size())));
        TReader r(s, 1024);
        // The first value is read and not checked.
        r.ReadInteger(); // version
        const int left = r.ReadInteger();
        const int top = r.ReadInteger();
        const int right = r.ReadInteger();
        const int bottom = r.ReadInteger();
        // The sixth value is read and dropped.
        r.ReadInteger();
        // Kept values are taken before the size check, so they survive a rejected geometry.
        FKept[0] = r.ReadInteger();
        FKept[1] = r.ReadInteger();
        // A damaged record must not make the window vanish or swallow the screen.
        if (right - left >= 100 && bottom - top >= 50 && right - left <= 10000 && bottom - top <= 10000)
            setGeometry(left, top, right - left, bottom - top);
    } catch (const std::exception&) {
        // No usable record: the default place.
    }
}

void TfrmTrace::SaveDefaults()
{
    try {
        TMemoryStream s;
        {
            TWriter w(s, 1024);
            const QRect g = geometry();
            // Same order as LoadDefaults: right and bottom are left plus width and top plus
            // height.
            for (int v : {257, g.left(), g.top(), g.left() + g.width(), g.top() + g.height(), 0, FKept[0], FKept[1]})
                w.WriteInteger(v);
        }
        const std::string bytes = s.Bytes();
        TIniFile ini(SettingsFile());
        ini.WriteString(GeometrySection, "FormData", QByteArray::fromStdString(bytes).toHex().toUpper().toStdString());
        ini.UpdateFile();
    } catch (const std::exception&) {
        // The place is only a convenience.
    }
}

void TfrmTrace::closeEvent(QCloseEvent* Event)
{
    SaveDefaults();
    // The place is saved on every close, including a plain hide by the user.
    QWidget::closeEvent(Event);
}

namespace {

class TTraceWindow : public TOrvTraceViewer {
public:
    // Closing only hides the form, so the same window comes back on the next Show.
    TTraceWindow() : FForm(new TfrmTrace) { FForm->setAttribute(Qt::WA_DeleteOnClose, false); }
    // If the form was already deleted elsewhere the QPointer is null and this deletes nothing.
    ~TTraceWindow() override { delete FForm.data(); }
    void Show() override
    {
        // The QPointer is null once the form is gone, so Show then does nothing.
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
    // The component argument is ignored; each call makes a new window.
    SetTraceViewerFactory([](TComponent*) -> std::unique_ptr<TOrvTraceViewer> { return std::make_unique<TTraceWindow>(); });
}

// Ready once the application object exists.
Q_COREAPP_STARTUP_FUNCTION(InstallTraceViewer)
