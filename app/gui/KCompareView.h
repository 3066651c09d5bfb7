// KCompareView: an original GIF and its optimized version side by side, composited as browsers
// show them, animating in step on one clock (each side with its own delays), with play and pause,
// frame steps back and forth (Space, Left and Right), 1:1 or fit-to-window zoom, and a toggle that
// marks the pixels whose color changed.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <memory>
#include <string>

class OvGIFScreen;
class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

// The screen after the frame drawn last, as an image.
QImage ScreenImage(const OvGIFScreen& screen);
// optimized with every pixel that differs from original (color, or visibility) painted magenta.
QImage MarkDifferences(const QImage& original, const QImage& optimized);

class KCompareView : public QWidget {
public:
    explicit KCompareView(QWidget* parent);
    ~KCompareView() override;

    // Shows the two files from their first frame and plays them; an unreadable side shows why
    // instead. source says where the original comes from.
    void Show(const std::string& originalPath, const std::string& optimizedPath, const QString& source);
    // Shows no images, only why.
    void Clear(const QString& why = {});
    void SetQuality(const QString& text);

    void SetPlaying(bool play);
    bool IsPlaying() const;
    // Both sides one frame on (back to the first after the last), or one frame back (to the last
    // from the first); either pauses.
    void StepForward();
    void StepBack();
    void SetFit(bool fit);
    void SetDifferences(bool show);

    const QImage& OriginalImage() const { return originalImage; }
    const QImage& OptimizedImage() const { return optimizedImage; }
    // The frames shown, counted from 0; -1 when a side shows none.
    int FrameIndex() const;
    int OptimizedFrameIndex() const;
    QString Source() const;
    QString Quality() const;
    QString Position() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Side;
    void Tick();
    void ScheduleTick();
    void Render();

    std::unique_ptr<Side> original;
    std::unique_ptr<Side> optimized;
    QImage originalImage;
    QImage optimizedImage;
    bool playing = false;
    // The one clock both sides run on: each side's frame ends at a time of its own on it, and the
    // timer wakes up for the earlier of the two.
    QElapsedTimer clock;
    QTimer* timer;
    QLabel* source;
    QLabel* quality;
    QLabel* position;
    QPushButton* back;
    QPushButton* play;
    QPushButton* forward;
    QCheckBox* fit;
    QCheckBox* differences;
};
