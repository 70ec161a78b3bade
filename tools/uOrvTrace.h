#pragma once
// TOrvTrace: the trace component. It sits beside one session and turns the session's
// events and screens into trace records (uOrvTraceRecord). With a positive Port the
// records of each traced session go to a spool file that the process's trace server
// serves to viewers over TCP; with Port 0 or less they go to an in-process viewer through
// EvMgr as event 8224 (the sender a TTraceStreamObject holding the record; an 8224 without
// sender, raised before each ttConnected, clears the viewer). Other components write their
// own records through the Trace operations.
//
// The handlers run on the thread that raises the session event and may run while the
// component is freed on another thread: they work on a shared state that outlives the
// component for as long as a handler runs.
//
// Process-wide: the trace server (created by the first component activated with a
// positive Port, freed with the last component), and the viewer window that ShowTrace
// opens, made by the factory a viewer unit installs.

#include "Component.h"
#include "Stream.h"
#include "uOrvComApi.h"
#include "uOrvTraceRecord.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TTraceInfo;
class TTraceServer;

// Event id of in-process trace records on EvMgr.
constexpr uint32_t TraceEventId = 8224;

// The sender of an in-process record event: the record's bytes, valid during the call.
class TTraceStreamObject : public QObject {
    Q_OBJECT
public:
    explicit TTraceStreamObject(std::string_view Bytes) : Stream(Bytes) {}
    TMemoryStream Stream;
};

// The viewer window that ShowTrace opens (one per process).
class TOrvTraceViewer {
public:
    virtual ~TOrvTraceViewer() = default;
    virtual void Show() = 0;
    // Exists, is visible and showing.
    virtual bool Showing() const = 0;
};
// Makes the window, owned by Owner (the trace component's owner, which may be null).
using TTraceViewerFactory = std::function<std::unique_ptr<TOrvTraceViewer>(TComponent* Owner)>;
void SetTraceViewerFactory(TTraceViewerFactory Factory);

class TOrvTrace : public TQtComponent<QObject> {
    Q_OBJECT
    Q_PROPERTY(TOrvComApi* OrvCom READ OrvCom WRITE SetOrvCom)
    Q_PROPERTY(QString Directory READ DirectoryProperty WRITE SetDirectoryProperty)
    Q_PROPERTY(int Port READ GetSocketPort WRITE SetSocketPort)
    Q_PROPERTY(bool Active READ GetActive WRITE SetActive)
    Q_PROPERTY(bool HidePasswordFields READ HidePasswordFields WRITE SetHidePasswordFields)
    Q_PROPERTY(bool PurgeTraceFiles READ PurgeTraceFiles WRITE SetPurgeTraceFiles)
    Q_PROPERTY(QString ListenAddress READ ListenAddressProperty WRITE SetListenAddressProperty)

public:
    explicit TOrvTrace(TComponent* AOwner = nullptr);
    ~TOrvTrace() override;

    void Loaded() override;

    TOrvComApi* OrvCom() const { return FOrvCom; }
    void SetOrvCom(TOrvComApi* Session);

    // Folder of the spool files; empty: a private folder of this process under the
    // temporary folder.
    std::string Directory() const;
    void SetDirectory(const std::string& Value);
    // The trace server's port when a server exists, else this component's.
    int GetSocketPort() const;
    void SetSocketPort(int Value);
    // Tracing: this component was activated and holds a session record, or the trace
    // server listens. Setting it while loading or designing only stores it.
    bool GetActive() const;
    void SetActive(bool Value);
    // Field lists are written with the data of unprotected non-display fields masked.
    bool HidePasswordFields() const;
    void SetHidePasswordFields(bool Value);
    // Spool files are deleted when their session record is released (taken by each
    // session record at its creation).
    bool PurgeTraceFiles() const;
    void SetPurgeTraceFiles(bool Value);
    // Where the trace server listens: empty for loopback, an address, or "*" for all.
    std::string ListenAddress() const;
    void SetListenAddress(const std::string& Value);

    void ShowTrace();
    void HideTrace();
    bool Visible() const;
    void SetVisible(bool Value);

    // ---- writing records ----------------------------------------------------------------
    // The writer: true when the record was delivered.
    bool Trace(const TTraceValue& Data, int Kind, int Level);
    // Text and arguments composed ("WaitFor,5,'ABC',True"), level 5.
    bool Trace(TTracekind Kind, const std::string& Text, const std::vector<TTraceValue>& Args);
    // Len bytes as a byte array, level 5.
    bool Trace(TTracekind Kind, const uint8_t* Buffer, int Len);
    // ttStartPage remembers Text as the open page (written again first in each later
    // session record), ttEndPage forgets it.
    bool Trace(TTracekind Kind, const std::string& Text);
    bool Trace(const std::string& Text);
    bool Trace(TTracekind Kind, const std::string& Text, const TTraceValue& Value);

    // The session record held now (null when none).
    std::shared_ptr<TTraceInfo> TraceInfo() const;
    // The process's trace server (null when none).
    static std::shared_ptr<TTraceServer> Server();

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    struct TState;

    QString DirectoryProperty() const;
    void SetDirectoryProperty(const QString& Value);
    QString ListenAddressProperty() const;
    void SetListenAddressProperty(const QString& Value);
    void Unhook(TOrvComApi* Session);
    void Hook(TOrvComApi* Session);

    std::shared_ptr<TState> FState;
    TOrvComApi* FOrvCom = nullptr;
    bool FStoredActive = false;
    bool FCounted = false;
};
