// The device link of the program: one object that owns the FTDI port, the serial IBC
// connection, the scheduler, the PIC flasher, the firmware package in use and the list of
// scheduler jobs. It routes the port's traffic to the IBC connection or to the flasher,
// keeps the receive and send indicators, shows the wait dialog while a job runs, turns the
// end of every scheduler run into the job's callbacks or a message, opens device sessions
// lazily and reads the device's identity.
#pragma once

#include "UEvents.h"
#include "UIBCBase.h"
#include "UPICFlasher.h"
#include "UQxExceptions.h"
#include "UQxTimeUtils.h"
#include "UQxVersionUtils.h"
#include "USchedulerJob.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QPainter;
class QRect;
class QTimer;
class TDeviceSpec;
class TElevatedInstance;
class TFTDIPort;
class TPICFlasher;
class TQxFirmwareFile;
class TQxJSONContainer;
class TSerialPortIBC;
class TWaitDlg;

QX_DECLARE_EXCEPTION(EUSBConnectionError, EQxException)

// Who gets the port's traffic.
enum TUSBHandler
{
    uhDefault, // the IBC connection
    uhFlasher  // the PIC flasher (during a firmware transfer)
};

enum TUSBAction
{
    uaRx = 0x01, // receiving
    uaTx = 0x02, // sending
};
Q_DECLARE_FLAGS(TUSBActions, TUSBAction)
Q_DECLARE_OPERATORS_FOR_FLAGS(TUSBActions)

// The identity of the connected device, read at the start of a session.
struct TSessionInfo
{
    // A session has been started and its identity decoded (never reset afterwards).
    bool FInitialized = false;
    // The session number written to the device at the last session start.
    uint16_t FSession = 0;
    uint16_t ProductID = 0;
    TQxVersion Hardware;
    TQxVersion Firmware;
    uint8_t EnvironmentID = 0;
    // The production date; meaningful only when ProductionDateKnown. A date the device
    // reports outside 1970-01-01 to 2099-12-31 counts as unknown.
    TDateTime ProductionDate = 0;
    bool ProductionDateKnown = false;
    // Revision of the specification stored in the device; Main -1 when it has none or one
    // of an unsupported format.
    TQxVersion EmbeddedSpecRevision;

    // The production date as a short local date, or "unbekannt".
    QString ProductionDateText() const;
};

class TUSBConnection : public QObject
{
public:
    enum TCheckSessionState
    {
        csUnknown,
        csSuccess,
        csError
    };
    enum TCheckSessionOption
    {
        coNonBlocking = 0x01, // start the check and return
        coStandAlone = 0x02,  // close the wait dialog at once afterwards
    };
    Q_DECLARE_FLAGS(TCheckSessionOptions, TCheckSessionOption)

    // Wires the components; the port is configured and starts connecting at once. The
    // wait dialog's cancel button is routed to this connection.
    explicit TUSBConnection(TWaitDlg& AWaitDlg, QObject* AOwner = nullptr);
    ~TUSBConnection() override;

    // Applies the port settings of the device link: "TTL-232R-AJ", 38400 baud, 8N1,
    // latency 100, receive buffer 2048, and ETX as event character, so that the converter
    // hands over each answer as soon as its last byte arrives.
    static void ConfigurePort(TFTDIPort& APort);

    // Draws the status pictures into a status-bar panel: port open or closed, activity,
    // and the device picture.
    void DrawStatus(QPainter* ACanvas, const QRect& ARect) const;
    // The pictures DrawStatus takes: 0 port closed, 1 port open, 2 device, 3 to 6 no
    // activity, receiving, sending, both.
    const QList<QImage>& StatusImages() const { return FStatusImages; }

    // The ID of the registered job AName (raises when there is none); sets its OnResume
    // when AOnResume is given, and always its ResumeSender.
    int JobNameToID(const QString& AName, QObject* AResumeSender, TNotifyEvent AOnResume);
    // Raises "Die Aktion konnte nicht erfolgreich ausgeführt werden (%d Fehler)." when the
    // scheduler holds failed tasks.
    void CheckTaskErrors();

    // The port keeps connecting to the converter (its AutoConnect).
    bool Active() const;
    void SetActive(bool AValue);
    TUSBActions Status() const { return FStatus; }
    // A converter is plugged in but may not be opened for lack of rights; OnStatusChanged
    // tells when this changes.
    bool AccessDenied() const;
    // Start a session when a job is refused for want of one; true from creation.
    bool AutoSession() const { return FAutoSession; }
    void SetAutoSession(bool AValue) { FAutoSession = AValue; }
    TUSBHandler ActiveHandler() const { return FActiveHandler; }
    // Fires OnHandlerChanged when the value changes.
    void SetActiveHandler(TUSBHandler AValue);
    TIBCScheduler* Scheduler() const { return FScheduler; }
    TSchedulerJobList& Jobs() { return FJobList; }
    const TSessionInfo& SessionInfo() const { return FSessionInfo; }
    // The bootloader has answered (firmware update).
    bool AtBootloader() const { return FAtBootloader; }
    TCheckSessionState CheckSessionState() const { return FCheckSessionState; }

    // The components.
    TFTDIPort* FTDIPort() const { return FFTDIPort; }
    TSerialPortIBC* Connection() const { return FConnection; }
    TPICFlasher* PICFlasher() const { return FPICFlasher; }
    TQxFirmwareFile* FirmwareFile() const { return FFirmwareFile; }
    TWaitDlg& WaitDialog() const { return FWaitDlg; }

    // How long an activity indicator stays on after the last byte (500 ms); tests shorten
    // it.
    int ActivityInterval() const;
    void SetActivityInterval(int AMilliseconds);

    // Sessions.

    // Checks that the device serves the session, starting one when needed. Blocks, with
    // the event loop running, until the check has ended, unless coNonBlocking; a check
    // that did not succeed ends with a silent abort.
    void CheckSessionEx(TCheckSessionOptions AOptions);
    void CheckSession() { CheckSessionEx({}); }
    // CheckSession; false when no identity is known, else whether the specification
    // matches the device's product and versions.
    bool IsDeviceCompatible(const TDeviceSpec& ASpec);
    // Applies the compatibility policy when the device is not compatible: under strict
    // compatibility it raises, otherwise the user may abort or ignore.
    void CheckDeviceCompatibility(const TDeviceSpec& ASpec);

    // The value written to the device clock: whole seconds between ANow and 1970-01-01
    // 00:00 of the local wall clock, negative before it.
    static int32_t DeviceClockValue(TDateTime ANow);

    // Downloads from the device.

    // Downloads the file of stream AID (a 16-bit stream ID) into the file ASaveTo and its
    // meta text (stream AID | 0x8000, UTF-8 on the device) into AMetaData, in blocks of
    // object 31000, with the wait dialog showing the progress. Blocks the caller (the event
    // loop runs) until done; any failure, a cancel or a time-out raises "Die Datei konnte
    // nicht heruntergeladen werden.".
    void DownloadFile(uint16_t AID, const QString& ASaveTo, QString& AMetaData);
    // Downloads the specification the device carries (stream 0) and installs it under the
    // name its meta text gives into the program's devices folder, merges the update of the
    // authenticity list that comes with it into "security.fac" and its product data into
    // the product catalogue, then announces a new session. The name must be a plain
    // specification file name, and the update may only add or replace the entry of that
    // one file, whose signature the downloaded file must match; otherwise nothing is
    // installed. A failure before the product part raises "Die Gerätespezifikation konnte
    // nicht heruntergeladen werden."; one in the product part only warns.
    void DownloadEmbeddedSpec();
    // Removes the working files of installations in AFolder that nobody holds (whatever
    // process ID their names carry), and the temporary files of their saves that nobody
    // holds; DownloadEmbeddedSpec does so in its folder before it starts. Only regular
    // files of this process's user are touched.
    static void RemoveStaleWorkFiles(const QString& AFolder);
    // Raises unless the answer to a block request (or, with AIndex -1, a size query) names
    // the stream AStream and the block AIndex that were asked for.
    static void CheckDownloadAnswer(const TIBCTask& ATask, uint16_t AStream, int AIndex);
    // A plain file name of a device specification: no folder parts, no "..", no control
    // characters, ending in ".dsx" or ".dsx.bz2" (case ignored).
    static bool IsSpecFileName(const QString& AName);

    // Firmware update.

    // Update from the firmware pool: the newest package for the device, confirmed by the
    // user, checked against the device, then written.
    void UpdateFirmware();
    // Update from a package file chosen by the user (plain or compressed).
    void UpdateFirmware(const QString& AFileName);
    // Recovery of a device that no longer runs its firmware: the package file is written
    // without session or compatibility check.
    void WriteFirmwareToDevice(const QString& AFileName);
    // Writes the package in FirmwareFile: the device restarts into its boot loader, and
    // the transfer starts whether or not the boot loader has answered within
    // BootloaderWait. It continues in the event loop; its end closes the wait dialog and
    // reports the result.
    void WriteFirmwareToDevice();
    // How long the update waits for the boot loader's answer (1000 ms); tests shorten it.
    int BootloaderWait() const { return FBootloaderWait; }
    void SetBootloaderWait(int AMilliseconds) { FBootloaderWait = AMilliseconds; }
    // The 24 bytes that make the device restart into its boot loader: the serial form of a
    // reset request with number 0x0A and session 0.
    static QByteArray BootloaderEntryFrame();

    TNotifyEvent OnStatusChanged;
    TNotifyEvent OnHandlerChanged;
    TNotifyEvent OnFirmwareUpdateStarting;
    TNotifyEvent OnFirmwareUpdateSuccessful;
    // Fired with this object as sender after each successful session start.
    TMultiNotifyEvent& OnNewSession() { return FOnNewSession; }

private:
    void CreateStatusImages();
    void ConnectionSend(const void* AData, int ASize);
    void FTDIPortRxChar();
    void FTDIPortStatusEvent();
    void SetActivity(TUSBAction AAction, bool AActive);
    void WaitDlgAbort();
    void SchedulerJobStart();
    void SchedulerFinished(TIBCAbortReason AReason);
    void FinishRun(TIBCAbortReason AReason);
    void HandleSchedulerError(TIBCAbortReason AReason);

    void StartSession();
    void StartSessionSuccess();
    void DecodeSessionInfo();
    void StartSessionFailed();
    void SessionStarted();
    void CheckSessionSucceeded();
    void CheckSessionFailed();

    void RunDownloadJob(bool AShowProgress);
    void QueryDownloadSizes(uint16_t AID, int& AFileBlocks, int& AMetaBlocks);
    void AddDownloadBlocks(uint16_t AID, int AFileBlocks, int AMetaBlocks);
    // The working files of one installation of a downloaded specification.
    class TWorkFiles;
    // DownloadFile with AStore writing the file's whole content.
    void DownloadInto(uint16_t AID, const std::function<void(const QByteArray&)>& AStore, QString& AMetaData);
    void StoreDownloadBlocks(uint16_t AID, const std::function<void(const QByteArray&)>& AStore,
                             QString& AMetaData);
    void PrepareDownloadedSecurity(const TQxJSONContainer* ASecurity, const QString& ASpecName,
                                   TWorkFiles& AWork);
    void MergeDownloadedProducts(const TQxJSONContainer* AProduct, TElevatedInstance& AElevated,
                                 TWorkFiles& AWork);

    void PrepareFirmwareUpdate();
    void BringBootloaderInStep();
    void PICFlasherFinished(TPICFlasherError AError);

    TWaitDlg& FWaitDlg;
    TFTDIPort* FFTDIPort;
    TSerialPortIBC* FConnection;
    TIBCScheduler* FScheduler;
    TPICFlasher* FPICFlasher;
    TQxFirmwareFile* FFirmwareFile;
    QTimer* FUSBRxTimer;
    QTimer* FUSBTxTimer;
    QList<QImage> FStatusImages;

    TUSBActions FStatus;
    TUSBHandler FActiveHandler = uhDefault;
    int FStartSessionJobID = 0;
    int FCheckSessionJobID = 0;
    int FDownloadFileJobID = 0;
    TSchedulerJobList FJobList;
    // The job interrupted for an automatic session start; -1 = none.
    int FJobIdentStorage = -1;
    bool FAutoSession = true;
    // An automatic session start succeeded and no run has ended normally since. A run
    // refused for want of a session then starts no further session (a device that
    // accepts sessions but keeps answering 0xF1 would get new ones for ever): it ends with
    // its message, and the flag goes. A normal run end, a new connection of the converter
    // and a change of the handler clear it too.
    bool FSessionUnproven = false;
    TSessionInfo FSessionInfo;
    bool FAtBootloader = false;
    int FBootloaderWait = 1000;
    // Received bytes are dropped while the line is drained before a firmware transfer;
    // FLastReceived counts from the last byte dropped.
    bool FDraining = false;
    QElapsedTimer FLastReceived;
    TCheckSessionState FCheckSessionState = csUnknown;
    TMultiNotifyEvent FOnNewSession;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TUSBConnection::TCheckSessionOptions)

// The one USB connection of the program, created on the first call with the program's wait
// dialog (start-up creates it after the wait dialog).
TUSBConnection& USBConnection();
// Shut-down step: frees the connection when it exists (before the wait dialog, after the
// device layers).
void FreeUSBConnection();
