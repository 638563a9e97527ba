// Branding: product name, texts, colours and logo of the program as delivered, read from
// "branding.json" in the program's bin folder. The branding takes effect only when the
// file is authentic; otherwise every query returns the caller's default.
#pragma once

#include "UQxExceptions.h"
#include "UQxGraphicUtils.h"

#include <QByteArray>
#include <QString>

#include <memory>

class TQxJSONFile;
class TQxJSONValues;

QX_DECLARE_EXCEPTION(EBrandingError, EQxException)

class TBrandingFile
{
public:
    // Reads the file. Never raises for a bad file: a missing file gives no branding, a
    // file that cannot be read or parsed gives no branding and is reported through the
    // exception dialog.
    explicit TBrandingFile(const QString& AFileName);
    ~TBrandingFile();
    TBrandingFile(const TBrandingFile&) = delete;
    TBrandingFile& operator=(const TBrandingFile&) = delete;

    // True at creation; the core sets it to whether the file is authentic.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue) { FEnabled = AValue; }
    const QString& FileName() const { return FFileName; }
    // The bytes read at creation (empty when the file is missing or unreadable), so that
    // the authenticity check looks at the bytes that were parsed. ReleaseContent frees
    // them once checked.
    const QByteArray& Content() const { return FContent; }
    void ReleaseContent() { FContent = QByteArray(); }

    // Enabled and a branding object was chosen.
    bool IsAvailable() const;
    // The member AName of the chosen branding as text; ADefault when the member is
    // missing or no branding is available.
    QString GetString(const QString& AName, const QString& ADefault) const;
    // The colour text of the member AName; ADefault when missing, not a colour, or no
    // branding is available.
    TColor GetColor(const QString& AName, TColor ADefault) const;

private:
    void Load();

    bool FEnabled = true;
    QString FFavoredLang;
    QString FFileName;
    QByteArray FContent;
    std::unique_ptr<TQxJSONFile> FData;
    TQxJSONValues* FBranding = nullptr;
};
