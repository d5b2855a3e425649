#pragma once

#include <QValidator>

class QLineEdit;

// The most characters the user may type into a number box: the box's
// maximum length as the form sets it. The limit binds what the user types or
// pastes, never what the program shows: a longer value put there by the
// program stays whole, and the user may shorten it but not lengthen it again.
//
// A validator rather than QLineEdit's own maximum length alone, because
// changing that maximum sets the text anew: the cursor jumps to the end and
// the undo history is lost with every keystroke.
class TypingLimit : public QValidator {
public:
    // Becomes the box's validator, and its child.
    explicit TypingLimit(QLineEdit* edit);

    // Puts a value of the program's into the box, whole.
    void show(const QString& text);

    State validate(QString& input, int&) const override;

private:
    void allowUpTo(qsizetype length);

    QLineEdit* m_edit;
    int m_limit;
    qsizetype m_longest;
};
