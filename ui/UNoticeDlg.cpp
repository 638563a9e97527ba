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
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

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

// The notice's text. It remembers where a link was clicked, so that the text the user
// sees of that link can be opened rather than a target hidden behind it.
class TNoticeTextBrowser : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;

    // The text shown for the link to AURL that the user activated: the one under the
    // mouse at a click, the selected one when it was chosen by keyboard, else the first one
    // in the text; AURL itself when no link of the text leads there.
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
            const QString shown = LinkTextAt(document()->findBlock(position), position, AURL);
            if (!shown.isNull())
                return shown;
        }
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            const QString shown = LinkTextAt(block, -1, AURL);
            if (!shown.isNull())
                return shown;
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
    // The text of the run of fragments of ABlock that link to AURL and hold the character
    // at APosition (-1: the first such run); a null text when there is none.
    static QString LinkTextAt(const QTextBlock& ABlock, int APosition, const QUrl& AURL)
    {
        QString run;
        bool holds = false;
        for (QTextBlock::iterator it = ABlock.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor() || QUrl(format.anchorHref()) != AURL) {
                if (holds)
                    break;
                run = QString();
                continue;
            }
            run += fragment.text();
            holds = holds || APosition < 0 ||
                    (fragment.position() <= APosition && APosition < fragment.position() + fragment.length());
        }
        return holds ? run : QString();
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
    // The address opened is the text the user sees of the link, never a target hidden
    // behind it; only http, https and mailto addresses open, anything else is refused.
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
