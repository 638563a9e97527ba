#include "UNoticeDlg.h"

#include "UCore.h"
#include "UDeviceSpecNotices.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxGraphicUtils.h"
#include "UQxPrompter.h"
#include "UQxXML.h"
#include "URtfReader.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

QString SConfirm()
{
    return QCoreApplication::translate("UNoticeDlg", "Diese Mitteilung nicht mehr anzeigen.");
}

QString SOk()
{
    return QCoreApplication::translate("UNoticeDlg", "Ok");
}

QString SOkCountdown()
{
    return QCoreApplication::translate("UNoticeDlg", "Ok (%d)");
}

QString SShowFailed()
{
    return QCoreApplication::translate("UNoticeDlg", "Fehler beim Anzeigen der Mitteilung.");
}

constexpr int kDialogWidth = 460;

// What counts as text the user can read, for the address a link opens. Text below
// kMinReadablePoints, or below kMinSizeFraction of the largest text of the same link
// (superscript and subscript at two thirds of their size), is too small to be noticed;
// text whose colour has a contrast ratio below kMinContrast to the colour behind it (as
// WCAG 2 measures it: 1 for the same colour, 21 for black on white; body text should have
// 4.5, and below 1.5 text fades into its background, such as #D5D5D5 or pure yellow on
// white) is not seen either. The colour behind the text is its highlight, the paragraph's
// and the table cell's shading, and the page.
constexpr qreal kMinReadablePoints = 4.0;
constexpr qreal kMinSizeFraction = 0.25;
constexpr qreal kMinContrast = 1.5;

// AColor painted over ABehind.
QColor Over(const QColor& AColor, const QColor& ABehind)
{
    const qreal a = AColor.alphaF();
    return QColor::fromRgbF(float(AColor.redF() * a + ABehind.redF() * (1 - a)),
                            float(AColor.greenF() * a + ABehind.greenF() * (1 - a)),
                            float(AColor.blueF() * a + ABehind.blueF() * (1 - a)));
}

// Relative luminance of an sRGB colour (WCAG 2).
qreal Luminance(const QColor& AColor)
{
    auto linear = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(AColor.redF()) + 0.7152 * linear(AColor.greenF()) +
           0.0722 * linear(AColor.blueF());
}

qreal ContrastRatio(const QColor& A, const QColor& B)
{
    const qreal a = Luminance(A);
    const qreal b = Luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The notice's text. It remembers where a link was clicked, so that the text the user
// sees of that link can be opened rather than a target hidden behind it.
class TNoticeTextBrowser : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;

    // The text shown for the link to AURL that the user activated: the one under the
    // mouse at a click, the selected one when it was chosen by keyboard, else the first one
    // in the text; AURL itself when no link of the text leads there. Only the parts of the
    // link that the user can read count.
    QString ShownLinkText(const QUrl& AURL) const
    {
        int position = -1;
        if (FClicked)
            position = document()->documentLayout()->hitTest(
                FClickPosition + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()),
                Qt::ExactHit);
        else if (textCursor().hasSelection())
            position = textCursor().selectionStart();
        if (position >= 0) {
            if (const std::optional<QString> shown =
                    LinkTextAt(document()->findBlock(position), position, AURL))
                return *shown;
        }
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            if (const std::optional<QString> shown = LinkTextAt(block, -1, AURL))
                return *shown;
        }
        return AURL.toString();
    }

protected:
    void mouseReleaseEvent(QMouseEvent* AEvent) override
    {
        FClicked = true;
        FClickPosition = AEvent->position();
        QTextBrowser::mouseReleaseEvent(AEvent);
        FClicked = false;
    }

private:
    // The readable text of the run of fragments of ABlock that link to AURL and hold the
    // character at APosition (-1: the first such run); nothing when there is no such run.
    std::optional<QString> LinkTextAt(const QTextBlock& ABlock, int APosition, const QUrl& AURL) const
    {
        QList<QTextFragment> run;
        bool holds = false;
        for (QTextBlock::iterator it = ABlock.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor() || QUrl(format.anchorHref()) != AURL) {
                if (holds)
                    break;
                run.clear();
                continue;
            }
            run.append(fragment);
            holds = holds || APosition < 0 ||
                    (fragment.position() <= APosition && APosition < fragment.position() + fragment.length());
        }
        if (!holds)
            return std::nullopt;
        qreal largest = 0;
        for (const QTextFragment& fragment : run)
            largest = std::max(largest, TextPoints(fragment.charFormat()));
        QString shown;
        for (const QTextFragment& fragment : run) {
            if (IsReadable(fragment, largest))
                shown += fragment.text();
        }
        return shown;
    }

    // Whether the user can read the text of AFragment of a link whose largest text is
    // ALargest points high.
    bool IsReadable(const QTextFragment& AFragment, qreal ALargest) const
    {
        const QTextCharFormat format = AFragment.charFormat();
        const qreal points = TextPoints(format);
        if (points < kMinReadablePoints || points < ALargest * kMinSizeFraction)
            return false;
        const QColor behind = Background(AFragment);
        const QBrush foreground = format.foreground();
        const QColor color =
            foreground.style() != Qt::NoBrush ? foreground.color() : palette().color(QPalette::Text);
        return ContrastRatio(Over(color, behind), behind) >= kMinContrast;
    }

    // The height of text in AFormat, in points.
    qreal TextPoints(const QTextCharFormat& AFormat) const
    {
        const QFont font = AFormat.font().resolve(document()->defaultFont());
        qreal points = font.pointSizeF();
        if (points <= 0)
            points = font.pixelSize() * 72.0 / std::max(logicalDpiY(), 1);
        if (AFormat.verticalAlignment() == QTextCharFormat::AlignSuperScript ||
            AFormat.verticalAlignment() == QTextCharFormat::AlignSubScript)
            points = points * 2 / 3;
        return points;
    }

    // The colour behind the text of AFragment: its highlight over the shading of its
    // paragraph, its table cells and frames, over the page.
    QColor Background(const QTextFragment& AFragment) const
    {
        QList<QBrush> layers; // the topmost first
        layers.append(AFragment.charFormat().background());
        layers.append(document()->findBlock(AFragment.position()).blockFormat().background());
        QTextCursor cursor(document());
        cursor.setPosition(AFragment.position());
        for (QTextFrame* frame = cursor.currentFrame(); frame; frame = frame->parentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(frame))
                layers.append(table->cellAt(AFragment.position()).format().background());
            layers.append(frame->frameFormat().background());
        }
        QColor color = viewport()->palette().color(viewport()->backgroundRole());
        for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
            if (it->style() != Qt::NoBrush)
                color = Over(it->color(), color);
        }
        return color;
    }

    bool FClicked = false;
    QPointF FClickPosition;
};

} // namespace

TNoticeDlg::TNoticeDlg(QWidget* AParent) : QDialog(AParent)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* output = new QFrame(this);
    output->setAutoFillBackground(true);
    QPalette palette = output->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    // Black text on the white panel, also where the desktop's theme writes light on dark.
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    output->setPalette(palette);
    auto* outputLayout = new QHBoxLayout(output);
    outputLayout->setContentsMargins(8, 8, 8, 8);
    outputLayout->setSpacing(8);
    FImage = new QLabel(output);
    FImage->setFixedWidth(32);
    FImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    outputLayout->addWidget(FImage);
    FNoticeText = new TNoticeTextBrowser(output);
    FNoticeText->setFrameShape(QFrame::NoFrame);
    FNoticeText->setReadOnly(true);
    FNoticeText->setOpenLinks(false);
    FNoticeText->setOpenExternalLinks(false);
    FNoticeText->setPalette(palette);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    FNoticeText->document()->setDefaultFont(font);
    QObject::connect(FNoticeText, &QTextBrowser::anchorClicked, this,
                     [this](const QUrl& AURL) { QxGuard([&] { LinkClicked(AURL); }); });
    outputLayout->addWidget(FNoticeText, 1);
    layout->addWidget(output, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background-color: %1; border: none;").arg(ColorToQColor(clActiveBorder).name()));
    layout->addWidget(divider);

    auto* input = new QWidget(this);
    auto* inputLayout = new QVBoxLayout(input);
    inputLayout->setContentsMargins(8, 6, 8, 6);
    FConfirmCheckBox = new QCheckBox(SConfirm(), input);
    inputLayout->addWidget(FConfirmCheckBox, 0, Qt::AlignHCenter);
    FOkButton = new QPushButton(SOk(), input);
    FOkButton->setDefault(true);
    FOkButton->setAutoDefault(true);
    inputLayout->addWidget(FOkButton, 0, Qt::AlignHCenter);
    layout->addWidget(input);
    QObject::connect(FOkButton, &QPushButton::clicked, this, [this] { accept(); });

    FCloseDelayTimer = new QTimer(this);
    FCloseDelayTimer->setInterval(1000);
    QObject::connect(FCloseDelayTimer, &QTimer::timeout, this,
                     [this] { QxGuard([this] { CloseDelayTimerTimer(); }); });
    auto* skip = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F12), this);
    QObject::connect(skip, &QShortcut::activated, this, [this] { QxGuard([this] { SkipCountdown(); }); });

    resize(kDialogWidth, 200);
}

void TNoticeDlg::SetCloseDelay(int AValue)
{
    FCloseDelay = std::clamp(AValue, 0, MaxCloseDelay);
}

// ---------------------------------------------------------------------------------------
// Text

void TNoticeDlg::LoadText(const TQxXMLElem& AText)
{
    const QString format = AText.Properties().Value(QStringLiteral("format")).toLower();
    QTextDocument* document = FNoticeText->document();
    if (format == QLatin1String("rtf")) {
        TRtfReader().Read(RtfStringToBytes(AText.Value()), *document);
    } else if (format == QLatin1String("html")) {
        document->clear();
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        RenderMarkup(cursor, AText);
        cursor.endEditBlock();
    } else {
        FNoticeText->setPlainText(AText.Value());
    }
    MarkAddresses(QTextCursor(document));
}

void TNoticeDlg::RenderMarkup(QTextCursor& ACursor, const TQxXMLElem& AElement, int ADepth)
{
    const QTextCharFormat outer = ACursor.charFormat();
    for (const TQxXMLElem* node : AElement.Items()) {
        if (node->Kind() == xnText || node->Kind() == xnCData) {
            ACursor.insertText(node->Value(), outer);
            continue;
        }
        if (!node->IsElement())
            continue;
        if (ADepth >= MaxMarkupDepth) {
            ACursor.insertText(node->Value(), outer);
            continue;
        }
        QTextCharFormat format = outer;
        const QString name = node->Name().toLower();
        if (name == QLatin1String("b")) {
            format.setFontWeight(QFont::Bold);
        } else if (name == QLatin1String("i")) {
            format.setFontItalic(true);
        } else if (name == QLatin1String("u")) {
            format.setFontUnderline(true);
        } else if (name == QLatin1String("font")) {
            const TQxXMLProps& props = node->Properties();
            const QColor current =
                format.foreground().style() == Qt::NoBrush ? QColor(Qt::black) : format.foreground().color();
            format.setForeground(ColorToQColor(QxGraphicUtils::CommonStringToColor(
                props.Value(QStringLiteral("color")), QColorToColor(current))));
            const QString face = props.Value(QStringLiteral("face"));
            if (!face.isEmpty())
                format.setFontFamilies({face});
            const int currentSize =
                int(format.fontPointSize() > 0 ? format.fontPointSize()
                                               : ACursor.document()->defaultFont().pointSize());
            const int size = StrToIntDef(props.Value(QStringLiteral("size")), currentSize);
            if (size > 0)
                format.setFontPointSize(size);
        } else if (name == QLatin1String("br")) {
            ACursor.insertBlock();
        }
        ACursor.setCharFormat(format);
        RenderMarkup(ACursor, *node, ADepth + 1);
        ACursor.setCharFormat(outer);
    }
}

void TNoticeDlg::MarkAddresses(QTextCursor ACursor)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:https?://|mailto:)[^\s<>"]+[^\s<>"\.,;:!?\)\]])"),
        QRegularExpression::CaseInsensitiveOption);
    QTextDocument* document = ACursor.document();
    QTextCursor found = document->find(pattern, 0);
    while (!found.isNull()) {
        // Links the text brings along stay as they are.
        if (!found.charFormat().isAnchor()) {
            QTextCharFormat link;
            link.setAnchor(true);
            link.setAnchorHref(found.selectedText());
            link.setFontUnderline(true);
            link.setForeground(QColor(0, 0, 0xCC));
            found.mergeCharFormat(link);
        }
        found = document->find(pattern, found);
    }
}

void TNoticeDlg::LinkClicked(const QUrl& AURL)
{
    // The address opened is the text the user can read of the link, never a target hidden
    // behind it nor text too small or too faint to be seen; only http, https and mailto
    // addresses open, anything else is refused.
    QxFileUtils::ExecuteURL(static_cast<TNoticeTextBrowser*>(FNoticeText)->ShownLinkText(AURL));
}

void TNoticeDlg::FitToText()
{
    QTextDocument* document = FNoticeText->document();
    document->setTextWidth(FNoticeText->viewport()->width());
    const int textHeight = int(std::ceil(document->size().height())) + 2 * FNoticeText->frameWidth();
    int height = textHeight + (this->height() - FNoticeText->height());
    if (const QScreen* screen = this->screen())
        height = std::min(height, screen->availableGeometry().height() * 9 / 10);
    resize(width(), std::max(height, minimumSizeHint().height()));
}

// ---------------------------------------------------------------------------------------
// Countdown and closing

void TNoticeDlg::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    FitToText();
    if (FCloseDelay > 0) {
        FOkButton->setEnabled(false);
        FOkButton->setText(Format(SOkCountdown(), FCloseDelay));
        FCloseDelayTimer->start();
    }
}

void TNoticeDlg::CloseDelayTimerTimer()
{
    --FCloseDelay;
    if (FCloseDelay < 1) {
        FCloseDelay = 0;
        FCloseDelayTimer->stop();
        FOkButton->setEnabled(true);
        FOkButton->setText(SOk());
        FOkButton->setFocus();
    } else {
        FOkButton->setText(Format(SOkCountdown(), FCloseDelay));
    }
}

void TNoticeDlg::SkipCountdown()
{
    if (FCloseDelay <= 0)
        return;
    FCloseDelay = 0;
    CloseDelayTimerTimer();
}

void TNoticeDlg::done(int AResult)
{
    // Neither the close button nor Escape ends the notice during the countdown.
    if (!FOkButton->isEnabled())
        return;
    QDialog::done(AResult);
}

void TNoticeDlg::reject()
{
    // Escape acts as the Ok button.
    if (FOkButton->isEnabled())
        accept();
}

void TNoticeDlg::closeEvent(QCloseEvent* AEvent)
{
    if (!FOkButton->isEnabled()) {
        AEvent->ignore();
        return;
    }
    QDialog::closeEvent(AEvent);
}

// ---------------------------------------------------------------------------------------

bool TNoticeDlg::Execute(const TDeviceSpecNotice& ANotice, bool AConfirmable)
{
    try {
        const TQxXMLElem* text = ANotice.SpecText();
        if (!text)
            return false;
        TNoticeDlg dialog(QApplication::activeWindow());
        dialog.setWindowTitle(ANotice.SpecCaption());
        if (AConfirmable)
            dialog.SetCloseDelay(ANotice.SpecCloseDelay());
        dialog.FConfirmCheckBox->setEnabled(AConfirmable);
        dialog.LoadText(*text);
        QxPrompter().ExecDialog(dialog);
        return dialog.FConfirmCheckBox->isChecked();
    } catch (...) {
        // The cause goes along as the inner exception.
        throw ENoticeError(SShowFailed(), QStringLiteral("TNoticeDlg"));
    }
}
