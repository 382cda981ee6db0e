#include "app/desktop/logview.h"

#include <QScrollBar>

TLogView::TLogView(QAbstractItemModel& lines, QWidget* parent) : QListView(parent)
{
    setModel(&lines);
    setUniformItemSizes(true); // thousands of lines stay cheap to lay out
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(&lines, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar* bar = verticalScrollBar();
        m_atEnd = bar->value() == bar->maximum();
    });
    connect(&lines, &QAbstractItemModel::rowsInserted, this, &TLogView::FollowNewLines);
}

void TLogView::FollowNewLines()
{
    if (m_atEnd)
        scrollToBottom();
}
