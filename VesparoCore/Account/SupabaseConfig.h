#pragma once

#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

// Where the account service lives: the project's base address, its
// anonymous client key and the web portal with the sign-in pages. An
// immutable value; any thread may read it.
class SupabaseConfig {
public:
    SupabaseConfig(QUrl projectURL, QString anonKey, QUrl webPortalURL);

    // This process's configuration: read once from the environment at the
    // first call (safe from any thread); later changes of the environment
    // have no effect.
    static const SupabaseConfig &standard();
    // The values this build was configured with.
    static SupabaseConfig builtIn();
    // "SUPABASE_URL", "SUPABASE_ANON_KEY" and "QUILVO_WEB_AUTH_URL", each
    // falling back to its built-in value. An address override must be an
    // https address (http only for a loopback host), else it is ignored; the
    // key is taken as it is, also when empty.
    static SupabaseConfig fromEnvironment(const QProcessEnvironment &environment);

    const QUrl &projectURL() const { return m_projectURL; }
    const QString &anonKey() const { return m_anonKey; }
    const QUrl &webPortalURL() const { return m_webPortalURL; }

    // The portal's "login" page with "redirect_to" (the complete return
    // address) and "source"; any query of the portal address is replaced.
    QUrl loginURL(const QString &redirectTo) const;
    // The same, carrying the single-use `state` of a web sign-in as well.
    QUrl loginURL(const QString &redirectTo, const QString &state) const;
    QUrl emailChangeRedirectURL() const;
    QUrl resetPasswordURL() const;

    bool operator==(const SupabaseConfig &) const = default;

    // `path` (one or more segments) appended to the base's path with
    // exactly one "/" between them; query and fragment stay.
    static QUrl appendingPath(const QUrl &base, const QString &path);
    // The address with its query replaced by these items, in order. Values
    // are percent-encoded as a query needs, keeping ":" and "/" as they are.
    static QUrl withQuery(const QUrl &url, const QList<QPair<QString, QString>> &items);
    // An absolute https address with a host, or http to a loopback host.
    static bool isAcceptableAddress(const QUrl &url);

private:
    QUrl m_projectURL;
    QString m_anonKey;
    QUrl m_webPortalURL;
};
