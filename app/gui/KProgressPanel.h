// KProgressPanel: the whole visible face of the main window: the current file, the savings of this
// file, of the batch and to date, and the Pause and Cancel buttons. Its layout is given in dialog
// units and converted with the metrics of the panel's font, so it keeps its proportions at any font.
#pragma once

#include <QRect>
#include <QWidget>

#include <functional>

class QFontMetrics;

// A rectangle in dialog units (horizontal unit: a quarter of the font's average character width,
// vertical unit: an eighth of its height) converted to pixels.
QRect DialogUnitsToPixels(const QFontMetrics& metrics, const QRect& units);

class KProgressPanel : public QWidget {
public:
    // Pause and Cancel start disabled; onPause and onCancel run when they are clicked.
    KProgressPanel(QWidget* parent, std::function<void()> onPause, std::function<void()> onCancel);

    void SetText(int control, const QString& text);
    void EnableControl(int control, bool enable);
};
