#pragma once
// TOrvIndFile: the IND$FILE transfer (TOrvFtRun, tools/uOrvFtRun) as a control with its
// dialogs: the settings dialog before a run (ShowEditor) and the progress dialog while it
// runs (ShowDialog). Its events reach their handlers on the GUI thread.
//
// A control hidden at run time; in the form designer it shows as a 25 x 25 icon.

#include "Component.h"
#include "uOrvFtRun.h"

#include <QString>
#include <QWidget>

class TOrvIndFile : public TQtComponent<QWidget>, public TOrvFtRun {
    Q_OBJECT
    Q_PROPERTY(QString SubKey READ SubKeyProperty WRITE SetSubKeyProperty)
    Q_PROPERTY(bool ShowEditor READ ShowEditor WRITE SetShowEditor)
    Q_PROPERTY(bool ShowDialog READ ShowDialog WRITE SetShowDialog)
    Q_PROPERTY(int HostKind READ HostKindValue WRITE SetHostKindValue)
    Q_PROPERTY(int Recfm READ RecfmValue WRITE SetRecfmValue)
    Q_PROPERTY(bool Ascii READ Ascii WRITE SetAscii)
    Q_PROPERTY(int BufSize READ BufSize WRITE SetBufSize)
    Q_PROPERTY(bool CrLf READ CrLf WRITE SetCrLf)
    Q_PROPERTY(bool Append READ Append WRITE SetAppend)
    Q_PROPERTY(int LRecl READ LRecl WRITE SetLRecl)
    Q_PROPERTY(int BlkSize READ BlkSize WRITE SetBlkSize)
    Q_PROPERTY(int Units READ UnitsValue WRITE SetUnitsValue)
    Q_PROPERTY(int PrimSpace READ PrimSpace WRITE SetPrimSpace)
    Q_PROPERTY(int SecSpace READ SecSpace WRITE SetSecSpace)
    Q_PROPERTY(int Direction READ DirectionValue WRITE SetDirectionValue)
    Q_PROPERTY(QString FtCommand READ FtCommandProperty WRITE SetFtCommandProperty)
    Q_PROPERTY(QString HostFileName READ HostFileNameProperty WRITE SetHostFileNameProperty)
    Q_PROPERTY(QString LocalFilename READ LocalFilenameProperty WRITE SetLocalFilenameProperty)
    Q_PROPERTY(int TimeOut READ TimeOut WRITE SetTimeOut)

public:
    static constexpr int DesignSize = 25;

    explicit TOrvIndFile(TComponent* AOwner = nullptr, QWidget* Parent = nullptr);
    ~TOrvIndFile() override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void paintEvent(QPaintEvent* Event) override;
    bool ExecuteSettingsDialog(TFtFilter Filter) override;
    bool ExecuteProgressDialog() override;

private:
    void PaintDesignIcon();

    QString SubKeyProperty() const;
    void SetSubKeyProperty(const QString& Value);
    int HostKindValue() const { return HostKind(); }
    void SetHostKindValue(int Value);
    int RecfmValue() const { return Recfm(); }
    void SetRecfmValue(int Value);
    int UnitsValue() const { return Units(); }
    void SetUnitsValue(int Value);
    int DirectionValue() const { return Direction(); }
    void SetDirectionValue(int Value);
    QString FtCommandProperty() const;
    void SetFtCommandProperty(const QString& Value);
    QString HostFileNameProperty() const;
    void SetHostFileNameProperty(const QString& Value);
    QString LocalFilenameProperty() const;
    void SetLocalFilenameProperty(const QString& Value);
};
