/*
 * Builds quality reports and sends them as the JSON-RPC call "send_report". TQxQCReport holds the
 * dialog texts, the endpoint, the HTML report lines and a read timeout. Execute shows
 * TQxQCReportDlg, and its Send button passes the typed comment to Send. Send puts the report
 * lines, the HTML environment description and the comment into named parameters and wraps any
 * failure in EQxQCReportError. EnvironmentInfo gathers version, system, processor, memory and
 * screen facts from /proc and Qt, and QxQualityManager::ReportError fills a report with an
 * exception's history and stack trace.
 */
#include "UQxQualityManagement.h"

#include "UQxExceptionDlg.h"
#include "UQxFormat.h"
#include "UQxJSONRPC.h"
#include "UQxLanguageUtils.h"
#include "UQxMeasurementUtils.h"
#include "UQxPrompter.h"
#include "UQxResStrings.h"
#include "UQxVersionUtils.h"

#include "QxBuildInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSysInfo>
#include <QVBoxLayout>

namespace {

// The texts are translated on every call, so they follow the language in use at that moment.
QString SCaption()
{
    return QCoreApplication::translate("UQxQualityManagement", "QC-Bericht");
}

QString SInfo()
{
    return QCoreApplication::translate(
        "UQxQualityManagement", "Bitte beachten Sie, dass dieser Bericht nur zum Melden von "
                                "Verbesserungsvorschlägen und Fehlern dient. Jegliche andere Anfrage, wie "
                                "z.B. nach Hilfe, kann nicht bearbeitet werden.");
}

QString SSend()
{
    return QCoreApplication::translate("UQxQualityManagement", "Senden");
}

QString SCancel()
{
    return QCoreApplication::translate("UQxQualityManagement", "Abbrechen");
}

// Put after every line by EnvironmentInfo and Send, including the last line.
const QString CRLF = QStringLiteral("\r\n");

// Values of /proc/meminfo in bytes.
struct TMemory
{
    long double Total = 0;
    long double Free = 0;
    long double Swap = 0;
};

TMemory ReadMemory()
{
    TMemory memory;
    QFile file(QStringLiteral("/proc/meminfo"));
    // An unreadable file leaves all three values at 0.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return memory;
    bool haveAvailable = false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // simplified collapses the spacing, so "MemTotal:   16314188 kB" splits into "MemTotal:",
        // "16314188" and "kB"; 16314188 * 1024 gives 16705728512 bytes.
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        // A field that is not a number reads as 0.
        const long double bytes = parts.at(1).toDouble() * 1024.0L;
        // MemAvailable wins over MemFree in either order: MemFree is only taken while MemAvailable
        // has not been seen, and a later MemAvailable overwrites it.
        if (parts.at(0) == "MemTotal:")
            memory.Total = bytes;
        else if (parts.at(0) == "MemAvailable:") {
            memory.Free = bytes;
            haveAvailable = true;
        } else if (parts.at(0) == "MemFree:" && !haveAvailable)
            memory.Free = bytes;
        else if (parts.at(0) == "SwapTotal:")
            memory.Swap = bytes;
    }
    return memory;
}

QString ProcessorName()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray& line : lines) {
            const int colon = line.indexOf(':');
            // The first "model name" line wins; colon > 0 skips lines that begin with a colon.
            if (colon > 0 && line.left(colon).trimmed() == "model name")
                return QString::fromUtf8(line.mid(colon + 1).trimmed());
        }
    }
    // With no model name, the CPU architecture name is used instead.
    return QSysInfo::currentCpuArchitecture();
}

// The kernel's numbers: "6.1.0-18-amd64" gives 6, 1 and 0.
QList<int> KernelNumbers()
{
    QList<int> numbers;
    const QString version = QSysInfo::kernelVersion();
    QString digits;
    // The appended space makes sure the last run of digits is stored.
    for (const QChar c : version + QLatin1Char(' ')) {
        if (c.isDigit()) {
            digits += c;
            continue;
        }
        if (!digits.isEmpty())
            numbers << digits.toInt();
        digits.clear();
        // Reading stops at the first character that is neither a digit nor a dot, so in
        // "6.1.0-18-amd64" everything from "-18" on is ignored.
        if (c != QLatin1Char('.'))
            break;
    }
    return numbers;
}

} // namespace

// ---------------------------------------------------------------------------------------
// QxQualityManager

QString QxQualityManager::EnvironmentInfo(bool AHTML)
{
    // The application facts are loaded before OriginalFilename and Version are read.
    QxApplicationInfo::Load();
    QStringList lines;
    lines << QxApplicationInfo::OriginalFilename();
    lines << Format(QStringLiteral("Version %s (%s)"), QxApplicationInfo::Version().AsString(),
                    CurrentLangExt().toLower());
    lines << QString();
    // This system has no product type; the nearest fact is that it is not known.
    lines << QSysInfo::prettyProductName() + QStringLiteral(" Unknown");
    lines << QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
    const QList<int> kernel = KernelNumbers();
    // The third kernel number serves as the build: "5.15.90" gives Build 90, and a kernel with
    // fewer than three numbers gives Build 0.
    lines << Format(QStringLiteral("Build %d"), kernel.size() > 2 ? kernel.at(2) : 0);
    lines << QString();
    lines << ProcessorName();
    lines << QString();
    const TMemory memory = ReadMemory();
    lines << QxMeasurementUtils::AdequateBinaryPrefixEx(memory.Total, QStringLiteral("B"), -1) +
                 QStringLiteral(" memory");
    lines << QxMeasurementUtils::AdequateBinaryPrefixEx(memory.Free, QStringLiteral("B"), -1) +
                 QStringLiteral(" free");
    lines << QxMeasurementUtils::AdequateBinaryPrefixEx(memory.Swap, QStringLiteral("B"), -1) +
                 QStringLiteral(" swap file");
    lines << QString();
    int width = 0;
    int height = 0;
    int depth = 0;
    // Without a primary screen the line reads "Display 0x0, 0 bit".
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        width = screen->geometry().width();
        height = screen->geometry().height();
        depth = screen->depth();
    }
    lines << Format(QStringLiteral("Display %dx%d, %d bit"), width, height, depth);

    QString result;
    for (const QString& line : lines)
        result += (AHTML ? line.toHtmlEscaped() : line) + CRLF;
    if (AHTML)
        result = QStringLiteral("<pre>") + result + QStringLiteral("</pre>");
    return result;
}

void QxQualityManager::ReportError(TQxExceptionDlg* AExceptionDlg)
{
    // The exception dialog becomes the caller, so the report dialog opens modally over it.
    ReportError(AExceptionDlg->GetHistory(), AExceptionDlg->GetStacktrace(), AExceptionDlg);
}

void QxQualityManager::ReportError(const QString& AHistory, const QString& AStacktrace, QWidget* ACaller)
{
    TQxQCReport report;
    report.SetDlgInfoMsg(SQxQCReportOnlyOnRequest());
    // History and stack trace are HTML-escaped because the report lines are sent as HTML.
    const QString section = QStringLiteral("<h2>%s:</h2><p><pre>%s</pre></p>");
    report.ReportText() << Format(section, QStringLiteral("History"), AHistory.toHtmlEscaped());
    report.ReportText() << Format(section, QStringLiteral("Stacktrace"), AStacktrace.toHtmlEscaped());
    report.Execute(ACaller);
}

// ---------------------------------------------------------------------------------------
// TQxQCReport

TQxQCReport::TQxQCReport(QObject* AOwner) : QObject(AOwner) {}

TQxQCReport::~TQxQCReport() = default;

void TQxQCReport::Execute(QWidget* ACaller)
{
    // The dialog keeps a pointer to this report; both live only until Execute returns.
    TQxQCReportDlg dialog(ACaller, this);
    // An empty title or info text leaves the dialog's own caption and information text in place.
    if (!FDlgTitle.isEmpty())
        dialog.setWindowTitle(FDlgTitle);
    if (!FDlgInfoMsg.isEmpty())
        dialog.InfoLabel()->setText(FDlgInfoMsg);
    // Shown through the prompter so an installed prompter can answer the dialog.
    QxPrompter().ExecDialog(dialog);
}

QString TQxQCReport::BuiltInURL()
{
    return QStringLiteral(OSTRANA_QC_REPORT_URL);
}

QString TQxQCReport::DefaultURL()
{
    // The environment variable comes first; only when it is empty or unset is the setting read,
    // with the built-in address as its default.
    const QString fromEnvironment = qEnvironmentVariable("OSTRANA_QC_REPORT_URL");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QxApplicationInfo::Load();
    // The setting is read from an INI file in user scope, keyed by the company and product name.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QxApplicationInfo::CompanyName(),
                       QxApplicationInfo::ProductName());
    return settings.value(QStringLiteral("Services/QCReportURL"), BuiltInURL()).toString();
}

// ---------------------------------------------------------------------------------------
// TQxQCReportDlg

TQxQCReportDlg::TQxQCReportDlg(QWidget* AOwner, TQxQCReport* AReport) : QDialog(AOwner), FReport(AReport)
{
    setWindowTitle(SCaption());
    // Every widget is parented to the dialog, so the dialog frees them.
    FInfoLabel = new QLabel(SInfo(), this);
    FInfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    FInfoLabel->setWordWrap(true);
    FMsgMemo = new QPlainTextEdit(this);
    FMsgMemo->setObjectName(QStringLiteral("MsgMemo"));
    FMsgMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FOkButton = new QPushButton(SSend(), this);
    FOkButton->setObjectName(QStringLiteral("OkButton"));
    // Send is the default button, so Enter sends; Cancel is kept from becoming the default when it
    // gets focus.
    FOkButton->setDefault(true);
    FCancelButton = new QPushButton(SCancel(), this);
    FCancelButton->setObjectName(QStringLiteral("CancelButton"));
    FCancelButton->setAutoDefault(false);

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(FOkButton);
    buttons->addStretch(1);
    buttons->addWidget(FCancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(FInfoLabel);
    layout->addWidget(FMsgMemo, 1);
    layout->addLayout(buttons);
    resize(420, 300);

    connect(FOkButton, &QPushButton::clicked, this, [this] { QxGuard([this] { OkButtonClick(); }); });
    // Cancel closes the dialog without sending anything.
    connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TQxQCReportDlg::~TQxQCReportDlg() = default;

void TQxQCReportDlg::OkButtonClick()
{
    // If Send throws, the confirmation and accept are skipped, so the dialog stays open with the
    // comment kept.
    FReport->Send(FMsgMemo->toPlainText());
    QxPrompter().MessageBox(this, TQxMsgDlgType::mtInformation, QString(), SQxQCReportSent(), QMessageBox::Ok,
                            QMessageBox::Ok);
    accept();
}

void TQxQCReport::Send(const QString& AUserComment)
{
    try {
        TQxJSONRPCClientHTTP client;
        // An empty FURL means DefaultURL is looked up at the moment of sending.
        client.SetRequestURL(FURL.isEmpty() ? DefaultURL() : FURL);
        client.SetReadTimeout(FReadTimeout);
        QxApplicationInfo::Load();
        TQxJSONValues* params = client.RequestParams(rptNamed);
        params->AddString(QStringLiteral("proto_version"), QStringLiteral("1.0"));
        params->AddString(QStringLiteral("source_product"), QxApplicationInfo::InternalName());
        params->AddString(QStringLiteral("environment"), QxQualityManager::EnvironmentInfo(true));
        QString report;
        for (const QString& line : FReportText)
            report += line + CRLF;
        // With no report lines the "report" parameter is left out altogether, while "user_comment"
        // is always sent, even when it is empty.
        if (!report.isEmpty())
            params->AddString(QStringLiteral("report"), report);
        params->AddString(QStringLiteral("user_comment"), AUserComment);
        client.CallMethod(QStringLiteral("send_report"), rrtRequest);
    } catch (...) {
        // Anything thrown in the block, including errors from DefaultURL or EnvironmentInfo, is
        // rethrown as EQxQCReportError with the caught exception as its cause.
        throw EQxQCReportError(SQxQCReportNotSent(), std::current_exception(), QStringLiteral("TQxQCReport"));
    }
}
