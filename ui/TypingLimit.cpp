#include "TypingLimit.h"

#include <QLineEdit>

#include <algorithm>

TypingLimit::TypingLimit(QLineEdit* edit)
    : QValidator(edit)
    , m_edit(edit)
    , m_limit(edit->maxLength())
    , m_longest(m_limit)
{
    edit->setValidator(this);
    connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) { allowUpTo(text.size()); });
}

void TypingLimit::show(const QString& text)
{
    // Room for the whole value; pasting is still cut to the typing limit.
    m_edit->setMaxLength(std::max(m_limit, static_cast<int>(text.size())));
    allowUpTo(text.size());
    m_edit->setText(text);
}

QValidator::State TypingLimit::validate(QString& input, int&) const
{
    return input.size() <= m_longest ? Acceptable : Invalid;
}

void TypingLimit::allowUpTo(qsizetype length)
{
    m_longest = std::max<qsizetype>(m_limit, length);
}
