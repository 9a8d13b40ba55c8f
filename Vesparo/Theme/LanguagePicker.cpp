#include "LanguagePicker.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontDatabase>
#include <QHash>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace {

using WritingSystem = QFontDatabase::WritingSystem;

// The writing systems a font must support to draw a script; none for the
// scripts every font here draws (Latin, punctuation, digits).
QList<WritingSystem> writingSystemsOf(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Greek: return {QFontDatabase::Greek};
    case QChar::Script_Cyrillic: return {QFontDatabase::Cyrillic};
    case QChar::Script_Armenian: return {QFontDatabase::Armenian};
    case QChar::Script_Hebrew: return {QFontDatabase::Hebrew};
    case QChar::Script_Arabic: return {QFontDatabase::Arabic};
    case QChar::Script_Syriac: return {QFontDatabase::Syriac};
    case QChar::Script_Thaana: return {QFontDatabase::Thaana};
    case QChar::Script_Devanagari: return {QFontDatabase::Devanagari};
    case QChar::Script_Bengali: return {QFontDatabase::Bengali};
    case QChar::Script_Gurmukhi: return {QFontDatabase::Gurmukhi};
    case QChar::Script_Gujarati: return {QFontDatabase::Gujarati};
    case QChar::Script_Oriya: return {QFontDatabase::Oriya};
    case QChar::Script_Tamil: return {QFontDatabase::Tamil};
    case QChar::Script_Telugu: return {QFontDatabase::Telugu};
    case QChar::Script_Kannada: return {QFontDatabase::Kannada};
    case QChar::Script_Malayalam: return {QFontDatabase::Malayalam};
    case QChar::Script_Sinhala: return {QFontDatabase::Sinhala};
    case QChar::Script_Thai: return {QFontDatabase::Thai};
    case QChar::Script_Lao: return {QFontDatabase::Lao};
    case QChar::Script_Tibetan: return {QFontDatabase::Tibetan};
    case QChar::Script_Myanmar: return {QFontDatabase::Myanmar};
    case QChar::Script_Georgian: return {QFontDatabase::Georgian};
    case QChar::Script_Khmer: return {QFontDatabase::Khmer};
    case QChar::Script_Han:
        return {QFontDatabase::SimplifiedChinese, QFontDatabase::TraditionalChinese, QFontDatabase::Japanese};
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana: return {QFontDatabase::Japanese};
    case QChar::Script_Hangul: return {QFontDatabase::Korean};
    default: return {};
    }
}

bool installed(WritingSystem system)
{
    // The font database does not change while the program runs.
    static QHash<int, bool> known;
    const auto found = known.constFind(int(system));
    if (found != known.constEnd())
        return *found;
    const bool any = !QFontDatabase::families(system).isEmpty();
    known.insert(int(system), any);
    return any;
}

} // namespace

LanguagePicker::LanguagePicker(QWidget *parent) : QComboBox(parent)
{
    connect(model(), &QAbstractItemModel::rowsInserted, this, &LanguagePicker::forgetSize);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &LanguagePicker::forgetSize);
    connect(model(), &QAbstractItemModel::dataChanged, this, &LanguagePicker::forgetSize);
    connect(model(), &QAbstractItemModel::modelReset, this, &LanguagePicker::forgetSize);
}

bool LanguagePicker::fontsCover(const QString &text)
{
    for (const uint letter : text.toUcs4()) {
        const QList<WritingSystem> systems = writingSystemsOf(QChar::script(letter));
        if (!systems.isEmpty() && std::none_of(systems.begin(), systems.end(), installed))
            return false;
    }
    return true;
}

QSize LanguagePicker::sizeHint() const
{
    if (!m_sizeHint.isValid()) {
        // Measured as the plain picker measures its rows.
        const QFontMetrics metrics = fontMetrics();
        int widest = metrics.horizontalAdvance(QLatin1Char('X')) * minimumContentsLength();
        bool measured = false;
        for (int row = 0; row < count(); ++row) {
            const QString text = itemText(row);
            if (fontsCover(text)) {
                widest = std::max(widest, metrics.boundingRect(text).width());
                measured = true;
            }
        }
        if (!measured)
            widest = std::max(widest, 7 * metrics.horizontalAdvance(QLatin1Char('x')));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        m_sizeHint = style()->sizeFromContents(QStyle::CT_ComboBox, &option,
                                               QSize(widest, metrics.height()), this);
    }
    return m_sizeHint;
}

QSize LanguagePicker::minimumSizeHint() const
{
    return sizeHint();
}

void LanguagePicker::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        forgetSize();
    QComboBox::changeEvent(event);
}

void LanguagePicker::forgetSize()
{
    m_sizeHint = QSize();
    updateGeometry();
}
