/*
 * Builds the search field as a rounded, outlined box holding a magnifying glass symbol and a
 * prompt line edit, set inside outer margins, and passes the line edit's text changes on as this
 * widget's own textChanged signal.
 */
#include "kit/ListSearchField.h"

#include "kit/FocusRing.h"
#include "kit/InputStyle.h"
#include "kit/KitPainting.h"
#include "kit/PromptLineEdit.h"
#include "kit/Symbols.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace parlane {
namespace {

constexpr double kSearchRadius = 7;

// Paints the rounded fill and outline behind the symbol and the field, with the same radius that
// the focus ring below is given, so the two corners match.
class SearchBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintOutlined(painter, rect(), kSearchRadius, StudioPalette::surface8.on(this), StudioPalette::line2.on(this));
    }
};

} // namespace

ListSearchField::ListSearchField(const QString& prompt, const QString& name, QWidget* parent)
    : QWidget(parent), field_(new PromptLineEdit(prompt))
{
    auto* box = new SearchBox;
    auto* inner = new QHBoxLayout(box);
    inner->setContentsMargins(9, 6, 9, 6);
    inner->setSpacing(6);
    inner->addWidget(new SymbolView("magnifyingglass", StudioPalette::ink6, 11));
    // The bus reads this name; the prompt is only painted in the empty field.
    field_->setAccessibleName(name);
    field_->setClearButtonEnabled(false);
    styleInput(field_, StudioFont::system12, StudioPalette::ink2);
    FocusRing::attach(field_, kSearchRadius, box);
    inner->addWidget(field_, 1);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 6);
    outer->addWidget(box);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Any change of the inner field's text, typed or set, reaches listeners through this one
    // signal.
    connect(field_, &QLineEdit::textChanged, this, &ListSearchField::textChanged);
}

QString ListSearchField::text() const
{
    return field_->text();
}

void ListSearchField::setText(const QString& text)
{
    // An equal text is left alone, so no change is made to the inner field.
    if (field_->text() != text)
        field_->setText(text);
}

} // namespace parlane
