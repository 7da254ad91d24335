/*
 * Measures how far resident memory rises while the dialog sends a 100 MiB dump, and fails when the
 * rise exceeds 2.5 times the dump. The dump is written in pieces, the dialog is built, the
 * kernel's peak counter is reset, the current size is noted and only then is the button clicked.
 * The order matters, since memory used before the reset must not count towards the peak. The
 * figures come from /proc, so the test needs Linux.
 */
#include "apps/crash_report_window/Payload.h"
#include "apps/crash_report_window/ReportDialog.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using namespace Gvo;

namespace {

constexpr qint64 kDumpSize = qint64(100) << 20;
// A factor of the dump's size: with 100 MiB the rise may be at most 250 MiB.
constexpr double kMemoryBound = 2.5;

/// A line of /proc/self/status in bytes, or -1.
qint64 statusBytes(const QByteArray& key) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // The kernel gives the value in KiB: "VmRSS:  2048 kB" yields 2048, and the shift by 10 makes
    // it 2097152 bytes.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key + ':')) return line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong() << 10;
    return -1;
}

/// Sets the peak resident size back to the current one, so that a later peak is the peak of what follows.
bool resetPeakMemory() {
    QFile refs("/proc/self/clear_refs");
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

/// Writes `size` bytes made by `fill` one piece at a time, so that the file never sits in this process's memory.
template <typename Fill>
QString writeDump(const QString& path, qint64 size, Fill fill) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray piece(qsizetype(1) << 20, '\0');
    for (qint64 written = 0; written < size; written += piece.size()) {
        fill(piece);
        // `fill` gets a whole piece each time and only the write is cut, so a size that is no
        // multiple of 1 MiB is still met exactly.
        file.write(piece.constData(), std::min<qint64>(piece.size(), size - written));
    }
    return path;
}

} // namespace

class PayloadMemoryTests : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    // Declared before the stream that writes into it: members are destroyed in reverse order, so
    // the buffer outlives the stream.
    QByteArray m_discarded;
    QTextStream m_diagnostics{&m_discarded};

private slots:
    void initTestCase() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.filePath("settings"));
        QCoreApplication::setOrganizationName("Orvel");
        QCoreApplication::setApplicationName("OrvelCrashReportWindow");
    }

    void sendingALargeDumpKeepsAtMostTwoAndAHalfTimesItInMemory() {
        // A program's memory compresses well; random bytes do not compress at all and give the largest text.
        QFile self(QCoreApplication::applicationFilePath());
        QVERIFY(self.open(QIODevice::ReadOnly));
        const QByteArray program = self.read(qint64(4) << 20);
        // Kept outside the lambda, so that each piece goes on in the program where the last one
        // ended.
        qint64 offset = 0;
        // A fixed seed gives the same bytes, and so the same payload size, on each run.
        QRandomGenerator generator(11);
        const struct {
            const char* kind;
            std::function<void(QByteArray&)> fill;
        } cases[] = {{"core-like",
                      [&](QByteArray& piece) {
                          for (qsizetype i = 0; i < piece.size(); ++i, ++offset)
                              piece[i] = program[qsizetype(offset % program.size())];
                      }},
                     {"incompressible", [&](QByteArray& piece) {
                          // fillRange counts 32-bit words, of which a piece of 1 MiB holds 262144.
                          generator.fillRange(reinterpret_cast<quint32*>(piece.data()), piece.size() / 4);
                      }}};
        for (const auto& [kind, fill] : cases) {
            QTemporaryDir pending;
            const QString dump = writeDump(m_folder.filePath(QString(kind) + ".dmp"), kDumpSize, fill);
            const CrashReportDialog::Report details{.product = "formwell",
                                                    .dumpPath = dump,
                                                    .pendingFolder = pending.path(),
                                                    .applicationName = "Formwell",
                                                    .buildId = "0.1.0+abc"};
            // Built before the reset, so that the memory of its widgets belongs to the starting
            // value and not to the rise.
            CrashReportDialog dialog(m_diagnostics, details);
            QVERIFY(resetPeakMemory());
            const qint64 before = statusBytes("VmRSS");
            dialog.ui().submit->click();
            const qint64 peak = statusBytes("VmHWM") - before;
            QFile::remove(dump);

            QFile stored(QString::fromUtf8(payloadFilePath(pending.path())));
            // More than a hundredth of the dump, 1 MiB, must have been written. Without this check
            // a dialog that attached nothing would meet the memory bound with ease.
            QVERIFY2(stored.size() > kDumpSize / 100, kind);
            const double ratio = double(peak) / double(kDumpSize);
            qInfo("%s: %.2f times the dump at the peak, payload %lld bytes", kind, ratio, stored.size());
            QVERIFY2(ratio <= kMemoryBound, qPrintable(QString("%1: %2").arg(kind).arg(ratio)));
        }
    }
};

QTEST_MAIN(PayloadMemoryTests)
#include "PayloadMemoryTests.moc"
