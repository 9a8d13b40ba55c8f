/*
 * Works out what rewriting costs from token counts and per-million rates, and formats the results
 * as short texts.
 */
#include "Writing/RewriteUsage.h"

QString RewriteUsage::summary() const
{
    return QString::asprintf("%lld in / %lld out \u00B7 about $%.4f", static_cast<long long>(inputTokens),
                             static_cast<long long>(outputTokens), estimatedUSD);
}

double RewriteCostEstimate::cost(qint64 input, qint64 output, const RewriteRates &rates)
{
    return static_cast<double>(input) / 1'000'000.0 * rates.input
        + static_cast<double>(output) / 1'000'000.0 * rates.output;
}

QString RewriteCostEstimate::rangeUSD(const RewriteProvider &provider)
{
    const RewriteRates rates = provider.estimateRatesPerMillion();
    // At rates of 1 and 2 dollars, low is 0.00004 + 0.00008 = 0.00012, which three decimals print
    // as $0.000.
    const double low = cost(40, 40, rates);
    const double high = cost(80, 120, rates);
    return QString::asprintf("about $%.3f\u2013$%.3f for a 30-second dictation", low, high > low ? high : low);
}
