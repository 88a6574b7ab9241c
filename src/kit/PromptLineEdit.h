#pragma once
// A one-line field that paints its own prompt (the example shown while it is empty), where and as Qt paints a
// placeholder. Qt hands a placeholder to assistive technology as the field's description, even once the field holds
// a text; a prompt is no description: a field is named by its caption or label.

#include <QLineEdit>

namespace parlane {

class PromptLineEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt)
public:
    explicit PromptLineEdit(const QString& prompt = {}, QWidget* parent = nullptr);

    QString prompt() const { return prompt_; }
    void setPrompt(const QString& prompt);

protected:
    void paintEvent(QPaintEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    QString prompt_;
    bool composing_ = false;
};

} // namespace parlane
