#pragma once
// Holds one widget at most `maximumWidth` wide at the leading edge of the space it is given, however
// the surrounding layout aligns things.

#include <QLayout>

namespace parlane {

// The studio's content columns are at most this wide.
inline constexpr int kContentMaxWidth = 680;

class CappedLayout : public QLayout {
public:
    explicit CappedLayout(QWidget* parent, int maximumWidth = kContentMaxWidth);
    ~CappedLayout() override;

    void setWidget(QWidget* widget);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return item_ ? 1 : 0; }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    QLayoutItem* item_ = nullptr;
    int maximumWidth_;
};

} // namespace parlane
