#include "UUSBConnection.h"

#include "UCore.h"
#include "UDeviceSpec.h"
#include "UFTDIPort.h"
#include "UIBCObjects.h"
#include "UPICFlasher.h"
#include "UQxFileUtils.h"
#include "UQxFirmwareFile.h"
#include "UQxFormat.h"
#include "USerialPortIBC.h"
#include "UWaitDlg.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QTimer>

#include <memory>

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
    FScheduler->OnStarted = nullptr;
    FScheduler->OnFinished = nullptr;
    FPICFlasher->OnDataSend = nullptr;
    FPICFlasher->OnPurgeBuffer = nullptr;
    FPICFlasher->OnConnect = nullptr;
    FPICFlasher->OnProgress = nullptr;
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
    if (FActiveHandler == uhFlasher) {
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        FPICFlasher->DataReceived(stream);
        return;
    }
    for (char byte : bytes)
        FConnection->ByteReceived(uint8_t(byte));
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
    if (FActiveHandler == uhDefault)
        FWaitDlg.Close();
    if (!QxGuard([&] { HandleSchedulerError(AReason); }))
        return;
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
        RaiseError(STimeout());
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
