#pragma once
#include <QListView>

class QAbstractItemModel;

// A read-only list of log lines bound to a log model (the operator log, the test server's traffic);
// it keeps the newest line in view unless the operator has scrolled back.
class TLogView : public QListView {
    Q_OBJECT
public:
    TLogView(QAbstractItemModel& lines, QWidget* parent = nullptr);

private:
    void FollowNewLines();
    bool m_atEnd = true;
};
