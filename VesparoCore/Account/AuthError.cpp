#include "Account/AuthError.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString serverErrorDescription(int status, const QString &message)
{
    if (status == 401 || status == 403)
        return QStringLiteral("Your session could not be verified. Please sign in again and retry.");
    if (status >= 500)
        return QStringLiteral("The service is temporarily unavailable. Please try again shortly.");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonValue error = document.object().value(QLatin1String("error"));
        if (error.isString())
            return error.toString();
    }
    if (message.startsWith(QLatin1Char('{')))
        return QString::fromUtf8("We couldn\u2019t complete this request. Please try again.");
    return message;
}

} // namespace

QString AuthError::errorDescription() const
{
    switch (m_kind) {
    case Kind::networkError:
        return QStringLiteral("Please check your internet connection and try again.");
    case Kind::serverError:
        return serverErrorDescription(m_status, m_message);
    case Kind::invalidURL:
        return QStringLiteral("The service address is invalid. Please contact support.");
    case Kind::unauthenticated:
        return QStringLiteral("Please sign in to continue.");
    case Kind::invalidCallbackURL:
        return QStringLiteral("This sign-in link is invalid. Please start sign-in again.");
    }
    return {};
}

bool AuthError::isUnauthorized() const
{
    return (m_kind == Kind::serverError && (m_status == 401 || m_status == 403)) || m_kind == Kind::unauthenticated;
}

bool AuthError::isDefinitiveSessionRevoke() const
{
    return (m_kind == Kind::serverError && (m_status == 400 || m_status == 401)) || m_kind == Kind::unauthenticated;
}

bool AuthError::shouldSignOutAfterRefreshFailure(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const AuthError &error) {
        return error.isDefinitiveSessionRevoke();
    } catch (...) {
        return false;
    }
}

QString accountErrorDescription(const std::exception_ptr &failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const AuthError &error) {
        return error.errorDescription();
    } catch (const AccountTransportError &error) {
        return error.description();
    } catch (const AccountDecodingError &) {
        return AccountDecodingError::description();
    } catch (...) {
    }
    return QString::fromUtf8("We couldn\u2019t complete this request. Please try again.");
}
