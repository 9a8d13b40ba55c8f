#include "PersistenceFailure.h"

#include <utility>

PersistenceFailure::PersistenceFailure(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}
