// Links: UpdateBanner
// Cleaning release notes: ordinary HTML notes and hostile ones (script openings that never
// close, a run of "<"), at 1 and 4 MB. The pattern-by-pattern way is timed at small sizes only,
// to show how it grows.
#include "../UpdateBanner/tests/ReleaseNotesOracle.h"
#include "UpdateBannerLogic.h"

#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

namespace {

// Builds notes of a chosen kind and size once, then times only the cleaning, by UpdateBannerLogic
// in one benchmark and by the oracle's patterns in the other. Both take the kind and the byte
// count as arguments and share the same input builder, so their rates can be compared. The
// ordinary notes are read through the path of this source file, so the source tree must be there
// at run time; otherwise a single short paragraph is repeated.
QString ordinaryNotes() {
    QFile file(QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
               QStringLiteral("/../UpdateBanner/tests/data/release-notes.html"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<p>notes</p>");
    return QString::fromUtf8(file.readAll());
}

// Repeats whole units, at least one, so the result can fall short of the size asked or, for a long
// unit, exceed it. "<script>a" is 9 bytes, so 1,048,576 bytes give 116,508 copies, or 1,048,572
// bytes.
QString filled(const QString& unit, qsizetype bytes) {
    qsizetype unitBytes = unit.toUtf8().size();
    return unit.repeated(std::max<qsizetype>(1, bytes / unitBytes));
}

QString input(int kind, qsizetype bytes) {
    switch (kind) {
    case 0: return filled(ordinaryNotes(), bytes);
    case 1: return filled(QStringLiteral("<script>a"), bytes);
    default: return filled(QStringLiteral("<"), bytes);
    }
}

const char* kindName(int kind) {
    return kind == 0 ? "ordinary" : kind == 1 ? "unclosed-script" : "less-than";
}

void clean(benchmark::State& state) {
    int kind = static_cast<int>(state.range(0));
    QString notes = input(kind, state.range(1));
    for (auto _ : state) {
        QString text = tamsel::UpdateBannerLogic::releaseNotesText(notes, std::nullopt);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetLabel(kindName(kind));
    state.SetBytesProcessed(state.iterations() * notes.toUtf8().size());
}

void cleanWithPatterns(benchmark::State& state) {
    int kind = static_cast<int>(state.range(0));
    QString notes = input(kind, state.range(1));
    for (auto _ : state) {
        QString text = tamsel::oracle::releaseNotesText(notes, std::nullopt);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetLabel(kindName(kind));
    state.SetBytesProcessed(state.iterations() * notes.toUtf8().size());
}

}  // namespace

BENCHMARK(clean)
    ->ArgsProduct({{0, 1, 2}, {1 << 20, 4 << 20}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(cleanWithPatterns)
    ->ArgsProduct({{0, 1}, {16 << 10, 64 << 10}})
    ->Unit(benchmark::kMillisecond);
