// A drop-down list of colours: the sixteen standard colours with their names, and a first
// entry for a colour of the user's own choice, picked in the colour dialog.
#pragma once

#include "UQxGraphicUtils.h"

#include <QComboBox>

#include <functional>

class TColorBox : public QComboBox
{
public:
    explicit TColorBox(QWidget* AParent = nullptr);

    // The selected colour.
    TColor Selected() const;
    // Selects the standard entry of AValue, or makes it the custom colour.
    void SetSelected(TColor AValue);
    // The colour of the custom entry.
    TColor CustomColor() const { return FCustomColor; }

    // A colour chosen by the user (not fired by SetSelected).
    std::function<void(QObject* ASender)> OnSelect;

private:
    void SetCustomColor(TColor AValue);
    void Activated(int AIndex);

    TColor FCustomColor = clBlack;
    int FLastIndex = -1;
};
