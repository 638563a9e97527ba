#include "UUSBConnection.h"

#include "UCore.h"
#include "UDeviceSpec.h"
#include "UElevatedInstance.h"
#include "UFTDIPort.h"
#include "UFileCompressor.h"
#include "UFirmwareUtils.h"
#include "UIBCObjects.h"
#include "UPICFlasher.h"
#include "UProductsSpec.h"
#include "UQxFileAuthentication.h"
#include "UQxFileUtils.h"
#include "UQxFirmwareFile.h"
#include "UQxFormat.h"
#include "UQxJSON.h"
#include "UQxPrompter.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"
#include "USerialPortIBC.h"
#include "UWaitDlg.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kActivityInterval = 500;
constexpr int kStatusImageSize = 16;
// The production dates shown: 1970-01-01 up to 2099-12-31.
constexpr int64_t kLastProductionSecond = int64_t(4102444800) - 1;

QString SGeneralError()
{
    return QCoreApplication::translate("UUSBConnection", "Allgemeiner Kommunikationsfehler.");
}

QString STimeout()
{
    return QCoreApplication::translate("UUSBConnection", "Das Gerät antwortet nicht.");
}

QString SNoAccess()
{
    return QCoreApplication::translate(
        "UUSBConnection", "Das USB-Kabel ist angeschlossen, kann aber nicht geöffnet werden: Ihrem Benutzerkonto "
                          "fehlen die Rechte dafür. Lassen Sie die udev-Regel des Programms installieren und stecken "
                          "Sie das Kabel danach neu ein.");
}

QString SNoSession()
{
    return QCoreApplication::translate("UUSBConnection", "Bitte stellen Sie zuerst eine Verbindung her.");
}

QString STaskErrors()
{
    return QCoreApplication::translate("UUSBConnection",
                                       "Die Aktion konnte nicht erfolgreich ausgeführt werden (%d Fehler).");
}

QString STaskFailed()
{
    return QCoreApplication::translate("UUSBConnection",
                                       "Der Task konnte nicht erfolgreich ausgeführt werden.");
}

QString STaskValueError()
{
    return QCoreApplication::translate("UUSBConnection",
                                       "Der Wert konnte nicht aus dem Task gelesen werden.");
}

QString SSessionFailed()
{
    return QCoreApplication::translate("UUSBConnection",
                                       "Beim Herstellen der Verbindung sind Fehler aufgetreten.");
}

QString SNotCompatible()
{
    return QCoreApplication::translate("UUSBConnection", "Das angeschlossene Gerät ist nicht kompatibel.");
}

QString SUnknownDate()
{
    return QCoreApplication::translate("UUSBConnection", "unbekannt");
}

QString SActionFailed()
{
    return QCoreApplication::translate("UUSBConnection",
                                       "Eine dringend benötigte Aktion ist fehlgeschlagen.");
}

QString SDownloadFailed()
{
    return QCoreApplication::translate("UUSBConnection", "Die Datei konnte nicht heruntergeladen werden.");
}

QString SWrongAnswer()
{
    return QCoreApplication::translate("UUSBConnection", "Die Antwort des Geräts passt nicht zur Anfrage.");
}

QString SSpecDownloadFailed()
{
    return QCoreApplication::translate("UUSBConnection",
                                       "Die Gerätespezifikation konnte nicht heruntergeladen werden.");
}

QString SSpecDownloadMinorErrors()
{
    return QCoreApplication::translate(
        "UUSBConnection", "Die Gerätespezifikation wurde erfolgreich heruntergeladen. Dabei traten "
                          "aber kleinere Fehler auf.");
}

QString SSpecNameRefused()
{
    return QCoreApplication::translate(
        "UUSBConnection", "Der Dateiname \"%s\" ist für eine Gerätespezifikation nicht zulässig.");
}

QString SSecurityRefused()
{
    return QCoreApplication::translate(
        "UUSBConnection",
        "Die Authentizitätsinformationen des Geräts gelten nicht allein für die Datei \"%s\".");
}

QString SNotReadyForFirmware()
{
    return QCoreApplication::translate("UUSBConnection",
                                       "Das System ist nicht bereit um ein Firmwareupdate durchzuführen.");
}

QString SFirmwareStartFailed()
{
    return QCoreApplication::translate("UUSBConnection", "Das Firmwareupdate konnte nicht gestartet werden.");
}

QString SFirmwareTransferFailed()
{
    return QCoreApplication::translate("UUSBConnection", "Fehler beim übertragen der Firmware (Code %d).");
}

QString SFirmwareSuccessful()
{
    return QCoreApplication::translate("UUSBConnection", "Die Firmware wurde erfolgreich übertragen.");
}

[[noreturn]] void RaiseError(const QString& AMsg)
{
    throw EUSBConnectionError(AMsg, QStringLiteral("TUSBConnection"));
}

// The version of a 16-bit value: one nibble per part.
TQxVersion WordVersion(uint16_t AValue)
{
    return TQxVersion(AValue);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Session information

QString TSessionInfo::ProductionDateText() const
{
    if (!ProductionDateKnown)
        return SUnknownDate();
    return QLocale().toString(DateTimeToQDateTime(ProductionDate).date(), QLocale::ShortFormat);
}

// ---------------------------------------------------------------------------------------
// Creation

TUSBConnection::TUSBConnection(TWaitDlg& AWaitDlg, QObject* AOwner) : QObject(AOwner), FWaitDlg(AWaitDlg)
{
    CreateStatusImages();

    FFTDIPort = new TFTDIPort(this);
    ConfigurePort(*FFTDIPort);
    FFTDIPort->OnConnect = [this](QObject*) { QxGuard([this] { FTDIPortStatusEvent(); }); };
    FFTDIPort->OnDisconnect = [this](QObject*) { QxGuard([this] { FTDIPortStatusEvent(); }); };
    FFTDIPort->OnRxChar = [this](QObject*) { QxGuard([this] { FTDIPortRxChar(); }); };
    FFTDIPort->OnAccessChanged = [this](QObject*) {
        QxGuard([this] {
            if (OnStatusChanged)
                OnStatusChanged(this);
        });
    };

    FUSBRxTimer = new QTimer(this);
    FUSBRxTimer->setInterval(kActivityInterval);
    QObject::connect(FUSBRxTimer, &QTimer::timeout, this,
                     [this] { QxGuard([this] { SetActivity(uaRx, false); }); });
    FUSBTxTimer = new QTimer(this);
    FUSBTxTimer->setInterval(kActivityInterval);
    QObject::connect(FUSBTxTimer, &QTimer::timeout, this,
                     [this] { QxGuard([this] { SetActivity(uaTx, false); }); });

    FPICFlasher = new TPICFlasher(this);
    FPICFlasher->SetReceiveTimeOut(250);
    FPICFlasher->SetResetMode(rmFixedWait);
    FPICFlasher->SetWaitAfterReset(250);
    FPICFlasher->SetCheckConnectDelay(250);
    FPICFlasher->SetUsePayloadBlocksOnly(true);
    FPICFlasher->OnDataSend = [this](QObject*, QBuffer& AStream) {
        QxGuard([&] {
            if (!FFTDIPort->Active() || FActiveHandler != uhFlasher)
                return;
            const QByteArray bytes = AStream.data().mid(int(AStream.pos()));
            FFTDIPort->Write(bytes.constData(), int(bytes.size()));
            SetActivity(uaTx, true);
        });
    };
    FPICFlasher->OnPurgeBuffer = [this](QObject*) { QxGuard([this] { FFTDIPort->Purge(3); }); };
    FPICFlasher->OnConnect = [this](QObject*) { FAtBootloader = true; };
    FPICFlasher->OnProgress = [this](QObject*, int AProgress) {
        QxGuard([&] { FWaitDlg.SetProgress(AProgress); });
    };
    FPICFlasher->SetOnCustomData([this](QObject*, int AIndex, QByteArray& ABlock) {
        // A block that cannot be had stays empty: the flasher then ends the transfer with
        // an error.
        ABlock.clear();
        try {
            FFirmwareFile->GetBlock(AIndex, ABlock);
        } catch (...) {
            ABlock.clear();
        }
    });
    FPICFlasher->OnFinished = [this](QObject*, TPICFlasherError AError) {
        QxGuard([&] { PICFlasherFinished(AError); });
    };

    FFirmwareFile = new TQxFirmwareFile(this);
    FFirmwareFile->SetProduct(QStringLiteral("ot"));

    FConnection = new TSerialPortIBC(this);
    FConnection->OnSend = [this](TBaseIBCConnection*, const void* AData, int ASize) {
        ConnectionSend(AData, ASize);
    };

    FScheduler = new TIBCScheduler(this);
    FScheduler->SetConnection(FConnection);
    FScheduler->OnStarted = [this](QObject*) { QxGuard([this] { SchedulerJobStart(); }); };
    FScheduler->OnFinished = [this](TIBCScheduler*, TIBCAbortReason AReason) {
        QxGuard([&] { SchedulerFinished(AReason); });
    };

    FAutoSession = true;

    FStartSessionJobID = FJobList.Append(true)->ID();
    TSchedulerJob* job = FJobList.FindByID(FStartSessionJobID);
    job->SetName(QStringLiteral("StartSession"));
    job->SetUseWaitDlg(true);
    job->SetIgnoreTaskErrors(true);
    job->OnSuccess = [this](QObject*) { StartSessionSuccess(); };

    job = FJobList.Append(true);
    FCheckSessionJobID = job->ID();
    job->SetName(QStringLiteral("CheckSession"));
    job->SetUseWaitDlg(true);
    job->SetIgnoreTaskErrors(false);
    job->OnSuccess = [this](QObject*) { CheckSessionSucceeded(); };
    job->OnError = [this](TIBCAbortReason, bool&, bool) { CheckSessionFailed(); };
    job->OnResume = [this](QObject*) { CheckSessionSucceeded(); };

    job = FJobList.Append(true);
    FDownloadFileJobID = job->ID();
    job->SetName(QStringLiteral("DownloadFile"));
    job->SetUseWaitDlg(false);
    job->SetIgnoreTaskErrors(true);

    FWaitDlg.OnAbort = [this](QObject*) { QxGuard([this] { WaitDlgAbort(); }); };

    // The port connects to the converter from now on, and again after it was unplugged.
    FFTDIPort->SetAutoConnect(true);
}

TUSBConnection::~TUSBConnection()
{
    // Nothing may call back into this object while its parts go.
    if (FWaitDlg.OnAbort)
        FWaitDlg.OnAbort = nullptr;
    FFTDIPort->OnConnect = nullptr;
    FFTDIPort->OnDisconnect = nullptr;
    FFTDIPort->OnRxChar = nullptr;
    FFTDIPort->OnAccessChanged = nullptr;
    FScheduler->OnStarted = nullptr;
    FScheduler->OnFinished = nullptr;
    FPICFlasher->OnDataSend = nullptr;
    FPICFlasher->OnPurgeBuffer = nullptr;
    FPICFlasher->OnConnect = nullptr;
    FPICFlasher->OnProgress = nullptr;
    FPICFlasher->SetOnCustomData(nullptr);
    FPICFlasher->OnFinished = nullptr;
    FConnection->OnSend = nullptr;
    delete FFTDIPort;
    delete FScheduler;
    delete FConnection;
    delete FPICFlasher;
    // The job list frees the built-in jobs; the jobs of others belong to them.
}

void TUSBConnection::ConfigurePort(TFTDIPort& APort)
{
    APort.SetDeviceName(QStringLiteral("TTL-232R-AJ"));
    APort.SetBaudrate(38400);
    APort.SetDataBits(8);
    APort.SetStopBits(1);
    APort.SetParityBit(pb_none);
    APort.SetErrorChar(0);
    // The last byte of every frame, never found inside one.
    APort.SetEventChar(char(TSerialPortIBC::ETX));
    APort.SetLatency(100);
    APort.SetRxBufSize(2048);
}

void TUSBConnection::CreateStatusImages()
{
    auto image = [](const std::function<void(QPainter&)>& ADraw) {
        QImage result(kStatusImageSize, kStatusImageSize, QImage::Format_ARGB32_Premultiplied);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        ADraw(painter);
        return result;
    };
    // A plug: grey when the port is closed, green when it is open.
    auto plug = [](QPainter& APainter, const QColor& AColor) {
        APainter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
        APainter.setBrush(AColor);
        APainter.drawRoundedRect(QRectF(3.5, 5.5, 9, 7), 1.5, 1.5);
        APainter.drawRect(QRectF(5.5, 1.5, 1.5, 4));
        APainter.drawRect(QRectF(9, 1.5, 1.5, 4));
        APainter.drawLine(QPointF(8, 12.5), QPointF(8, 15));
    };
    // Two arrows: receiving points down, sending up.
    auto arrows = [](QPainter& APainter, bool ARx, bool ATx) {
        auto arrow = [&APainter](double AX, bool ADown, const QColor& AColor) {
            QPainterPath path;
            if (ADown) {
                path.moveTo(AX - 3, 8);
                path.lineTo(AX + 3, 8);
                path.lineTo(AX, 13);
            } else {
                path.moveTo(AX - 3, 8);
                path.lineTo(AX + 3, 8);
                path.lineTo(AX, 3);
            }
            path.closeSubpath();
            APainter.setPen(Qt::NoPen);
            APainter.setBrush(AColor);
            APainter.drawPath(path);
            APainter.drawRect(QRectF(AX - 1, ADown ? 3 : 8, 2, 5));
        };
        arrow(4.5, true, ARx ? QColor(0x20, 0xA0, 0x20) : QColor(0xC0, 0xC0, 0xC0));
        arrow(11.5, false, ATx ? QColor(0xE0, 0x80, 0x10) : QColor(0xC0, 0xC0, 0xC0));
    };
    FStatusImages = {
        image([&](QPainter& APainter) { plug(APainter, QColor(0xB0, 0xB0, 0xB0)); }),
        image([&](QPainter& APainter) { plug(APainter, QColor(0x30, 0xB0, 0x30)); }),
        image([](QPainter& APainter) {
            APainter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
            APainter.setBrush(QColor(0xE8, 0xEE, 0xF6));
            APainter.drawRoundedRect(QRectF(2.5, 1.5, 11, 13), 2, 2);
            APainter.setBrush(QColor(0x20, 0x70, 0xD0));
            APainter.drawRect(QRectF(4.5, 3.5, 7, 4));
        }),
        image([&](QPainter& APainter) { arrows(APainter, false, false); }),
        image([&](QPainter& APainter) { arrows(APainter, true, false); }),
        image([&](QPainter& APainter) { arrows(APainter, false, true); }),
        image([&](QPainter& APainter) { arrows(APainter, true, true); }),
    };
}

// ---------------------------------------------------------------------------------------
// Properties

bool TUSBConnection::Active() const
{
    return FFTDIPort->AutoConnect();
}

void TUSBConnection::SetActive(bool AValue)
{
    FFTDIPort->SetAutoConnect(AValue);
}

void TUSBConnection::SetActiveHandler(TUSBHandler AValue)
{
    if (AValue == FActiveHandler)
        return;
    FActiveHandler = AValue;
    // The firmware transfer restarts the device: its next refusal needs a new session.
    FSessionUnproven = false;
    if (OnHandlerChanged)
        OnHandlerChanged(this);
}

int TUSBConnection::ActivityInterval() const
{
    return FUSBRxTimer->interval();
}

void TUSBConnection::SetActivityInterval(int AMilliseconds)
{
    FUSBRxTimer->setInterval(AMilliseconds);
    FUSBTxTimer->setInterval(AMilliseconds);
}

int TUSBConnection::JobNameToID(const QString& AName, QObject* AResumeSender, TNotifyEvent AOnResume)
{
    TSchedulerJob* job = FJobList.GetByName(AName);
    if (AOnResume)
        job->OnResume = std::move(AOnResume);
    job->SetResumeSender(AResumeSender);
    return job->ID();
}

void TUSBConnection::CheckTaskErrors()
{
    const int count = FScheduler->ErrorTasks()->Count();
    if (count > 0)
        RaiseError(Format(STaskErrors(), count));
}

// ---------------------------------------------------------------------------------------
// Traffic

void TUSBConnection::ConnectionSend(const void* AData, int ASize)
{
    // Frames sent while the port is closed or the flasher owns the line are lost; the
    // connection's retries then end in a time-out.
    if (!FFTDIPort->Active() || FActiveHandler != uhDefault)
        return;
    FFTDIPort->Write(AData, ASize);
    SetActivity(uaTx, true);
}

void TUSBConnection::FTDIPortRxChar()
{
    SetActivity(uaRx, true);
    const int count = FFTDIPort->RxBytes();
    if (count <= 0)
        return;
    QByteArray bytes(count, Qt::Uninitialized);
    bytes.truncate(FFTDIPort->Read(bytes.data(), count));
    if (FDraining) {
        // Stale replies of an earlier transfer, dropped before the next one starts.
        FLastReceived.start();
        return;
    }
    if (FActiveHandler == uhFlasher) {
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        FPICFlasher->DataReceived(stream);
        return;
    }
    for (char byte : bytes)
        FConnection->ByteReceived(uint8_t(byte));
}

bool TUSBConnection::AccessDenied() const
{
    return !FFTDIPort->Active() && FFTDIPort->AccessDenied();
}

void TUSBConnection::FTDIPortStatusEvent()
{
    // A converter connected anew may carry another device: an automatic session start is
    // allowed again.
    FSessionUnproven = false;
    if (OnStatusChanged)
        OnStatusChanged(this);
}

void TUSBConnection::SetActivity(TUSBAction AAction, bool AActive)
{
    QTimer* timer = AAction == uaTx ? FUSBTxTimer : FUSBRxTimer;
    timer->stop();
    const TUSBActions before = FStatus;
    if (AActive) {
        FStatus |= AAction;
        // A timer of interval 0 would fire continuously.
        if (timer->interval() > 0)
            timer->start();
    } else {
        FStatus &= ~TUSBActions(AAction);
    }
    if (FStatus != before && OnStatusChanged)
        OnStatusChanged(this);
}

void TUSBConnection::DrawStatus(QPainter* ACanvas, const QRect& ARect) const
{
    const int activity = (FStatus.testFlag(uaRx) ? 1 : 0) + (FStatus.testFlag(uaTx) ? 2 : 0);
    ACanvas->drawImage(ARect.left(), ARect.top(), FStatusImages.at(FFTDIPort->Active() ? 1 : 0));
    ACanvas->drawImage(ARect.left() + 15, ARect.top(), FStatusImages.at(3 + activity));
    ACanvas->drawImage(ARect.left() + 32, ARect.top(), FStatusImages.at(2));
}

void TUSBConnection::WaitDlgAbort()
{
    if (FActiveHandler == uhDefault)
        FScheduler->Abort(arUserAbort);
    else
        FPICFlasher->Cancel();
}

// ---------------------------------------------------------------------------------------
// Runs

void TUSBConnection::SchedulerJobStart()
{
    const int ident = FScheduler->JobIdent();
    if (ident != FStartSessionJobID)
        FJobIdentStorage = -1;
    const TSchedulerJob* job = FJobList.FindByID(ident);
    if (job && !job->UseWaitDlg())
        return;
    FWaitDlg.Execute();
}

void TUSBConnection::SchedulerFinished(TIBCAbortReason AReason)
{
    const bool ownsWaitDlg = FActiveHandler == uhDefault;
    if (ownsWaitDlg)
        FWaitDlg.Close();
    try {
        FinishRun(AReason);
    } catch (const EAbort&) {
        throw;
    } catch (...) {
        // The error that ends the run is shown without the wait dialog behind it, also
        // while the operation around the run still holds the dialog's close lock.
        if (ownsWaitDlg)
            FWaitDlg.HideForMessage();
        throw;
    }
}

void TUSBConnection::FinishRun(TIBCAbortReason AReason)
{
    HandleSchedulerError(AReason);
    if (AReason != arNone)
        return;
    const int ident = FScheduler->JobIdent();
    // A run served by the device after a session start proves the session.
    if (ident != FStartSessionJobID)
        FSessionUnproven = false;
    TSchedulerJob* job = FJobList.FindByID(ident);
    if (!job) {
        CheckTaskErrors();
        return;
    }
    if (!job->IgnoreTaskErrors()) {
        // A session check whose echo failed has ended: it must not wait for ever.
        if (ident == FCheckSessionJobID && FScheduler->ErrorTasks()->Count() > 0)
            FCheckSessionState = csError;
        CheckTaskErrors();
    }
    job->DoSuccess();
}

void TUSBConnection::HandleSchedulerError(TIBCAbortReason AReason)
{
    if (AReason == arNone)
        return;
    const int ident = FScheduler->JobIdent();
    TSchedulerJob* job = FJobList.FindByID(ident);
    // A refused session start is a failed start like any other: the interrupted job is
    // told.
    if (job && (AReason != arInvalidSession || ident == FStartSessionJobID)) {
        if (FJobIdentStorage >= 0) {
            if (TSchedulerJob* interrupted = FJobList.FindByID(FJobIdentStorage))
                interrupted->DoError(AReason, true);
        }
        if (job->DoError(AReason, false))
            Abort();
    }
    if (job && AReason == arInvalidSession && FAutoSession && job->OnResume && ident != FStartSessionJobID) {
        if (!FSessionUnproven) {
            FJobIdentStorage = ident;
            StartSession();
            Abort();
        }
        // The device accepted a session and refused the next run before it served one: no
        // second start in a row (a device that keeps answering 0xF1 would get sessions
        // for ever). The job hears of the failure; the next refusal may start one again.
        FSessionUnproven = false;
        if (job->DoError(AReason, false))
            Abort();
    }
    switch (AReason) {
    case arGeneralError:
        RaiseError(SGeneralError());
    case arTimeout:
        // Frames sent while the port is closed are lost: a converter that may not be
        // opened is the reason then, not the device.
        RaiseError(AccessDenied() ? SNoAccess() : STimeout());
    case arInvalidSession:
        RaiseError(SNoSession());
    default:
        Abort();
    }
}

// ---------------------------------------------------------------------------------------
// Sessions

int32_t TUSBConnection::DeviceClockValue(TDateTime ANow)
{
    // Milliseconds first, so that a whole second never loses itself in the fraction of a
    // day; whole seconds toward zero.
    const int64_t milliseconds =
        DateTimeToMilliseconds(ANow) - DateTimeToMilliseconds(QxTimeUtils::UnixEpoch);
    return int32_t(uint32_t(uint64_t(milliseconds / 1000)));
}

void TUSBConnection::StartSession()
{
    FConnection->CloseSession();
    FScheduler->Initialize();
    FScheduler->AddStartSessionTask(FSessionInfo.FSession);
    FScheduler->AddTaskDWord(IBC_CMD_CUSTOM, IBC_ID_DEVICE_CLOCK, uint32_t(DeviceClockValue(Now())));
    for (uint16_t id : {IBC_ID_PRODUCT_NUMBER, IBC_ID_HARDWARE_VERSION, IBC_ID_FIRMWARE_VERSION,
                        IBC_ID_ENVIRONMENT, IBC_ID_PRODUCTION_DATE, IBC_ID_EMBEDDED_SPEC})
        FScheduler->AddReadTask(id);
    FScheduler->SetUseSession(false);
    FScheduler->Start(FStartSessionJobID);
    FScheduler->SetUseSession(true);
}

void TUSBConnection::StartSessionSuccess()
{
    try {
        DecodeSessionInfo();
    } catch (...) {
        StartSessionFailed();
    }
    SessionStarted();
}

void TUSBConnection::DecodeSessionInfo()
{
    TSessionInfo& info = FSessionInfo;
    while (std::unique_ptr<TIBCTask> task = FScheduler->ErrorTasks()->Pop()) {
        switch (task->ID()) {
        case IBC_ID_PRODUCT_NUMBER:
            info.ProductID = 1;
            break;
        case IBC_ID_PRODUCTION_DATE:
            info.ProductionDate = EncodeDateTime(2000, 1, 1);
            info.ProductionDateKnown = true;
            break;
        case IBC_ID_DEVICE_CLOCK:
            break;
        case IBC_ID_EMBEDDED_SPEC:
            info.EmbeddedSpecRevision = TQxVersion(-1, 0, 0, 0);
            break;
        default:
            RaiseError(STaskFailed());
        }
    }
    while (std::unique_ptr<TIBCTask> task = FScheduler->DoneTasks()->Pop()) {
        const qsizetype size = task->Value().size();
        switch (task->ID()) {
        case IBC_ID_PRODUCT_NUMBER:
            info.ProductID = task->GetWord(0);
            break;
        case IBC_ID_HARDWARE_VERSION:
            if (size == 1)
                info.Hardware = WordVersion(uint16_t(task->GetByte(0) << 12));
            else if (size == 2)
                info.Hardware = WordVersion(task->GetWord(0));
            else if (size >= 4)
                info.Hardware = WordVersion(task->GetWord(1));
            else
                info.Hardware = WordVersion(0);
            break;
        case IBC_ID_FIRMWARE_VERSION:
            if (size == 2)
                info.Firmware = WordVersion(task->GetWord(0));
            else if (size >= 4)
                info.Firmware = WordVersion(task->GetWord(1));
            else
                info.Firmware = WordVersion(0);
            break;
        case IBC_ID_ENVIRONMENT:
            info.EnvironmentID = task->GetByte(0);
            break;
        case IBC_ID_PRODUCTION_DATE: {
            int64_t seconds = 0;
            if (!task->GetValue(&seconds, sizeof(seconds)))
                throw Exception(STaskValueError());
            // Any count is accepted; a date outside the years the program can show is
            // unknown, so that no later use of the date can fail.
            info.ProductionDateKnown = seconds >= 0 && seconds <= kLastProductionSecond;
            info.ProductionDate =
                info.ProductionDateKnown ? QxTimeUtils::UnixEpoch + double(seconds) / 86400.0 : TDateTime(0);
            break;
        }
        case IBC_ID_EMBEDDED_SPEC: {
            info.EmbeddedSpecRevision = TQxVersion(-1, 0, 0, 0);
            const TQxVersion format(uint32_t(task->GetDWord(0)));
            if (TDeviceSpec::IsVersionSupported(format))
                info.EmbeddedSpecRevision = TQxVersion(uint32_t(task->GetDWord(1)));
            break;
        }
        default:
            break;
        }
    }
}

void TUSBConnection::StartSessionFailed()
{
    if (FJobIdentStorage >= 0) {
        if (TSchedulerJob* interrupted = FJobList.FindByID(FJobIdentStorage))
            interrupted->DoError(arInvalidSession, true);
    }
    // Raised while the cause is handled: the cause becomes the inner exception.
    RaiseError(SSessionFailed());
}

void TUSBConnection::SessionStarted()
{
    FSessionInfo.FInitialized = true;
    FConnection->SetSession(FSessionInfo.FSession);
    FSessionUnproven = true;
    FOnNewSession.Execute(this);
    if (FJobIdentStorage >= 0) {
        if (TSchedulerJob* interrupted = FJobList.FindByID(FJobIdentStorage))
            interrupted->DoResume();
    }
}

void TUSBConnection::CheckSessionSucceeded()
{
    FCheckSessionState = csSuccess;
}

void TUSBConnection::CheckSessionFailed()
{
    FCheckSessionState = csError;
}

void TUSBConnection::CheckSessionEx(TCheckSessionOptions AOptions)
{
    FCheckSessionState = csUnknown;
    FScheduler->Initialize();
    FScheduler->AddTask(IBC_CMD_ECHO, IBC_ID_ECHO, QByteArray());
    FScheduler->Start(FCheckSessionJobID);
    if (AOptions.testFlag(coNonBlocking))
        return;
    // The lock goes on every way out; with coStandAlone the dialog closes at once then.
    const TWaitDlgCloseLock lock(FWaitDlg, AOptions.testFlag(coStandAlone));
    while (FCheckSessionState == csUnknown) {
        if (QxFileUtils::ApplicationTerminated())
            Abort();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
    if (FCheckSessionState != csSuccess)
        Abort();
}

bool TUSBConnection::IsDeviceCompatible(const TDeviceSpec& ASpec)
{
    CheckSession();
    if (!FSessionInfo.FInitialized)
        return false;
    return ASpec.IsCompatibleTo(FSessionInfo.ProductID, FSessionInfo.Hardware, FSessionInfo.Firmware);
}

void TUSBConnection::CheckDeviceCompatibility(const TDeviceSpec& ASpec)
{
    if (!IsDeviceCompatible(ASpec))
        Core().CheckCompatibility(SNotCompatible());
}

// ---------------------------------------------------------------------------------------
// Downloads

namespace {

// The meta text of a stream: the stream ID with bit 15 set.
constexpr uint16_t kMetaStream = 0x8000;

// The working files of the installation, in the folder from which the elevated helper
// moves files. Their names carry the process ID, so two processes of the same user (the
// program and a test program, two test programs) do not ask for the same file; whether a
// working file is still in use tells its lock alone (TWorkFiles).
QString WorkFile(const char* AStem)
{
    return QStringLiteral("%1-%2.tmp").arg(QLatin1String(AStem)).arg(QCoreApplication::applicationPid());
}
QString SpecWorkFile()
{
    return WorkFile("spec");
}
QString SecurityWorkFile()
{
    return WorkFile("security");
}
QString SecurityUpdateWorkFile()
{
    return WorkFile("security_update");
}
QString ProductsWorkFile()
{
    return WorkFile("products");
}
QString ProductsUpdateWorkFile()
{
    return WorkFile("products_update");
}

// The working file of one or another process: a stem and the ID of the process that asked
// for it.
const QRegularExpression& WorkFilePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(spec|security|security_update|products|products_update)-([0-9]{1,10})\\.tmp$"));
    return pattern;
}

[[noreturn]] void RaiseWorkFileError(const QString& AFileName, int AErrorCode)
{
    throw EFCreateError(Format(SFCreateError(), AFileName, SysErrorMessage(AErrorCode)));
}

// Requests carry the stream in the high and the block index (+1; 0 for a size query) in
// the low 16 bits of their tag.
int RequestTag(uint16_t AStream, int AIndex)
{
    return int(uint32_t(AStream) << 16 | uint32_t(AIndex + 1));
}
uint16_t TagStream(int ATag)
{
    return uint16_t(uint32_t(ATag) >> 16);
}
int TagIndex(int ATag)
{
    return int(uint32_t(ATag) & 0xFFFF) - 1;
}

// A member of a JSON object that must be an object when present; nullptr when absent.
const TQxJSONContainer* ObjectMember(TQxJSONValues& AValues, const QString& AName)
{
    TQxJSONValue* value = AValues.FindByName(AName);
    if (!value)
        return nullptr;
    if (value->ValueType() != jvtObject)
        throw EInvalidCast(SInvalidCast());
    return static_cast<TQxJSONContainer*>(value);
}

} // namespace

// The working files of one installation. Each one is made and locked when the installation
// starts and stays locked until it is removed or moved away, whatever is written to it
// meanwhile (it is written in place): the lock, not the process ID in its name, tells every
// other instance, also one in another PID namespace that shares the folder, that the file
// is in use. A working file that nobody holds was left by an installation that ended
// without removing it (killed, crashed).
class TUSBConnection::TWorkFiles
{
public:
    // Makes and locks the working files of this process in AFolder. One that another
    // instance holds (a running installation of a process with the same ID in another
    // PID namespace) raises EFCreateError with "Das Gerät oder die Ressource ist belegt.".
    explicit TWorkFiles(const QString& AFolder) : FFolder(AFolder)
    {
        for (const QString& name : {SpecWorkFile(), SecurityWorkFile(), SecurityUpdateWorkFile(),
                                    ProductsWorkFile(), ProductsUpdateWorkFile()}) {
            try {
                FHeld.push_back({name, Claim(name)});
            } catch (...) {
                RemoveAll();
                throw;
            }
        }
    }
    // Removes the working files still held.
    ~TWorkFiles() { RemoveAll(); }
    TWorkFiles(const TWorkFiles&) = delete;
    TWorkFiles& operator=(const TWorkFiles&) = delete;

    QString Path(const QString& AName) const { return FFolder + AName; }
    // Writes the whole content of the working file AName: AWrite writes it to the device
    // it is given. A failed write raises EFCreateError with the file's name and the cause.
    void Write(const QString& AName, const std::function<void(QIODevice&)>& AWrite)
    {
        const int handle = Held(AName).Handle;
        if (::ftruncate(handle, 0) != 0 || ::lseek(handle, 0, SEEK_SET) != 0)
            RaiseWorkFileError(Path(AName), errno);
        TQxCheckedFile file;
        if (!file.open(handle, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            RaiseWorkFileError(Path(AName), EIO);
        try {
            AWrite(file);
        } catch (...) {
            // A writer that tells a failed write in words of its own: the cause counts.
            if (file.WriteErrorCode() != 0)
                RaiseWorkFileError(Path(AName), file.WriteErrorCode());
            throw;
        }
        if (file.WriteErrorCode() != 0)
            RaiseWorkFileError(Path(AName), file.WriteErrorCode());
        file.close();
        // It may be moved into the installation next.
        if (::fsync(handle) != 0)
            RaiseWorkFileError(Path(AName), errno);
    }
    void Write(const QString& AName, const QByteArray& AContent)
    {
        Write(AName, [&AContent](QIODevice& AFile) {
            if (AFile.write(AContent) != AContent.size())
                throw EWriteError(SWriteError());
        });
    }
    // The working file AName was moved away: it is no longer one of this folder.
    void Release(const QString& AName)
    {
        for (auto it = FHeld.begin(); it != FHeld.end(); ++it) {
            if (it->Name == AName) {
                ::close(it->Handle);
                FHeld.erase(it);
                return;
            }
        }
    }

private:
    struct THeld
    {
        QString Name;
        int Handle;
    };

    THeld& Held(const QString& AName)
    {
        for (THeld& held : FHeld)
            if (held.Name == AName)
                return held;
        RaiseWorkFileError(Path(AName), EBADF);
    }

    // Opens the working file AName, made when missing, locked and emptied.
    int Claim(const QString& AName) const
    {
        const QByteArray path = QFile::encodeName(Path(AName));
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int fd = ::open(path.constData(),
                                  O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
            if (fd < 0)
                RaiseWorkFileError(Path(AName), errno);
            struct stat opened;
            int error = 0;
            if (::fstat(fd, &opened) != 0)
                error = errno;
            else if (!S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid())
                error = EPERM;
            else if (!QxTryLockFile(fd))
                error = errno == EWOULDBLOCK ? EBUSY : errno;
            if (error != 0) {
                ::close(fd);
                RaiseWorkFileError(Path(AName), error);
            }
            // A cleaner of another instance that removed the file between the open and
            // the lock: it is made again.
            struct stat named;
            if (::lstat(path.constData(), &named) != 0 || named.st_dev != opened.st_dev ||
                named.st_ino != opened.st_ino) {
                ::close(fd);
                continue;
            }
            if (::ftruncate(fd, 0) != 0) {
                error = errno;
                (void)::unlink(path.constData());
                ::close(fd);
                RaiseWorkFileError(Path(AName), error);
            }
            return fd;
        }
        RaiseWorkFileError(Path(AName), EBUSY);
    }

    // Removes each held file that still has its name, while it is locked.
    void RemoveAll() noexcept
    {
        for (const THeld& held : FHeld) {
            const QByteArray path = QFile::encodeName(Path(held.Name));
            struct stat opened;
            struct stat named;
            if (::fstat(held.Handle, &opened) == 0 && ::lstat(path.constData(), &named) == 0 &&
                named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
                (void)::unlink(path.constData());
            ::close(held.Handle);
        }
        FHeld.clear();
    }

    QString FFolder;
    std::vector<THeld> FHeld;
};

void TUSBConnection::RemoveStaleWorkFiles(const QString& AFolder)
{
    // Nobody holds it: the installation that made it has ended.
    const QByteArrayList names = QxRemoveUnheldFiles(QFile::encodeName(AFolder), [](const QByteArray& AName) {
        return WorkFilePattern().match(QFile::decodeName(AName)).hasMatch();
    });
    for (const QByteArray& name : names) {
        try {
            TQxReplacingFile::RemoveStaleTemporaries(AFolder + QFile::decodeName(name));
        } catch (...) {
            // Stale files only take space.
        }
    }
}

void TUSBConnection::CheckDownloadAnswer(const TIBCTask& ATask, uint16_t AStream, int AIndex)
{
    const QByteArray& value = ATask.Value();
    if (value.size() < 4 || ATask.GetWord(0) != AStream || (AIndex >= 0 && int(ATask.GetWord(1)) != AIndex))
        RaiseError(SWrongAnswer());
}

bool TUSBConnection::IsSpecFileName(const QString& AName)
{
    if (AName.contains(QLatin1String("..")))
        return false;
    for (const QChar c : AName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F ||
            c.category() == QChar::Other_Control)
            return false;
    }
    for (const QLatin1String extension : {QLatin1String(".dsx"), QLatin1String(".dsx.bz2")})
        if (AName.size() > extension.size() && AName.endsWith(extension, Qt::CaseInsensitive))
            return true;
    return false;
}

void TUSBConnection::RunDownloadJob(bool AShowProgress)
{
    const int count = FScheduler->PendingTasks()->Count();
    auto progress = [&] {
        if (AShowProgress && count > 0)
            FWaitDlg.SetProgress(double(FScheduler->DoneTasks()->Count()) / count * 100.0);
    };
    FScheduler->Start(FDownloadFileJobID);
    while (FScheduler->Working()) {
        if (QxFileUtils::ApplicationTerminated()) {
            FScheduler->Abort(arUserAbort);
            Abort();
        }
        progress();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
    if (FScheduler->ErrorTasks()->Count() > 0)
        RaiseError(SActionFailed());
    progress();
}

void TUSBConnection::QueryDownloadSizes(uint16_t AID, int& AFileBlocks, int& AMetaBlocks)
{
    AFileBlocks = 0;
    AMetaBlocks = 0;
    FScheduler->Initialize();
    for (const uint16_t stream : {AID, uint16_t(AID | kMetaStream)}) {
        TIBCTask* task = FScheduler->AddTaskWord(IBC_CMD_READ, IBC_ID_DOWNLOAD, stream);
        task->SetTag(RequestTag(stream, -1));
    }
    RunDownloadJob(false);
    while (std::unique_ptr<TIBCTask> task = FScheduler->DoneTasks()->Pop()) {
        const uint16_t stream = TagStream(task->Tag());
        CheckDownloadAnswer(*task, stream, -1);
        (stream == AID ? AFileBlocks : AMetaBlocks) = task->GetWord(1);
    }
}

void TUSBConnection::AddDownloadBlocks(uint16_t AID, int AFileBlocks, int AMetaBlocks)
{
    FScheduler->Initialize();
    const uint16_t meta = uint16_t(AID | kMetaStream);
    for (const auto& [stream, blocks] : {std::pair<uint16_t, int>(AID, AFileBlocks), {meta, AMetaBlocks}}) {
        for (int index = 0; index < blocks; ++index) {
            const uint16_t words[2] = {stream, uint16_t(index)};
            QByteArray value;
            for (uint16_t word : words) {
                value.append(char(word & 0xFF));
                value.append(char(word >> 8));
            }
            TIBCTask* task = FScheduler->AddTask(IBC_CMD_READ, IBC_ID_DOWNLOAD, value);
            task->SetTag(RequestTag(stream, index));
        }
    }
}

void TUSBConnection::StoreDownloadBlocks(uint16_t AID, const std::function<void(const QByteArray&)>& AStore,
                                         QString& AMetaData)
{
    QByteArray content;
    QByteArray meta;
    // The answers come in the order of the requests: the file's blocks, then the meta
    // text's. Each must be the block that was asked for.
    while (std::unique_ptr<TIBCTask> task = FScheduler->DoneTasks()->Pop()) {
        const uint16_t stream = TagStream(task->Tag());
        CheckDownloadAnswer(*task, stream, TagIndex(task->Tag()));
        (stream == AID ? content : meta) += task->Value().mid(4);
    }
    AStore(content);
    AMetaData = QString::fromUtf8(meta);
}

void TUSBConnection::DownloadFile(uint16_t AID, const QString& ASaveTo, QString& AMetaData)
{
    DownloadInto(
        AID, [&ASaveTo](const QByteArray& AContent) { TQxReplacingFile::Write(ASaveTo, AContent); },
        AMetaData);
}

void TUSBConnection::DownloadInto(uint16_t AID, const std::function<void(const QByteArray&)>& AStore,
                                  QString& AMetaData)
{
    AMetaData.clear();
    FWaitDlg.Execute(TWaitDlgOptions(woShowProgress));
    FWaitDlg.LockClose();
    const auto done = [this] {
        FWaitDlg.UnlockClose();
        FWaitDlg.Close();
    };
    try {
        int fileBlocks = 0;
        int metaBlocks = 0;
        QueryDownloadSizes(AID, fileBlocks, metaBlocks);
        AddDownloadBlocks(AID, fileBlocks, metaBlocks);
        RunDownloadJob(true);
        StoreDownloadBlocks(AID, AStore, AMetaData);
    } catch (...) {
        done();
        throw EUSBConnectionError(SDownloadFailed(), std::current_exception(),
                                  QStringLiteral("TUSBConnection"));
    }
    done();
}

void TUSBConnection::PrepareDownloadedSecurity(const TQxJSONContainer* ASecurity, const QString& ASpecName,
                                               TWorkFiles& AWork)
{
    // The update as the device hands it over; a device without one cannot install a
    // specification the program would trust.
    TQxJSONFile update;
    update.New(jvtObject);
    if (ASecurity)
        update.LoadFromString(ASecurity->SaveToString());
    AWork.Write(SecurityUpdateWorkFile(), [&update](QIODevice& AFile) { update.SaveToStream(&AFile); });
    std::unique_ptr<TQxFileAuthenticationContainer> check = Core().NewFileAuthenticationContainer();
    check->LoadFromFile(AWork.Path(SecurityUpdateWorkFile()));

    // It may add or replace the entry of the downloaded file alone, named as the list
    // names it relative to the program's folder, and the file must match that entry.
    const QString expected = QStringLiteral("devices/") + ASpecName;
    // (The container's load has checked that "files" is an array.)
    TQxJSONValues& files =
        static_cast<TQxJSONContainer*>(update.Root()->Values().GetByName(QStringLiteral("files")))->Values();
    bool single = files.Count() == 1 && files.Items(0)->ValueType() == jvtObject;
    if (single) {
        const QString name = static_cast<TQxJSONContainer*>(files.Items(0))
                                 ->Values()
                                 .StringValue(QStringLiteral("file"), QString())
                                 .replace(QLatin1Char('\\'), QLatin1Char('/'));
        single = name.compare(expected, Qt::CaseInsensitive) == 0;
    }
    if (!single)
        RaiseError(Format(SSecurityRefused(), ASpecName));
    check->CheckAuthenticity(AWork.Path(expected),
                             TFileCompressor::ReadFileBytes(AWork.Path(SpecWorkFile())));

    // The installed list with the update merged, ready to replace it. The update names
    // its file as the list does, relative to the list's folder.
    TQxFileAuthenticationContainer merge;
    merge.LoadFromFile(Core().GetFileAuthenticityFileName());
    check->SetRoot(merge.Root());
    merge.Merge(*check);
    AWork.Write(SecurityWorkFile(), [&merge](QIODevice& AFile) { merge.SaveToStream(&AFile); });
}

void TUSBConnection::MergeDownloadedProducts(const TQxJSONContainer* AProduct, TElevatedInstance& AElevated,
                                             TWorkFiles& AWork)
{
    // Without product data the catalogue stays as it is.
    const QString catalogue = Core().AppPaths().bin.root + QStringLiteral("products.xml");
    if (!AProduct || !QxFileUtils::Exists(catalogue))
        return;
    TProductsSpec& products = Core().Products();
    AWork.Write(ProductsUpdateWorkFile(),
                [&](QIODevice& AFile) { products.ConvertJSON(FSessionInfo.ProductID, AProduct, AFile); });
    AWork.Write(ProductsWorkFile(), [&](QIODevice& AFile) {
        products.MergeFiles(catalogue, AWork.Path(ProductsUpdateWorkFile()), AFile);
    });
    AElevated.MoveFile(AWork.Path(ProductsWorkFile()), catalogue);
    AWork.Release(ProductsWorkFile());
    if (products.FileName().isEmpty())
        products.LoadFromFile(catalogue);
    else
        products.Reload();
}

void TUSBConnection::DownloadEmbeddedSpec()
{
    CheckSession();
    enum
    {
        stSecurity,
        stProduct
    } stage = stSecurity;
    const QString folder = TElevatedInstance::TemporaryFolder();
    RemoveStaleWorkFiles(folder);
    std::unique_ptr<TWorkFiles> work;
    std::unique_ptr<TQxJSONFile> meta;
    std::unique_ptr<TElevatedInstance> elevated;
    const auto cleanUp = [&] {
        elevated.reset();
        FWaitDlg.Close();
        meta.reset();
        work.reset();
    };
    try {
        work = std::make_unique<TWorkFiles>(folder);
        QString metaText;
        DownloadInto(
            0, [&work](const QByteArray& AContent) { work->Write(SpecWorkFile(), AContent); }, metaText);
        meta = std::make_unique<TQxJSONFile>();
        meta->LoadFromString(metaText);
        FWaitDlg.Execute(TWaitDlgOptions(woNoCancel) | woImmediateShow);
        TQxJSONValues& members = meta->Root()->Values();

        // Nothing is moved before the name and the authenticity update have been checked
        // and the new list is ready.
        const QString specName = members.GetByName(QStringLiteral("filename"))->AsString();
        if (!IsSpecFileName(specName))
            RaiseError(Format(SSpecNameRefused(), specName));
        const QString list = Core().GetFileAuthenticityFileName();
        const bool withSecurity = QxFileUtils::Exists(list);
        if (withSecurity)
            PrepareDownloadedSecurity(ObjectMember(members, QStringLiteral("security")), specName, *work);

        elevated = std::make_unique<TElevatedInstance>(false);
        elevated->MoveFile(work->Path(SpecWorkFile()), Core().AppPaths().bin.devices.root + specName);
        work->Release(SpecWorkFile());
        if (withSecurity) {
            elevated->MoveFile(work->Path(SecurityWorkFile()), list);
            work->Release(SecurityWorkFile());
            Core().RefreshFileAuthenticity();
        }

        stage = stProduct;
        MergeDownloadedProducts(ObjectMember(members, QStringLiteral("product")), *elevated, *work);
        cleanUp();
    } catch (...) {
        cleanUp();
        if (stage == stSecurity)
            throw EUSBConnectionError(SSpecDownloadFailed(), std::current_exception(),
                                      QStringLiteral("TUSBConnection"));
        QxPrompter().MessageBox(nullptr, TQxMsgDlgType::mtWarning, QString(), SSpecDownloadMinorErrors(),
                                QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    FOnNewSession.Execute(this);
}

// ---------------------------------------------------------------------------------------
// Firmware update

QByteArray TUSBConnection::BootloaderEntryFrame()
{
    return QByteArrayLiteral("\x02"
                             "010A1400000000000089FF"
                             "\x03");
}

void TUSBConnection::PrepareFirmwareUpdate()
{
    if (OnFirmwareUpdateStarting)
        OnFirmwareUpdateStarting(this);
    SetActiveHandler(uhDefault);
    CheckSession();
}

void TUSBConnection::UpdateFirmware()
{
    PrepareFirmwareUpdate();
    if (!FirmwarePool().Find(*FFirmwareFile, FSessionInfo))
        return;
    CheckSession();
    TFirmwareInfo::CheckDeviceCompatibility(*FFirmwareFile, FSessionInfo);
    WriteFirmwareToDevice();
}

void TUSBConnection::UpdateFirmware(const QString& AFileName)
{
    PrepareFirmwareUpdate();
    LoadFirmwareFile(*FFirmwareFile, AFileName);
    TFirmwareInfo::CheckDeviceCompatibility(*FFirmwareFile, FSessionInfo);
    WriteFirmwareToDevice();
}

void TUSBConnection::WriteFirmwareToDevice(const QString& AFileName)
{
    LoadFirmwareFile(*FFirmwareFile, AFileName);
    WriteFirmwareToDevice();
}

void TUSBConnection::WriteFirmwareToDevice()
{
    if (!FFTDIPort->Active())
        RaiseError(SNotReadyForFirmware());
    FWaitDlg.Execute(TWaitDlgOptions(woShowProgress) | woNoCancel);
    try {
        FAtBootloader = false;
        // From now on received bytes go to the flasher.
        SetActiveHandler(uhFlasher);
        BringBootloaderInStep();
        const QByteArray frame = BootloaderEntryFrame();
        FFTDIPort->Write(frame.constData(), int(frame.size()));
        QElapsedTimer waited;
        waited.start();
        // The boot loader announces itself; the flasher answers, probes and hears it.
        while (!FAtBootloader && waited.elapsed() < FBootloaderWait) {
            if (QxFileUtils::ApplicationTerminated())
                Abort();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(1);
        }
        // The transfer starts whether or not the boot loader has answered: a device that
        // no longer runs its firmware sits in its boot loader without a word.
        if (!FPICFlasher->Execute(FFirmwareFile->BlockCount()))
            Abort();
    } catch (...) {
        FDraining = false;
        FWaitDlg.Close();
        SetActiveHandler(uhDefault);
        throw EUSBConnectionError(SFirmwareStartFailed(), std::current_exception(),
                                  QStringLiteral("TUSBConnection"));
    }
}

void TUSBConnection::BringBootloaderInStep()
{
    // A transfer that failed may have left the boot loader in the middle of a block, where
    // it would take the next commands for block data. Filler bytes of a block's size and
    // one more complete any such block; 0xFF is no command of the boot loader and is
    // ignored outside a block and outside a frame of the firmware. The reply to the
    // completed block, and any late reply of the failed transfer, are drained from the
    // line until it has been quiet for the flasher's reply time-out.
    int blockSize = 0;
    for (int i = 0; i < FFirmwareFile->BlockCount(); ++i)
        blockSize = std::max(blockSize, int(FFirmwareFile->Block(i).size()));
    if (blockSize == 0)
        return;
    const int quiet = std::max(1, int(FPICFlasher->ReceiveTimeOut()));
    const QByteArray filler(blockSize + 1, char(0xFF));
    FDraining = true;
    FFTDIPort->Purge(3);
    FFTDIPort->Write(filler.constData(), int(filler.size()));
    SetActivity(uaTx, true);
    FLastReceived.start();
    QElapsedTimer waited;
    waited.start();
    // A line that never goes quiet does not hold the update for longer than a few
    // reply time-outs.
    while (FLastReceived.elapsed() < quiet && waited.elapsed() < 8 * quiet) {
        if (QxFileUtils::ApplicationTerminated())
            Abort();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
    FDraining = false;
    FFTDIPort->Purge(3);
}

void TUSBConnection::PICFlasherFinished(TPICFlasherError AError)
{
    SetActiveHandler(uhDefault);
    FWaitDlg.Close();
    if (AError != pfNoError)
        RaiseError(Format(SFirmwareTransferFailed(), int(AError)));
    if (OnFirmwareUpdateSuccessful)
        OnFirmwareUpdateSuccessful(this);
    QxPrompter().MessageBox(nullptr, TQxMsgDlgType::mtInformation, QString(), SFirmwareSuccessful(),
                            QMessageBox::Ok, QMessageBox::Ok);
}

// ---------------------------------------------------------------------------------------
// The program's connection

namespace {

std::unique_ptr<TUSBConnection>& USBConnectionInstance()
{
    static std::unique_ptr<TUSBConnection> instance;
    return instance;
}

} // namespace

TUSBConnection& USBConnection()
{
    std::unique_ptr<TUSBConnection>& instance = USBConnectionInstance();
    if (!instance)
        instance = std::make_unique<TUSBConnection>(WaitDlg());
    return *instance;
}

void FreeUSBConnection()
{
    USBConnectionInstance().reset();
}
