#include "app/gui/KProgressPanel.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <functional>

#include "app/MizerShell.h"
#include "app/gui/KDialogs.h"

namespace {

constexpr QSize kPanelUnits(216, 151);

// Ids of controls that are never written.
constexpr int kNoId = 0;

struct LabelSpec {
    int id;
    const char* text;
    QRect units;
    Qt::Alignment alignment;
};

const LabelSpec kLabels[] = {
    {kNoId, "Name:", {26, 32, 22, 8}, Qt::AlignLeft},
    {kNoId, "Size:", {26, 42, 16, 8}, Qt::AlignLeft},
    {idcFileName, "", {59, 33, 129, 8}, Qt::AlignLeft},
    {idcFileSize, "", {59, 42, 129, 8}, Qt::AlignLeft},
    {kNoId, "This File:", {35, 72, 29, 8}, Qt::AlignLeft},
    {kNoId, "This Batch:", {28, 82, 37, 8}, Qt::AlignLeft},
    {kNoId, "To Date:", {36, 92, 29, 8}, Qt::AlignLeft},
    {idcFilesToDate, "", {23, 104, 150, 8}, Qt::AlignLeft},
    {idcThisFileSaved, "", {73, 72, 80, 8}, Qt::AlignLeft},
    {idcBatchSaved, "", {68, 82, 85, 8}, Qt::AlignLeft},
    {idcDateSaved, "", {68, 92, 90, 8}, Qt::AlignLeft},
    {idcThisFilePercent, "", {158, 72, 30, 8}, Qt::AlignRight},
    {idcBatchPercent, "", {158, 82, 30, 8}, Qt::AlignRight},
    {idcDatePercent, "", {158, 92, 30, 8}, Qt::AlignRight},
};

// Windows-style rounding of a * b / c.
int MulDiv(int a, int b, int c)
{
    return (a * b + c / 2) / c;
}

// The layout was drawn for a narrower font than many desktops use: a text wider than its place grows
// towards its open side (right, or left when right-aligned) instead of being cut, within the panel.
void FitToText(QLabel* label)
{
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    if (needed <= label->width()) return;
    QRect place = label->geometry();
    if (label->alignment() & Qt::AlignRight) {
        place.setLeft(std::max(0, place.right() + 1 - needed));
    } else {
        place.setWidth(std::min(needed, label->parentWidget()->width() - place.left()));
    }
    label->setGeometry(place);
}

} // namespace

QRect DialogUnitsToPixels(const QFontMetrics& metrics, const QRect& units)
{
    // The average character width the way dialog units have always measured it: the alphabet in
    // both cases, halved with rounding up.
    const int alphabetWidth =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (alphabetWidth / 26 + 1) / 2;
    const int baseY = metrics.height();
    return {MulDiv(units.x(), baseX, 4), MulDiv(units.y(), baseY, 8), MulDiv(units.width(), baseX, 4),
            MulDiv(units.height(), baseY, 8)};
}

KProgressPanel::KProgressPanel(QWidget* parent, std::function<void()> onPause, std::function<void()> onCancel)
    : QWidget(parent)
{
    setObjectName(ControlName(iddProgressPanel));
    const QFontMetrics metrics(font());
    const auto place = [&](QWidget* control, const QRect& units) {
        control->setGeometry(DialogUnitsToPixels(metrics, units));
    };
    setFixedSize(DialogUnitsToPixels(metrics, QRect(QPoint(0, 0), kPanelUnits)).size());

    // Group boxes first, so the texts inside them are drawn above their frames.
    place(new QGroupBox(QStringLiteral("Current File"), this), {18, 20, 175, 35});
    place(new QGroupBox(QStringLiteral("Totals"), this), {18, 62, 175, 55});
    for (const LabelSpec& labelSpec : kLabels) {
        auto* label = new QLabel(QString::fromUtf8(labelSpec.text), this);
        if (labelSpec.id != kNoId) label->setObjectName(ControlName(labelSpec.id));
        label->setAlignment(labelSpec.alignment | Qt::AlignTop);
        place(label, labelSpec.units);
        FitToText(label);
    }
    const auto addButton = [&](int id, const QString& text, const QRect& units, std::function<void()> onClick) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(ControlName(id));
        button->setEnabled(false);
        place(button, units);
        connect(button, &QPushButton::clicked, this, std::move(onClick));
    };
    addButton(idcCancel, QStringLiteral("Cancel"), {150, 127, 50, 14}, std::move(onCancel));
    addButton(idcPause, QStringLiteral("Pause"), {90, 127, 50, 14}, std::move(onPause));
}

void KProgressPanel::SetText(int control, const QString& text)
{
    auto* label = findChild<QLabel*>(ControlName(control), Qt::FindDirectChildrenOnly);
    if (label == nullptr) return;
    label->setText(text);
    FitToText(label);
}

void KProgressPanel::EnableControl(int control, bool enable)
{
    if (auto* widget = findChild<QWidget*>(ControlName(control), Qt::FindDirectChildrenOnly)) widget->setEnabled(enable);
}
