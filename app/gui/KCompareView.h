// KCompareView: an original GIF and its optimized version side by side, composited as browsers
// show them, animating in step (each side with its own delays), with play and pause, a frame step,
// 1:1 or fit-to-window zoom, and a toggle that marks the pixels whose color changed.
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>
#include <string>

class OvGIFScreen;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

// The screen after the frame drawn last, as an image.
QImage ScreenImage(const OvGIFScreen& screen);
// optimized with every pixel that differs from original (color, or visibility) painted magenta.
QImage MarkDifferences(const QImage& original, const QImage& optimized);

class KCompareView : public QWidget {
public:
    explicit KCompareView(QWidget* parent);
    ~KCompareView() override;

    // Shows the two files from their first frame; an unreadable side shows why instead.
    void Show(const std::string& originalPath, const std::string& optimizedPath, const QString& quality);
    void Clear();

    void SetPlaying(bool play);
    bool IsPlaying() const;
    // Both sides one frame on (back to the first after the last).
    void StepFrame();
    void SetFit(bool fit);
    void SetDifferences(bool show);

    const QImage& OriginalImage() const { return originalImage; }
    const QImage& OptimizedImage() const { return optimizedImage; }
    int FrameIndex() const { return frame; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Side;
    void Render();

    std::unique_ptr<Side> original;
    std::unique_ptr<Side> optimized;
    QImage originalImage;
    QImage optimizedImage;
    int frame = 0;
    bool playing = false;
    QLabel* quality;
    QPushButton* play;
    QPushButton* step;
    QCheckBox* fit;
    QCheckBox* differences;
};
