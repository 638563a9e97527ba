// The about box: product name, legal line, program version, environment table and the
// maker's web and e-mail addresses, in the colours and with the logo of the branding.
// Everything is prepared when the dialog is created.
#pragma once

#include <QDialog>
#include <QLabel>

#include <functional>

class QBoxLayout;
class QFrame;
class QPushButton;

// A label that acts as a link: hand cursor, underlined while the mouse is over it, and a
// click handler.
class TInfoLinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TInfoLinkLabel(QWidget* AParent = nullptr);

    std::function<void()> OnClick;

protected:
    void enterEvent(QEnterEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
    void SetUnderline(bool AValue);
};

class TInfoDlg : public QDialog
{
    Q_OBJECT
public:
    // Where the logo sits beside the texts.
    enum TLogoPosition
    {
        lpDesigned, // as designed: at the left, without a picture
        lpLeft,
        lpTop,
        lpRight,
        lpBottom
    };

    explicit TInfoDlg(QWidget* AParent = nullptr);
    ~TInfoDlg() override;

    // Opens the web address ("http://" put before it unless it names http or https
    // already) and the e-mail address ("mailto:") of the labels.
    void WebSiteLabelClick();
    void EMailLabelClick();
    // Ctrl+Shift+F12 asks for a command; "qolix" shows the exception tracer's window and
    // closes the dialog.
    void FormKeyDown(int AKey, Qt::KeyboardModifiers AModifiers);

    QLabel* LogoImage() const { return FLogoImage; }
    QWidget* TextPanel() const { return FTextPanel; }
    QLabel* ProductNameLabel() const { return FProductNameLabel; }
    QLabel* CopyrightLabel() const { return FCopyrightLabel; }
    QLabel* VersionLabel() const { return FVersionLabel; }
    QLabel* EnvVersionLabel() const { return FEnvVersionLabel; }
    TInfoLinkLabel* WebSiteLabel() const { return FWebSiteLabel; }
    TInfoLinkLabel* EMailLabel() const { return FEMailLabel; }
    QFrame* DividerShape() const { return FDividerShape; }
    QPushButton* OkButton() const { return FOkButton; }
    TLogoPosition LogoPosition() const { return FLogoPosition; }

    // The captions the link labels have when the branding gives no addresses.
    static QString DefaultWebSite() { return QStringLiteral("www.ostrana.invalid"); }
    static QString DefaultEMail() { return QStringLiteral("support@ostrana.invalid"); }

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void FormCreate();
    void PlaceLogo(TLogoPosition APosition);

    QBoxLayout* FContentLayout;
    QLabel* FLogoImage;
    QWidget* FTextPanel;
    QLabel* FProductNameLabel;
    QLabel* FCopyrightLabel;
    QLabel* FVersionLabel;
    QLabel* FEnvVersionLabel;
    TInfoLinkLabel* FWebSiteLabel;
    TInfoLinkLabel* FEMailLabel;
    QFrame* FDividerShape;
    QPushButton* FOkButton;
    TLogoPosition FLogoPosition = lpDesigned;
};
