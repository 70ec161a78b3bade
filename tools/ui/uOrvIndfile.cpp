/*
 * Makes the file-transfer run a widget component: TOrvFtRun does the work and calls back into the
 * two Execute overrides to show the settings and progress dialogs. The Qt properties map the run's
 * byte-string values to QString and its enums to ints, and the int setters drop values outside
 * each enum's range. The widget is hidden and paints only its icon in the designer.
 */
#include "uOrvIndfile.h"

#include "ByteString.h"
#include "uOrvIndFileDlg.h"
#include "uOrvIndFileRun.h"

#include <QPainter>
#include <QPixmap>

TOrvIndFile::TOrvIndFile(TComponent* AOwner, QWidget* Parent)
    : TQtComponent<QWidget>(AOwner), TOrvFtRun(static_cast<TComponent&>(*this))
{
    setParent(Parent);
    setFixedSize(DesignSize, DesignSize);
    setVisible(false);
}

TOrvIndFile::~TOrvIndFile()
{
    Destroying();
    FtShutDown();
}

// Both dialogs may outlive this component (the application frees it from a host event
// while one is open): after exec() only the dialog is asked.
bool TOrvIndFile::ExecuteSettingsDialog(TFtFilter Filter)
{
    TOrvIndFileSettings dialog(this, Filter);
    return dialog.Execute();
}

bool TOrvIndFile::ExecuteProgressDialog()
{
    TfrmRun dialog(this);
    dialog.exec();
    // The exec() result is ignored; true only means the component outlived the dialog.
    return !dialog.ComponentGone();
}

void TOrvIndFile::Notification(TComponent* AComponent, TOperation Operation)
{
    TQtComponent<QWidget>::Notification(AComponent, Operation);
    // Both the widget base and the transfer run see each removal or insertion.
    FtNotification(AComponent, Operation);
}

// ---------------------------------------------------------------------------------------
// The designer's icon and the properties

void TOrvIndFile::paintEvent(QPaintEvent*)
{
    // Nothing is painted at run time.
    if (IsDesigning())
        PaintDesignIcon();
}

void TOrvIndFile::PaintDesignIcon()
{
    QPainter p(this);
    QPixmap icon(QStringLiteral(":/orvkit/TOrvIndFile.png"));
    if (icon.isNull()) {
        // A missing resource leaves a plain white square.
        p.fillRect(rect(), Qt::white);
        return;
    }
    // White pixels become transparent, so the icon sits on the form's background.
    icon.setMask(icon.createMaskFromColor(Qt::white));
    p.drawPixmap(0, 0, icon);
}

QString TOrvIndFile::SubKeyProperty() const { return BytesToQString(SubKey()); }
void TOrvIndFile::SetSubKeyProperty(const QString& Value) { SetSubKey(QStringToBytes(Value)); }
void TOrvIndFile::SetHostKindValue(int Value)
{
    // An out-of-range value, e.g. from a damaged form file, leaves the host kind unchanged.
    if (Value >= hVM && Value <= hCics)
        SetHostKind(static_cast<THostKind>(Value));
}
void TOrvIndFile::SetRecfmValue(int Value)
{
    if (Value >= rfDefault && Value <= rfUndefined)
        SetRecfm(static_cast<TRecordFmt>(Value));
}
void TOrvIndFile::SetUnitsValue(int Value)
{
    if (Value >= uDefault && Value <= uAvBlock)
        SetUnits(static_cast<TUnits>(Value));
}
void TOrvIndFile::SetDirectionValue(int Value)
{
    // Only the two directions are taken; any other int leaves the direction as it was.
    if (Value == ftSend || Value == ftReceive)
        SetDirection(static_cast<TFtDirection>(Value));
}
QString TOrvIndFile::FtCommandProperty() const { return BytesToQString(FtCommand()); }
void TOrvIndFile::SetFtCommandProperty(const QString& Value) { SetFtCommand(QStringToBytes(Value)); }
QString TOrvIndFile::HostFileNameProperty() const { return BytesToQString(HostFileName()); }
void TOrvIndFile::SetHostFileNameProperty(const QString& Value) { SetHostFileName(QStringToBytes(Value)); }
QString TOrvIndFile::LocalFilenameProperty() const { return BytesToFileName(LocalFilename()); }
// The local name is stored as the QString's UTF-8 bytes and read back through BytesToFileName.
void TOrvIndFile::SetLocalFilenameProperty(const QString& Value) { SetLocalFilename(Value.toStdString()); }
