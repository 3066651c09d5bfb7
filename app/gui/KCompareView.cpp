#include "app/gui/KCompareView.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFScreen.h"

namespace {

// Browsers show frames with a delay under 2 hundredths for a tenth of a second.
int DelayMs(std::uint16_t hundredths)
{
    return hundredths < 2 ? 100 : hundredths * 10;
}

constexpr QRgb kChangedMark = 0xFFFF00FF;

} // namespace

QImage ScreenImage(const OvGIFScreen& screen)
{
    QImage image(int(screen.Width()), int(screen.Height()), QImage::Format_RGBA8888);
    const std::vector<std::uint8_t>& pixels = screen.Pixels();
    const qsizetype rowBytes = qsizetype(screen.Width()) * 4;
    for (int y = 0; y < image.height(); ++y) std::memcpy(image.scanLine(y), pixels.data() + y * rowBytes, size_t(rowBytes));
    return image;
}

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
            if (!bothHidden && row[x] != beforeRow[x]) row[x] = kChangedMark;
        }
    }
    return marked;
}

// One file played frame by frame on its own timer, one decoded frame held at a time.
class KCompareView::Side {
public:
    Side(QWidget* parent, const std::function<void()>& onFrame) : area(new QScrollArea(parent)), label(new QLabel), timer(new QTimer(parent))
    {
        label->setAlignment(Qt::AlignCenter);
        area->setWidget(label);
        area->setAlignment(Qt::AlignCenter);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, parent, [this, onFrame] {
            Next();
            onFrame();
            if (playing) Schedule();
        });
    }

    void Open(const std::string& path)
    {
        screen.reset();
        label->clear();
        try {
            screen = std::make_unique<OvGIFScreen>(path);
            Next();
        } catch (const OvErrorCode& error) {
            screen.reset();
            label->setText(QStringLiteral("Cannot be shown (error %1)").arg(error.GetCode()));
        }
    }
    void Close()
    {
        timer->stop();
        screen.reset();
        label->clear();
    }

    void Next()
    {
        if (!screen) return;
        try {
            if (!screen->NextFrame()) {
                screen->Rewind();
                screen->NextFrame();
            }
            image = ScreenImage(*screen);
        } catch (const OvErrorCode&) {
            timer->stop();
        }
    }
    void SetPlaying(bool play)
    {
        playing = play;
        if (play) Schedule();
        else timer->stop();
    }
    void Schedule()
    {
        if (screen && screen->FrameCount() > 1) timer->start(DelayMs(screen->Delay()));
    }
    int Frame() const { return screen ? int(screen->FrameIndex()) : -1; }

    void ShowImage(const QImage& shown, bool fit)
    {
        if (shown.isNull()) return;
        const QPixmap pixmap = QPixmap::fromImage(shown);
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
    QTimer* timer;
    std::unique_ptr<OvGIFScreen> screen;
    QImage image;
    bool playing = false;
};

KCompareView::KCompareView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("compareView"));
    const auto render = [this] { Render(); };
    original = std::make_unique<Side>(this, render);
    optimized = std::make_unique<Side>(this, render);
    quality = new QLabel(this);
    quality->setObjectName(QStringLiteral("quality"));
    play = new QPushButton(QStringLiteral("Pause"), this);
    step = new QPushButton(QStringLiteral("Next Frame"), this);
    fit = new QCheckBox(QStringLiteral("Fit to window"), this);
    differences = new QCheckBox(QStringLiteral("Differences"), this);
    fit->setChecked(true);
    connect(play, &QPushButton::clicked, this, [this] { SetPlaying(!playing); });
    connect(step, &QPushButton::clicked, this, [this] { StepFrame(); });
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
    for (QWidget* control : std::initializer_list<QWidget*>{play, step, fit, differences}) controls->addWidget(control);
    controls->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(sides, 1);
    layout->addWidget(quality);
    layout->addLayout(controls);
}

KCompareView::~KCompareView() = default;

void KCompareView::Show(const std::string& originalPath, const std::string& optimizedPath, const QString& qualityText)
{
    original->Open(originalPath);
    optimized->Open(optimizedPath);
    quality->setText(qualityText);
    Render();
    SetPlaying(true);
}

void KCompareView::Clear()
{
    SetPlaying(false);
    original->Close();
    optimized->Close();
    originalImage = optimizedImage = QImage();
    quality->clear();
}

void KCompareView::SetPlaying(bool playIt)
{
    playing = playIt;
    original->SetPlaying(playIt);
    optimized->SetPlaying(playIt);
    play->setText(playIt ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

bool KCompareView::IsPlaying() const
{
    return playing;
}

void KCompareView::StepFrame()
{
    SetPlaying(false);
    original->Next();
    optimized->Next();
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

void KCompareView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Render();
}

void KCompareView::Render()
{
    originalImage = original->image;
    optimizedImage = optimized->image;
    frame = original->Frame();
    // Differences are marked only while both sides show the same frame.
    const bool mark = differences->isChecked() && original->Frame() == optimized->Frame();
    original->ShowImage(originalImage, fit->isChecked());
    optimized->ShowImage(mark ? MarkDifferences(originalImage, optimizedImage) : optimizedImage, fit->isChecked());
}
