/*
 * Shows an original GIF and its optimized version side by side, each decoded one frame at a time
 * into a QImage and advanced on one shared elapsed clock with a single-shot timer. Each Side owns
 * an OvGIFScreen, copies the composited screen into its image after each decode, and becomes an
 * error text when decoding throws. Render copies both images out, updates the frame label and
 * hands each side its picture, optionally with changed pixels painted over. Tick moves whichever
 * sides are due and ScheduleTick rearms the timer for the earlier deadline, so SetPlaying(true)
 * must reset the clock and both deadlines before ticking starts.
 */
#include "app/gui/KCompareView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFScreen.h"

namespace {

// Browsers show frames with a delay under 2 hundredths for a tenth of a second.
qint64 DelayMs(std::uint16_t hundredths)
{
    // Example: 0 or 1 hundredths give 100 ms and 5 give 50 ms; the product is formed in qint64.
    return hundredths < 2 ? 100 : qint64(hundredths) * 10;
}

// Written over each pixel that MarkDifferences finds changed.
constexpr QRgb kChangedMark = 0xFFFF00FF;

// The label and tooltip both show the key in the platform's native notation, and the shortcut is
// parented to parent rather than to the button.
QPushButton* KeyedButton(const QString& text, const QKeySequence& key, QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)), parent);
    button->setToolTip(QStringLiteral("%1: %2").arg(text, key.toString(QKeySequence::NativeText)));
    // The keys work anywhere in the results window, not only while the button has the focus.
    auto* shortcut = new QShortcut(key, parent);
    // Going through click means the shortcut also emits clicked, so every handler connected to the
    // button runs for the key too; a disabled button ignores it.
    QObject::connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
    return button;
}

} // namespace

// Reads Pixels() as tightly packed RGBA rows of Width*4 bytes and copies each row on its own,
// because the image's scanlines may be padded; the buffer must hold at least Width*Height*4 bytes.
QImage ScreenImage(const OvGIFScreen& screen)
{
    QImage image(int(screen.Width()), int(screen.Height()), QImage::Format_RGBA8888);
    const std::vector<std::uint8_t>& pixels = screen.Pixels();
    // Example: a 3-pixel-wide screen has 12 bytes per row, so row 2 starts at byte 24.
    const qsizetype rowBytes = qsizetype(screen.Width()) * 4;
    for (int y = 0; y < image.height(); ++y) std::memcpy(image.scanLine(y), pixels.data() + y * rowBytes, size_t(rowBytes));
    return image;
}

// When the sizes differ nothing is marked and optimized comes back as it is; otherwise both are
// converted to ARGB32 so each pixel is one QRgb compared whole, alpha included.
QImage MarkDifferences(const QImage& original, const QImage& optimized)
{
    if (original.size() != optimized.size()) return optimized;
    QImage marked = optimized.convertToFormat(QImage::Format_ARGB32);
    const QImage before = original.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < marked.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(marked.scanLine(y));
        const auto* beforeRow = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        for (int x = 0; x < marked.width(); ++x) {
            // Transparent pixels differ only in visibility; their color means nothing.
            const bool bothHidden = qAlpha(row[x]) == 0 && qAlpha(beforeRow[x]) == 0;
            // Because alpha is part of the compared value, a pixel that became visible or hidden
            // is marked as well as one whose color changed.
            if (!bothHidden && row[x] != beforeRow[x]) row[x] = kChangedMark;
        }
    }
    return marked;
}

// One file shown frame by frame, one decoded frame held at a time. A screen is composited forwards
// only, so a step back draws the file again from its first frame.
class KCompareView::Side {
public:
    // The scroll area takes ownership of the label through setWidget; the area itself is a child
    // of parent.
    explicit Side(QWidget* parent) : area(new QScrollArea(parent)), label(new QLabel)
    {
        label->setAlignment(Qt::AlignCenter);
        area->setWidget(label);
        area->setAlignment(Qt::AlignCenter);
    }

    // Closing first means a file that fails to open leaves the side empty with its error text, not
    // the previous file; on success Next decodes the first frame at once.
    void Open(const std::string& path)
    {
        Close();
        try {
            screen = std::make_unique<OvGIFScreen>(path);
            Next();
        } catch (const OvErrorCode& error) {
            Fail(error);
        }
    }
    void Close()
    {
        screen.reset();
        image = QImage();
        label->clear();
    }

    // NextFrame returning false at the last frame triggers a rewind and a redraw of frame 0, which
    // is how playback loops and how a step forward wraps from last to first.
    void Next()
    {
        if (!screen) return;
        Draw([this] {
            if (!screen->NextFrame()) {
                screen->Rewind();
                screen->NextFrame();
            }
        });
    }
    // The target is taken before rewinding: from frame 0 it is the last frame, otherwise one less;
    // example: at frame 3 the file is replayed from the start until FrameIndex reaches 2.
    void Previous()
    {
        if (!screen) return;
        const std::uint32_t count = screen->FrameCount();
        const std::uint32_t target = screen->FrameIndex() == 0 ? count - 1 : screen->FrameIndex() - 1;
        Draw([this, target] {
            screen->Rewind();
            while (screen->NextFrame() && screen->FrameIndex() < target) {
            }
        });
    }

    // Where this side's current frame ends on the view's clock, counted from now.
    void StartFrameAt(qint64 now) { due = now + Delay(); }
    // A side with no file or a single frame never animates, so Tick and ScheduleTick leave it
    // alone.
    bool Animates() const { return screen && screen->FrameCount() > 1; }
    qint64 Due() const { return due; }
    // Moves on when the frame's time is over; true when it did. A side that fell behind does not
    // race through the frames it missed.
    bool AdvanceAt(qint64 now)
    {
        // due still ahead of now means the current frame's time is not over.
        if (!Animates() || due > now) return false;
        Next();
        // On time, the next end follows the old end by the new frame's delay rather than by now,
        // so timer lateness does not add up: due 100, delay 50 and a tick at 103 give 150, not
        // 153.
        due = std::max(due + Delay(), now);
        return true;
    }

    // -1 without a file, which Render uses to blank the position label.
    int Frame() const { return screen ? int(screen->FrameIndex()) : -1; }
    int FrameCount() const { return screen ? int(screen->FrameCount()) : 0; }

    // A null image leaves the label as Close or Fail left it, empty or showing the error. With fit
    // the pixmap is scaled to the viewport, keeping its aspect ratio and without smoothing; Render
    // repeats this on every resize.
    void ShowImage(const QImage& shown, bool fit)
    {
        if (shown.isNull()) return;
        const QPixmap pixmap = QPixmap::fromImage(shown);
        // Resizable lets the label fill the viewport so the scaled pixmap sits centered; not
        // resizable keeps the label at the pixmap size set by adjustSize, and the area scrolls.
        area->setWidgetResizable(fit);
        if (fit) {
            const QSize room = area->viewport()->size();
            label->setPixmap(pixmap.scaled(room, Qt::KeepAspectRatio, Qt::FastTransformation));
        } else {
            label->setPixmap(pixmap);
            label->adjustSize();
        }
    }

    QScrollArea* area;
    QLabel* label;
    // Null whenever no file is open or the last decode threw; each use checks it first.
    std::unique_ptr<OvGIFScreen> screen;
    // The screen after the frame drawn last, copied in Draw; cleared together with screen.
    QImage image;

private:
    // 0 without a file, so StartFrameAt then sets due to now.
    qint64 Delay() const { return screen ? DelayMs(screen->Delay()) : 0; }

    // Runs the decoding steps and then the copy inside one try, so a throw from either ends in
    // Fail with no screen left.
    template <class Drawing>
    void Draw(Drawing drawing)
    {
        try {
            drawing();
            image = ScreenImage(*screen);
        } catch (const OvErrorCode& error) {
            Fail(error);
        }
    }
    // Close runs first because it clears the label the error text goes into.
    void Fail(const OvErrorCode& error)
    {
        Close();
        label->setText(QStringLiteral("Cannot be shown (error %1)").arg(error.GetCode()));
    }

    // Milliseconds on the view's clock at which the current frame ends.
    qint64 due = 0;
};

// The timer is single-shot because ScheduleTick rearms it after each Tick with the time left to
// the nearest deadline.
KCompareView::KCompareView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("compareView"));
    original = std::make_unique<Side>(this);
    optimized = std::make_unique<Side>(this);
    timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] { Tick(); });
    source = new QLabel(this);
    source->setObjectName(QStringLiteral("source"));
    source->setWordWrap(true);
    quality = new QLabel(this);
    quality->setObjectName(QStringLiteral("quality"));
    position = new QLabel(this);
    position->setObjectName(QStringLiteral("position"));
    back = KeyedButton(QStringLiteral("Previous Frame"), QKeySequence(Qt::Key_Left), this);
    play = KeyedButton(QStringLiteral("Play/Pause"), QKeySequence(Qt::Key_Space), this);
    forward = KeyedButton(QStringLiteral("Next Frame"), QKeySequence(Qt::Key_Right), this);
    fit = new QCheckBox(QStringLiteral("Fit to window"), this);
    differences = new QCheckBox(QStringLiteral("Differences"), this);
    // Fit starts on; toggling either box re-renders from the images already held, with no
    // decoding.
    fit->setChecked(true);
    connect(back, &QPushButton::clicked, this, [this] { StepBack(); });
    connect(play, &QPushButton::clicked, this, [this] { SetPlaying(!playing); });
    connect(forward, &QPushButton::clicked, this, [this] { StepForward(); });
    connect(fit, &QCheckBox::toggled, this, [this] { Render(); });
    connect(differences, &QCheckBox::toggled, this, [this] { Render(); });

    auto* sides = new QHBoxLayout;
    for (const auto& [side, title] : {std::pair{original.get(), "Original"}, std::pair{optimized.get(), "Optimized"}}) {
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(QString::fromLatin1(title), this));
        column->addWidget(side->area, 1);
        sides->addLayout(column);
    }
    auto* controls = new QHBoxLayout;
    for (QWidget* control : std::initializer_list<QWidget*>{back, play, forward, position, fit, differences}) {
        controls->addWidget(control);
    }
    controls->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(sides, 1);
    layout->addWidget(source);
    layout->addWidget(quality);
    layout->addLayout(controls);
    // Sets the Play caption and leaves the timer stopped before any file is open.
    SetPlaying(false);
}

KCompareView::~KCompareView() = default;

// Pausing first stops any tick pending for the previous pair; Render shows both first frames
// before SetPlaying(true) restarts the clock from 0. A side that fails to open shows its error and
// does not animate.
void KCompareView::Show(const std::string& originalPath, const std::string& optimizedPath, const QString& sourceText)
{
    SetPlaying(false);
    original->Open(originalPath);
    optimized->Open(optimizedPath);
    source->setText(sourceText);
    quality->clear();
    Render();
    SetPlaying(true);
}

// After both sides close, Render finds no frame, so the position label is blanked as well.
void KCompareView::Clear(const QString& why)
{
    SetPlaying(false);
    original->Close();
    optimized->Close();
    source->setText(why);
    quality->clear();
    Render();
}

void KCompareView::SetQuality(const QString& text)
{
    quality->setText(text);
}

// Every call stops the timer, so SetPlaying(true) while already playing restarts both current
// frames on a fresh clock with their full delays.
void KCompareView::SetPlaying(bool playIt)
{
    playing = playIt;
    play->setText(QStringLiteral("%1 (Space)").arg(playIt ? QStringLiteral("Pause") : QStringLiteral("Play")));
    timer->stop();
    if (!playIt) return;
    // Both sides start their frames at the same moment of the one clock.
    clock.start();
    original->StartFrameAt(0);
    optimized->StartFrameAt(0);
    ScheduleTick();
}

bool KCompareView::IsPlaying() const
{
    return playing;
}

// Each side is checked on its own: with delays of 100 and 50 ms the side with 50 moves at 50 and
// at 100, the other only at 100, and one Render covers both moves.
void KCompareView::Tick()
{
    const qint64 now = clock.elapsed();
    const bool originalMoved = original->AdvanceAt(now);
    const bool optimizedMoved = optimized->AdvanceAt(now);
    if (originalMoved || optimizedMoved) Render();
    ScheduleTick();
}

// next stays -1 when neither side animates, leaving the timer stopped while playing stays true.
// Example: deadlines 100 and 150 with 30 ms elapsed start the timer for 70 ms; a deadline already
// past gives 0.
void KCompareView::ScheduleTick()
{
    qint64 next = -1;
    for (const Side* side : {original.get(), optimized.get()}) {
        if (side->Animates()) next = next < 0 ? side->Due() : std::min(next, side->Due());
    }
    if (next >= 0) timer->start(int(std::max<qint64>(0, next - clock.elapsed())));
}

// Pausing is what keeps a step on screen, since otherwise the next Tick would move on; sides with
// different frame counts can drift apart under repeated steps.
void KCompareView::StepForward()
{
    SetPlaying(false);
    original->Next();
    optimized->Next();
    Render();
}

// Each side replays from its first frame to its target, so a step back costs as many frame decodes
// as the frame index.
void KCompareView::StepBack()
{
    SetPlaying(false);
    original->Previous();
    optimized->Previous();
    Render();
}

void KCompareView::SetFit(bool fitIt)
{
    fit->setChecked(fitIt);
}

void KCompareView::SetDifferences(bool show)
{
    differences->setChecked(show);
}

// Reports the original side only; OptimizedFrameIndex reports the other.
int KCompareView::FrameIndex() const
{
    return original->Frame();
}

int KCompareView::OptimizedFrameIndex() const
{
    return optimized->Frame();
}

QString KCompareView::Source() const
{
    return source->text();
}

QString KCompareView::Quality() const
{
    return quality->text();
}

QString KCompareView::Position() const
{
    return position->text();
}

// Re-rendering rescales the fit-to-window pixmaps to the new viewport size.
void KCompareView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Render();
}

// The copies made here are what OriginalImage and OptimizedImage return. The position counts from
// 1 and uses the original side's frame count.
void KCompareView::Render()
{
    originalImage = original->image;
    optimizedImage = optimized->image;
    const int frame = original->Frame();
    position->setText(frame < 0 ? QString() : QStringLiteral("Frame %1 of %2").arg(frame + 1).arg(original->FrameCount()));
    // Differences are marked only while both sides show the same frame.
    const bool mark = differences->isChecked() && frame == optimized->Frame();
    original->ShowImage(originalImage, fit->isChecked());
    // When the two frames differ in size MarkDifferences returns the optimized image as it is, so
    // the toggle then shows no marks.
    optimized->ShowImage(mark ? MarkDifferences(originalImage, optimizedImage) : optimizedImage, fit->isChecked());
}
