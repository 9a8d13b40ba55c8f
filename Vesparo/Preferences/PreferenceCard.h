#pragma once

#include "Theme/QuilvoPageChrome.h"

#include <QString>

class QLabel;
class QVBoxLayout;

// The titled card that frames every preferences section (and the account
// pages' sections): the title in the headline font at the top leading
// corner, 12 above the content, in a full-width theme card with padding 20.
// The title is shown as given (already translated, or a fixed text).
class PreferenceCard : public QuilvoThemeCard {
    Q_OBJECT
public:
    static constexpr int padding = 20;
    static constexpr int spacing = 12;

    explicit PreferenceCard(const QString &title, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    void setTitle(const QString &title);
    // Where the caller adds the card's content, top to bottom.
    QVBoxLayout *body() const { return m_body; }

private:
    QLabel *m_title = nullptr;
    QVBoxLayout *m_body = nullptr;
};
