// Decoding and validating feeds of the largest sizes the loader accepts.
#include "feed/MoreAppsFeed.h"

#include <benchmark/benchmark.h>

namespace {

// Each entry carries two details of detailLength characters, one of them in a letter outside
// ASCII, so the encoded size has to be measured rather than worked out from the arguments.
QByteArray feedOf(int count, int detailLength) {
    hestlow::MoreAppsFeed feed;
    for (int i = 0; i < count; ++i) {
        std::map<QString, hestlow::MoreAppsEntry::Localized> localized;
        localized[QStringLiteral("es")] = {QStringLiteral("Aplicación ") + QString::number(i),
                                           QString(detailLength, u'é')};
        feed.apps.emplace_back(QStringLiteral("app-") + QString::number(i), QStringLiteral("App 👍 ") + QString::number(i),
                               QString(detailLength, u'd'), QStringLiteral("star.fill"), QStringLiteral("teal"),
                               QStringLiteral("https://pellow4213.example/app-") + QString::number(i),
                               QStringLiteral("com.example.app") + QString::number(i), localized);
    }
    return hestlow::MoreAppsValidator::encode(feed);
}

void decodeFeed(benchmark::State& state) {
    const QByteArray document = feedOf(static_cast<int>(state.range(0)), 110);
    // An error set before the loop makes it run no iterations, so a feed over the limit is
    // reported rather than timed.
    if (document.size() > hestlow::MoreAppsValidator::maxDocumentBytes) state.SkipWithError("too large");
    for (auto _ : state) benchmark::DoNotOptimize(hestlow::MoreAppsValidator::decode(document, 200));
    state.SetBytesProcessed(state.iterations() * document.size());
    state.counters["bytes"] = static_cast<double>(document.size());
}
// The largest count equals the 200 handed to decode.
BENCHMARK(decodeFeed)->Arg(1)->Arg(60)->Arg(200);

void refuseOversized(benchmark::State& state) {
    // One byte over the limit, the smallest size that exceeds it.
    const QByteArray document(hestlow::MoreAppsValidator::maxDocumentBytes + 1, ' ');
    for (auto _ : state) {
        try {
            // When decode refuses by throwing, the throw and the catch are part of the measured
            // time. An exception of another type would leave the benchmark.
            hestlow::MoreAppsValidator::decode(document, 200);
        } catch (const hestlow::MoreAppsError& error) {
            benchmark::DoNotOptimize(error.kind());
        }
    }
}
BENCHMARK(refuseOversized);

}  // namespace
