#pragma once

#include "Localization/AppInterfaceLanguage.h"

#include <QPointer>
#include <QWidget>

#include <functional>

// The flag drawn at `width` × width·2/3: red bands, a white centre and a
// leaf, in a softly shadowed rounded frame. Hidden from assistive
// technologies where it sits inside the stamp, which draws it itself.
class CanadaFlagMark : public QWidget {
    Q_OBJECT
public:
    explicit CanadaFlagMark(qreal width, QWidget *parent = nullptr);

    static QSizeF sizeFor(qreal width);
    static const QColor &canadaRed();
    static void paint(QPainter &painter, const QRectF &rect, const QColor &edge);

    qreal flagWidth() const { return m_width; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_width;
};

// "Proudly Canadian" / "Made in Canada" with the flag, for people whose
// desktop is set up for Canada; for everybody else it is hidden and takes no
// space. The region is read again whenever the page holding it is shown.
class ProudlyCanadianStamp : public QWidget {
    Q_OBJECT
public:
    enum class Style { compact, banner };
    // The session's locale and languages decide unless a test gives its own.
    using RegionTest = std::function<bool()>;

    ProudlyCanadianStamp(AppInterfaceLanguage language, Style style, QWidget *parent = nullptr,
                         RegionTest regionTest = {});

    Style stampStyle() const { return m_style; }
    AppInterfaceLanguage language() const { return m_language; }
    // The texts follow a change of interface language.
    void setLanguage(AppInterfaceLanguage language);
    // Runs the region test again; shows or hides the stamp.
    void refresh();
    QString primaryText() const;
    QString secondaryText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchParent();

    AppInterfaceLanguage m_language;
    Style m_style;
    RegionTest m_regionTest;
    QPointer<QWidget> m_watchedParent;
};
