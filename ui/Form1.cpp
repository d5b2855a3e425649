#include "Form1.h"

#include "TextToByte.h"
#include "TypingLimit.h"
#include "ui_Form1.h"

#include <QFile>
#include <QLayout>

#include <filesystem>
#include <string>
#include <string_view>

namespace {

const QString kErrorTitle = QStringLiteral("Error");

// Text and paths cross between the window and the core as bytes or UTF-16
// units, never as std::string, which Qt may have been built with another
// C++ library's idea of.

// A message of the core: UTF-8 on Windows; elsewhere the file names in it
// are the bytes of the path, as QFile::encodeName made them.
QString fromCore(const std::string& text)
{
    const auto size = static_cast<qsizetype>(text.size());
#ifdef Q_OS_WIN
    return QString::fromUtf8(text.data(), size);
#else
    return QFile::decodeName(QByteArray(text.data(), size));
#endif
}

// The chosen file's path in the system's own form: UTF-16 on Windows, where
// the local code page cannot name every file; the file system's bytes elsewhere.
std::filesystem::path toSystemPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::u16string_view(reinterpret_cast<const char16_t*>(path.utf16()), static_cast<std::size_t>(path.size()));
#else
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
#endif
}

QString fromSystemPath(const std::filesystem::path& path)
{
    const auto& native = path.native();
    const auto size = static_cast<qsizetype>(native.size());
#ifdef Q_OS_WIN
    return QString::fromWCharArray(native.data(), size);
#else
    return QFile::decodeName(QByteArray(native.data(), size));
#endif
}

// Typing into the level's text field selects no list item, even when the
// text matches a label, so that Save then has no level. Left to itself, Qt's
// editable combo box would keep the old item while the user types, complete
// the text, and pick the matching item when the field loses focus.
void makeTypedLevelSelectNothing(QComboBox* combo)
{
    combo->setCompleter(nullptr);
    QLineEdit* field = combo->lineEdit();
    QObject::disconnect(field, &QLineEdit::editingFinished, combo, nullptr);
    QObject::connect(field, &QLineEdit::textEdited, combo, [combo, field] {
        if (combo->currentIndex() < 0)
            return;
        const QString typed = field->text();
        const int cursor = field->cursorPosition();
        combo->setCurrentIndex(-1);
        field->setText(typed);
        field->setCursorPosition(cursor);
    });
}

}  // namespace

Form1::Form1(ChooseFile chooseFile, ShowMessage showMessage, QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::Form1>())
    , m_chooseFile(std::move(chooseFile))
    , m_showMessage(std::move(showMessage))
{
    m_ui->setupUi(this);
    // The longest label ends on the edge of its box; letters 2% closer keep
    // it whole and clear of the box at every display scale.
    QFont tighter = m_ui->Label4->font();
    tighter.setLetterSpacing(QFont::PercentageSpacing, 98);
    m_ui->Label4->setFont(tighter);
    m_numberFields = {{
        {m_ui->Text1, m_ui->Label2, &PatchRecord::livesInGame},
        {m_ui->Text2, m_ui->Label3, &PatchRecord::energyFirstLife},
        {m_ui->Text3, m_ui->Label4, &PatchRecord::energyLaterLives},
    }};
    for (NumberField& field : m_numberFields)
        field.typingLimit = new TypingLimit(field.edit);

    QIcon icon;
    icon.addFile(QStringLiteral(":/icon-32.png"));
    icon.addFile(QStringLiteral(":/icon-48.png"));
    setWindowIcon(icon);
    m_ui->Picture1->setPixmap(QPixmap(QStringLiteral(":/title.png")));
    layout()->setSizeConstraint(QLayout::SetFixedSize);  // the window follows its fixed client area

    makeTypedLevelSelectNothing(m_ui->Combo1);

    // Load: the game's levels in order, none selected.
    for (std::string_view label : LevelTable)
        m_ui->Combo1->addItem(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
    m_ui->Combo1->setCurrentIndex(-1);
    m_ui->Combo1->setEditText(QStringLiteral("Level"));

    connect(m_ui->abrir, &QAction::triggered, this, &Form1::open);
    connect(m_ui->guardar, &QAction::triggered, this, &Form1::save);
}

Form1::~Form1() = default;

void Form1::open()
{
    m_rom.closeAll();
    const QString path = m_chooseFile(this);
    if (!path.isEmpty()) {
        if (const auto error = m_rom.open(toSystemPath(path)))
            return reportError(fromCore(error->message));
        if (const auto error = m_rom.readCells(m_record)) {
            m_rom.closeAll();
            return reportError(fromCore(error->message));
        }
        showLevel();
    }
    // Also after a cancel: the window then shows what the record holds.
    showNumbers();
    showLivesSwitch();
}

void Form1::showLevel()
{
    switch (classifyLevelHook(m_record.hookSite, m_record.vectorOpcode)) {
    case LevelHookState::Hooked:
        if (m_record.startLevel < m_ui->Combo1->count()) {
            m_ui->Combo1->setCurrentIndex(m_record.startLevel);
        } else {
            m_ui->Combo1->setCurrentIndex(-1);
            // One arg() call: a "%2" in the file name must stay as it is.
            reportError(QStringLiteral("\"%1\" starts a new game in a level that is not in the list (its level "
                                       "byte is %2; the list runs from \"%3\" to \"%4\"). Choose a level in the "
                                       "list before saving.")
                            .arg(fromSystemPath(m_rom.path()), QString::number(m_record.startLevel),
                                 m_ui->Combo1->itemText(0), m_ui->Combo1->itemText(m_ui->Combo1->count() - 1)));
        }
        break;
    case LevelHookState::Pristine:
        m_ui->Combo1->setCurrentIndex(0);
        break;
    case LevelHookState::Incorrect:
        m_showMessage(this, QMessageBox::NoIcon, kErrorTitle, QStringLiteral("Rom Incorrecto"));
        break;
    case LevelHookState::Unrecognised:
        break;
    }
}

void Form1::showNumbers()
{
    for (const NumberField& field : m_numberFields)
        field.typingLimit->show(QString::number(m_record.*field.cell));
}

void Form1::showLivesSwitch()
{
    switch (classifyLivesSwitch(m_record.livesDecrement)) {
    case LivesSwitch::On:
        m_ui->Option1->setChecked(true);
        break;
    case LivesSwitch::Off:
        m_ui->Option2->setChecked(true);
        break;
    case LivesSwitch::Neither:
        break;
    }
}

LivesSwitch Form1::livesSwitchChosen() const
{
    if (m_ui->Option1->isChecked())
        return LivesSwitch::On;
    if (m_ui->Option2->isChecked())
        return LivesSwitch::Off;
    return LivesSwitch::Neither;
}

void Form1::save()
{
    // Every input is checked before the record or the image changes.
    if (!m_rom.isOpen())
        return reportError(QStringLiteral("Nothing was written: no image is open. Choose File, Open to open an "
                                          "image, then save."));

    const int level = m_ui->Combo1->currentIndex();
    if (level < 0)
        return reportError(QStringLiteral("Nothing was written: no start level is selected. Choose a level in "
                                          "the list, then save again."));

    PatchRecord record = m_record;
    installHook(record, static_cast<std::uint8_t>(level));
    for (const NumberField& field : m_numberFields) {
        const QString text = field.edit->text();
        const QByteArray utf8 = text.toUtf8();
        const auto value = textToByte(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        if (!value)
            return reportError(QStringLiteral("Nothing was written: \"%1\" holds \"%2\", which is not a number "
                                              "from 0 to 255. Type a number from 0 to 255, then save again.")
                                   .arg(field.label->text(), text));
        record.*field.cell = *value;
    }
    setLivesSwitch(record, livesSwitchChosen());

    m_record = record;
    if (const auto error = m_rom.writeCells(m_record))
        reportError(fromCore(error->message));
}

void Form1::reportError(const QString& text)
{
    m_showMessage(this, QMessageBox::Warning, kErrorTitle, text);
}
