// A tray of controllers programmed by one run of ctrltool_cli update --all
// against one controller programmed alone, at 1,000 us per transfer (a real
// controller takes 1-3 ms per report). Each controller has its own lock and
// its own run, so the four should take about as long as one: the goal is
// at most 1.25 times.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

#include <unistd.h>

namespace {

// An image of 9,000 bytes with the placeholder marker's trailer, named for
// the simulated KVB R2.
QByteArray image()
{
    QByteArray bytes;
    for (int i = 0; i < 9000; ++i)
        bytes += static_cast<char>((i * 31 + i / 256) & 0xFF);
    bytes += QByteArray::fromHex("5A7590ABC6E1FC17324D68839EB9D4EF");
    QByteArray checksum(16, '\0');
    for (int k = 0; k < bytes.size(); ++k)
        checksum[k % 16] = static_cast<char>(checksum[k % 16] ^ bytes[k]);
    return bytes + checksum;
}

// A bench of `count` simulated controllers with IDs of this run's own.
class Tray {
public:
    explicit Tray(int count)
    {
        QFile conf(dir_.filePath("ctrlsim.conf"));
        QFile file(dir_.filePath("KVBR2-1.6.bin"));
        if (!conf.open(QIODevice::WriteOnly) || !file.open(QIODevice::WriteOnly))
            return;
        const std::string id = std::to_string(80000000 + ::getpid() % 1000000 * 8 + count);
        conf.write(("SIM_CONTROLLERS=" + std::to_string(count)
                    + "\nSIM_PRODUCT=KVB\nSIM_FIRMWARE=1.5\nSIM_NEXT_FIRMWARE=1.6"
                      "\nSIM_LATENCY_US=1000\nSIM_ID=" + id + "\n")
                       .c_str());
        file.write(image());
        ready_ = true;
    }

    bool ready() const { return ready_; }

    bool update(const QStringList &extra) const
    {
        QProcess run;
        run.setWorkingDirectory(dir_.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_STATE_HOME", dir_.path());
        run.setProcessEnvironment(env);
        run.start(CTRLTOOL_CLI_SIM, QStringList{"update", "--file", "KVBR2-1.6.bin"} + extra);
        return run.waitForFinished(120000) && run.exitStatus() == QProcess::NormalExit
               && run.exitCode() == 0;
    }

private:
    QTemporaryDir dir_;
    bool ready_ = false;
};

void BM_UpdateOneControllerAlone(benchmark::State &state)
{
    const Tray tray(1);
    for (auto _ : state) {
        if (!tray.ready() || !tray.update({})) {
            state.SkipWithError("the update failed");
            return;
        }
    }
}
BENCHMARK(BM_UpdateOneControllerAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_UpdateFourControllersAtOnce(benchmark::State &state)
{
    const Tray tray(4);
    for (auto _ : state) {
        if (!tray.ready() || !tray.update({"--all"})) {
            state.SkipWithError("the update failed");
            return;
        }
    }
}
BENCHMARK(BM_UpdateFourControllersAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
