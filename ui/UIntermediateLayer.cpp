/*
 * Each TIntermediateLayer ties one device specification to its page (the GUI), a configuration, a
 * log and three scheduler jobs on the shared USB connection: one for config transfers, one for
 * live polling and one for quick actions. ReadDevice and WriteDevice fill the scheduler with tasks
 * and start the config job. The job's success, error and resume callbacks then finish the
 * transfer, load read values into the page, write a summary to the log and raise OnConfigFinished.
 * Configuration files are loaded and saved through TDeviceConfig, and the file utilities' notices
 * are kept so none is lost when a step fails. Live mode uses a timer that reads one record per
 * tick and is re-armed only when that read ends. TIntermediateLayerList owns the layers, reports
 * each add and remove, and shows a layer's unconfirmed notices when it is added.
 */
#include "UIntermediateLayer.h"

#include "UCore.h"
#include "UDeviceConfig.h"
#include "UDeviceConfigCtrls.h"
#include "UDeviceSpec.h"
#include "UDeviceSpecLive.h"
#include "UDeviceSpecNotices.h"
#include "UDeviceSpecSettings.h"
#include "UDeviceSpecTools.h"
#include "UEnvironmentSpec.h"
#include "UFileCompressor.h"
#include "ULiveDataRecord.h"
#include "UNoticeDlg.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxLog.h"
#include "UQxPrompter.h"
#include "USchedulerJob.h"
#include "USpecGUIOptions.h"
#include "UUSBConnection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Each message calls translate when it is used, so the text follows whatever translator is
// installed at that moment; Format fills the %s and %d placeholders.
QString SReadStartFailed()
{
    return QCoreApplication::translate("UIntermediateLayer",
                                       "Das Lesen vom Gerät konnte nicht gestartet werden.");
}
QString SWriteStartFailed()
{
    return QCoreApplication::translate("UIntermediateLayer",
                                       "Das Schreiben auf das Gerät konnte nicht gestartet werden.");
}
QString SNothingToWrite()
{
    return QCoreApplication::translate("UIntermediateLayer", "Es sind keine Daten zum Schreiben vorhanden.");
}
QString SConfigIncompatible()
{
    return QCoreApplication::translate("UIntermediateLayer",
                                       "Die Konfigurationsdatei \"%s\" ist nicht kompatibel.");
}
QString STransferStarting()
{
    return QCoreApplication::translate("UIntermediateLayer", "Starte Übertragung.");
}
QString STransferFinished()
{
    return QCoreApplication::translate("UIntermediateLayer",
                                       "Übertragung beendet (%d erfolgreich, %d fehlgeschlagen).");
}
QString SUserAbort()
{
    return QCoreApplication::translate("UIntermediateLayer", "Abbruch durch Benutzer.");
}
QString STaskFailed()
{
    return QCoreApplication::translate("UIntermediateLayer", "Fehler beim %s von \"%s\".");
}
QString SOpRead()
{
    return QCoreApplication::translate("UIntermediateLayer", "Lesen");
}
QString SOpWrite()
{
    return QCoreApplication::translate("UIntermediateLayer", "Schreiben");
}
QString SOpProcess()
{
    return QCoreApplication::translate("UIntermediateLayer", "Verarbeiten");
}
QString SValueNotInteger()
{
    return QCoreApplication::translate("UIntermediateLayer",
                                       "Der Wert \"%s\" von \"%s\" ist keine ganze Zahl.");
}
QString SValueOutOfSettingRange()
{
    return QCoreApplication::translate(
        "UIntermediateLayer", "Der Wert \"%s\" von \"%s\" liegt außerhalb des Wertebereichs %s bis %s.");
}
QString SEmptyListNotSent()
{
    return QCoreApplication::translate("UIntermediateLayer",
                                       "Die leere Liste \"%s\" wurde nicht zum Gerät übertragen.");
}
QString SIncompleteListNotSent()
{
    return QCoreApplication::translate(
        "UIntermediateLayer",
        "Die Liste \"%s\" wurde nicht vollständig gelesen und nicht zum Gerät übertragen.");
}
QString SIncompleteListNotSaved()
{
    return QCoreApplication::translate(
        "UIntermediateLayer",
        "Die Liste \"%s\" wurde nicht vollständig gelesen und nicht in die Datei geschrieben.");
}
QString SConfigLoaded()
{
    return QCoreApplication::translate("UIntermediateLayer", "Konfigurationsdatei \"%s\" geladen.");
}

// Fixed IDs for scheduler tasks: the live read task uses the first, and the custom command of a
// quick action uses the second.
constexpr uint16_t LiveRecordID = 10000;
constexpr uint16_t QuickActionID = 20000;

// Reads an integer as the program's number fields are written ([blanks] [sign] decimal
// digits, or hexadecimal after "$" or "0x"), beyond 64 bits, so that a value too large for
// any setting is told from a text that is no integer. AWhole: the text is an integer,
// also where it is too large to be read.
bool ParseDeviceValue(const QString& AText, TExactValue& AValue, bool& AWhole)
{
    // Magnitude and sign are read separately and the sign is applied afterwards: "-5" gives
    // magnitude 5 with negative set, and AValue becomes -5.
    unsigned __int128 magnitude = 0;
    bool negative = false;
    bool hexadecimal = false;
    // ExactLimit is the bound given to the reader; when the read fails, the code below decides
    // only AWhole, and AValue keeps whatever it held before.
    if (ReadIntegerText(AText, (unsigned __int128)DeviceSpecMath::ExactLimit, magnitude, negative,
                        hexadecimal)) {
        AValue = negative ? -TExactValue(magnitude) : TExactValue(magnitude);
        AWhole = true;
        return true;
    }
    // Decimal digits beyond the readable range are still a whole number.
    QStringView digits = QStringView(AText).trimmed();
    // Only one leading sign is dropped. "+99999999999999999999999999999999999999999" therefore
    // counts as whole, while "12a", "--5" and a hexadecimal text too large to read ("$" or "x" is
    // no digit) do not.
    if (!digits.isEmpty() && (digits.front() == QLatin1Char('-') || digits.front() == QLatin1Char('+')))
        digits = digits.mid(1);
    // An empty text, or one that is only a sign, gives AWhole false.
    AWhole = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    // A return of false with AWhole true means "too large"; WriteDevice reports that as out of
    // range, not as "not an integer".
    return false;
}

// Adds the notices ANew that ANotices does not hold yet: a file whose old content each
// read takes from the journal tells so at every read, and the user reads it once.
void AddFileNotices(QStringList& ANotices, const QStringList& ANew)
{
    // Duplicates inside ANew are dropped too, and the first occurrence keeps its place. The check
    // is linear per notice, which suits the short lists involved.
    for (const QString& notice : ANew) {
        if (!ANotices.contains(notice))
            ANotices.append(notice);
    }
}

// Reads AConfig from AFileName; what the file utilities tell meanwhile is added to
// ANotices, also when the read fails.
void ReadConfigFile(TDeviceConfig& AConfig, const QString& AFileName, QStringList& ANotices)
{
    // The collector's notices are taken on both paths, so a load that fails still passes them up
    // before its exception is rethrown.
    TQxFileNoticeCollector collector;
    try {
        AConfig.LoadFromFile(AFileName);
    } catch (...) {
        AddFileNotices(ANotices, collector.Notices());
        throw;
    }
    AddFileNotices(ANotices, collector.Notices());
}

// Notices of a file that no log took (its load failed) go where the file utilities'
// notices go.
void PassOnFileNotices(const QStringList& ANotices)
{
    // Used only when loading failed, so notices that never reached a log still reach the user.
    for (const QString& notice : ANotices)
        QxFileUtils::Notice(notice);
}

// Command kind 0 maps to the read text and 1 to the write text; any other kind is reported as
// processing.
QString TaskOperationText(uint8_t ACmd)
{
    switch (IBCCommandKind(ACmd)) {
    case 0:
        return SOpRead();
    case 1:
        return SOpWrite();
    default:
        return SOpProcess();
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// TIntermediateLayer

std::function<bool(TDeviceSpecNotice*, bool)>& TIntermediateLayer::NoticeDialog()
{
    // This is a function-local static, initialized once and shared by all layers. Assigning
    // through the returned reference replaces the dialog. A result of true makes ShowNotices mark
    // the notice as confirmed.
    static std::function<bool(TDeviceSpecNotice*, bool)> dialog = [](TDeviceSpecNotice* ANotice,
                                                                     bool AConfirmable) {
        return TNoticeDlg::Execute(*ANotice, AConfirmable);
    };
    return dialog;
}

std::function<std::unique_ptr<TCustomDeviceGUI>(TDeviceSpec*)>& TIntermediateLayer::GUIFactory()
{
    // This is the same kind of replaceable hook as NoticeDialog. Create calls it once for each
    // layer to build that layer's page.
    static std::function<std::unique_ptr<TCustomDeviceGUI>(TDeviceSpec*)> factory = [](TDeviceSpec* ASpec) {
        return TDeviceGUIFactory::GenerateDefault(ASpec);
    };
    return factory;
}

// FConfig is still null here, so Create builds a new configuration from the specification's
// product ID and maximum hardware and software versions.
TIntermediateLayer::TIntermediateLayer(std::unique_ptr<TDeviceSpec> ASpec) : FSpec(std::move(ASpec))
{
    CreateOrClose();
}

void TIntermediateLayer::CreateOrClose()
{
    try {
        // When a constructor throws, C++ does not run the destructor. This catch is therefore the
        // only place where registration is undone and the spec is closed before the member
        // unique_ptrs free the jobs.
        Create();
    } catch (...) {
        Unregister();
        CloseAfterFailure();
        throw;
    }
}

void TIntermediateLayer::Unregister() noexcept
{
    // The flag makes this idempotent, and it also covers a Create that failed before registering
    // anything.
    if (!FRegistered)
        return;
    FRegistered = false;
    TUSBConnection& usb = USBConnection();
    // Jobs are taken off the shared connection before their owners free them, so the connection
    // never keeps dangling pointers.
    usb.Jobs().Remove(FLiveJob.get());
    usb.Jobs().Remove(FQuickActionJob.get());
    usb.Jobs().Remove(FConfigJob.get());
    usb.OnNewSession().Remove(TNotifyMethod(this, &TIntermediateLayer::NewSession));
}

void TIntermediateLayer::Close()
{
    FSpec->Close();
}

void TIntermediateLayer::CloseAfterFailure() noexcept
{
    // The specification's script was initialized; it is finalized as well. The failure
    // that ends the document is the one reported.
    try {
        // The error is swallowed so that the failure which started the cleanup is the one that
        // propagates.
        FSpec->Close();
    } catch (...) {
    }
}

void TIntermediateLayer::Create()
{
    FLog = std::make_unique<TQxLog>();
    FLog->SetOptions({});
    FLog->SetStartMode(smClear);
    // Only the constructor that takes a spec alone reaches this branch; the one that also takes a
    // configuration keeps the configuration it was given.
    if (!FConfig) {
        FConfig = std::make_unique<TDeviceConfig>();
        FConfig->NewFile(FSpec->SpecProductID(), FSpec->SpecMaxHardware(), FSpec->SpecMaxSoftware());
    }

    // The callbacks send success, error and resume to the layer. Resume repeats the interrupted
    // sub job (see ConfigJobResume).
    FConfigJob = std::make_unique<TSchedulerJob>(
        QString(), true, true, false, [this](QObject*) { ConfigJobSuccess(); },
        [this](TIBCAbortReason AReason, bool& AHandled, bool AInformationOnly) {
            ConfigJobError(AReason, AHandled, AInformationOnly);
        },
        [this](QObject*) { ConfigJobResume(); });
    FLiveJob = std::make_unique<TSchedulerJob>(
        QString(), false, true, false, [this](QObject*) { LiveJobSuccess(); },
        [this](TIBCAbortReason AReason, bool& AHandled, bool AInformationOnly) {
            LiveJobError(AReason, AHandled, AInformationOnly);
        },
        [this](QObject*) { LiveJobResume(); });
    // The quick action job has only a resume handler and a wait dialog; its success and errors are
    // not handled by the layer.
    FQuickActionJob = std::make_unique<TSchedulerJob>(false);
    FQuickActionJob->SetUseWaitDlg(true);
    FQuickActionJob->OnResume = [this](QObject* ASender) { QuickActionJobResume(ASender); };

    TUSBConnection& usb = USBConnection();
    // FRegistered is set only after every handler and job has been added, so Unregister removes
    // what Create registered.
    usb.OnNewSession().Add(TNotifyMethod(this, &TIntermediateLayer::NewSession));
    usb.Jobs().Add(FConfigJob.get());
    usb.Jobs().Add(FLiveJob.get());
    usb.Jobs().Add(FQuickActionJob.get());
    FRegistered = true;

    // The timer is a child of the layer, but the destructor deletes it explicitly so that it stops
    // before the jobs and the GUI go.
    FLiveTimer = new QTimer(this);
    FLiveTimer->setSingleShot(false);
    connect(FLiveTimer, &QTimer::timeout, this, [this] { QxGuard([this] { LiveTimerTimer(); }); });

    FLiveDataRecord = std::make_unique<TLiveDataRecord>(FSpec->Live()->DataStructure());

    // The GUI's OnNotify captures this layer, which is why the destructor resets FGUI first after
    // unregistering.
    FGUI = GUIFactory()(FSpec.get());
    FGUI->OnNotify = [this](TCustomDeviceGUI* AGUI, TDeviceGUIEvent AEvent) { GUINotify(AGUI, AEvent); };
    // The initial polling interval comes from the page; GUINotify updates it when the page reports
    // a change.
    FLiveSpeed = FGUI->LiveSpeed();
}

TIntermediateLayer::~TIntermediateLayer()
{
    // Unregistering comes first, so the connection no longer calls NewSession or the job callbacks
    // while members are being freed. The destructor does not call Close;
    // TIntermediateLayerList::Remove does that.
    Unregister();
    FGUI.reset();
    FLiveDataRecord.reset();
    delete FLiveTimer;
    FLiveTimer = nullptr;
    FLiveJob.reset();
    FQuickActionJob.reset();
    FConfigJob.reset();
    FConfig.reset();
    FSpec.reset();
    FLog.reset();
}

std::unique_ptr<TIntermediateLayer>
TIntermediateLayer::CreateByVersions(int AProductID, const TQxVersion& AHardware, const TQxVersion& ASoftware)
{
    // The pool builds a spec that matches the given product and versions; CreateBySpec instead
    // loads the spec from a file.
    return std::make_unique<TIntermediateLayer>(
        TDeviceSpec::Pool().GenerateSpec(AProductID, AHardware, ASoftware));
}

std::unique_ptr<TIntermediateLayer> TIntermediateLayer::CreateBySpec(const QString& ASpecFile)
{
    auto spec = std::make_unique<TDeviceSpec>();
    spec->LoadFromFile(ASpecFile);
    return std::make_unique<TIntermediateLayer>(std::move(spec));
}

std::unique_ptr<TIntermediateLayer> TIntermediateLayer::CreateByConfig(const QString& AConfigFile,
                                                                       const QStringList& AReadNotices)
{
    // This is a copy, so a failure can pass on both the caller's read notices and those collected
    // during the load.
    QStringList notices = AReadNotices;
    try {
        auto config = std::make_unique<TDeviceConfig>();
        ReadConfigFile(*config, AConfigFile, notices);
        auto spec = TDeviceSpec::Pool().GenerateSpec(config->SpecProductID(), config->SpecHardware(),
                                                     config->SpecSoftware());
        // The constructor keeps the configuration it is given.
        std::unique_ptr<TIntermediateLayer> layer(new TIntermediateLayer(std::move(spec), std::move(config)));
        try {
            // The destructor does not close the spec, so a failed load into the page closes it
            // here before the layer is freed.
            layer->LoadFileIntoGUI(layer->FConfig.get(), notices);
        } catch (...) {
            layer->CloseAfterFailure();
            throw;
        }
        // On success, the notices have gone into the layer's log through LoadFileIntoGUI.
        return layer;
    } catch (...) {
        // A layer that failed goes with its log.
        PassOnFileNotices(notices);
        throw;
    }
}

// Used by CreateByConfig, so Create keeps the loaded configuration and does not make an empty one.
TIntermediateLayer::TIntermediateLayer(std::unique_ptr<TDeviceSpec> ASpec,
                                       std::unique_ptr<TDeviceConfig> AConfig)
    : FSpec(std::move(ASpec)), FConfig(std::move(AConfig))
{
    CreateOrClose();
}

void TIntermediateLayer::Error(const QString& AMsg) const
{
    // This always throws; callers use Error as a statement that ends the method.
    throw EIntermediateLayerError(AMsg, QStringLiteral("TIntermediateLayer"));
}

void TIntermediateLayer::DoActionStarting(TStartingActionType AAction)
{
    // Each Do... helper raises its event only if a handler is assigned.
    if (OnActionStarting)
        OnActionStarting(this, AAction);
}

void TIntermediateLayer::DoConfigFinished()
{
    if (OnConfigFinished)
        OnConfigFinished(this);
}

void TIntermediateLayer::DoConfigLoaded()
{
    if (OnConfigLoaded)
        OnConfigLoaded(this);
}

void TIntermediateLayer::DoConfigSaved()
{
    if (OnConfigSaved)
        OnConfigSaved(this);
}

TDeviceSpecSetting* TIntermediateLayer::SpecSettingOf(int AID) const
{
    // For product 3001, IDs 80 to 95 share the spec of setting 80. ID 87, for example, gets the
    // size, signedness and label of setting 80.
    if (FSpec->SpecProductID() == 3001 && AID >= 80 && AID <= 95)
        return FSpec->Settings().Find(80);
    return FSpec->Settings().Find(AID);
}

void TIntermediateLayer::CheckDeviceCompatibility()
{
    USBConnection().CheckDeviceCompatibility(*FSpec);
}

bool TIntermediateLayer::IsConfigCompatible(const TDeviceConfig& AConfig) const
{
    return FSpec->IsCompatibleTo(AConfig.SpecProductID(), AConfig.SpecHardware(), AConfig.SpecSoftware());
}

void TIntermediateLayer::CheckConfigCompatibility(const TDeviceConfig& AConfig)
{
    if (!IsConfigCompatible(AConfig))
        Core().CheckCompatibility(Format(SConfigIncompatible(), AConfig.FileName()));
}

// ---------------------------------------------------------------------------------------
// Reading and writing the device

void TIntermediateLayer::ReadDevice()
{
    // Listeners hear of the action before the compatibility check, so they are told even when the
    // check then throws.
    DoActionStarting(saReadDevice);
    // The check runs outside the try, so its exception passes on unchanged and is not replaced by
    // the start-failed message.
    CheckDeviceCompatibility();
    try {
        TConfigIDList ids;
        FGUI->GetReadableIDs(ids);
        // The page keeps what it shows until the read has ended successfully: a read that
        // fails or is cancelled leaves the values the user had.
        TIBCScheduler* scheduler = USBConnection().Scheduler();
        scheduler->Initialize();
        for (int id : ids)
            scheduler->AddReadTask(uint16_t(id));
    } catch (const EAbort&) {
        throw;
    } catch (...) {
        // Any failure other than EAbort is replaced by the generic start-failed message, and the
        // original text is not kept.
        Error(SReadStartFailed());
    }
    // Starting the job is outside the try, so its failures propagate as they are.
    StartConfigJob(csjReadDevice);
}

void TIntermediateLayer::WriteDevice()
{
    DoActionStarting(saWriteDevice);
    CheckDeviceCompatibility();
    bool empty = false;
    QStringList emptiedLists;
    QStringList incompleteLists;
    try {
        // The page's changes are kept once the device has taken all of them. A list the
        // user emptied is not written: it stays a change of the page. Nor is a list that
        // lacks entries of the device, which it would replace by a shorter one.
        if (FGUI->IsModified())
            FUnkeptChanges = true;
        FGUI->GetEmptiedLists(emptiedLists);
        FGUI->GetIncompleteLists(incompleteLists);
        // The page's values are copied into FConfig first, because the loop below reads its values
        // from there.
        FGUI->Save(FConfig.get(), ctDevice);
        TIBCScheduler* scheduler = USBConnection().Scheduler();
        scheduler->Initialize();
        for (const auto& setting : FConfig->Settings()) {
            // A setting with no matching spec is skipped without a message.
            TDeviceSpecSetting* spec = SpecSettingOf(setting->SpecID());
            if (!spec)
                continue;
            // Values must lie in the range of the setting's size and signedness: a 4-byte
            // unsigned value as the device reports it goes back unchanged, and a value the
            // device would read as another number is refused before anything is sent.
            const int size = spec->SpecSize();
            TExactValue min;
            TExactValue max;
            // For example, a 2-byte unsigned setting given "70000" is read but lies above the
            // range, so it is refused.
            DeviceSpecMath::DeviceValueRange(size, spec->SpecSigned(), min, max);
            TExactValue value = 0;
            bool whole = false;
            const bool read = ParseDeviceValue(setting->SpecValue(), value, whole);
            // A text that is no integer gets "not an integer". A whole number too large to read
            // fails the range test below, because read is false.
            if (!whole)
                Error(Format(SValueNotInteger(), setting->SpecValue(), spec->SpecLabel()));
            if (!read || value < min || value > max)
                Error(Format(SValueOutOfSettingRange(), setting->SpecValue(), spec->SpecLabel(),
                             DeviceSpecMath::FixedPointText(min, 0), DeviceSpecMath::FixedPointText(max, 0)));
            if (spec->IsFlagSet(QStringLiteral("fluid"))) {
                // Settings flagged "fluid" go through the environment object with the value cast
                // to int, not through a task buffer.
                Core().Environment().WriteToDevice(FSpec->Settings().SpecEnvType(), int(value), scheduler);
            } else {
                uint8_t bytes[8];
                // The value is written little-endian in two's complement. 0x1234 gives bytes 34
                // 12, and -1 with size 2 gives FF FF; only the first size bytes are sent.
                for (int i = 0; i < 8; ++i)
                    bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
                // The clamp keeps the count within the 8-byte buffer whatever size the spec gives.
                scheduler->AddTaskBuffer(IBC_CMD_WRITE, uint16_t(setting->SpecID()), bytes,
                                         std::clamp(size, 0, 8));
            }
        }
        // The job counts as empty when no task is pending after the loop.
        empty = scheduler->PendingTasks()->Count() == 0;
    } catch (const EAbort&) {
        throw;
    } catch (...) {
        Error(SWriteStartFailed());
    }
    // The information box comes before the job starts. StartConfigJob still logs the lists that
    // were left out.
    if (empty)
        QxPrompter().MessageBox(nullptr, TQxMsgDlgType::mtInformation, QString(), SNothingToWrite(),
                                QMessageBox::Ok, QMessageBox::Ok);
    StartConfigJob(csjWriteDevice, emptiedLists, incompleteLists);
}

void TIntermediateLayer::StartConfigJob(TConfigSubJob ASubJob, const QStringList& AEmptiedLists,
                                        const QStringList& AIncompleteLists)
{
    // Each transfer starts a fresh log run: first the start line, then a warning for each list
    // that was not sent.
    FLog->Start(0);
    FLog->Add(STransferStarting(), ltInfo);
    for (const QString& name : AEmptiedLists)
        FLog->Add(Format(SEmptyListNotSent(), name), ltWarning);
    for (const QString& name : AIncompleteLists)
        FLog->Add(Format(SIncompleteListNotSent(), name), ltWarning);
    // The sub job is stored before the scheduler starts, because the job callbacks dispatch on it.
    FConfigSubJob = ASubJob;
    USBConnection().Scheduler()->Start(FConfigJob->ID());
}

void TIntermediateLayer::StopConfigJob()
{
    // Resetting to csjNone makes a later resume stop instead of repeating the transfer.
    FConfigSubJob = csjNone;
    FLog->Stop(0);
    DoConfigFinished();
}

void TIntermediateLayer::ConfigJobSuccess()
{
    TIBCScheduler* scheduler = USBConnection().Scheduler();
    // The counts are taken before the Pop loops below empty the lists, so the summary shows the
    // original numbers.
    const int done = scheduler->DoneTasks()->Count();
    const int failed = scheduler->ErrorTasks()->Count();
    try {
        if (FConfigSubJob == csjReadDevice) {
            // The configuration is rebuilt only from completed read tasks. Tasks with no spec or
            // with no value that can be taken are dropped.
            FConfig->Settings().Clear();
            while (auto task = scheduler->DoneTasks()->Pop()) {
                if (task->Cmd() != IBC_CMD_READ)
                    continue;
                TDeviceSpecSetting* spec = SpecSettingOf(task->ID());
                if (!spec)
                    continue;
                int64_t value = 0;
                if (!task->GetValue(&value, spec->SpecSize()))
                    continue;
                if (spec->SpecSigned())
                    TCore::AdjustSignedValue(value, spec->SpecSize());
                TDeviceConfigSetting* setting = FConfig->Settings().Append();
                setting->SetSpecID(task->ID());
                // An unsigned value is its unsigned number, also an 8-byte one of 2^63 or
                // more.
                setting->SetSpecValue(spec->SpecSigned() ? QString::number(value)
                                                         : QString::number(uint64_t(value)));
            }
            // Only now that the read is complete do the controls give up what they showed.
            FGUI->Clear();
            FGUI->Load(FConfig.get(), ctDevice, FLog.get());
            FUnkeptChanges = false;
        } else if (FConfigSubJob == csjWriteDevice && failed == 0) {
            FUnkeptChanges = false;
        }
        while (auto task = scheduler->ErrorTasks()->Pop()) {
            // Each failed task is logged with its operation text, its extended name (or the
            // setting name by ID when that is empty) and the response as text.
            QString name = task->ExtName();
            if (name.isEmpty())
                name = FSpec->Settings().NameByID(task->ID());
            FLog->Add(Format(STaskFailed(), TaskOperationText(task->Cmd()), name), ltError,
                      IBCResultToStr(task->Response(), true));
        }
        // For example, 12 done and 1 failed gives a warning line with 12 and 1; no failures give a
        // success line.
        FLog->Add(Format(STransferFinished(), done, failed), failed == 0 ? ltSuccess : ltWarning);
    } catch (...) {
        // StopConfigJob runs on both paths, so the log stops and OnConfigFinished fires even when
        // loading into the page throws.
        StopConfigJob();
        throw;
    }
    StopConfigJob();
}

void TIntermediateLayer::ConfigJobError(TIBCAbortReason AReason, bool&, bool)
{
    TIBCScheduler* scheduler = USBConnection().Scheduler();
    // The failed count is pending plus error tasks: an abort after 5 of 20 tasks, with no errors,
    // reports 5 and 15. AHandled is left as the caller passed it.
    if (AReason == arUserAbort)
        FLog->Add(SUserAbort(), ltUserAbort);
    FLog->Add(Format(STransferFinished(), scheduler->DoneTasks()->Count(),
                     scheduler->PendingTasks()->Count() + scheduler->ErrorTasks()->Count()),
              ltError);
    StopConfigJob();
}

void TIntermediateLayer::ConfigJobResume()
{
    // Resume rebuilds the whole task list through ReadDevice or WriteDevice, so tasks that had
    // finished before the interruption are sent again.
    switch (FConfigSubJob) {
    case csjReadDevice:
        ReadDevice();
        break;
    case csjWriteDevice:
        WriteDevice();
        break;
    default:
        StopConfigJob();
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Files

void TIntermediateLayer::LoadFileIntoGUI(TDeviceConfig* AConfig, const QStringList& AFileNotices)
{
    // Earlier files held an 8-byte unsigned value of 2^63 or more as a negative number
    // ("-1" for FFFFFFFFFFFFFFFF): that bit pattern is the value.
    for (const auto& setting : AConfig->Settings()) {
        // Only unsigned 8-byte settings with a negative text are rewritten: "-1" becomes
        // 18446744073709551615 and "-2" becomes 18446744073709551614. A null spec is skipped by
        // the short circuit.
        TDeviceSpecSetting* spec = SpecSettingOf(setting->SpecID());
        int64_t value = 0;
        if (spec && !spec->SpecSigned() && spec->SpecSize() == 8 &&
            TryStrToInt64(setting->SpecValue(), value) && value < 0)
            setting->SetSpecValue(QString::number(uint64_t(value)));
    }
    // Values of the file that a control refuses are logged where the user sees them.
    FLog->Start(0);
    // Only the file name is logged, without its directory.
    FLog->Add(Format(SConfigLoaded(), QFileInfo(AConfig->FileName()).fileName()), ltInfo);
    for (const QString& notice : AFileNotices)
        FLog->Add(notice, ltWarning);
    FGUI->Load(AConfig, ctFile, FLog.get());
    FLog->Stop(0);
}

// When there are no notices, nothing is logged and OnConfigFinished is not raised.
void TIntermediateLayer::LogSaveNotices(const QStringList& AFileNotices)
{
    if (AFileNotices.isEmpty())
        return;
    FLog->Start(0);
    for (const QString& notice : AFileNotices)
        FLog->Add(notice, ltWarning);
    FLog->Stop(0);
    DoConfigFinished();
}

void TIntermediateLayer::LoadConfig(const QString& AFileName, const QStringList& AReadNotices)
{
    QStringList notices = AReadNotices;
    try {
        DoActionStarting(saLoadConfig);
        auto config = std::make_unique<TDeviceConfig>();
        ReadConfigFile(*config, AFileName, notices);
        CheckConfigCompatibility(*config);
        // FConfig is replaced only after the read and the compatibility check succeed; a failure
        // before this point leaves the old configuration and page in place.
        FConfig = std::move(config);
        // From here the log holds them.
        LoadFileIntoGUI(FConfig.get(), std::exchange(notices, {}));
    } catch (...) {
        // After the exchange, notices is empty, so nothing that already reached the log is passed
        // on a second time.
        PassOnFileNotices(notices);
        throw;
    }
    FUnkeptChanges = false;
    FUnkeptMeta = false;
    // OnConfigFinished fires only when ExtraordinaryEvents(false) is true; OnConfigLoaded always
    // fires.
    if (FLog->ExtraordinaryEvents(false))
        DoConfigFinished();
    DoConfigLoaded();
}

void TIntermediateLayer::SaveConfig(const QString& AFileName)
{
    DoActionStarting(saSaveConfig);
    // The page's changes are kept once the file holds them.
    if (FGUI->IsModified())
        FUnkeptChanges = true;
    // A list that lacks entries of the device is left out of the file: the save says so.
    QStringList incompleteLists;
    FGUI->GetIncompleteLists(incompleteLists);
    // The page is saved into FConfig before the file is written, so the file holds the page's
    // current values.
    FGUI->Save(FConfig.get(), ctFile);
    TQxFileNoticeCollector notices;
    try {
        // When the write fails, the collected notices are logged and the exception is rethrown,
        // and FUnkeptChanges stays set.
        FConfig->SaveToFile(AFileName);
    } catch (...) {
        LogSaveNotices(notices.Notices());
        throw;
    }
    QStringList messages = notices.Notices();
    // Messages about incomplete lists are added only after a successful save.
    for (const QString& name : incompleteLists)
        messages.append(Format(SIncompleteListNotSaved(), name));
    LogSaveNotices(messages);
    FUnkeptChanges = false;
    FUnkeptMeta = false;
    DoConfigSaved();
}

// ---------------------------------------------------------------------------------------
// Quick actions and notices

bool TIntermediateLayer::QuickActionAvailable() const
{
    // Tools may be null, so it is tested before the list is read.
    return FSpec->Tools() && FSpec->Tools()->QuickActions().Count() > 0;
}

void TIntermediateLayer::StartQuickAction(int AIndex)
{
    DoActionStarting(saQuickAction);
    CheckDeviceCompatibility();
    uint8_t value[4] = {0, 0, 0, 0};
    // With no tools or an index out of range, four zero bytes are still sent. Duration 300
    // (0x012C) with type 2 gives 2C 01 02 00.
    if (FSpec->Tools() && AIndex >= 0 && AIndex < FSpec->Tools()->QuickActions().Count()) {
        TDeviceSpecToolsQuickAction* action = FSpec->Tools()->QuickActions().Items(AIndex);
        const uint16_t duration = uint16_t(action->SpecDuration());
        const uint16_t type = uint16_t(action->SpecType());
        value[0] = uint8_t(duration);
        value[1] = uint8_t(duration >> 8);
        value[2] = uint8_t(type);
        value[3] = uint8_t(type >> 8);
    }
    TIBCScheduler* scheduler = USBConnection().Scheduler();
    scheduler->Initialize();
    scheduler->AddTaskBuffer(IBC_CMD_CUSTOM, QuickActionID, value, 4);
    // The index is kept in the job's tag so that a resume can repeat the same action.
    FQuickActionJob->SetTag(AIndex);
    scheduler->Start(FQuickActionJob->ID());
}

void TIntermediateLayer::QuickActionJobResume(QObject* ASender)
{
    // When the sender is not a TSchedulerJob, the tag of the layer's own quick action job is used.
    auto* job = dynamic_cast<TSchedulerJob*>(ASender);
    StartQuickAction(job ? job->Tag() : FQuickActionJob->Tag());
}

bool TIntermediateLayer::HasNotices() const
{
    return FSpec->Notices().Count() > 0;
}

void TIntermediateLayer::ShowNotices(bool AAll)
{
    for (const auto& notice : FSpec->Notices()) {
        // In the unconfirmed-only mode, confirmed notices are skipped and the dialog is
        // confirmable; in show-all mode it is not, but a true result still confirms the notice.
        if (!AAll && TSpecGUIOptions::IsNoticeConfirmed(notice->SpecUID()))
            continue;
        if (NoticeDialog()(notice.get(), !AAll))
            TSpecGUIOptions::ConfirmNotice(notice->SpecUID());
    }
}

void TIntermediateLayer::NewSession(QObject*)
{
    FGUI->RefreshSessionDepending();
}

// ---------------------------------------------------------------------------------------
// Live mode

void TIntermediateLayer::SetLiveMode(bool AValue)
{
    // Setting the same value does nothing. Otherwise, whatever the shared scheduler is running is
    // aborted silently, even a config transfer.
    if (AValue == FLiveMode)
        return;
    FLiveMode = AValue;
    TIBCScheduler* scheduler = USBConnection().Scheduler();
    if (scheduler->Working())
        scheduler->Abort(arSilence);
    FLiveTimer->stop();
    // The timer is restarted when turning off as well, but its tick returns at once while
    // FLiveMode is false.
    StartLiveTimer(true);
}

void TIntermediateLayer::StartLiveTimer(bool ACheck)
{
    FLiveTimer->stop();
    // Tag 1 makes the next tick check device compatibility. That happens after a mode switch or a
    // resume; ticks that follow a finished live read skip the check.
    FLiveTimerTag = ACheck ? 1 : 0;
    // An interval of 0 means the timer does not fire.
    if (FLiveSpeed > 0) {
        FLiveTimer->setInterval(FLiveSpeed);
        FLiveTimer->start();
    }
}

void TIntermediateLayer::LiveTimerTimer()
{
    // Each tick stops the timer, and only the end of the live job re-arms it, so live reads never
    // overlap.
    FLiveTimer->stop();
    if (!FLiveMode)
        return;
    if (FLiveTimerTag != 0)
        CheckDeviceCompatibility();
    TIBCScheduler* scheduler = USBConnection().Scheduler();
    scheduler->Initialize();
    scheduler->AddReadTask(LiveRecordID);
    scheduler->Start(FLiveJob->ID());
}

void TIntermediateLayer::LiveJobSuccess()
{
    TIBCScheduler* scheduler = USBConnection().Scheduler();
    // Only the first completed task is used. With none, the record keeps its old values, but the
    // page is refreshed anyway.
    if (auto task = scheduler->DoneTasks()->Pop())
        FLiveDataRecord->Update(task->Value());
    FGUI->RefreshLiveData(*FLiveDataRecord);
    StartLiveTimer(false);
}

void TIntermediateLayer::LiveJobError(TIBCAbortReason, bool& AHandled, bool AInformationOnly)
{
    // When AInformationOnly is set, nothing is done. Otherwise the error is marked handled and
    // polling goes on.
    if (AInformationOnly)
        return;
    AHandled = true;
    StartLiveTimer(false);
}

void TIntermediateLayer::LiveJobResume()
{
    StartLiveTimer(true);
}

void TIntermediateLayer::GUINotify(TCustomDeviceGUI*, TDeviceGUIEvent AEvent)
{
    if (AEvent == geLiveSpeedChanged) {
        FLiveSpeed = FGUI->LiveSpeed();
        // The pending compatibility check is kept across a speed change.
        StartLiveTimer(FLiveTimerTag != 0);
    }
}

// ---------------------------------------------------------------------------------------
// TIntermediateLayerList

TIntermediateLayerList::~TIntermediateLayerList()
{
    Clear();
}

int TIntermediateLayerList::IndexOf(const TIntermediateLayer* ALayer) const
{
    // This is a linear search and returns -1 when the layer is not in the list.
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].get() == ALayer)
            return int(i);
    }
    return -1;
}

TIntermediateLayer* TIntermediateLayerList::Add(std::unique_ptr<TIntermediateLayer> ALayer)
{
    // The raw pointer is taken before the move. The lnAdded notification comes before the notice
    // dialogs; if ShowNotices throws, the layer stays in the list.
    TIntermediateLayer* layer = ALayer.get();
    FItems.push_back(std::move(ALayer));
    if (OnNotify)
        OnNotify(layer, lnAdded);
    layer->ShowNotices(false);
    return layer;
}

void TIntermediateLayerList::Remove(TIntermediateLayer* ALayer)
{
    const int index = IndexOf(ALayer);
    if (index < 0)
        return;
    // The layer is taken out of the vector before any handler runs, so a nested lookup finds
    // nothing and a nested Remove of it does nothing.
    std::unique_ptr<TIntermediateLayer> layer = std::move(FItems[size_t(index)]);
    FItems.erase(FItems.begin() + index);
    // The layer is closed and freed whatever its notification or its closing raise.
    std::exception_ptr error;
    try {
        if (OnNotify)
            OnNotify(layer.get(), lnRemoved);
    } catch (...) {
        error = std::current_exception();
    }
    try {
        layer->Close();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    layer.reset();
    if (error)
        std::rethrow_exception(error);
}

void TIntermediateLayerList::Clear()
{
    // Remove takes the layer out before anything can throw, so each pass shrinks the list by one
    // even when QxGuard catches a failure.
    while (!FItems.empty())
        QxGuard([this] { Remove(FItems.back().get()); });
}

TIntermediateLayer* TIntermediateLayerList::AddByVersions(int AProductID, const TQxVersion& AHardware,
                                                          const TQxVersion& ASoftware)
{
    return Add(TIntermediateLayer::CreateByVersions(AProductID, AHardware, ASoftware));
}

TIntermediateLayer* TIntermediateLayerList::AddBySpec(const QString& AFileName)
{
    return Add(TIntermediateLayer::CreateBySpec(AFileName));
}

TIntermediateLayer* TIntermediateLayerList::AddByConfig(const QString& AFileName,
                                                        const QStringList& AReadNotices)
{
    TIntermediateLayer* layer = Add(TIntermediateLayer::CreateByConfig(AFileName, AReadNotices));
    // These events are raised after Add, so handlers set up during the lnAdded notification can
    // receive them; this mirrors the end of LoadConfig.
    if (layer->Log()->ExtraordinaryEvents(false) && layer->OnConfigFinished)
        layer->OnConfigFinished(layer);
    layer->DoConfigLoaded();
    return layer;
}

TIntermediateLayer* TIntermediateLayerList::AddBySpecOrConfig(const QString& AFileName)
{
    // A file whose original extension is "dsx", in any case, is loaded as a spec; every other file
    // is loaded as a configuration.
    if (TFileCompressor::ExtractOriginalExt(AFileName).compare(QLatin1String("dsx"), Qt::CaseInsensitive) ==
        0)
        return AddBySpec(AFileName);
    return AddByConfig(AFileName);
}
