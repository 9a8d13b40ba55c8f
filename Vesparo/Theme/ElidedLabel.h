#pragma once

#include <QLabel>

// A plain-text label that wraps over at most `maximumLines` lines and, when
// the text needs more at its width, ends the last one with "…" instead of
// cutting a line in half. The whole text stays in fullText() and in the
// accessible name. Main thread.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    ElidedLabel(int maximumLines, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }
    int maximumLines() const { return m_maximumLines; }
    // Whether the text shown is cut.
    bool isElided() const { return text() != m_fullText; }

    // The height of the text as it is fitted to that width.
    int heightForWidth(int width) const override;

    // The part of `text` that fits `lines` lines of `width` in `metrics`,
    // with "…" at its end when it had to be cut.
    static QString fitted(const QString &text, const QFontMetrics &metrics, int width, int lines);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refit();

    int m_maximumLines;
    QString m_fullText;
};
