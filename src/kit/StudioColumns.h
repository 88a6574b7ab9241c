#pragma once
// The two columns of a studio screen: the list, 296 wide on surface3; a vertical hairline; the pane taking
// the rest on surface4.

#include <QWidget>

namespace parlane {

class StudioColumns : public QWidget {
    Q_OBJECT
public:
    StudioColumns(QWidget* list, QWidget* pane, QWidget* parent = nullptr);
    QWidget* list() const { return list_; }
    QWidget* pane() const { return pane_; }
    // Replaces the pane (the old one is deleted).
    void setPane(QWidget* pane);

    static constexpr int kListWidth = 296;

private:
    QWidget* listHolder_;
    QWidget* paneHolder_;
    QWidget* list_;
    QWidget* pane_;
};

} // namespace parlane
