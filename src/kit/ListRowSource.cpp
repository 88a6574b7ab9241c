#include "kit/ListRowSource.h"

#include <QRegularExpression>

namespace parlane {
namespace {

// A one-line title shows about this many words; a take's title is its whole text.
constexpr qsizetype kReadTitleWords = 12;

} // namespace

QString ListRowSource::readTitle(const QString& title)
{
    const QStringList words = title.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.size() <= kReadTitleWords)
        return words.join(u' ');
    // Cut short, it says so, as its one painted line does.
    return words.first(kReadTitleWords).join(u' ') + QChar(0x2026);
}

QString ListRowSource::accessibleTextOf(const ListRowData& row)
{
    QString title = readTitle(row.title);
    if (row.pairTarget)
        title += QStringLiteral(" → ") + row.pairTarget->simplified();
    QStringList parts{title};
    parts << row.badges << row.mutedBadges;
    static const QRegularExpression dot(QStringLiteral("\\s+·\\s+"));
    parts << row.meta.simplified().split(dot) << row.spokenState;
    // A dash stands for nothing there: said, it would be the word "dash".
    parts.removeIf([](const QString& part) { return part.isEmpty() || part == u"\u2014" || part == u"\u2013"; });
    return parts.join(QStringLiteral(", "));
}

} // namespace parlane
