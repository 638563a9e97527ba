// The notice dialog: shows one notice of a device specification (plain text, rich text
// or a small markup), opens the http, https and mailto addresses in its text with the
// desktop, can hold the user for some seconds before the notice may be closed, and offers
// the check box "Diese Mitteilung nicht mehr anzeigen.".
#pragma once

#include "UQxExceptions.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QTextBrowser;
class QTextCursor;
class QTimer;
class QUrl;
class TDeviceSpecNotice;
class TQxXMLElem;

QX_DECLARE_EXCEPTION(ENoticeError, EQxException)

class TNoticeDlg : public QDialog
{
public:
    // The longest wait before a notice may be closed, in seconds.
    static constexpr int MaxCloseDelay = 60;
    // Markup elements nested deeper than this show their text without further styles.
    static constexpr int MaxMarkupDepth = 64;

    explicit TNoticeDlg(QWidget* AParent = nullptr);

    // Shows the notice modally (through the prompter). The result is whether the user
    // ticked that the notice need not be shown again; a notice without text shows nothing
    // and gives false. With AConfirmable the check box is enabled and the notice's close
    // delay applies. Any failure raises "Fehler beim Anzeigen der Mitteilung.".
    static bool Execute(const TDeviceSpecNotice& ANotice, bool AConfirmable);

    // Fills the text by the element's "format": "rtf" rich text, "html" the markup,
    // anything else plain text. Addresses in the text become links.
    void LoadText(const TQxXMLElem& AText);

    // Seconds left before the notice may be closed (at most MaxCloseDelay).
    int CloseDelay() const { return FCloseDelay; }
    void SetCloseDelay(int AValue);

    QTextBrowser* NoticeText() const { return FNoticeText; }
    QCheckBox* ConfirmCheckBox() const { return FConfirmCheckBox; }
    QPushButton* OkButton() const { return FOkButton; }
    QTimer* CloseDelayTimer() const { return FCloseDelayTimer; }

    // One step of the countdown.
    void CloseDelayTimerTimer();
    // Ctrl+Shift+F12 ends the countdown at once.
    void SkipCountdown();

    // Renders the child nodes of AElement at ACursor in document order: text with the
    // cursor's format, elements "b", "i", "u", "font" (color, face, size) and "br" with
    // their styles added; other elements only pass their text on.
    static void RenderMarkup(QTextCursor& ACursor, const TQxXMLElem& AElement, int ADepth = 0);
    // Marks the http, https and mailto addresses of the text as links.
    static void MarkAddresses(QTextCursor ACursor);

    void done(int AResult) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void LinkClicked(const QUrl& AURL);
    // The dialog's height follows the text, within the screen.
    void FitToText();

    int FCloseDelay = 0;
    QLabel* FImage;
    QTextBrowser* FNoticeText;
    QCheckBox* FConfirmCheckBox;
    QPushButton* FOkButton;
    QTimer* FCloseDelayTimer;
};
