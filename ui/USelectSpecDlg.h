// Choosing a device specification: the files of the specification pool grouped by
// product, with their hardware and firmware ranges and revisions.
#pragma once

#include "USelectFileDlg.h"

class TSelectSpecDlg : public TCustomSelectFileDlg
{
    Q_OBJECT
public:
    static constexpr int UnknownGroupID = 100000;

    explicit TSelectSpecDlg(QWidget* AParent = nullptr);

    // True when a specification was chosen; FileName is then its full name.
    bool Execute();

protected:
    // The specification pool's folder.
    QString Folder() const override;

private:
    void FillList();
};
