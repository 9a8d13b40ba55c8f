#pragma once

#include "Writing/RewriteProvider.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <chrono>
#include <utility>

// One request to a rewrite provider, as the client built it. Its headers
// carry the API key: it is never logged or shown.
struct RewriteRequest {
    RewriteProvider provider;
    QUrl url;
    QByteArray method;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // The longest time without any byte moving before the transfer is dropped.
    std::chrono::milliseconds transferTimeout{60'000};
    // JSON; empty for a GET.
    QByteArray body;

    // The value of a header (names compared without regard to case), or empty.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    void setHeader(const QByteArray &name, const QByteArray &value)
    {
        for (auto &[key, existing] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                existing = value;
                return;
            }
        }
        headers.append({name, value});
    }
};

// What came back: the HTTP status (0 when no HTTP answer arrived) and, for a
// status in 200...299, the body.
struct RewriteHttpReply {
    int status = 0;
    QByteArray body;
};
