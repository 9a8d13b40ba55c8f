#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Reads a laid-out widget tree the way a user sees it and lists what cannot
// be read whole, one line per fault:
// - a visible label (or a button, check box or combo box with text) smaller
//   than its text needs: a wrapping label lower than its height for its
//   width, any other narrower or lower than its text;
// - a visible label cut by an ancestor that does not scroll;
// - two visible siblings that overlap. Decorations drawn over or under
//   their neighbours on purpose (shadows, borders) take no mouse input and
//   are left out.
// Text elided on purpose ends in "…" and fits its widget, so it passes.
// Lay the tree out first (show it and let posted events run).
QStringList layoutFaults(const QWidget &root);

// A short, stable name for a widget in fault lines: its class, object name
// and the start of its text.
QString describeWidget(const QWidget &widget);
