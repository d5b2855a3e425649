#pragma once

#include <QValidator>

#include <algorithm>

// The most characters the user may type into a number box. The limit binds
// what the user types or pastes, never what the program shows: a longer value
// put there by the program stays whole, and the user may shorten it but not
// lengthen it again.
//
// A validator rather than QLineEdit's own maximum length, because changing
// that maximum sets the text anew: the cursor jumps to the end and the undo
// history is lost with every keystroke.
class TypingLimit : public QValidator {
public:
    TypingLimit(int limit, QObject* parent) : QValidator(parent), m_limit(limit), m_longest(limit) {}

    int limit() const { return m_limit; }

    // The box now holds a text of this length.
    void textShown(qsizetype length) { m_longest = std::max<qsizetype>(m_limit, length); }

    State validate(QString& input, int&) const override { return input.size() <= m_longest ? Acceptable : Invalid; }

private:
    int m_limit;
    qsizetype m_longest;
};
