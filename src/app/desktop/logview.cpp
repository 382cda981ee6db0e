#include "app/desktop/logview.h"

#include <QScrollBar>

TLogView::TLogView(QAbstractItemModel& lines, QWidget* parent) : QListView(parent)
{
    setModel(&lines);
    // Long lines (PMS answers) scroll sideways instead of being cut; thousands of lines are laid out in
    // batches.
    setTextElideMode(Qt::ElideNone);
    setLayoutMode(QListView::Batched);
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
