#include "Form1Harness.h"

namespace fs = std::filesystem;
using namespace testimage;

QString dialogPath(const fs::path& path)
{
#ifdef Q_OS_WIN
    return QDir::fromNativeSeparators(QString::fromStdWString(path.native()));
#else
    return QFile::decodeName(QByteArray(path.c_str()));
#endif
}

QString shownPath(const fs::path& path) { return QDir::toNativeSeparators(dialogPath(path)); }

fs::path nameOnDisk(const QString& name)
{
#ifdef Q_OS_WIN
    return name.toStdWString();
#else
    const QByteArray bytes = QFile::encodeName(name);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
#endif
}

namespace {

// A modal dialog with a text field that takes the keyboard from the window
// and is closed as soon as it has it, as a user closes the file dialog or a
// message box.
void runModalDialog(QWidget* parent)
{
    QDialog dialog(parent);
    auto* field = new QLineEdit(&dialog);
    field->setFocus();
    QTimer::singleShot(0, &dialog, [&dialog, field] {
        const bool tookKeyboard = QTest::qWaitFor([field] { return field->hasFocus(); });
        dialog.accept();
        QVERIFY2(tookKeyboard, "the modal dialog never had the keyboard");
    });
    dialog.exec();
}

}  // namespace

Form1Harness::Form1Harness()
    : window{[this](QWidget* parent) {
                 if (modalDialogs)
                     runModalDialog(parent);
                 return answers.isEmpty() ? QString() : answers.takeFirst();
             },
             [this](QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
                 if (modalDialogs)
                     runModalDialog(parent);
                 messages.append({icon, title, text});
             }}
{
}

void Form1Harness::open(const fs::path& path)
{
    answers = {dialogPath(path)};
    child<QAction>("abrir")->trigger();
}

void Form1Harness::cancelOpen()
{
    answers = {QString()};
    child<QAction>("abrir")->trigger();
}

void Form1Harness::save() { child<QAction>("guardar")->trigger(); }

void Form1Harness::key(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(window.windowHandle(), key, modifiers);
}

void Form1Harness::type(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

QStringList Form1Harness::texts() const
{
    return {edit("Text1")->text(), edit("Text2")->text(), edit("Text3")->text()};
}

Bytes imageWith(std::uint8_t hookSite, std::uint8_t vectorOpcode, std::uint8_t startLevel,
                std::uint8_t livesDecrement, std::uint8_t lives, std::uint8_t energyFirst, std::uint8_t energyLater)
{
    return image(kSize32K, {{0x3BA, hookSite}, {0x38, vectorOpcode}, {0x39, startLevel}, {0x3A, 0x77},
                            {0x53D5, lives}, {0x53D0, energyFirst}, {0x21CF, energyLater},
                            {0x696A, livesDecrement}});
}

Image::Image(const Bytes& bytes, const std::string& name)
    : path(dir.path() / std::u8string(name.begin(), name.end()))
{
    write(path, bytes);
}
