/*
 * Builds an information dialog with the product name, legal line, version, environment label, web
 * site and e-mail address. Its texts, colours and optional logo come from the core's branding
 * file, with built-in fallbacks. The constructor lays out the widgets and then calls FormCreate,
 * which fills the texts, applies the colours and uses PlaceLogo to decide where the logo goes. The
 * two address labels are TInfoLinkLabel widgets that underline on hover and run OnClick, which
 * opens the address through QxFileUtils::ExecuteURL. Ctrl+Shift+F12 opens a debug prompt that can
 * show the exception trace.
 */
#include "UInfoDlg.h"

#include "UBranding.h"
#include "UCore.h"
#include "UEnvironmentSpec.h"
#include "UQxDirectoryUtils.h"
#include "UQxExceptionTracing.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxGraphicUtils.h"
#include "UQxPrompter.h"
#include "UQxVersionUtils.h"

#include <QBoxLayout>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>

namespace {

// Fallback colours, used when the branding file gives no bg-color or link-color.
constexpr TColor DesignedBackground = 0x5A5360;
constexpr TColor DesignedLink = 0xFFA600;

void SetTextColour(QWidget* AWidget, const QColor& AColour)
{
    // Labels draw their text in WindowText, so this changes one widget's text colour and leaves
    // the dialog's palette alone.
    QPalette colours = AWidget->palette();
    colours.setColor(QPalette::WindowText, AColour);
    AWidget->setPalette(colours);
}

} // namespace

// ---------------------------------------------------------------------------------------

TInfoLinkLabel::TInfoLinkLabel(QWidget* AParent) : QLabel(AParent)
{
    // Plain text, so a branded address is never read as rich text.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
}

void TInfoLinkLabel::enterEvent(QEnterEvent* AEvent)
{
    QLabel::enterEvent(AEvent);
    SetUnderline(true);
}

void TInfoLinkLabel::leaveEvent(QEvent* AEvent)
{
    QLabel::leaveEvent(AEvent);
    SetUnderline(false);
}

void TInfoLinkLabel::mouseReleaseEvent(QMouseEvent* AEvent)
{
    QLabel::mouseReleaseEvent(AEvent);
    // A click counts only when the left button is released inside the label, so pressing and then
    // dragging out cancels it; nothing happens while OnClick is empty.
    if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()) && OnClick)
        QxGuard([this] { OnClick(); });
}

void TInfoLinkLabel::SetUnderline(bool AValue)
{
    QFont f = font();
    f.setUnderline(AValue);
    setFont(f);
}

// ---------------------------------------------------------------------------------------

TInfoDlg::TInfoDlg(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("InfoDlg"));
    setWindowTitle(tr("Info"));
    setAutoFillBackground(true);

    FLogoImage = new QLabel(this);
    FLogoImage->setAlignment(Qt::AlignCenter);
    FLogoImage->hide();

    FTextPanel = new QWidget(this);
    FTextPanel->setMinimumWidth(300);
    FProductNameLabel = new QLabel(FTextPanel);
    QFont large(QStringLiteral("Arial"));
    large.setPixelSize(29);
    FProductNameLabel->setFont(large);
    FCopyrightLabel = new QLabel(FTextPanel);
    FVersionLabel = new QLabel(FTextPanel);
    FEnvVersionLabel = new QLabel(FTextPanel);
    FWebSiteLabel = new TInfoLinkLabel(FTextPanel);
    // This built-in address stays unless FormCreate finds one in the branding file.
    FWebSiteLabel->setText(DefaultWebSite());
    FWebSiteLabel->OnClick = [this] { WebSiteLabelClick(); };
    FEMailLabel = new TInfoLinkLabel(FTextPanel);
    FEMailLabel->setText(DefaultEMail());
    FEMailLabel->OnClick = [this] { EMailLabelClick(); };
    auto* texts = new QVBoxLayout(FTextPanel);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addStretch();
    for (QLabel* label : {FProductNameLabel, FCopyrightLabel, FVersionLabel, FEnvVersionLabel,
                          static_cast<QLabel*>(FWebSiteLabel), static_cast<QLabel*>(FEMailLabel)}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        texts->addWidget(label, 0, Qt::AlignHCenter);
    }
    texts->insertSpacing(2, 6);
    texts->insertSpacing(6, 6);
    texts->addStretch();

    FDividerShape = new QFrame(this);
    FDividerShape->setFixedHeight(1);
    // One pixel high and filled with its Window colour, which FormCreate sets to the text colour,
    // so it draws as a line.
    FDividerShape->setAutoFillBackground(true);

    FOkButton = new QPushButton(tr("Ok"), this);
    FOkButton->setDefault(true);
    FOkButton->setMinimumWidth(90);
    connect(FOkButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttonPanel = new QHBoxLayout;
    buttonPanel->addStretch();
    buttonPanel->addWidget(FOkButton);
    buttonPanel->addStretch();

    // Kept as a member so that PlaceLogo can change its direction and the logo's slot.
    FContentLayout = new QBoxLayout(QBoxLayout::LeftToRight);
    FContentLayout->setSpacing(8);
    FContentLayout->addWidget(FLogoImage, 0, Qt::AlignCenter);
    FContentLayout->addWidget(FTextPanel, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(0);
    layout->addLayout(FContentLayout, 1);
    layout->addSpacing(8);
    layout->addWidget(FDividerShape);
    layout->addSpacing(7);
    layout->addLayout(buttonPanel);
    // Fixed size: the dialog takes the layout's size hint and follows it when the logo is shown or
    // moved.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    FormCreate();
}

TInfoDlg::~TInfoDlg() = default;

void TInfoDlg::FormCreate()
{
    TBrandingFile& branding = Core().Branding();

    FProductNameLabel->setText(
        branding.GetString(QStringLiteral("product-name"), QxApplicationInfo::ProductName()));
    // The legal line: one placeholder for the holder.
    FCopyrightLabel->setText(Format(
        tr("%s"), branding.GetString(QStringLiteral("copyright"), QxApplicationInfo::LegalCopyright())));
    FVersionLabel->setText(Format(tr("Version %s"), QxApplicationInfo::Version().AsString()));
    QString environment;
    // environment is assigned only if SpecLabel returns; otherwise it keeps its empty value.
    QxGuard([&environment] { environment = Core().Environment().SpecLabel(); });
    FEnvVersionLabel->setText(Format(tr("Umgebungsdatei: %s"), environment));
    // The text set in the constructor serves as the fallback.
    FWebSiteLabel->setText(branding.GetString(QStringLiteral("website"), FWebSiteLabel->text()));
    FEMailLabel->setText(branding.GetString(QStringLiteral("e-mail"), FEMailLabel->text()));

    // Colours.
    const QColor background =
        ColorToQColor(branding.GetColor(QStringLiteral("bg-color"), DesignedBackground));
    const QColor text = ColorToQColor(branding.GetColor(QStringLiteral("font-color"), clWhite));
    const QColor link = ColorToQColor(branding.GetColor(QStringLiteral("link-color"), DesignedLink));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, background);
    colours.setColor(QPalette::WindowText, text);
    setPalette(colours);
    SetTextColour(FProductNameLabel, text);
    QPalette divider = FDividerShape->palette();
    divider.setColor(QPalette::Window, text);
    FDividerShape->setPalette(divider);
    SetTextColour(FWebSiteLabel, link);
    SetTextColour(FEMailLabel, link);

    // Logo: only an authentic picture is shown.
    QString defaultPosition;
    const QString logo = branding.GetString(QStringLiteral("logo"), QString());
    if (!logo.isEmpty()) {
        // The program's folder: the bin folder of the core.
        const QString fileName = QxDirectoryUtils::RelativeToAbsFile(logo, Core().AppPaths().bin.root);
        QFile file(fileName);
        // A file that cannot be opened leaves the logo hidden and the default position empty.
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray content = file.readAll();
            bool authentic = false;
            try {
                // An authenticity check that throws counts as not authentic, so the logo is not
                // shown.
                authentic = Core().GetFileAuthenticityState(fileName, content) == asAuthentic;
            } catch (const std::exception&) {
                authentic = false;
            }
            QImage picture;
            // Both conditions must hold: an authentic file that is not a readable image is not
            // shown either.
            if (authentic && picture.loadFromData(content)) {
                FLogoImage->setPixmap(QPixmap::fromImage(picture));
                FLogoImage->setFixedSize(picture.size());
                FLogoImage->show();
                // With a logo shown, the fallback position is left; without one it stays empty and
                // ends as lpDesigned below.
                defaultPosition = QStringLiteral("left");
            }
        }
    }
    // Compared in lower case, so "Top" and "TOP" both select lpTop; any other value, the empty one
    // included, gives lpDesigned.
    const QString position = branding.GetString(QStringLiteral("logo-position"), defaultPosition).toLower();
    if (position == QLatin1String("left"))
        PlaceLogo(lpLeft);
    else if (position == QLatin1String("top"))
        PlaceLogo(lpTop);
    else if (position == QLatin1String("right"))
        PlaceLogo(lpRight);
    else if (position == QLatin1String("bottom"))
        PlaceLogo(lpBottom);
    else
        PlaceLogo(lpDesigned);
}

void TInfoDlg::PlaceLogo(TLogoPosition APosition)
{
    FLogoPosition = APosition;
    // Removed first so that insertWidget does not add the logo a second time.
    FContentLayout->removeWidget(FLogoImage);
    const bool vertical = APosition == lpTop || APosition == lpBottom;
    FContentLayout->setDirection(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // lpLeft, lpTop and lpDesigned put the logo before the text panel; lpRight and lpBottom put it
    // after. For example, bottom gives a top-to-bottom layout with the logo at index 1.
    const bool first = APosition != lpRight && APosition != lpBottom;
    FContentLayout->insertWidget(first ? 0 : 1, FLogoImage, 0, Qt::AlignCenter);
}

void TInfoDlg::WebSiteLabelClick()
{
    QString address = FWebSiteLabel->text().trimmed();
    if (!address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        address.prepend(QLatin1String("http://"));
    QxFileUtils::ExecuteURL(address);
}

void TInfoDlg::EMailLabelClick()
{
    QxFileUtils::ExecuteURL(QStringLiteral("mailto:") + FEMailLabel->text().trimmed());
}

void TInfoDlg::FormKeyDown(int AKey, Qt::KeyboardModifiers AModifiers)
{
    // Only F12 with exactly Ctrl and Shift passes. The keypad flag is masked out, and any further
    // modifier such as Alt fails the comparison.
    if (AKey != Qt::Key_F12 ||
        (AModifiers & ~Qt::KeypadModifier) != (Qt::ControlModifier | Qt::ShiftModifier))
        return;
    QString command;
    if (!QxPrompter().InputQuery(this, QStringLiteral("Debug"), QStringLiteral("Command:"), command))
        return;
    // The command is compared without regard to case; on a match the trace is shown and the dialog
    // closes.
    if (command.compare(QLatin1String("qolix"), Qt::CaseInsensitive) == 0) {
        QxExceptionTracer::ShowTrace();
        accept();
    }
}

void TInfoDlg::keyPressEvent(QKeyEvent* AEvent)
{
    // Every F12, with or without modifiers, is consumed here and never reaches QDialog; other keys
    // take the default handling.
    if (AEvent->key() == Qt::Key_F12) {
        QxGuard([&] { FormKeyDown(AEvent->key(), AEvent->modifiers()); });
        AEvent->accept();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}
