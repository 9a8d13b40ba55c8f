#pragma once

#include "Writing/RewriteProvider.h"

#include <QString>
#include <QtGlobal>

// What one rewrite consumed, as the provider counted it, and its price.
struct RewriteUsage {
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    double estimatedUSD = 0;

    // "1200 in / 300 out · about $0.0004"
    QString summary() const;

    bool operator==(const RewriteUsage &) const = default;
};

// The cost arithmetic of cloud rewriting (pure functions).
class RewriteCostEstimate {
public:
    RewriteCostEstimate() = delete;

    // US dollars for the token counts at the rates per million tokens.
    static double cost(qint64 input, qint64 output, const RewriteRates &rates);
    // The price range of a typical short dictation, for the preference pane:
    // "about $0.000–$0.001 for a 30-second dictation".
    static QString rangeUSD(const RewriteProvider &provider);
};
