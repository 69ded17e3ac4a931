#include "app/UpdateProgress.h"

#include "link/FirmwareProgramming.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>

namespace {

struct StageShape {
    ProgrammingStage stage;
    int weight;       // tenths of the whole update
    qint64 usualMs;   // at a real controller's 1-3 ms per transfer
    const char *name;
};

// Restarting waits for the loader (probes two seconds apart), the image
// comes over the network, writing and reading back are two thousand
// transfers each, copying is the loader's own work and a few polls.
constexpr std::array<StageShape, 5> kStages{{
    {ProgrammingStage::Restart, 2, 4000, "Restarting"},
    {ProgrammingStage::Download, 1, 2000, "Downloading"},
    {ProgrammingStage::Write, 3, 4000, "Writing"},
    {ProgrammingStage::ReadBack, 3, 4000, "Reading back"},
    {ProgrammingStage::Copy, 1, 3000, "Copying"},
}};

constexpr int kTickMs = 250;
// A stage that moves by time alone stops short of its end: only its own
// report or the next stage's beginning completes it.
constexpr double kTimeCeiling = 0.9;

} // namespace

int updateShare(int stage, double fraction, qint64 elapsedMs)
{
    if (stage < 0 || stage >= static_cast<int>(kStages.size()))
        return 0;
    int before = 0;
    for (int i = 0; i < stage; ++i)
        before += kStages[i].weight;
    const StageShape &shape = kStages[stage];
    const double byTime =
        std::min(kTimeCeiling, static_cast<double>(elapsedMs) / static_cast<double>(shape.usualMs));
    const double within = std::clamp(std::max(fraction, byTime), 0.0, 1.0);
    return static_cast<int>((before + shape.weight * within) * 100.0);
}

QString updateStageName(int stage)
{
    if (stage < 0 || stage >= static_cast<int>(kStages.size()))
        return QString();
    return QCoreApplication::translate("MainDialog", kStages[stage].name);
}

UpdateProgress::UpdateProgress(QWidget &button)
    : QObject(&button), button_(button), bar_(new QProgressBar(button.parentWidget())),
      tick_(new QTimer(this))
{
    bar_->setObjectName(QStringLiteral("updateProgress"));
    bar_->setAccessibleName(QCoreApplication::translate("ControlNames", "Firmware upgrade progress"));
    bar_->setGeometry(button.geometry());
    bar_->setRange(0, 1000);
    bar_->setAlignment(Qt::AlignCenter);
    bar_->hide();
    connect(tick_, &QTimer::timeout, this, &UpdateProgress::show);
}

void UpdateProgress::start()
{
    stage_ = -1;
    fraction_ = 0;
    shown_ = 0;
    bar_->setValue(0);
    bar_->setFormat(QString());
    button_.hide();
    bar_->show();
    tick_->start(kTickMs);
}

void UpdateProgress::finish()
{
    tick_->stop();
    bar_->hide();
    button_.show();
}

void UpdateProgress::report(int stage, int done, int total)
{
    if (stage != stage_) {
        stage_ = stage;
        inStage_.start();
    }
    fraction_ = total > 0 ? static_cast<double>(done) / total : 0;
    show();
}

void UpdateProgress::show()
{
    if (stage_ < 0)
        return;
    // Never backwards, whatever a stage's usual length guessed.
    shown_ = std::max(shown_, updateShare(stage_, fraction_, inStage_.elapsed()));
    bar_->setValue(shown_);
    bar_->setFormat(updateStageName(stage_) + QStringLiteral(" %p%"));
    bar_->setAccessibleDescription(updateStageName(stage_));
}

#include "moc_UpdateProgress.cpp"
